/*
 * Works the surveying toolbox with real mouse and key events in an active main window and compares
 * what its boxes, labels, lists and saved files then hold. A test opens the toolbox from the menu,
 * turns to a page, fills boxes found by object name, clicks a button and reads the results back.
 * File dialogs and messages go through dialogs_, so a path is set before the click that asks for
 * it, and failing input is checked by its message and by the boxes staying as they were.
 */
#include "ui/tools_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "core/toolbox.h"
#include "form_fixture.h"

namespace koral {
namespace {

// Opens the toolbox and gives short ways to fill, leave, click and read its controls, which are
// looked up by object name.
class ToolsWindowTest : public FormTest {
 protected:
  // The toolbox as the user opens it: from the tools menu, in an active
  // main window, so that the boxes take and lose the focus.
  Tfrmtools* Open() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QAction* command = nullptr;
    for (QAction* a : form_->MenuOf(TMainForm::Menu::Tools)->actions()) {
      if (a->text() == "单项计算") command = a;
    }
    EXPECT_NE(command, nullptr);
    if (!command) return nullptr;
    command->trigger();
    QMdiSubWindow* sub = form_->ChildArea()->currentSubWindow();
    return sub ? qobject_cast<Tfrmtools*>(sub->widget()) : nullptr;
  }
  // findChild searches every level, so controls on the pages behind are found too. A missing one
  // is reported and null still returned.
  template <typename W = QLineEdit>
  W* Get(Tfrmtools* tools, const char* name) {
    W* w = tools->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString Text(Tfrmtools* tools, const char* edit) { return Get(tools, edit)->text(); }
  // Clicks into the box, replaces its text by typing, and leaves it with Tab.
  void TypeAndLeave(Tfrmtools* tools, const char* edit, const QString& text) {
    QLineEdit* box = Get(tools, edit);
    QTest::mouseClick(box, Qt::LeftButton);
    // An ASSERT in a helper leaves only the helper; the test that called it goes on.
    ASSERT_TRUE(box->hasFocus()) << edit;
    box->selectAll();
    QTest::keyClicks(box, text);
    // The angle boxes convert when the focus leaves them, so Tab is what sets off the calculation.
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_FALSE(box->hasFocus()) << edit;
  }
  void Type(Tfrmtools* tools, const char* edit, const QString& text) {
    QLineEdit* box = Get(tools, edit);
    box->setFocus();
    box->selectAll();
    // Delete empties the box even when text is empty and no key follows. The box keeps the focus,
    // unlike in TypeAndLeave, until something else takes it.
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
  }
  void Click(Tfrmtools* tools, const char* button) {
    // The button has to be on the page in front to get the click, so tests of the other pages set
    // the current index first.
    QTest::mouseClick(Get<QPushButton>(tools, button), Qt::LeftButton);
  }
  std::vector<QString> Boxes(Tfrmtools* tools) {
    std::vector<QString> texts;
    // Takes in the edit parts of editable combo boxes too. The order of findChildren does not
    // change between two calls while no control is added or removed, so two lists can be compared.
    for (QLineEdit* e : tools->findChildren<QLineEdit*>()) texts.push_back(e->text());
    return texts;
  }
};

TEST_F(ToolsWindowTest, OpensWithItsPagesAndDefaults) {
  Tfrmtools* tools = Open();
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->windowTitle(), "测量工具箱");
  QTabWidget* pages = tools->Pages();
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->tabText(0), "单项计算&S");
  EXPECT_EQ(pages->tabText(1), "坐标平移旋转&E");
  EXPECT_EQ(pages->tabText(2), "大地坐标变换&D");
  EXPECT_EQ(pages->tabText(3), "七参数");
  struct Default {
    const char* edit;
    const char* text;
  };
  for (const Default& d : {Default{"Edit19", "0"}, Default{"Edit20", "0"}, Default{"Edit21", "0"},
                           Default{"Edit24", "30"}, Default{"Edit1", "0"}, Default{"Edit6", "0"},
                           Default{"Edit22", "0"}, Default{"Edit23", "0"}, Default{"Edit3", ""},
                           Default{"Edit10", ""}, Default{"Edit11", ""}, Default{"Edit16", ""},
                           Default{"Edit17", "6378137"}, Default{"Edit18", "0.00669437999013"}}) {
    EXPECT_EQ(Text(tools, d.edit), QString::fromUtf8(d.text)) << d.edit;
  }
  EXPECT_EQ(Get<QComboBox>(tools, "ComboBox1")->currentText(), "800");
  EXPECT_EQ(Get<QComboBox>(tools, "ComboBox2")->currentText(), "100");
  EXPECT_EQ(Get<QComboBox>(tools, "ComboBox3")->currentText(), "100");
  auto* transitions = Get<QComboBox>(tools, "ComboBox2");
  ASSERT_EQ(transitions->count(), 16);
  EXPECT_EQ(transitions->itemText(14), "140");
  EXPECT_EQ(transitions->itemText(15), "");
  // Index 2 goes with the a and e^2 expected above; the geodetic test steps through the two
  // entries before it.
  EXPECT_EQ(Get<QComboBox>(tools, "ComboBox4")->currentIndex(), 2);
  EXPECT_TRUE(Get<QCheckBox>(tools, "CheckBox1")->isChecked());
  // Hints and the names screen readers find the controls by.
  EXPECT_EQ(Get<QPushButton>(tools, "Button6")->statusTip(), "单击计算曲线要素");
  EXPECT_EQ(Get<QCheckBox>(tools, "CheckBox1")->statusTip(),
            "正算坐标时，将上次计算的坐标作为初始值");
  EXPECT_EQ(Get<QGroupBox>(tools, "GroupBox4")->statusTip(), "单击右键呼出菜单");
  EXPECT_EQ(Get(tools, "Edit24")->accessibleName(), "偏角A=");
  EXPECT_EQ(Get<QPushButton>(tools, "Button4")->accessibleName(), "=>反算V");
  EXPECT_EQ(Get<QPlainTextEdit>(tools, "Memo1")->statusTip(), "格式:点名 X  Y或点名,X,Y");
  for (QWidget* w : tools->findChildren<QWidget*>()) {
    const bool named = qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w) ||
                       qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w) ||
                       qobject_cast<QGroupBox*>(w) || qobject_cast<QPlainTextEdit*>(w);
    // An editable combo box holds a QLineEdit of its own. Users meet only the combo box, so the
    // inner box needs no name.
    if (!named || qobject_cast<QComboBox*>(w->parentWidget())) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
  }
}

