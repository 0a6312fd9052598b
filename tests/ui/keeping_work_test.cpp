// What a user can lose, and what a failure tells: files of another kind
// opened as projects, unsaved changes on close, a failed run's cause,
// settings boxes that hold no number, the folders the dialogs start in and
// the focus after a run. Driven as a user drives the windows.

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTextDocument>

#include "command/adjustment_command.h"
#include "ui/controls.h"
#include "ui/extraction_window.h"
#include "ui/info_pane.h"
#include "ui/mdi_child.h"
#include "ui/netdisp_window.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

class KeepingWorkTest : public WorkbookTest {
 protected:
  KeepingWorkTest() {
    // Each case starts without a folder remembered from another.
    QSettings(QSettings::UserScope, QStringLiteral("koral"), QStringLiteral("koral")).clear();
  }

  // A new workbook on the sample's baselines with the sample's datum, not
  // yet confirmed.
  Tfrmworkbook* SampleWorkbook(const char* datum = "GP01") {
    CopySample("sample.vct");
    Tfrmworkbook* wb = NewWorkbook();
    ChooseVectorFile(wb, Path("sample.vct"));
    Type(wb, "ComboBox3", datum);
    Type(wb, "Edit1", "-1334998.9000");
    Type(wb, "Edit2", "5328512.4000");
    Type(wb, "Edit11", "3231580.0000");
    return wb;
  }

  QMdiSubWindow* FrameOf(QWidget* child) const {
    return qobject_cast<QMdiSubWindow*>(child->parentWidget());
  }
  int Windows() const { return static_cast<int>(form_->ChildArea()->subWindowList().size()); }

  static QString Question(const QString& file) {
    return "“" + file + "”已经修改。\n要保存修改吗？";
  }

  QAction* FileMenuItem(const char* caption) const {
    for (QAction* a : form_->MenuOf(TMainForm::Menu::File)->actions()) {
      if (a->text() == QString::fromUtf8(caption)) return a;
    }
    ADD_FAILURE() << "no item " << caption;
    return nullptr;
  }
};

// ---------------------------------------------------------------- files of another kind

TEST_F(KeepingWorkTest, AFileOfAnotherKindIsRefusedAsAProjectAndNothingIsWrittenOverIt) {
  CopySample("sample.vct");
  WriteGbk(Path("report.txt"), std::string(600, ' ') + "基线解算报告\r\n");
  for (const char* name : {"sample.vct", "report.txt"}) {
    const std::string before = Bytes(Path(name));
    dialogs_->messages.clear();
    dialogs_->File(Path(name));
    form_->OpenProjectItem()->trigger();
    EXPECT_EQ(dialogs_->shown.back().state.title, "打开KRL工程文件");
    EXPECT_EQ(dialogs_->messages, std::vector<QString>{Path(name) + " 不是KORAL工程文件"}) << name;
    EXPECT_EQ(Windows(), 0) << name;
    // Nothing is open that a save could write as a project.
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Bytes(Path(name)), before) << name;
  }
  // A project with a header of another version is still opened, with the
  // warning.
  CopySample("sample.KRL");
  std::string bytes = Bytes(Path("sample.KRL"));
  bytes[26] = '9';
  WriteFileAtomic(Path("sample.KRL").toStdString(), bytes);
  dialogs_->messages.clear();
  ASSERT_NE(form_->OpenProject(Path("sample.KRL")), nullptr);
  ASSERT_FALSE(dialogs_->messages.empty());
  EXPECT_TRUE(dialogs_->messages[0].startsWith("KORAL的版本不兼容！"));
}

// ---------------------------------------------------------------- unsaved changes

TEST_F(KeepingWorkTest, AnUntouchedWorkbookOrOneChangedBackClosesWithoutAsking) {
  Tfrmworkbook* wb = NewWorkbook();
  EXPECT_FALSE(wb->HasUnsavedChanges());
  const QString shown = Text(wb, "Edit16");
  Type(wb, "Edit16", "12");
  EXPECT_TRUE(wb->HasUnsavedChanges());
  Type(wb->Control("Edit16"), shown);
  EXPECT_FALSE(wb->HasUnsavedChanges());
  QPointer<Tfrmworkbook> alive(wb);
  FrameOf(wb)->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(dialogs_->saveQuestions.empty());
}

