#include "ui/workbook_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTabBar>
#include <QToolButton>

#include "core/ellipsoid.h"
#include "ui/controls.h"
#include "ui/info_pane.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

class WorkbookWindowTest : public WorkbookTest {
 protected:
  // The sample's baselines in the test's folder, and the window on them.
  Tfrmworkbook* WorkbookOnSample() {
    CopySample("sample.vct");
    Tfrmworkbook* wb = NewWorkbook();
    // The copy has to be in place first, because a chosen file that does not exist is reported in
    // the info log. Choosing does not load anything into the vector grid: a test that needs rows
    // still has to click the confirm button.
    ChooseVectorFile(wb, Path("sample.vct"));
    return wb;
  }
  // Reads the entries in index order, so comparing the result with a list checks their order as
  // well as their texts. Which entry is current plays no part.
  QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
};

TEST_F(WorkbookWindowTest, ANewWorkbookShowsTheDefaultsOfANewProject) {
  Tfrmworkbook* wb = NewWorkbook();
  EXPECT_EQ(wb->windowTitle(), "工作簿-1");
  EXPECT_FALSE(wb->Book().hasFileName);
  struct Case {
    const char* control;
    const char* text;
  };
  // The expected texts are plain UTF-8 literals and are converted when compared. EXPECT lets the
  // loop go on after a mismatch, and the control name streamed behind it tells which row failed.
  for (const Case& c : {Case{"ComboBox11", "WGS-84椭球"},
                        Case{"Edit9", "10"},
                        Case{"Edit10", "5"},
                        Case{"Edit3", "2"},
                        Case{"ComboBox7", "C"},
                        Case{"Edit4", "50"},
                        Case{"Edit1", "0"},
                        Case{"Edit2", "0"},
                        Case{"Edit11", "0"},
                        Case{"Edit15", "0"},
                        Case{"Edit12", "0"},
                        Case{"Edit16", "0"},
                        Case{"Edit17", "0"},
                        Case{"Edit13", "0"},
                        Case{"Edit14", "0"},
                        Case{"ComboBox1", ""},
                        Case{"ComboBox3", ""},
                        Case{"ComboBox4", ""},
                        Case{"Edit5", ""},
                        Case{"Edit18", "0"},
                        Case{"Edit7", "5"},
                        Case{"Edit8", "2"}}) {
    EXPECT_EQ(Text(wb, c.control), QString::fromUtf8(c.text)) << c.control;
  }
  struct Check {
    const char* control;
    bool checked;
  };
  for (const Check& c :
       {Check{"CheckBox4", true}, Check{"CheckBox5", true}, Check{"CheckBox2", false},
        Check{"CheckBox1", false}, Check{"CheckBox3", false}, Check{"CheckBox6", false},
        Check{"CheckBox7", false}, Check{"CheckBox8", true}, Check{"CheckBox9", true}}) {
    EXPECT_EQ(Control<QCheckBox>(wb, c.control)->isChecked(), c.checked) << c.control;
  }
  // Index 0 is the X, Y, Z choice; the test of the coordinate type gets those labels by clicking
  // button 0.
  EXPECT_EQ(Control<RadioGroup>(wb, "RadioGroup2")->ItemIndex(), 0);
  EXPECT_EQ(wb->EllipsoidConstants()->text(), kInitialEllipsoidCaption);
  // The box for the central meridian starts disabled because CheckBox2, listed above as unchecked,
  // is what enables it.
  EXPECT_FALSE(wb->Control("Edit15")->isEnabled());
  EXPECT_EQ(Control<QLabel>(wb, "Label2")->text(), "双击选择点名");
  // Never the program's folder: the last one used, here none, so home.
  EXPECT_EQ(wb->DirectoryList()->Directory(), QDir::cleanPath(QDir::homePath()));
  // The models exist before any file has been confirmed and simply have no rows, so asking one for
  // its row count is valid on a fresh workbook.
  for (TableId id : kAllTables) EXPECT_EQ(wb->Model(id)->rowCount(), 0);
}