TEST_F(ToolsWindowTest, LeavingAnAngleBoxRewritesTheOtherTwo) {
  Tfrmtools* tools = Open();
  ASSERT_NE(tools, nullptr);
  // Edit19 takes degrees as d.mmss, Edit20 decimal degrees, Edit21 radians: 30.3 is 30°30′, so
  // 30.5 degrees or 0.5323254219 radians. The box that was typed in keeps its text.
  TypeAndLeave(tools, "Edit19", "30.3");
  EXPECT_EQ(Text(tools, "Edit19"), "30.3");
  EXPECT_EQ(Text(tools, "Edit20"), "30.5000000000");
  EXPECT_EQ(Text(tools, "Edit21"), "0.5323254219");

  TypeAndLeave(tools, "Edit20", "30.5");
  EXPECT_EQ(Text(tools, "Edit19"), "30.3000000000");
  EXPECT_EQ(Text(tools, "Edit21"), "0.5323254218582705");

  TypeAndLeave(tools, "Edit21", "1");
  EXPECT_EQ(Text(tools, "Edit20"), "57.2957795131");
  // 0.2957795131 degrees is 17.74677 minutes, and 0.74677 of a minute is 44.806 seconds, so one
  // radian reads 57°17′44.806″.
  EXPECT_EQ(Text(tools, "Edit19"), "57.1744806247");

  // Leaving by a click on another box counts too.
  QLineEdit* degrees = Get(tools, "Edit20");
  QTest::mouseClick(degrees, Qt::LeftButton);
  degrees->selectAll();
  QTest::keyClicks(degrees, "-0.5");
  QTest::mouseClick(Get(tools, "Edit24"), Qt::LeftButton);
  EXPECT_EQ(Text(tools, "Edit19"), "-0.3000000000");
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{});

  // Degrees without a d.mmss form: a message, and the boxes as they were.
  const QString radians = Text(tools, "Edit21");
  TypeAndLeave(tools, "Edit20", "1e10");
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{kCalculationFailed});
  EXPECT_EQ(Text(tools, "Edit19"), "-0.3000000000");
  EXPECT_EQ(Text(tools, "Edit21"), radians);
}