// However the setting changed, closing asks; each answer does what it says.
TEST_F(KeepingWorkTest, ClosingAChangedWorkbookAsksToSaveKeepOrLetGo) {
  CopySample("sample.KRL");
  CopySample("sample.vct");
  struct Change {
    const char* how;
    std::function<void(Tfrmworkbook*)> make;
  };
  const Change changes[] = {
      {"typed", [](Tfrmworkbook* wb) { Type(wb, "Edit16", "700"); }},
      {"pasted",
       [](Tfrmworkbook* wb) {
         QApplication::clipboard()->setText(QStringLiteral("GP03"));
         auto* box = Control<QComboBox>(wb, "ComboBox3");
         box->lineEdit()->setFocus();
         QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
         QTest::keyClick(box->lineEdit(), Qt::Key_V, Qt::ControlModifier);
       }},
      {"set by an accessibility client",
       [](Tfrmworkbook* wb) {
         QAccessibleInterface* box = QAccessible::queryAccessibleInterface(wb->Control("Edit17"));
         ASSERT_NE(box, nullptr);
         box->setText(QAccessible::Value, QStringLiteral("-30"));
       }},
      {"a grid edit",
       [](Tfrmworkbook* wb) {
         TableModel* model = wb->Model(TableId::ADOvector);
         ASSERT_TRUE(model->setData(model->index(0, 0), QStringLiteral("GPX1")));
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.how);
    Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
    ASSERT_NE(wb, nullptr);
    EXPECT_FALSE(wb->HasUnsavedChanges());
    change.make(wb);
    EXPECT_TRUE(wb->HasUnsavedChanges());
    QPointer<Tfrmworkbook> alive(wb);
    QMdiSubWindow* frame = FrameOf(wb);

    // 取消 keeps it; so does 保存 whose dialog is cancelled.
    dialogs_->saveQuestions.clear();
    dialogs_->saveChoices = {SaveChoice::Cancel, SaveChoice::Save};
    dialogs_->File(QString());
    frame->close();
    frame->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(dialogs_->saveQuestions,
              (std::vector<QString>{Question(Path("sample.KRL")), Question(Path("sample.KRL"))}));
    // The save proposes the project's own name in its folder.
    EXPECT_EQ(dialogs_->shown.back().state.fileName, "sample.KRL");
    EXPECT_EQ(dialogs_->shown.back().state.initialDir, dir_.path());

    // 不保存 lets it go, the file as it was.
    const std::string before = Bytes(Path("sample.KRL"));
    dialogs_->saveChoices = {SaveChoice::Discard};
    frame->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(Bytes(Path("sample.KRL")), before);
  }

  // 保存 writes the project, asking before it replaces the file, and the
  // window goes.
  Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
  Type(wb, "Edit16", "700");
  QPointer<Tfrmworkbook> alive(wb);
  dialogs_->saveChoices = {SaveChoice::Save};
  dialogs_->File(Path("sample"));
  dialogs_->yesNo = {true};
  dialogs_->questions.clear();
  FrameOf(wb)->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(dialogs_->questions, std::vector<QString>{Path("sample.KRL") + " 已经存在。\n要替换它吗?"});
  Tfrmworkbook* again = form_->OpenProject(Path("sample.KRL"));
  EXPECT_EQ(Text(again, "Edit16"), "700.0000");
}

TEST_F(KeepingWorkTest, ANewResultCountsAsAChange) {
  Tfrmworkbook* wb = SampleWorkbook();
  Click(wb->ConfirmButton());
  wb->Save();  // the dialog cancelled
  ASSERT_TRUE(wb->HasUnsavedChanges());
  dialogs_->File(Path("run.KRL"));
  wb->Save();
  EXPECT_FALSE(wb->HasUnsavedChanges());
  PressF8(wb->Pages());
  WaitForRun(wb);
  EXPECT_EQ(wb->Model(TableId::ADOwgs84)->rowCount(), 5);
  EXPECT_TRUE(wb->HasUnsavedChanges());
}

TEST_F(KeepingWorkTest, QuittingAsksEachChangedWindowAndCancelKeepsThemAll) {
  Tfrmworkbook* wb = NewWorkbook();
  Type(wb, "Edit16", "12");
  form_->OpenTextFile(Path("notes.txt"));
  auto* editor = qobject_cast<TMDIChild*>(form_->ActiveChild());
  ASSERT_NE(editor, nullptr);
  editor->Memo()->setFocus();
  QTest::keyClicks(editor->Memo(), "abc");

  // 退出, then 不保存 for the workbook and 取消 for the text: all stay.
  dialogs_->saveChoices = {SaveChoice::Discard, SaveChoice::Cancel};
  FileMenuItem("&x退出")->trigger();
  EXPECT_EQ(dialogs_->saveQuestions,
            (std::vector<QString>{Question("工作簿-1"), Question(Path("notes.txt"))}));
  EXPECT_EQ(Windows(), 2);
  EXPECT_TRUE(form_->isVisible());

  // 保存 of the text writes it; then the application may go.
  dialogs_->saveChoices = {SaveChoice::Discard, SaveChoice::Save};
  dialogs_->File(Path("notes.txt"));
  EXPECT_TRUE(form_->close());
  EXPECT_EQ(Bytes(Path("notes.txt")), "abc\r\n");
}

// ---------------------------------------------------------------- every failure says why

TEST_F(KeepingWorkTest, F8BeforeConfirmingConfirmsAndTheFailureNamesItsCause) {
  Tfrmworkbook* wb = SampleWorkbook("9999");
  ASSERT_FALSE(wb->Book().GetTable(TableId::ADOvector).IsOpen());
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);
  EXPECT_EQ(wb->Model(TableId::ADOvector)->rowCount(), 10);
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{QString::fromUtf8(kAdjustmentCommandFailure) +
                                                     "\n起算点9999不是采用的基线向量中的点"});
}