TEST_F(WorkbookWindowTest, ElevenPagesWithTheirTabsAlongTheBottom) {
  Tfrmworkbook* wb = NewWorkbook();
  QTabWidget* pages = wb->Pages();
  EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
  QStringList tabs;
  // Collects the captions by index, so the one comparison after the loop fixes the order of the
  // pages too. Each page must also carry its tab's caption as accessible name.
  for (int i = 0; i < pages->count(); ++i) {
    tabs << pages->tabText(i);
    EXPECT_EQ(pages->widget(i)->accessibleName(), pages->tabText(i));
  }
  EXPECT_EQ(tabs, (QStringList{"设置", "概要", "基线向量", "地心坐标", "大地坐标", "高斯坐标",
                               "独立坐标", "闭合环", "重复测边", "贯差预计", "角度距离", "约束平差",
                               "高程拟合"}));
  struct Grid {
    TableId table;
    const char* name;
    const char* page;
  };
  // Ties three things together for each table: the object name of its grid, and the page that
  // shows it. A page may hold several grids, as 约束平差 does with three.
  for (const Grid& g : {Grid{TableId::ADOvector, "DBGrid7", "基线向量"},
                        Grid{TableId::ADOwgs84, "DBGrid1", "地心坐标"},
                        Grid{TableId::ADOblh, "DBGrid2", "大地坐标"},
                        Grid{TableId::ADOgauscoor, "DBGrid4", "高斯坐标"},
                        Grid{TableId::ADOgausda, "DBGrid3", "高斯坐标"},
                        Grid{TableId::ADOconstructcoor, "DBGrid5", "独立坐标"},
                        Grid{TableId::ADOconstructda, "DBGrid6", "独立坐标"},
                        Grid{TableId::ADODistazim, "DBGrid8", "角度距离"},
                        Grid{TableId::ADOplanecoor, "DBGrid9", "约束平差"},
                        Grid{TableId::ADOplaneda, "DBGrid10", "约束平差"},
                        Grid{TableId::ADOheight, "DBGrid11", "高程拟合"},
                        Grid{TableId::ADOlocalxyz, "DBGrid12", "约束平差"}}) {
    EXPECT_EQ(wb->Grid(g.table)->objectName(), g.name);
    // The page is dereferenced on the next line, so a null pointer has to end the test here
    // instead of crashing the whole run.
    ASSERT_NE(wb->Page(QString::fromUtf8(g.page)), nullptr) << g.page;
    // Asks for an ancestor and not for the direct parent, since a grid can sit deeper in the page:
    // those of 高斯坐标 and 独立坐标 lie inside a splitter.
    EXPECT_TRUE(wb->Page(QString::fromUtf8(g.page))->isAncestorOf(wb->Grid(g.table))) << g.name;
  }
  EXPECT_EQ(wb->Page(QStringLiteral("概要")), wb->OverviewPage());
  // Both grids of the two-grid pages share a splitter, the upper one first.
  for (auto [upper, lower] : {std::pair{TableId::ADOgauscoor, TableId::ADOgausda},
                              std::pair{TableId::ADOconstructcoor, TableId::ADOconstructda}}) {
    // The cast gives null when the grid's direct parent is not a splitter, so the assertion below
    // covers a changed layout as well as a missing parent.
    auto* splitter = qobject_cast<QSplitter*>(wb->Grid(upper)->parentWidget());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Vertical);
    EXPECT_EQ(splitter->widget(0), wb->Grid(upper));
    EXPECT_EQ(splitter->widget(1), wb->Grid(lower));
  }
  EXPECT_TRUE(wb->Grid(TableId::ADOconstructcoor)->isColumnHidden(0));
  EXPECT_EQ(wb->Grid(TableId::ADOconstructcoor)->toolTip(), "单击右键呼出菜单");
}