TEST_F(ToolsWindowTest, CurveElementsFromTheButtonOrEnter) {
  Tfrmtools* tools = Open();
  ASSERT_NE(tools, nullptr);
  auto* first = Get<QComboBox>(tools, "ComboBox2");
  auto* second = Get<QComboBox>(tools, "ComboBox3");
  // Changing the first transition changes the second with it.
  first->setFocus();
  first->lineEdit()->selectAll();
  QTest::keyClicks(first, "80");
  EXPECT_EQ(second->currentText(), "80");
  second->setFocus();
  second->lineEdit()->selectAll();
  QTest::keyClicks(second, "100");
  // The link goes one way: the second transition can differ without changing the first.
  EXPECT_EQ(first->currentText(), "80");

  first->setFocus();
  first->lineEdit()->selectAll();
  QTest::keyClicks(first, "100");
  Click(tools, "Button6");
  // By hand for R = 800, l = 100 and 30 degrees: p = l² / 24R = 0.5208, m = l / 2 - l³ / 240R² =
  // 49.9935, T = (R + p) tan 15° + m = 264.4924, and L = 800 * 0.5235988 + 100 = 518.8790.
  EXPECT_EQ(Get<QLabel>(tools, "Label7")->text(), "T1=264.4924");
  EXPECT_EQ(Get<QLabel>(tools, "Label12")->text(), "T2=264.4924");
  EXPECT_EQ(Get<QLabel>(tools, "Label9")->text(), "p1=0.5208");
  EXPECT_EQ(Get<QLabel>(tools, "Label13")->text(), "p2=0.5208");
  EXPECT_EQ(Get<QLabel>(tools, "Label10")->text(), "m1=49.9935");
  EXPECT_EQ(Get<QLabel>(tools, "Label14")->text(), "m2=49.9935");
  EXPECT_EQ(Get<QLabel>(tools, "Label16")->text(), "L=518.8790");

  // Enter in the radius box computes anew, and the list keeps its items.
  auto* radius = Get<QComboBox>(tools, "ComboBox1");
  radius->setFocus();
  radius->lineEdit()->selectAll();
  QTest::keyClicks(radius, "1000");
  QTest::keyClick(radius, Qt::Key_Return);
  EXPECT_EQ(Get<QLabel>(tools, "Label16")->text(), "L=623.5988");
  // By default an editable combo box adds typed text to its list on Enter, so the count shows that
  // this one does not.
  EXPECT_EQ(radius->count(), 8);

  struct Refused {
    const char* deflection;
    const char* radius;
    const char* message;
  };
  // A zero deflection has a message of its own and a zero radius the general one. In both cases
  // the label keeps the last good result.
  for (const Refused& r :
       {Refused{"0", "800", kZeroDeflection}, Refused{"30", "0", kCalculationFailed}}) {
    dialogs_->messages.clear();
    Type(tools, "Edit24", QString::fromUtf8(r.deflection));
    radius->setEditText(QString::fromUtf8(r.radius));
    Click(tools, "Button6");
    EXPECT_EQ(dialogs_->messages, std::vector<QString>{QString::fromUtf8(r.message)});
    EXPECT_EQ(Get<QLabel>(tools, "Label16")->text(), "L=623.5988");
  }
}