// Each report and export of every window, before anything was computed or
// extracted, is refused and says so in Chinese. Each file dialog is answered
// with a name, so that a command that asks first is refused after it.
TEST_F(KeepingWorkTest, ReportsAndExportsWithoutTheirResultsSaySoInChinese) {
  Tfrmworkbook* wb = NewWorkbook();
  Tfetchvector* extraction = ShowExtractionWindow(*form_);
  ASSERT_NE(extraction, nullptr);
  struct Command {
    QString window;
    QAction* action;
  };
  std::vector<Command> commands;
  // Running the adjustment, the database settings and closing are no
  // reports.
  const QStringList notReports{"N13", "N42"};
  const auto addMenus = [&](ChildWindow* window, const QString& name) {
    for (const MergedMenu& merged : window->MergedMenus()) {
      for (QAction* a : merged.menu->actions()) {
        if (a->isSeparator() || a->menu() || notReports.contains(a->objectName()) ||
            a->text() == "&E关闭提取窗口") {
          continue;
        }
        commands.push_back({name, a});
      }
    }
  };
  addMenus(wb, "workbook");
  addMenus(extraction, "extraction");
  for (QMenu* menu : {wb->CoordinateMenu(), wb->SideMenu(), wb->StationMenu()}) {
    for (const char* name : {"N7", "N8", "N4", "N6", "WORD1", "WORD2", "N21"}) {
      if (auto* a = menu->findChild<QAction*>(QString::fromLatin1(name))) {
        commands.push_back({"workbook grid", a});
      }
    }
  }
  ASSERT_GT(commands.size(), 10u);

  // What a message may hold besides Chinese: the names of formats and of
  // the program, and the paths and extensions of the files it names.
  const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
  const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
  const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]+\\b"));
  const QStringList names{"WORD", "HTML", "KORAL", "GPS", "PDF", "DXF", "SVG", "My", "Mx"};
  int refusals = 0;
  for (const Command& c : commands) {
    const std::string what = (c.window + ": " + c.action->text()).toStdString();
    SCOPED_TRACE(what);
    dialogs_->messages.clear();
    dialogs_->files.clear();
    for (int i = 0; i < 3; ++i) dialogs_->File(Path("成果"));
    c.action->setEnabled(true);
    c.action->trigger();
    QApplication::processEvents();
    refusals += static_cast<int>(dialogs_->messages.size());
    for (QString message : dialogs_->messages) {
      EXPECT_TRUE(message.contains(chinese)) << message.toStdString();
      message.replace(dir_.path(), QString()).replace(extension, QString());
      for (const auto& word : english.globalMatch(message)) {
        EXPECT_TRUE(names.contains(word.captured())) << message.toStdString();
      }
    }
  }
  // The Word reports, the HTML report, the text exports and the diagrams
  // are each refused.
  EXPECT_GE(refusals, 6);
  EXPECT_EQ(Windows(), 2);
}