// Walks the whole widget tree instead of a fixed list, so a control added later without an
// accessible name fails here at once. The table at the end then pins the exact names of a
// selection.
TEST_F(WorkbookWindowTest, EveryControlAndPageHasTheNameOfItsCaptionOrLabel) {
  Tfrmworkbook* wb = NewWorkbook();
  for (QWidget* w : wb->findChildren<QWidget*>()) {
    // Labels and group boxes usually take no focus and would slip through a test of the focus
    // policy alone, so they are let in by type.
    const bool control =
        w->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w);
    if (!control || qobject_cast<QTabBar*>(w) || w->inherits("QScrollBar")) continue;
    if (w->window() != wb->window()) continue;  // drop-down lists, shown only when open
    // The parts of composite controls are named through their owner.
    if (qobject_cast<QComboBox*>(w->parentWidget()) ||
        qobject_cast<QAbstractItemView*>(w->parentWidget()))
      continue;
    // A label with no accessible name of its own counts by the text it shows. Other widgets have
    // no such fallback and must have the name set.
    const QString name = w->accessibleName().isEmpty() && qobject_cast<QLabel*>(w)
                             ? qobject_cast<QLabel*>(w)->text()
                             : w->accessibleName();
    if (qobject_cast<QLabel*>(w) && name.isEmpty()) continue;  // a value not yet shown
    EXPECT_FALSE(name.isEmpty()) << w->metaObject()->className() << " "
                                 << w->objectName().toStdString();
  }
  struct Case {
    const char* control;
    const char* name;
  };
  // The names are the captions to the letter, closing colon included. Some colons are full width
  // and some half width, as in 基线数据文件名： against 测区基准点:, and the comparison tells them apart.
  for (const Case& c :
       {Case{"Button4", "确定C"}, Case{"Button3", "平差J"}, Case{"ComboBox1", "基线数据文件名："},
        Case{"DirectoryListBox1", "选择路径："}, Case{"FileListBox1", "文件列表："},
        Case{"ComboBox3", "测区基准点:"}, Case{"Edit1", "X="}, Case{"Edit9", "固定误差(mm)"},
        Case{"CheckBox2", "按指定中央子午线投影"}, Case{"RadioGroup2", "坐标类型"},
        Case{"Edit15", "中央子午线经度(度.分秒):"}, Case{"ComboBox7", "控制网等级:"},
        Case{"ComboBox10", "进投点："}, Case{"Memo1", "闭合环列表"}}) {
    EXPECT_EQ(wb->Control(c.control)->accessibleName(), QString::fromUtf8(c.name)) << c.control;
  }
}

TEST_F(WorkbookWindowTest, TheHintOfAControlUnderTheMouseShowsInTheStatusBar) {
  Tfrmworkbook* wb = NewWorkbook();
  // The simulated mouse moves need a window that is really on the screen, so the test stops here
  // if it does not appear within the waiting time.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  struct Case {
    const char* control;
    const char* hint;
  };
  for (const Case& c :
       {Case{"Button4", "确认当前工程名、工作目录及数据文件名等设置。"},
        Case{"Button3", "确认数据准备好以后,平差处理"}, Case{"ComboBox3", "选择或输入测区的基准点"},
        Case{"Edit17", "高程异常=大地高－正常高"}}) {
    QWidget* w = wb->Control(c.control);
    QTest::mouseMove(w, w->rect().center());
    QStatusTipEvent tip(w->statusTip());  // what entering the control sends
    // sendEvent delivers before it returns, so the hint can be read straight away. Qt passes a
    // status tip event from parent to parent until a widget accepts it, which is how the main form
    // can get it from a control nested deep in a page.
    QApplication::sendEvent(w, &tip);
    EXPECT_EQ(form_->StatusHint(), QString::fromUtf8(c.hint)) << c.control;
  }
}