TEST_F(ToolsWindowTest, InverseAndAForwardTraverseLegByLeg) {
  Tfrmtools* tools = Open();
  ASSERT_NE(tools, nullptr);
  Type(tools, "Edit5", "100");
  Type(tools, "Edit6", "100");
  Click(tools, "Button4");
  EXPECT_EQ(Text(tools, "Edit23"), "45.0000000000");
  EXPECT_EQ(Text(tools, "Edit22"), "141.4214");
  Type(tools, "Edit6", "-50");
  Type(tools, "Edit5", "0");
  Click(tools, "Button4");
  // Directions are counted up from the X axis, so an end at 0, -50 gives 270 and not -90.
  EXPECT_EQ(Text(tools, "Edit23"), "270.0000000000");
  EXPECT_EQ(Text(tools, "Edit22"), "50.0000");

  // Typing a coordinate greys the check box; its mark still counts.
  auto* chain = Get<QCheckBox>(tools, "CheckBox1");
  EXPECT_FALSE(chain->isEnabled());
  // The end is at 0, 0 again, so the first leg below starts from there even though the mark makes
  // it take over the last end.
  Type(tools, "Edit6", "0");
  Type(tools, "Edit22", "100");
  EXPECT_TRUE(chain->isEnabled());
  Type(tools, "Edit23", "45");
  Click(tools, "Button5");
  Click(tools, "Button5");
  // Each leg adds 100 * cos 45° = 70.7107. The second click moved the first end, 70.7107, into the
  // start and went on to 141.4214.
  EXPECT_EQ(Text(tools, "Edit1"), "70.7107");
  EXPECT_EQ(Text(tools, "Edit5"), "141.4214");
  EXPECT_EQ(Text(tools, "Edit6"), "141.4214");

  // The click goes to the left edge, where the mark is drawn, since a point in the middle of a
  // wide check box can miss it.
  QTest::mouseClick(chain, Qt::LeftButton, {}, QPoint(8, chain->height() / 2));
  ASSERT_FALSE(chain->isChecked());
  Click(tools, "Button5");
  EXPECT_EQ(Text(tools, "Edit1"), "70.7107");
  EXPECT_EQ(Text(tools, "Edit5"), "141.4214");
}

TEST_F(ToolsWindowTest, TheTransformedListIsWrittenWhereTheUserSays) {
  Tfrmtools* tools = Open();
  ASSERT_NE(tools, nullptr);
  tools->Pages()->setCurrentIndex(1);
  for (const auto& [edit, text] :
       {std::pair{"Edit3", "0"}, std::pair{"Edit4", "0"}, std::pair{"Edit7", "1000"},
        std::pair{"Edit8", "2000"}, std::pair{"Edit9", "0"}, std::pair{"Edit10", "90"}}) {
    Type(tools, edit, QString::fromLatin1(text));
  }
  auto* input = Get<QPlainTextEdit>(tools, "Memo1");
  auto* output = Get<QPlainTextEdit>(tools, "Memo2");
  input->setPlainText("A1,100,200\nshort\nB2 0 0\n");
  const QString saved = Path("新坐标.txt");
  dialogs_->File(saved);
  Click(tools, "Button1");
  // With a turn of 90 degrees, A1 at 100, 200 becomes 1000 - 200 = 800 and 2000 + 100 = 2100. The
  // line that is too short leaves an empty one, so the output keeps the order of the input.
  EXPECT_EQ(output->toPlainText(),
            "A1 ,     800.0000 ,    2100.0000\n\nB2      1000.0000      2000.0000");
  ASSERT_EQ(dialogs_->shown.size(), 1u);
  EXPECT_EQ(dialogs_->shown[0].mode, FileDialogMode::Save);
  const std::string written =
      "A1 ,     800.0000 ,    2100.0000\r\n\r\nB2      1000.0000      2000.0000\r\n";
  EXPECT_EQ(Bytes(saved), written);

  // Cancelled, nothing is written again.
  Type(tools, "Edit8", "0");
  Click(tools, "Button1");
  EXPECT_EQ(dialogs_->shown.size(), 2u);
  EXPECT_EQ(Bytes(saved), written);

  // The group's menu opens a list into the input (GBK read) and saves the
  // output.
  const QString list = Path("旧坐标.txt");
  WriteGbk(list, "点1 10 20\r\n点2,30,40\r\n");
  auto* menu = Get<QMenu>(tools, "PopupMenu1");
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "打开坐标文件");
  EXPECT_EQ(menu->actions()[1]->text(), "保存坐标文件");
  dialogs_->File(list);
  menu->actions()[0]->trigger();
  EXPECT_EQ(dialogs_->shown.back().mode, FileDialogMode::Open);
  EXPECT_EQ(dialogs_->shown.back().state.filter, "All files (*.*)|*.*");
  EXPECT_EQ(input->toPlainText(), "点1 10 20\n点2,30,40");
  dialogs_->File(QString());
  menu->actions()[0]->trigger();
  EXPECT_EQ(input->toPlainText(), "点1 10 20\n点2,30,40");
  // A file that is no GBK text: its message, and the list as it was.
  const QString binary = Path("bad.txt");
  WriteFileAtomic(binary.toStdString(), std::string("\x81\x20\xff", 3));
  dialogs_->File(binary);
  menu->actions()[0]->trigger();
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->messages[0].contains("bad.txt"));
  EXPECT_EQ(input->toPlainText(), "点1 10 20\n点2,30,40");
}