// ---------------------------------------------------------------- read as it is seen

// What a screen reader hears of every node under the interface it is shown.
void Hear(QAccessibleInterface* node, QStringList& heard, int depth = 0) {
  if (!node || depth > 60) return;
  if (!node->state().invisible) {
    heard << node->text(QAccessible::Name) << node->text(QAccessible::Value);
  }
  for (int i = 0; i < node->childCount(); ++i) Hear(node->child(i), heard, depth + 1);
}

// A label's text as the eye reads it: without markup or mnemonic marks.
QString SeenText(const QLabel* label) {
  QString text = label->text();
  if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) {
    QTextDocument document;
    document.setHtml(text);
    text = document.toPlainText();
  }
  return AccessibleText(text);
}

// Every label shown under the widget is heard over the accessibility
// interface; a value label under its caption, with what it shows as its
// value. The value labels checked are counted into the map by name.
void ExpectEveryShownLabelHeard(QWidget* root, std::map<QString, QString>& values) {
  QStringList heard;
  Hear(QAccessible::queryAccessibleInterface(root), heard);
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    const QString seen = SeenText(label);
    EXPECT_TRUE(heard.contains(seen)) << label->objectName().toStdString() << " shows \""
                                      << seen.toStdString() << "\" unheard";
    if (qobject_cast<ValueLabel*>(label)) {
      QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
      EXPECT_EQ(read->text(QAccessible::Value), seen) << label->objectName().toStdString();
      EXPECT_EQ(read->text(QAccessible::Name), label->accessibleName());
      EXPECT_EQ(read->text(QAccessible::Description), seen);
      values[label->objectName()] = seen;
    }
  }
}

TEST_F(KeepingWorkTest, EveryPageReadsAsItIsSeenAfterARun) {
  CopySample("sample.KRL");
  CopySample("sample.vct");
  Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
  ASSERT_NE(wb, nullptr);
  auto* gaussDiagram = Control<QCheckBox>(wb, "CheckBox3");
  if (!gaussDiagram->isChecked()) Click(gaussDiagram);
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);
  ASSERT_TRUE(dialogs_->messages.empty());
  form_->ChildArea()->setActiveSubWindow(FrameOf(wb));

  // Each page chosen by its tab's press action, as a screen reader does.
  QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(wb->Pages()->tabBar());
  ASSERT_NE(tabs, nullptr);
  std::vector<QAccessibleInterface*> pageTabs;
  for (int i = 0; i < tabs->childCount(); ++i) {
    if (tabs->child(i)->role() == QAccessible::PageTab) pageTabs.push_back(tabs->child(i));
  }
  ASSERT_EQ(static_cast<int>(pageTabs.size()), wb->Pages()->count());
  std::map<QString, QString> values;
  for (int i = 0; i < wb->Pages()->count(); ++i) {
    QAccessibleInterface* tab = pageTabs[static_cast<std::size_t>(i)];
    SCOPED_TRACE(tab->text(QAccessible::Name).toStdString());
    ASSERT_NE(tab->actionInterface(), nullptr);
    tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    ASSERT_EQ(wb->Pages()->currentIndex(), i);
    if (wb->Pages()->tabText(i) == "贯差预计") {
      // The project's route is set: the estimate fills My and Mx.
      QAccessibleInterface* estimate =
          QAccessible::queryAccessibleInterface(wb->Control("Button2"));
      estimate->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      auto* my = Control<QLabel>(wb, "Label41");
      EXPECT_TRUE(QTest::qWaitFor([my] { return !my->text().isEmpty(); }, 5000));
    }
    ExpectEveryShownLabelHeard(wb, values);
  }
  // The run drew its diagrams and counted its red lines.
  int diagrams = 0;
  for (QMdiSubWindow* frame : form_->ChildArea()->subWindowList()) {
    if (auto* diagram = qobject_cast<Tfrmnetdisp*>(frame->widget())) {
      ++diagrams;
      ExpectEveryShownLabelHeard(diagram, values);
    }
  }
  EXPECT_GE(diagrams, 1);
  ExpectEveryShownLabelHeard(form_->statusBar(), values);

  for (const char* name : {"Label41", "Label42", "Label43", "Label3", "Label4", "scaleLabel",
                           "RedLines"}) {
    EXPECT_FALSE(values[QString::fromLatin1(name)].isEmpty()) << name << " not read";
  }
  EXPECT_TRUE(values["Label41"].contains(QRegularExpression("\\d"))) << values["Label41"].toStdString();
}