TEST_F(WorkbookWindowTest, TheControlsOfTheSettingsGiveTheHintsOfTheirSettings) {
  Tfrmworkbook* wb = NewWorkbook();
  // None of these hints has a "|": the tool tip and the status bar show it
  // whole.
  struct Case {
    const char* control;
    const char* hint;
  };
  // Rows with an empty text are checks too: they make sure that a control whose setting has no
  // hint shows neither a tool tip nor a status tip.
  for (const Case& c : {
           Case{"ComboBox11", "椭球类型选择,一般选WGS-84椭球"},
           Case{"ComboBox3", "选择或输入测区的基准点"},
           Case{"CheckBox2", "选定则按指定的中央子午线经度投影,不选定则自动按测区的平均子午线投影"},
           Case{"Edit15", "度.分秒"},
           Case{"CheckBox1", "不选定则不投影到自定义坐标系."},
           Case{"ComboBox4", "选择自定义坐标系的参考点"},
           Case{"ComboBox5", "输入自定义坐标系任一方位边的起终点"},
           Case{"ComboBox6", "输入自定义坐标系任一方位边的起终点"},
           Case{"Edit12", "度.分秒"},
           Case{"Edit16", "选择投影面高程"},
           Case{"Edit17", "高程异常=大地高－正常高"},
           // The side file's settings: the method says its two items as the
           // settings' listing does.
           Case{"RadioGroup3", "剔除粗差的方法: 改正数限差法, 或数据探测法 (标准化残差)"},
           Case{"Edit19", "数据探测法的临界值: 标准化残差的绝对值超过它的观测值被剔除"},
           Case{"CheckBox10", "平差后输出统计检验与可靠性: 全局检验, 标准化残差, 误差椭圆, 概要"},
           Case{"Edit20",
                "约束点文件: 点名 X Y Z [中误差X Y Z (毫米)], 平差时除基准点外还固定或加权这些点"},
           // Settings whose controls have no hint.
           Case{"Edit9", ""},
           Case{"CheckBox4", ""},
           Case{"Edit18", ""},
       }) {
    QWidget* w = wb->Control(c.control);
    ASSERT_NE(w, nullptr) << c.control;
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.hint)) << c.control;
    EXPECT_EQ(w->statusTip(), QString::fromUtf8(c.hint)) << c.control;
  }
  // Captions the controls share with their settings.
  EXPECT_EQ(Control<RadioGroup>(wb, "RadioGroup3")->title(), "粗差检验方法");
  EXPECT_EQ(Control<QCheckBox>(wb, "CheckBox10")->text(), "统计检验");
  EXPECT_EQ(wb->Control("Edit20")->accessibleName(), "约束点文件");
  EXPECT_EQ(wb->Control("Edit19")->accessibleName(), "临界值：");
  EXPECT_EQ(wb->Control("UpDown6")->accessibleName(), "固定误差(mm)");
  EXPECT_EQ(wb->Control("UpDown7")->accessibleName(), "比例误差(ppm)");
  // Its position agrees with the default text 2 of Edit3, the box this spin button steps.
  EXPECT_EQ(Control<UpDown>(wb, "UpDown1")->Position(), 2);
}

// Two workbooks are open: the command belongs to one, and the pages looked at belong to the other.
// This shows that the lock covers the application and not just the workbook that is busy.
TEST_F(WorkbookWindowTest, ABusyApplicationDisablesThePagesThatChangeTheWorkbook) {
  Tfrmworkbook* wb = NewWorkbook();
  Tfrmworkbook* other = NewWorkbook();
  const QStringList changing{"设置", "闭合环", "重复测边", "贯差预计"};
  // Reads the state anew on each call, so the same lambda serves before, during and after the
  // command. The captions come back in tab order, which makes the lists directly comparable.
  const auto enabledPages = [wb] {
    QStringList enabled;
    for (int i = 0; i < wb->Pages()->count(); ++i) {
      if (wb->Page(wb->Pages()->tabText(i))->isEnabled()) enabled << wb->Pages()->tabText(i);
    }
    return enabled;
  };
  const QStringList all = enabledPages();
  ASSERT_EQ(all.size(), wb->Pages()->count());  // every page, before
  // Without this check a misspelt caption would go unnoticed, since removeAll does nothing for a
  // text that is not in the list.
  for (const QString& page : changing) ASSERT_TRUE(all.contains(page)) << page.toStdString();
  // Another workbook's command runs.
  ASSERT_TRUE(form_->BeginAdjustment(other));
  // Starting from the full list means that the comparison also fails if some further page gets
  // disabled, not just if one of the four stays enabled.
  QStringList expected = all;
  for (const QString& page : changing) expected.removeAll(page);
  EXPECT_EQ(enabledPages(), expected);
  // Ended with the same workbook it was begun with. Afterwards the list must be the first one
  // again, so no page may stay disabled.
  form_->EndAdjustment(other);
  EXPECT_EQ(enabledPages(), all);
}