// The seven-parameter page as a user works it: a common-points file chosen
// in the open dialog fills the boxes and lists the estimate; the boxes then
// transform a list, which is saved where the user says.
TEST_F(ToolsWindowTest, SevenParametersEstimatedFromAFileAndAppliedToAList) {
  Tfrmtools* tools = Open();
  ASSERT_NE(tools, nullptr);
  tools->Pages()->setCurrentIndex(3);
  // Made with tz = 4.5 m, rz = 0.554″ (position vector), s = 0.219 ppm.
  const QString common = Path("公共点.txt");
  // Each line has a name, the three coordinates in the old system and the same three in the new
  // one.
  WriteGbk(common,
           "A 3657660.66 255768.55 5201382.11 3657660.774067 255778.430008 5201387.749103\r\n"
           "B 3650000 260000 5200000 3650000.101024 260009.860360 5200005.638800\r\n"
           "C 3660000 250000 5210000 3660000.130073 250009.885028 5210005.640990\r\n"
           "D 3655000 265000 5195000 3655000.088690 265009.874884 5195005.637705\r\n");
  auto* convention = Get<QComboBox>(tools, "ComboBox5");
  ASSERT_EQ(convention->count(), 2);
  // The two conventions turn the other way round, so the file's positive rz must come out
  // negative, as Edit38 does below.
  convention->setCurrentIndex(1);  // coordinate frame
  dialogs_->File(common);
  Click(tools, "Button7");
  EXPECT_TRUE(dialogs_->messages.empty());
  EXPECT_EQ(dialogs_->shown.back().mode, FileDialogMode::Open);
  EXPECT_NEAR(Text(tools, "Edit35").toDouble(), 4.5, 1e-3);
  EXPECT_NEAR(Text(tools, "Edit38").toDouble(), -0.554, 1e-3);
  EXPECT_NEAR(Text(tools, "Edit39").toDouble(), 0.219, 1e-3);
  auto* output = Get<QPlainTextEdit>(tools, "Memo4");
  EXPECT_TRUE(output->toPlainText().contains("坐标框架(coordinate-frame)"));
  EXPECT_TRUE(output->toPlainText().contains("留一"));

  // The IOGP example through the list with the parameters typed in.
  for (const auto& [edit, text] :
       {std::pair{"Edit33", "0"}, std::pair{"Edit34", "0"}, std::pair{"Edit35", "4.5"},
        std::pair{"Edit36", "0"}, std::pair{"Edit37", "0"}, std::pair{"Edit38", "-0.554"},
        std::pair{"Edit39", "0.219"}}) {
    Type(tools, edit, QString::fromLatin1(text));
  }
  Get<QPlainTextEdit>(tools, "Memo3")->setPlainText("P1 3657660.66 255768.55 5201382.11\nshort\n");
  const QString saved = Path("转换后.txt");
  dialogs_->File(saved);
  Click(tools, "Button8");
  // Z gains 4.5 m and 0.219 ppm of itself, 1.1391 m, which gives 5201387.7491. X gains 0.8010 m by
  // the scale and loses 0.6870 m by the turn, which gives 3657660.7741.
  const QString line = "P1     3657660.7741      255778.4300     5201387.7491";
  EXPECT_EQ(output->toPlainText(), line + "\n");
  EXPECT_EQ(dialogs_->shown.back().mode, FileDialogMode::Save);
  // The memo's last line end starts no further line, as on the other page.
  EXPECT_EQ(Bytes(saved), line.toStdString() + "\r\n");

  // A file that cannot serve: its message, the boxes as they were.
  const QString two = Path("two.txt");
  // Two points give six equations for seven unknowns.
  WriteGbk(two, "A 1 2 3 4 5 6\r\nB 7 8 9 10 11 12\r\n");
  dialogs_->File(two);
  Click(tools, "Button7");
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], "求七参数至少需要三个公共点");
  EXPECT_EQ(Text(tools, "Edit38"), "-0.554");
}