// ---------------------------------------------------------------- no number taken silently

TEST_F(KeepingWorkTest, ABoxThatHoldsNoNumberIsMarkedRedAndTheRunRefusesNamingIt) {
  struct Case {
    const char* control;
    const char* text;
    const char* caption;
  } cases[] = {
      {"Edit1", "-1334998,9", "基准点X"},  // a comma for the point
      {"Edit16", "6S0", "投影面正常高(m)"},   // a letter for a digit
      {"Edit3", "2.5", "剔除改正数的倍数"},        // no fraction in an up-down box
  };
  Tfrmworkbook* wb = SampleWorkbook();
  Click(wb->ConfirmButton());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    auto* box = Control<QLineEdit>(wb, c.control);
    const QString before = box->text();
    const QString hint = box->toolTip();
    Type(box, QString::fromUtf8(c.text));
    EXPECT_TRUE(box->styleSheet().isEmpty());  // not while typing
    QTest::keyClick(box, Qt::Key_Tab);
    // What the user sees: the box red, the tooltip saying why.
    const QImage shown = box->grab().toImage();
    const QColor inside = shown.pixelColor(shown.width() - 4, shown.height() / 2);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 160);
    EXPECT_TRUE(box->toolTip().contains("不是有效数字")) << box->toolTip().toStdString();
    EXPECT_EQ(box->text(), QString::fromUtf8(c.text));

    dialogs_->messages.clear();
    PressF8(box);
    EXPECT_FALSE(wb->IsRunning());
    ASSERT_EQ(dialogs_->messages.size(), 1u);
    EXPECT_EQ(dialogs_->messages[0], "“" + QString::fromUtf8(c.caption) + "”中的“" +
                                         QString::fromUtf8(c.text) + "”不是有效数字，平差没有进行。");
    Click(wb->AdjustButton());
    EXPECT_FALSE(wb->IsRunning());
    EXPECT_EQ(dialogs_->messages.size(), 2u);

    Type(box, before);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(box->styleSheet().isEmpty());
    EXPECT_EQ(box->toolTip(), hint);
  }
  dialogs_->messages.clear();
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);
  EXPECT_TRUE(dialogs_->messages.empty());
  EXPECT_EQ(wb->Model(TableId::ADOwgs84)->rowCount(), 5);
}

// ---------------------------------------------------------------- folders and focus

TEST_F(KeepingWorkTest, ANewProjectStartsInTheFolderLastUsedNeverTheProgramsOwn) {
  Tfrmworkbook* first = NewWorkbook();
  EXPECT_EQ(first->DirectoryList()->Directory(), QDir::cleanPath(QDir::homePath()));
  QDir(dir_.path()).mkdir(QStringLiteral("jobs"));
  const QString jobs = QDir::cleanPath(Path("jobs"));
  dialogs_->File(jobs + "/first");
  form_->SaveActive();
  EXPECT_EQ(first->windowTitle(), jobs + "/first.KRL");

  // Kept between sessions: a new main window starts there too.
  form_.reset();
  auto dialogs = std::make_unique<FakeDialogs>();
  dialogs_ = dialogs.get();
  form_ = std::make_unique<TMainForm>(std::move(dialogs));
  form_->show();
  Tfrmworkbook* next = NewWorkbook();
  EXPECT_EQ(next->DirectoryList()->Directory(), jobs);
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.back().state.initialDir, jobs);
  EXPECT_EQ(dialogs_->shown.back().state.fileName, "工作簿-1.KRL");
}