TEST_F(WorkbookWindowTest, ChoosingAnEllipsoidShowsItsConstants) {
  Tfrmworkbook* wb = NewWorkbook();
  auto* box = Control<QComboBox>(wb, "ComboBox11");
  EXPECT_EQ(Items(box), (QStringList{"WGS-84椭球", "国家54椭球", "国家80椭球", "CGCS2000椭球"}));
  box->setFocus();
  // On a closed combo box the Down key moves the choice by one without opening the list. From
  // entry 0, WGS-84椭球, it goes to entry 1, 国家54椭球, and the caption shows a=6378245; the next Down
  // reaches 国家80椭球, and Home returns to entry 0.
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(wb->EllipsoidConstants()->text(), "a=6378245 α=1/298.3");
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(wb->EllipsoidConstants()->text(), "a=6378140 α=1/298.257");
  QTest::keyClick(box, Qt::Key_Home);
  EXPECT_EQ(wb->EllipsoidConstants()->text(), "a=6378137 α=1/298.257223563");
  EXPECT_EQ(box->toolTip(), "椭球类型选择,一般选WGS-84椭球");
}

TEST_F(WorkbookWindowTest, TheCoordinateTypeRelabelsTheDatumBoxesAndKeepsTheirValues) {
  Tfrmworkbook* wb = NewWorkbook();
  Type(wb, "Edit1", "30.3810");
  auto* group = Control<RadioGroup>(wb, "RadioGroup2");
  // Finds the label through its buddy, the edit it belongs to, because the label's text is the
  // very thing that changes. An edit without a label gives an empty string, which then fails the
  // comparison.
  auto labelOf = [&](const char* edit) {
    for (QLabel* label : wb->findChildren<QLabel*>()) {
      if (label->buddy() == wb->Control(edit)) return label->text();
    }
    return QString();
  };
  Click(group->Button(1));
  EXPECT_EQ((QStringList{labelOf("Edit1"), labelOf("Edit2"), labelOf("Edit11")}),
            (QStringList{"B=", "L=", "H="}));
  EXPECT_EQ(wb->Control("Edit1")->toolTip(), "度.分秒格式");
  EXPECT_EQ(wb->Control("Edit2")->toolTip(), "度.分秒格式");
  // The text is the one typed before the switch, character for character: changing the type
  // changes labels and tool tips but converts no value.
  EXPECT_EQ(Text(wb, "Edit1"), "30.3810");
  Click(group->Button(0));
  EXPECT_EQ((QStringList{labelOf("Edit1"), labelOf("Edit2"), labelOf("Edit11")}),
            (QStringList{"X=", "Y=", "Z="}));
  EXPECT_TRUE(wb->Control("Edit1")->toolTip().isEmpty());
  // The book's form holds the index of the button clicked last, although the settings were not
  // confirmed in this test.
  EXPECT_EQ(wb->Book().form.datumCoordType, 0);
}

TEST_F(WorkbookWindowTest, TheCentralMeridianBoxFollowsItsCheckBox) {
  Tfrmworkbook* wb = NewWorkbook();
  // The check box starts unchecked with its edit disabled, so the first click must enable the edit
  // and the second must disable it again.
  Click(wb, "CheckBox2");
  EXPECT_TRUE(wb->Control("Edit15")->isEnabled());
  Click(wb, "CheckBox2");
  EXPECT_FALSE(wb->Control("Edit15")->isEnabled());
}

TEST_F(WorkbookWindowTest, OwnPrecisionValuesMakeTheGradeU) {
  Tfrmworkbook* wb = NewWorkbook();
  auto* grade = Control<QComboBox>(wb, "ComboBox7");
  EXPECT_EQ(Items(grade), (QStringList{"U", "B", "C", "D", "E"}));
  // Choosing a grade writes its values.
  grade->setFocus();
  // A new workbook has grade C, so one Up gives B, and its values 8 and 1 replace the 10 and 5 of
  // C.
  QTest::keyClick(grade, Qt::Key_Up);
  EXPECT_EQ(grade->currentText(), "B");
  EXPECT_EQ(Text(wb, "Edit9"), "8");
  EXPECT_EQ(Text(wb, "Edit10"), "1");

  // Typing a value of one's own moves the grade to U but leaves both numbers alone: 12 stays as
  // typed and the 1 written by grade B remains.
  Type(wb, "Edit9", "12");
  EXPECT_EQ(grade->currentText(), "U");
  EXPECT_EQ(Text(wb, "Edit9"), "12");
  EXPECT_EQ(Text(wb, "Edit10"), "1");

  // U is the first entry, so it takes two Downs, by way of B, to come back to C. That writes 10
  // and 5 again, which the next steps count from.
  QTest::keyClick(grade, Qt::Key_Down);  // C
  QTest::keyClick(grade, Qt::Key_Down);  // C
  ASSERT_EQ(grade->currentText(), "C");
  // One step up from the 10 of grade C gives 11, and stepping counts as an own value just as
  // typing does, so the grade turns to U.
  Click(Control<UpDown>(wb, "UpDown6")->UpButton());
  EXPECT_EQ(Text(wb, "Edit9"), "11");
  EXPECT_EQ(grade->currentText(), "U");
  QTest::keyClick(grade, Qt::Key_Down);
  QTest::keyClick(grade, Qt::Key_Down);
  // The spin button beside the proportional error moves only itself.
  Click(Control<UpDown>(wb, "UpDown7")->UpButton());
  // The 5 of grade C is still in the box, yet the click has turned the grade to U.
  EXPECT_EQ(Text(wb, "Edit10"), "5");
  EXPECT_EQ(grade->currentText(), "U");
  // Two digits at most.
  Type(wb, "Edit10", "123");
  EXPECT_EQ(Text(wb, "Edit10"), "12");
}