TEST_F(ToolsWindowTest, GeodeticBothWaysAndThePointOnTheMinorAxis) {
  Tfrmtools* tools = Open();
  ASSERT_NE(tools, nullptr);
  tools->Pages()->setCurrentIndex(2);
  Type(tools, "Edit14", "0");
  Type(tools, "Edit15", "0");
  Type(tools, "Edit16", "0");
  Click(tools, "Button3");
  // At latitude, longitude and height 0, X is the semi-major axis a. Results are set to the right
  // in 16 characters, and the box keeps the blanks.
  EXPECT_EQ(Text(tools, "Edit11"), "    6378137.0000");
  EXPECT_EQ(Text(tools, "Edit12"), "          0.0000");
  EXPECT_EQ(Text(tools, "Edit13"), "          0.0000");

  // Choosing an ellipsoid writes its a and e^2; the computation reads them.
  auto* list = Get<QComboBox>(tools, "ComboBox4");
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(Text(tools, "Edit17"), "6378245");
  EXPECT_EQ(Text(tools, "Edit18"), "0.00669342162297");
  Click(tools, "Button3");
  EXPECT_EQ(Text(tools, "Edit11"), "    6378245.0000");
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(Text(tools, "Edit17"), "6378140");
  EXPECT_EQ(Text(tools, "Edit18"), "0.00669438499959");

  Type(tools, "Edit11", "-1334998.9");
  Type(tools, "Edit12", "5328512.4");
  Type(tools, "Edit13", "3231580");
  Click(tools, "Button2");
  // X is negative, so the longitude must come out past 90 degrees; the texts read 30°38′ and
  // 104°03′. The height is checked by the length of its text only.
  EXPECT_TRUE(Text(tools, "Edit14").startsWith("30.38")) << Text(tools, "Edit14").toStdString();
  EXPECT_TRUE(Text(tools, "Edit15").startsWith("104.03")) << Text(tools, "Edit15").toStdString();
  EXPECT_EQ(Text(tools, "Edit16").size(), 12);

  // X = Y = 0 has no longitude: a message, and no box changes.
  for (const char* z : {"6356752.3", "0"}) {
    dialogs_->messages.clear();
    Type(tools, "Edit11", "0");
    Type(tools, "Edit12", "");
    Type(tools, "Edit13", QString::fromLatin1(z));
    const std::vector<QString> before = Boxes(tools);
    Click(tools, "Button2");
    EXPECT_EQ(dialogs_->messages, std::vector<QString>{QString::fromUtf8(kPointOnMinorAxis)});
    EXPECT_EQ(Boxes(tools), before);
  }
  // Nor does an e^2 that leaves no number.
  dialogs_->messages.clear();
  // X = 1 takes the point off the axis, so the refusal now comes from e^2 and has the general
  // message.
  Type(tools, "Edit11", "1");
  Type(tools, "Edit18", "-0.5");
  const std::vector<QString> before = Boxes(tools);
  Click(tools, "Button2");
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{QString::fromUtf8(kCalculationFailed)});
  EXPECT_EQ(Boxes(tools), before);
}

TEST_F(ToolsWindowTest, EachCommandOpensANewToolbox) {
  Open();
  Open();
  int toolboxes = 0;
  for (QMdiSubWindow* sub : form_->ChildArea()->subWindowList()) {
    if (qobject_cast<Tfrmtools*>(sub->widget())) ++toolboxes;
  }
  EXPECT_EQ(toolboxes, 2);
  form_->ChildArea()->closeAllSubWindows();
  // Closed children are freed by deferred deletes, which are sent here so that the list is empty
  // when it is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form_->ChildArea()->subWindowList().isEmpty());
}

}  // namespace
}  // namespace koral