// The HTML report and the text exports propose a name of their kind beside
// the project they are made from, though another project ran since and
// another dialog chose a file elsewhere.
TEST_F(KeepingWorkTest, TheHtmlReportAndTextExportsProposeTheirKindBesideTheirProject) {
  Tfrmworkbook* books[2] = {};
  const QString folders[] = {Path("one"), Path("two")};
  for (int i = 0; i < 2; ++i) {
    QDir(dir_.path()).mkdir(QFileInfo(folders[i]).fileName());
    for (const char* name : {"sample.KRL", "sample.vct"}) {
      const QString copy = folders[i] + "/" + QString::fromLatin1(name);
      QFile::copy(SampleFile(name), copy);
      QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    books[i] = form_->OpenProject(folders[i] + "/sample.KRL");
    ASSERT_NE(books[i], nullptr);
    PressF8(books[i]->Control("Edit16"));
    WaitForRun(books[i]);
  }
  ASSERT_TRUE(dialogs_->messages.empty());
  dialogs_->File(Path("two/信息.rtf"));
  form_->Pane()->SaveFile();
  form_->ChildArea()->setActiveSubWindow(FrameOf(books[0]));

  struct Case {
    QAction* item;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {books[0]->findChild<QAction*>(QStringLiteral("HtmlReport")), "sample.html", "html"},
      {books[0]->CoordinateMenu()->findChild<QAction*>(QStringLiteral("N7")), "sample独立坐标.txt",
       "txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.item, nullptr);
    dialogs_->files.clear();  // cancelled
    c.item->setEnabled(true);
    c.item->trigger();
    const FileDialogState& shown = dialogs_->shown.back().state;
    EXPECT_EQ(shown.fileName, QString::fromUtf8(c.name));
    EXPECT_EQ(QDir::cleanPath(shown.initialDir), folders[0]);
    EXPECT_EQ(shown.defaultExt, c.extension);
    EXPECT_TRUE(shown.filter.contains("*." + QString::fromLatin1(c.extension)))
        << shown.filter.toStdString();
  }
  EXPECT_TRUE(dialogs_->messages.empty());
}

// A long hint takes the room the messages leave and is cut there with
// "…": the count of red lines beside it is drawn as without a hint.
TEST_F(KeepingWorkTest, AHintNeverDrawsOverTheStatusBarsMessage) {
  Tfrmworkbook* wb = SampleWorkbook();
  Click(wb->ConfirmButton());
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);
  QLabel* message = form_->RedLinesLabel();
  ElidedLabel* hint = form_->HintLabel();
  QStatusBar* bar = form_->statusBar();
  for (const int width : {1200, 520}) {
    SCOPED_TRACE(width);
    form_->resize(width, 600);
    QApplication::processEvents();
    ASSERT_TRUE(message->isVisible());
    const QRect room = message->geometry();
    const QImage alone = bar->grab(room).toImage();

    const QString tip = QString(U("确认当前工程名、工作目录及数据文件名等设置。")).repeated(8);
    QStatusTipEvent shown(tip);
    QApplication::sendEvent(wb->ConfirmButton(), &shown);
    QApplication::processEvents();
    EXPECT_EQ(form_->StatusHint(), tip);
    ASSERT_TRUE(hint->isVisible());
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(hint->geometry().intersects(message->geometry()));
    EXPECT_EQ(message->geometry(), room);
    EXPECT_GE(message->width(), message->sizeHint().width());
    EXPECT_EQ(bar->grab(room).toImage(), alone);
    // Cut where its room ends, and so said.
    EXPECT_TRUE(hint->DrawnText().endsWith(QChar(0x2026))) << hint->DrawnText().toStdString();
    EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->DrawnText()),
              hint->contentsRect().width());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(hint)->text(QAccessible::Value), tip);

    QStatusTipEvent none{QString()};
    QApplication::sendEvent(wb->ConfirmButton(), &none);
    EXPECT_TRUE(form_->StatusHint().isEmpty());
    EXPECT_FALSE(hint->isVisible());
  }
}

TEST_F(KeepingWorkTest, AfterARunF8WorksAgainWithoutAClick) {
  Tfrmworkbook* wb = SampleWorkbook();
  Click(wb->ConfirmButton());
  PressF8(wb->Control("Edit16"));
  WaitForRun(wb);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(wb->isAncestorOf(focus));
  QTest::keyClick(focus, Qt::Key_F8);
  EXPECT_TRUE(wb->IsRunning());
  WaitForRun(wb);
}

}  // namespace
}  // namespace koral