TEST_F(WorkbookWindowTest, TheRejectionMultipleStepsWithinZeroToTen) {
  Tfrmworkbook* wb = NewWorkbook();
  auto* upDown = Control<UpDown>(wb, "UpDown1");
  // Steps count from the typed text, not from the default 2. From 9 the first click gives 10 and
  // the second must stay there; below, 1 goes to 0 and must not become negative. In both cases the
  // second click is the one that tests the limit.
  Type(wb, "Edit3", "9");
  Click(upDown->UpButton());
  Click(upDown->UpButton());
  EXPECT_EQ(Text(wb, "Edit3"), "10");
  Type(wb, "Edit3", "1");
  Click(upDown->DownButton());
  Click(upDown->DownButton());
  EXPECT_EQ(Text(wb, "Edit3"), "0");
}

TEST_F(WorkbookWindowTest, TheListsChooseTheDirectoryAndTheVectorFile) {
  // The folder gets its contents before it is opened in the window: a subfolder, a hidden file and
  // the sample, one of each kind the file list has to show.
  QDir(dir_.path()).mkdir(QStringLiteral("sub"));
  WriteGbk(Path(".hidden.vct"), "");
  CopySample("sample.vct");
  Tfrmworkbook* wb = NewWorkbook();
  OpenFolder(wb, dir_.path());
  // Everything in it, hidden files and subfolders too.
  EXPECT_EQ(wb->FileList()->Names(), (QStringList{".hidden.vct", "sample.vct", "[sub]"}));
  EXPECT_EQ(Items(Control<QComboBox>(wb, "ComboBox1")), wb->FileList()->Names());
  // Opening a folder also changes the current directory, which belongs to the whole process, so
  // relative paths used after this start from there.
  EXPECT_EQ(QDir::currentPath(), QDir::cleanPath(dir_.path()));
  EXPECT_EQ(Control<QLabel>(wb, "Label3")->text(), QDir::toNativeSeparators(dir_.path()));

  ClickItem(wb->FileList(), QStringLiteral("sample.vct"));
  // The click is on a bare file name, but the box receives the full path.
  EXPECT_EQ(Text(wb, "ComboBox1"), Path("sample.vct"));
  // The point boxes have the file's points, sorted.
  const QStringList points{"GP01", "GP02", "GP03", "GP04", "GP05"};
  // The eight point boxes are filled from the chosen file at once, before the settings are
  // confirmed.
  for (const char* box : {"ComboBox3", "ComboBox4", "ComboBox5", "ComboBox6", "ComboBox10",
                          "ComboBox9", "ComboBox8", "ComboBox2"}) {
    EXPECT_EQ(Items(Control<QComboBox>(wb, box)), points) << box;
  }
  // The drive box shows the mount point the folder is on.
  auto* drives = Control<QComboBox>(wb, "DriveComboBox1");
  // Other tests may mount and unmount a small file system meanwhile: the
  // list is not compared with a second reading of the mount table.
  EXPECT_TRUE(Items(drives).contains(drives->currentText()));
  EXPECT_TRUE(dir_.path().startsWith(drives->currentText()));
  // The prefix check alone would accept "/" for any absolute path. QStorageInfo works out the
  // mount point on its own, so this comparison makes sure it is the right one.
  EXPECT_EQ(QStorageInfo(dir_.path()).rootPath(), drives->currentText());

  // Into the subfolder.
  OpenListedFolder(wb, QDir::cleanPath(Path("sub")));
  EXPECT_EQ(wb->DirectoryList()->Directory(), QDir::cleanPath(Path("sub")));
  // The new subfolder is empty, and the list adds no entry for the parent folder.
  EXPECT_TRUE(wb->FileList()->Names().isEmpty());
}

TEST_F(WorkbookWindowTest, AVectorFileThatIsNotThereIsToldOnceTheBoxIsLeft) {
  Tfrmworkbook* wb = NewWorkbook();
  OpenFolder(wb, dir_.path());
  // The log may already hold lines and beeps from opening the window and the folder, so the test
  // keeps both counts and compares differences.
  const auto before = form_->InfoLog().Lines().size();
  const int beeps = form_->InfoLog().BeepCount();
  Type(wb, "ComboBox1", "ab");
  // A half-typed name is not looked at: no line, no beep per key.
  EXPECT_EQ(form_->InfoLog().Lines().size(), before);
  EXPECT_EQ(form_->InfoLog().BeepCount(), beeps);
  // Tab goes to whichever widget has the focus and moves it on. Leaving the box is what triggers
  // the look at the file, and it must give exactly one line and one beep.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(form_->InfoLog().Lines().size(), before + 1);
  EXPECT_EQ(form_->InfoLog().BeepCount(), beeps + 1);
  EXPECT_EQ((form_->InfoLog().Lines().back()), (LogLine{kRed, "选择的向量文件不存在!"}));

  // Confirming checks for the file again and words the message differently. The vector table must
  // stay closed, which is more than being open with no rows.
  Click(wb->ConfirmButton());
  EXPECT_EQ(Last(form_->InfoLog()), "基线向量文件不存在！");
  EXPECT_FALSE(wb->Book().GetTable(TableId::ADOvector).IsOpen());
}

TEST_F(WorkbookWindowTest, ConfirmingLoadsTheVectorsIntoTheirGrid) {
  Tfrmworkbook* wb = WorkbookOnSample();
  Click(wb->ConfirmButton());
  EXPECT_EQ(wb->Model(TableId::ADOvector)->rowCount(), 10);
  // Row 9 is the tenth and last baseline, and the star is its status mark: marked baselines are
  // loaded into the grid too.
  EXPECT_EQ(wb->Model(TableId::ADOvector)->index(9, 6).data().toString(), "*");
  EXPECT_TRUE(form_->AdjustButton()->isEnabled());
  EXPECT_EQ(wb->Book().TempTableNames().size(), 1u);
  // The loop page lists the points.
  EXPECT_EQ(Control<QListWidget>(wb, "ListBox1")->count(), 5);

  // Esc on the settings page confirms again: the file as it is now.
  QFile vct(Path("sample.vct"));
  ASSERT_TRUE(vct.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = vct.readAll().split('\n');
  vct.close();
  // Keeps just the first two lines, so a confirmation that reads the file again must give 2 rows
  // instead of 10.
  WriteGbk(Path("sample.vct"), (lines[0] + "\n" + lines[1] + "\n").toStdString());
  QTest::keyClick(wb->Control("Edit16"), Qt::Key_Escape);
  EXPECT_EQ(wb->Model(TableId::ADOvector)->rowCount(), 2);
  // Elsewhere Esc does nothing.
  CopySample("sample.vct");
  ShowPage(wb, "基线向量");
  QTest::keyClick(wb->Grid(TableId::ADOvector), Qt::Key_Escape);
  // The full sample is back on disk by now, so a second reading would give 10 rows. The count
  // staying at 2 proves that Esc on the grid's page did not confirm.
  EXPECT_EQ(wb->Model(TableId::ADOvector)->rowCount(), 2);
}

TEST_F(WorkbookWindowTest, AFailedConfirmationIsToldAndTheWindowGoesOn) {
  Tfrmworkbook* wb = WorkbookOnSample();
  // An empty fixed error makes the confirmation fail with one message, though the vector file
  // itself is fine.
  Type(wb, "Edit9", "");
  Click(wb->ConfirmButton());
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  Type(wb, "Edit9", "10");
  Click(wb->ConfirmButton());
  // The dialogs keep their messages for the whole test, so a count still at 1 means that the
  // second confirmation raised none.
  EXPECT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(wb->Model(TableId::ADOvector)->rowCount(), 10);
}

TEST_F(WorkbookWindowTest, ItsMenusJoinTheMenuBarWhileItIsActive) {
  Tfrmworkbook* wb = NewWorkbook();
  QStringList titles;
  for (QAction* a : form_->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles,
            (QStringList{"&F文件", "&E编辑", "&R处理", "&P报表", "&T工具", "&W窗口", "&H帮助"}));
  QMenu* process = wb->MergedMenus()[0].menu;
  QStringList items;
  for (QAction* a : process->actions()) {
    // Folds each action into one string, so a single comparison covers order, caption, enabled
    // state and hint. A separator becomes "-", a disabled action gets " (disabled)", and a hint
    // follows after " |".
    items << (a->isSeparator() ? QStringLiteral("-")
                               : a->text() + (a->isEnabled() ? "" : " (disabled)") +
                                     (a->statusTip().isEmpty() ? "" : " |" + a->statusTip()));
  }
  EXPECT_EQ(items, (QStringList{"组网平差 (F8) |平差前务必确认设置", "高程拟合 |显示高程拟合的结果",
                                "控制网地图... |在可缩放的地图上查看平差后的控制网", "-",
                                "隧道贯通误差估算", "-", "计算边长和方位",
                                "输出向量文件 |输出采用的向量数据", "-",
                                "导入桩点类型数据 (disabled) |将已编辑好的桩点类型导入坐标表",
                                "导出桩点类型数据 (disabled) |将编辑好的桩点类型数据导出",
                                "导入桩点类型列表", "-", "ODBC设置"}));
  QMenu* report = wb->MergedMenus()[1].menu;
  EXPECT_EQ(report->title(), "&P报表");
  EXPECT_EQ(report->actions().at(0)->text(), "创建WORD报表");
  EXPECT_EQ(form_->AdjustButton()->isEnabled(), true);

  // The new text window becomes the active one, so the workbook's two menus leave the bar, 7
  // titles becoming 5, and the adjust button goes off with them.
  form_->NewTextFile();
  EXPECT_FALSE(form_->AdjustButton()->isEnabled());
  EXPECT_EQ(form_->menuBar()->actions().size(), 5);
}

TEST_F(WorkbookWindowTest, ExportingVectorsWritesEveryRowThroughTheSaveDialog) {
  Tfrmworkbook* wb = WorkbookOnSample();
  Click(wb->ConfirmButton());
  // The answer has to be ready before the action is triggered, because the save dialog is asked
  // for while trigger() runs.
  dialogs_->File(Path("out.vct"));
  for (QAction* a : wb->MergedMenus()[0].menu->actions()) {
    if (a->text() == "输出向量文件") a->trigger();
  }
  // The dialog proposes the window's title with the extension vct, while the file is written under
  // the name the dialog answers with.
  EXPECT_EQ(dialogs_->shown.back().state.fileName, "工作簿-1.vct");
  EXPECT_EQ(dialogs_->shown.back().state.defaultExt, "vct");
  // Ten lines for ten rows: the baseline marked with a star is exported as well.
  EXPECT_EQ(ReadTextLines(Path("out.vct").toStdString()).size(), 10u);
}

TEST_F(WorkbookWindowTest, ClosingTheWindowRemovesItsTemporaryFiles) {
  Tfrmworkbook* wb = WorkbookOnSample();
  Click(wb->ConfirmButton());
  // Takes a copy of the name, which is still needed after the window has gone.
  const std::string name = wb->Book().TempTableNames().at(0);
  // Reservations are names only: nothing on disk, before or after.
  EXPECT_FALSE(FileExists(name));
  QPointer<QMdiSubWindow> frame = qobject_cast<QMdiSubWindow*>(wb->parentWidget());
  EXPECT_TRUE(frame->close());
  // Closing only schedules the deletion of the frame. No event loop runs in the test, so the
  // deferred delete is carried out by hand; the QPointer turns null once the frame is really gone.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame.isNull());
  EXPECT_FALSE(FileExists(name));
  EXPECT_TRUE(dialogs_->questions.empty());
}

}  // namespace
}  // namespace koral
