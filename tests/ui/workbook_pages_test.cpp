// The pages of the checks and analyses and the menus of the result grids,
// driven as a user drives them on the sample project after F8: double
// clicks, right clicks, typed cells and menu choices.

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <map>
#include <numbers>

#include "analysis/tunnel_estimate.h"
#include "analysis/workbook_analysis.h"
#include "core/angles.h"
#include "core/text.h"
#include "output/result_grids.h"
#include "output/text_exports.h"
#include "support/run_cli.h"
#include "ui/controls.h"
#include "ui/ellipse_view.h"
#include "ui/report_window.h"
#include "ui/rich_log_view.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

using testing_support::RunProgram;

// The sample's covariances, for baselines added to it.
constexpr const char* kCovariances = " 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 ";

// Drives the workbook window through real key, mouse and menu events and compares what its pages
// show with the engine's own results or the command-line tool's files. The usual path is to open
// the sample, press F8, wait for the run, show a page, act on it, then read widgets, table models
// and the log pane. The inherited form_ and dialogs_ are shared by the steps of a test: paths are
// handed to dialogs_ before the action that opens the dialog, and its recorded titles and messages
// are checked afterwards.
class WorkbookPagesTest : public WorkbookTest {
 protected:
  // The sample project opened and adjusted with F8.
  Tfrmworkbook* AdjustedSample() {
    // The order is fixed: the project must be open before F8 reaches its pages, and the run must
    // be waited for before results are read. The check for no messages stops a run that ended in a
    // message box from passing as an adjusted sample.
    Tfrmworkbook* wb = OpenSample();
    PressF8(wb->Pages());
    WaitForRun(wb);
    EXPECT_TRUE(dialogs_->messages.empty());
    return wb;
  }

  Tfrmworkbook* OpenSample() {
    // A vector file that is already there is kept, so the baselines SampleWith appended survive
    // the opening. Copying unconditionally would put the plain sample back over them.
    if (!QFileInfo::exists(Path("sample.vct"))) CopySample("sample.vct");
    CopySample("sample.KRL");
    Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
    // ASSERT_NE cannot be used here, because it returns without a value and this helper returns a
    // pointer. A null is therefore recorded as a failure and still handed to the caller.
    EXPECT_NE(wb, nullptr);
    return wb;
  }

  // The sample with more baselines after its own.
  void SampleWith(const std::string& lines) {
    CopySample("sample.vct");
    // Call this before OpenSample or AdjustedSample, since the file is read when the project
    // opens. The sample's bytes are read back and rewritten with the new lines at the end, so
    // those lines must bring their own line ends, as the caller does with \r\n.
    WriteGbk(Path("sample.vct"), Bytes(Path("sample.vct")) + lines);
  }

  // The item is found by its object name, not its caption, so a reworded caption does not affect
  // it. A missing name is reported with the name in the message and null is returned.
  static QAction* Item(QMenu* menu, const char* name) {
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
  }

  // The first of the window's merged menus is searched, and the caption must match in full.
  // Callers trigger the returned action directly, without opening the menu on screen.
  static QAction* MenuBarItem(Tfrmworkbook* wb, const char* caption) {
    for (QAction* a : wb->MergedMenus()[0].menu->actions()) {
      if (a->text() == QString::fromUtf8(caption)) return a;
    }
    ADD_FAILURE() << "no item " << caption;
    return nullptr;
  }

  // A right click in a view; its menu opens.
  static void RightClick(QAbstractScrollArea* view, QPoint at = QPoint(20, 20)) {
    // A scroll area receives its mouse and context menu events on the viewport, so the event is
    // sent there, with the point in both viewport and screen coordinates. processEvents then lets
    // the menu appear before the caller looks at it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    QApplication::processEvents();
  }

  // Clicks the item of an open menu.
  static void Choose(QMenu* menu, const char* name) {
    // The menu may need some turns of the event loop to appear, so up to two seconds are allowed.
    // An ASSERT in a helper leaves the helper alone: the test records the failure and goes on with
    // its next line.
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) << name;
    // The item must be enabled as well as present, because a click on a disabled item would do
    // nothing and the test would fail later at a less telling place.
    QAction* action = Item(menu, name);
    ASSERT_TRUE(action->isEnabled()) << name;
    // The click goes to the centre of the item's rectangle inside the menu, so the menu itself
    // handles the choice and closes, which calling trigger() would not exercise.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QApplication::processEvents();
  }

  // For tests that open a menu just to look at it. A popup left open would take the mouse and
  // keyboard input meant for the page behind it.
  static void CloseMenu(QMenu* menu) {
    menu->close();
    QApplication::processEvents();
  }

  // The enabled state of each item of a menu as it shows.
  static std::map<std::string, bool> Enabled(QMenu* menu) {
    // Keyed by object name and sorted by the map, so a comparison does not depend on the order of
    // items in the menu. Separators are left out because they have no state to compare.
    std::map<std::string, bool> items;
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) items[a->objectName().toStdString()] = a->isEnabled();
    }
    return items;
  }

  // Opens the drop-down list and clicks the item, as a user picks a point.
  static void Pick(QComboBox* box, const char* text) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 2000));
    // findText gives -1 for a text that is not in the list, which the next check turns into a
    // failure naming the text.
    const int row = box->findText(QString::fromUtf8(text));
    ASSERT_GE(row, 0) << text;
    const QModelIndex index = box->model()->index(row, 0);
    // A long list may have the row outside its visible part, where the row's rectangle is no
    // target for a click. Scrolling first brings it into view.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QApplication::processEvents();
    // Confirms that the click landed on the wanted row, so a later failure is not caused by a
    // wrong pick.
    EXPECT_EQ(box->currentText(), QString::fromUtf8(text));
  }

  static QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
  }

  // The rows a log view shows, with the colour it paints each in.
  static std::vector<LogLine> Shown(const RichLogView* view) {
    // Reads the rows through the view's model, text from the display role and colour from the
    // foreground role, so it tests what is painted and not the log behind it.
    std::vector<LogLine> lines;
    const QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex i = model->index(r, 0);
      const QColor c = i.data(Qt::ForegroundRole).value<QBrush>().color();
      // Packs the colour with red in the low byte, green in the next and blue above, the layout
      // the log's Colour values have. Red 255 alone gives 255, and blue 255 alone gives 255 << 16
      // = 16711680.
      lines.push_back({static_cast<Colour>(c.red() | c.green() << 8 | c.blue() << 16),
                       i.data().toString().toStdString()});
    }
    return lines;
  }

  // Types into a cell as a user does: F2, the text, Return.
  static void TypeCell(TableGrid* grid, int row, int column, const QString& text) {
    // The grid needs the focus for F2 to reach it, and the current index decides which cell is
    // edited.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, column));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    // F2 moves the focus into the cell's editor. If the focus is still on the grid, no editor
    // opened, for instance because the cell is read-only, and the keys below would go to the grid.
    ASSERT_NE(editor, grid);
    // Selecting everything first makes the typed text replace the old content instead of adding to
    // it. With an empty text no character keys follow, so Return is pressed on the old content.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
  }

  // Finds the column by its field name in the model, so it also reads columns that the grid hides,
  // and takes the edit role, not a display form.
  static QString Cell(const TableModel* model, int row, const char* field) {
    return model->index(row, model->ColumnOfField(field)).data(Qt::EditRole).toString();
  }

  static std::vector<std::string> LinesOf(const QString& path) {
    return ReadTextLines(path.toStdString());
  }

  // The last `count` lines of a log.
  static std::vector<LogLine> Tail(const RichLog& log, std::size_t count) {
    // The count is cut to the size of the log, so asking for 4 lines of a log with 3 gives those 3
    // instead of reading before its start. The lines are copied, so the result stays as it was
    // when the log grows. Callers that take front() need a log that is not empty.
    const auto& lines = log.Lines();
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
  }
};

// ---------------------------------------------------------------- "闭合环"

TEST_F(WorkbookPagesTest, DoubleClicksBuildALoopThatIsJudgedAsTheEngineJudgesIt) {
  // The run leaves three loops in the memo; the test adds a fourth by double clicks and then has
  // the memo's lines judged.
  Tfrmworkbook* wb = AdjustedSample();
  ShowPage(wb, "闭合环");
  auto* list = Control<QListWidget>(wb, "ListBox1");
  auto* caption = Control<QLabel>(wb, "Label2");
  auto* memo = Control<QPlainTextEdit>(wb, "Memo1");
  const QStringList points{"GP01", "GP02", "GP03", "GP04", "GP05"};
  EXPECT_EQ(Items(list), points);
  EXPECT_EQ(caption->text(), "双击选择点名");

  // The vector GP01-GP04 is marked "*": never offered. The start point is
  // not offered in the first two steps; from the third on a point offered
  // once is not offered again.
  struct Step {
    // One double click: the entry clicked, then the caption and the list expected after it.
    const char* item;
    const char* caption;
    QStringList offered;
  };
  // Baselines measured twice are offered as separate entries, so after 1|GP02 both 1|GP03 and
  // 2|GP03 appear. That list also offers 2|GP04, so GP04 is missing from the next one although
  // GP03 and GP04 are joined by baselines. Choosing the start point closes the loop: the caption
  // returns to its prompt and the list to the five points.
  for (const Step& step : {
           Step{"GP01", "GP01 → ", {"1|GP02", "1|GP03"}},
           Step{"1|GP02", "GP01 → 1|GP02 → ", {"1|GP03", "2|GP03", "2|GP04"}},
           Step{"1|GP03", "GP01 → 1|GP02 → 1|GP03 → ", {"1|GP01", "3|GP05"}},
           Step{"1|GP01", "双击选择点名", points},
       }) {
    ClickItem(list, QString::fromUtf8(step.item), true);
    EXPECT_EQ(caption->text(), QString::fromUtf8(step.caption)) << step.item;
    EXPECT_EQ(Items(list), step.offered) << step.item;
  }
  const QStringList loops = memo->toPlainText().split('\n');
  // Three searched loops and the new one make four lines, so the built loop is at index 3. Its
  // trailing space is part of the text and shows again in the log heading below.
  ASSERT_EQ(loops.size(), 4);
  EXPECT_EQ(loops[3], "GP01 1|GP02 1|GP03 1|GP01 ");

  // The built loop is the search's first: the same closure, in the same
  // colours, numbered 4.
  Click(wb, "BitBtn1");
  const std::vector<LogLine>& lines = wb->Book().loopLog.Lines();
  // A loop takes eight lines, its heading and seven of results, so loop n starts at index 8(n - 1)
  // and the fourth at 24.
  ASSERT_EQ(lines.size(), 4u * 8);
  EXPECT_EQ(lines[0].text, "1 GP01 1|GP02 1|GP03 1|GP01:");
  EXPECT_EQ(lines[24].text, "4 GP01 1|GP02 1|GP03 1|GP01 :");
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(lines[24 + i], lines[i]) << i;
  EXPECT_EQ(lines[25].colour, kGreen);
  EXPECT_TRUE(lines[25].text.starts_with("Wx="));
  EXPECT_EQ(Shown(wb->LoopLogView()), lines);
  // The results go to the pane too, after its opening line.
  EXPECT_EQ(Tail(form_->InfoLog(), 1).front(), lines.back());

  // "取消" abandons a loop half built.
  ClickItem(list, "GP02", true);
  EXPECT_EQ(caption->text(), "GP02 → ");
  Click(wb, "Button1");
  EXPECT_EQ(caption->text(), "双击选择点名");
  EXPECT_EQ(Items(list), points);
  // Three line breaks still mean four lines, so the abandoned loop left nothing in the memo.
  EXPECT_EQ(memo->toPlainText().count('\n'), 3);
}

TEST_F(WorkbookPagesTest, TheLoopListIsSavedAndOpenedThroughItsMenuAndTheSearchAppends) {
  Tfrmworkbook* wb = AdjustedSample();
  ShowPage(wb, "闭合环");
  auto* memo = Control<QPlainTextEdit>(wb, "Memo1");
  Click(wb, "BitBtn2");
  // The search adds its three loops to the three the run had listed and does not look for
  // duplicates: six lines, five line breaks. This text is what saving and opening must reproduce.
  const QString searched = memo->toPlainText();
  EXPECT_EQ(searched.count('\n'), 5);

  // A new file is created when the user says so.
  dialogs_->File(Path("loops.txt"));
  // The file does not exist yet, so the command asks before creating it, and the answer must be in
  // place before the menu item is chosen.
  dialogs_->yesNo = {true};
  RightClick(memo);
  Choose(wb->LoopListMenu(), "MenuItem2");
  EXPECT_EQ(dialogs_->shown.back().state.title, "闭合差路线保存到文件");
  std::vector<std::string> saved;
  for (const QString& line : searched.split('\n')) saved.push_back(line.toStdString());
  EXPECT_EQ(LinesOf(Path("loops.txt")), saved);

  // The user empties the list, then opens the file again.
  Type(memo, QString());
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  // Computing takes its loops from the memo as it stands and replaces the old log, so an empty
  // memo leaves an empty log.
  Click(wb, "BitBtn1");
  EXPECT_TRUE(wb->Book().loopLog.Lines().empty());
  dialogs_->File(Path("loops.txt"));
  RightClick(memo);
  Choose(wb->LoopListMenu(), "MenuItem1");
  EXPECT_EQ(dialogs_->shown.back().state.title, "打开闭合差文件:");
  EXPECT_EQ(memo->toPlainText(), searched);
  Click(wb, "BitBtn1");
  // Six loops of eight lines, 48 in all: a loop listed twice is computed twice.
  EXPECT_EQ(wb->Book().loopLog.Lines().size(), 6u * 8);
  // A cancelled dialog leaves the list.
  RightClick(memo);
  // No new path was handed to the scripted dialogs after the last one was used, which they treat
  // as a cancelled dialog.
  Choose(wb->LoopListMenu(), "MenuItem1");
  EXPECT_EQ(memo->toPlainText(), searched);
}

// ---------------------------------------------------------------- "重复测边"

TEST_F(WorkbookPagesTest, TheRepeatedBaselinePageShowsTheEnginesLinesInTheirColours) {
  // GP03→GP02 again, 4 cm off in Z: beyond the component's tolerance only;
  // GP04→GP03 again, 10 cm off in X: beyond the length's.
  SampleWith(std::string("GP03 GP02 1428.0869 -433.1661 1254.1058") + kCovariances + "6\r\n" +
             "GP04 GP03 1487.2344 977.0618 -931.1754" + kCovariances + "6\r\n");
  // The extended vector file is already in place, so opening the sample keeps it.
  Tfrmworkbook* wb = AdjustedSample();
  ShowPage(wb, "重复测边");
  const std::string header = "******以下是超限重复测边******************************";
  // Typed as GP03 to GP02, the first addition is listed as GP02 to GP03 with its signs turned. Its
  // Z differs by 0.0400 from the first row, over the 0.0334 allowed, but the length changes by
  // about 0.04 × 1254 / 1949 = 0.026, under 0.0395, so one row is magenta. In the second group
  // 0.1000 in X changes the length by about 0.1 × 1487 / 2008 = 0.074, over 0.0401, and the whole
  // group is red.
  const std::vector<LogLine> expected{
      {kBlack, header},
      {kBlack, "GP02 GP03    -1428.0869     433.1661   -1254.0658 1"},
      {kBlack, "GP02 GP03    -1428.0861     433.1680   -1254.0652 2"},
      {kMagenta, "GP02 GP03    -1428.0869     433.1661   -1254.1058 6"},
      {kBlack, "限差：Δx=    0.0348 Δy=    0.0289 Δz=    0.0334 Δs=    0.0395 "},
      {kBlack, "长度S=   1949.3021m"},
      {kBlack, header},
      {kRed, "GP03 GP04    -1487.1344    -977.0618     931.1754 2"},
      {kRed, "GP03 GP04    -1487.1333    -977.0638     931.1751 3"},
      {kRed, "GP03 GP04    -1487.2344    -977.0618     931.1754 6"},
      {kBlack, "限差：Δx=    0.0352 Δy=    0.0315 Δz=    0.0312 Δs=    0.0401 "},
      {kBlack, "长度S=   2008.3340m"},
  };
  EXPECT_EQ(wb->Book().repeatedLog.Lines(), expected);
  EXPECT_EQ(Shown(wb->RepeatedLogView()), expected);
  // The command-line tool writes the same lines for the same project.
  const std::string out = Path("cli").toStdString();
  ASSERT_EQ(RunProgram(KORAL_CLI, "adjust " + Path("sample.KRL").toStdString() +
                                      " --encoding gbk --out " + out + " >/dev/null")
                .exitCode,
            0);
  // The tool's text file carries no colours, so the texts alone are compared.
  std::vector<std::string> texts;
  for (const LogLine& line : expected) texts.push_back(line.text);
  EXPECT_EQ(ReadTextLines(out + "/repeated.txt"), texts);

  // Cleared, the check box keeps the members from the pane: only the final
  // line goes there.
  const auto paneBefore = form_->InfoLog().Lines().size();
  Click(wb, "CheckBox9");
  PressF8(wb->Control("CheckBox9"));
  WaitForRun(wb);
  const auto& pane = form_->InfoLog().Lines();
  ASSERT_GT(pane.size(), paneBefore);
  // The summary must be the very first new line. If the members still went to the pane, one of
  // their lines would stand here.
  EXPECT_EQ(pane[paneBefore], (LogLine{kRed, "重复向量有超限测边!"}));
  EXPECT_EQ(Shown(wb->RepeatedLogView()), expected);
}

// ---------------------------------------------------------------- "贯差预计"

TEST_F(WorkbookPagesTest, TheTunnelEstimateWritesTheEnginesErrorsAndDrawsTheEllipse) {
  // Opened without a run, so that the state before the first adjustment can be checked too.
  Tfrmworkbook* wb = OpenSample();
  ShowPage(wb, "贯差预计");
  auto* button = Control<QPushButton>(wb, "Button2");
  auto* my = Control<QLabel>(wb, "Label41");
  auto* mx = Control<QLabel>(wb, "Label42");
  EllipseView* ellipse = wb->BreakthroughEllipse();
  // Draws the widget into an image and counts clearly red pixels. The thresholds accept a somewhat
  // softened red such as (200, 40, 40) and reject pale edges such as (255, 150, 150), so the count
  // tells a drawn ellipse from an empty view.
  const auto redPixels = [ellipse] {
    const QImage image = ellipse->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++count;
      }
    }
    return count;
  };
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(ellipse->Ellipse().has_value());
  EXPECT_EQ(redPixels(), 0);

  PressF8(wb->Pages());
  WaitForRun(wb);
  ShowPage(wb, "贯差预计");
  // The run makes the estimate possible but does not make it: the labels and the drawing stay
  // empty until the button is clicked.
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(my->text().isEmpty());
  EXPECT_EQ(redPixels(), 0);

  // The project's route GP01←GP02, GP04←GP03 to (10240, 52305), face 174.0321.
  const auto engine = [wb](const char* exitBacksight) {
    // Gives the engine the same route and face as the page, with the exit backsight left to the
    // caller. It uses the run's independent coordinates, so it may be called only after a run. The
    // face direction is a degrees-minutes-seconds number and is converted to degrees, then to
    // radians.
    return EstimateBreakthrough(*wb->Results().coordinates.independent,
                                {"GP01", "GP02", "GP04", exitBacksight}, {10240, 52305},
                                DmsNumberToDegrees(174.0321) * std::numbers::pi / 180);
  };
  const auto labels = [](const TunnelEstimate& e) {
    return QStringList{QString::fromStdString(FormatFixedTrimmed(e.my, 4)) + "m",
                       QString::fromStdString(FormatFixedTrimmed(e.mx, 4)) + "m"};
  };
  Click(button);
  const std::optional<TunnelEstimate> expected = engine("GP03");
  ASSERT_TRUE(expected);
  EXPECT_EQ((QStringList{my->text(), mx->text()}), labels(*expected));
  // Fixed texts stand beside the comparison with the engine, because a change in the engine would
  // move both sides of that comparison together.
  EXPECT_EQ((QStringList{my->text(), mx->text()}), (QStringList{"0.0011m", "0.0009m"}));
  ASSERT_TRUE(ellipse->Ellipse());
  // Compared for exact equality, which holds because the page must pass the same inputs to the
  // same function.
  EXPECT_EQ(ellipse->Ellipse()->semiMajor, expected->ellipse.semiMajor);
  EXPECT_EQ(ellipse->Ellipse()->semiMinor, expected->ellipse.semiMinor);
  EXPECT_EQ(ellipse->Ellipse()->majorAzimuth, expected->ellipse.majorAzimuth);
  EXPECT_EQ(ellipse->MajorLabel(), "a=1.2mm");
  EXPECT_EQ(ellipse->MinorLabel(), "b=0.8mm");
  // To scale: the semi-major axis takes most of the drawing's half height,
  // the bar a round length no longer than the axis.
  const double axisPixels = ellipse->PixelsPerMm() * 1000 * expected->ellipse.semiMajor;
  EXPECT_GT(axisPixels, 40);
  EXPECT_LT(axisPixels, (148 - 22) / 2.0);
  EXPECT_EQ(ellipse->ScaleBarMm(), 1.0);
  const int drawn = redPixels();
  EXPECT_GT(drawn, 100);

  // A new exit backsight estimates again at once, and redraws.
  auto* exitBacksight = Control<QComboBox>(wb, "ComboBox2");
  // No button is clicked after this: the choice in the list alone must bring the new estimate.
  Pick(exitBacksight, "GP05");
  const std::optional<TunnelEstimate> other = engine("GP05");
  ASSERT_TRUE(other);
  EXPECT_EQ((QStringList{my->text(), mx->text()}), labels(*other));
  EXPECT_EQ(ellipse->Ellipse()->semiMajor, other->ellipse.semiMajor);

  // A portal on its own backsight is refused; the results stay.
  const QStringList shown{my->text(), mx->text()};
  auto* exitPoint = Control<QComboBox>(wb, "ComboBox8");
  Pick(exitPoint, "GP05");
  EXPECT_EQ(Tail(form_->InfoLog(), 1).front(), (LogLine{kRed, kTunnelExitOnBacksight}));
  EXPECT_EQ((QStringList{my->text(), mx->text()}), shown);
  EXPECT_EQ(ellipse->Ellipse()->semiMajor, other->ellipse.semiMajor);

  // With "在信息栏提示中输出结果" the menu item writes the result to the pane.
  Pick(exitPoint, "GP04");
  Pick(exitBacksight, "GP03");
  Click(wb, "CheckBox7");
  const auto paneBefore = form_->InfoLog().Lines().size();
  MenuBarItem(wb, "隧道贯通误差估算")->trigger();
  const auto& pane = form_->InfoLog().Lines();
  // Makes sure that the lines indexed below exist.
  ASSERT_GE(pane.size(), paneBefore + 8);
  EXPECT_EQ(pane[paneBefore].text, "贯通误差预计结果：");
  EXPECT_EQ(pane[paneBefore + 6].text, "在贯通面上产生的误差：My=0.0011m");
  EXPECT_EQ(ellipse->Ellipse()->semiMajor, expected->ellipse.semiMajor);
}

// ---------------------------------------------------------------- "角度距离"

TEST_F(WorkbookPagesTest, StationAnglesTypedInTheGridAreComputedAsTheCommandLineDoes) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = OpenSample();
  ShowPage(wb, "角度距离");
  TableGrid* grid = wb->Grid(TableId::ADODistazim);
  // Before the first run the table is not open: nothing to save or show,
  // and computing is refused with the table's message.
  RightClick(grid);
  EXPECT_EQ(
      Enabled(wb->StationMenu()),
      (std::map<std::string, bool>{{"N4", false}, {"N6", false}, {"N35", true}, {"N36", false}}));
  // Computing stays enabled without a table and answers with a message, while the items that need
  // rows are disabled.
  Choose(wb->StationMenu(), "N35");
  EXPECT_EQ(dialogs_->messages.size(), 1u);

  PressF8(grid);
  WaitForRun(wb);
  // The rows of the sample's angle file, the last with its backsight and
  // station carried over from the row above.
  const char* rows[][3] = {{"GP02", "GP01", "GP03"}, {"GP01", "GP03", "GP04"}, {"", "", "GP02"}};
  TableModel* model = wb->Model(TableId::ADODistazim);
  for (int r = 0; r < 3; ++r) {
    // The Down key on an empty table, or from its last row, appends a row, which the count
    // confirms. The focus is set again because typing in the cells moved it to their editors.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(model->rowCount(), r + 1);
    for (int c = 0; c < 3; ++c) {
      // Blank names are not typed, so the cells stay as the new row has them. The third row then
      // takes GP01 and GP03 from the row above and is computed as GP01, GP03, GP02.
      if (*rows[r][c]) TypeCell(grid, r, c, QString::fromUtf8(rows[r][c]));
    }
  }
  EXPECT_EQ(Cell(model, 1, "foresight"), "GP04");
  RightClick(grid);
  EXPECT_EQ(
      Enabled(wb->StationMenu()),
      (std::map<std::string, bool>{{"N4", true}, {"N6", true}, {"N35", true}, {"N36", true}}));
  Choose(wb->StationMenu(), "N35");

  const std::string out = Path("cli").toStdString();
  const auto cli =
      RunProgram(KORAL_CLI, "adjust " + Path("sample.KRL").toStdString() +
                                " --angles " KORAL_SOURCE_DIR "/data/samples/angles.txt --out " +
                                out + " >/dev/null");
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  const std::vector<std::string> csv = ReadTextLines(out + "/ADODistazim.csv");
  // A heading and three rows, so row r of the grid is line r + 1 of the file. Its fields 3 and 4
  // hold the distance and the angle, compared as text, so the number format must agree as well.
  ASSERT_EQ(csv.size(), 4u);
  for (int r = 0; r < 3; ++r) {
    const QStringList fields =
        QString::fromStdString(csv[static_cast<std::size_t>(r) + 1]).split(',');
    EXPECT_EQ(Cell(model, r, "distance"), fields[3]) << r;
    EXPECT_EQ(Cell(model, r, "angle"), fields[4]) << r;
  }
  // The leading spaces belong to the angle's text and must be kept.
  EXPECT_EQ(Cell(model, 0, "angle"), "   39-12-11.10");

  // Saved as text, and shown in the pane, in the table's text form.
  const std::vector<std::string> text = StationAnglesText(model->GetTable());
  ASSERT_EQ(text.size(), 4u);
  dialogs_->File(Path("angles-out.txt"));
  RightClick(grid);
  Choose(wb->StationMenu(), "N4");
  EXPECT_EQ(dialogs_->shown.back().state.title, "保存计算出的距离角度结果");
  EXPECT_EQ(LinesOf(Path("angles-out.txt")), text);
  EXPECT_EQ(Tail(form_->InfoLog(), 1).front(),
            (LogLine{kGreen, "计算的角度距离已保存到文件" + Path("angles-out.txt").toStdString()}));
  RightClick(grid);
  Choose(wb->StationMenu(), "N6");
  std::vector<std::string> pane;
  for (const LogLine& line : Tail(form_->InfoLog(), 4)) pane.push_back(line.text);
  EXPECT_EQ(pane, text);

  // The menu bar's item computes again what the user changed.
  TypeCell(grid, 2, 2, "GP05");
  // Typing a name does not by itself ask for a new computation, so the item is triggered before
  // the distance is compared with the old one.
  MenuBarItem(wb, "计算边长和方位")->trigger();
  EXPECT_NE(Cell(model, 2, "distance"), QString::fromStdString(text[3]).split("  ")[2]);
  EXPECT_EQ(Cell(model, 2, "foresight"), "GP05");
}

TEST_F(WorkbookPagesTest, StationAnglesReadFromAnAngleFileAreComputedAsTheCommandLineDoes) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = OpenSample();
  ShowPage(wb, "角度距离");
  TableGrid* grid = wb->Grid(TableId::ADODistazim);
  // Before the first run there is no table to read rows into.
  RightClick(grid);
  EXPECT_FALSE(Enabled(wb->StationMenu())["N36"]);
  CloseMenu(wb->StationMenu());
  PressF8(grid);
  WaitForRun(wb);
  TableModel* model = wb->Model(TableId::ADODistazim);

  // Cancelled: nothing read, nothing said.
  dialogs_->File(QString());
  // An empty path stands for a cancelled dialog.
  RightClick(grid);
  Choose(wb->StationMenu(), "N36");
  EXPECT_EQ(dialogs_->shown.back().state.title, "读入测站角度文件");
  EXPECT_EQ(model->rowCount(), 0);

  // A line of four names: the file is refused, naming its line, and the
  // table takes none of the rows before it.
  WriteGbk(Path("bad-angles.txt"), "GP02 GP01 GP03\r\nGP01 GP03 GP04 GP02\r\n");
  dialogs_->File(Path("bad-angles.txt"));
  RightClick(grid);
  Choose(wb->StationMenu(), "N36");
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->messages[0].contains(QStringLiteral("第2行")))
      << dialogs_->messages[0].toStdString();
  EXPECT_EQ(model->rowCount(), 0);

  // The sample's file: its rows, the carried-over names kept blank, each
  // computed, and the grid equal to what `adjust --angles` writes.
  const QString angles = SampleFile("angles.txt");
  dialogs_->File(angles);
  RightClick(grid);
  Choose(wb->StationMenu(), "N36");
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(Last(form_->InfoLog()), "已从文件" + angles.toStdString() + "读入3个测站");
  EXPECT_EQ(Cell(model, 2, "foresight"), "GP02");
  // The blank station is stored as blank and is filled from the row above for computing alone, so
  // the grid shows the file as it was written.
  EXPECT_EQ(Cell(model, 2, "station"), "");

  const std::string out = Path("cli").toStdString();
  const auto cli =
      RunProgram(KORAL_CLI, "adjust " + Path("sample.KRL").toStdString() + " --angles " +
                                angles.toStdString() + " --out " + out + " >/dev/null");
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  const std::vector<std::string> csv = ReadTextLines(out + "/ADODistazim.csv");
  ASSERT_EQ(csv.size(), 4u);
  for (int r = 0; r < 3; ++r) {
    const QStringList fields =
        QString::fromStdString(csv[static_cast<std::size_t>(r) + 1]).split(',');
    EXPECT_EQ(Cell(model, r, "distance"), fields[3]) << r;
    EXPECT_EQ(Cell(model, r, "angle"), fields[4]) << r;
  }

  // Read again, the rows come after those the table has.
  dialogs_->File(angles);
  // Three rows and three more make six, and row 3 is the first of the second reading. Its angle
  // must equal that of row 0, since both come from the same line of the file.
  RightClick(grid);
  Choose(wb->StationMenu(), "N36");
  EXPECT_EQ(model->rowCount(), 6);
  EXPECT_EQ(Cell(model, 3, "angle"), Cell(model, 0, "angle"));
}

// ---------------------------------------------------------------- "独立坐标"

TEST_F(WorkbookPagesTest, TheColumnMenusShowAndHideColumnsAndNumberTheRows) {
  Tfrmworkbook* wb = AdjustedSample();
  ShowPage(wb, "独立坐标");
  TableGrid* grid = wb->Grid(TableId::ADOconstructcoor);
  TableModel* model = wb->Model(TableId::ADOconstructcoor);
  const int x = model->ColumnOfField("x");
  const int number = model->ColumnOfField("序号");
  QMenu* menu = wb->CoordinateMenu();
  // Flattens the menu to one list, with "-" for a separator and a tick after a checked item, so
  // one comparison covers order, captions and checks. The row number column has no tick, in
  // agreement with the hidden column below.
  QStringList captions;
  for (QAction* a : menu->actions()) {
    captions << (a->isSeparator() ? QStringLiteral("-")
                                  : a->text() + (a->isCheckable() && a->isChecked() ? " ✓" : ""));
  }
  EXPECT_EQ(captions,
            (QStringList{"导出独立坐标到文本文件", "导出独立坐标到信息提示栏", "-",
                         "创建独立坐标报表到WORD文件", "-", "序号", "点名 ✓", "点类型 ✓", "X ✓",
                         "Mx ✓", "Y ✓", "My ✓", "Mp ✓", "备注 ✓", "-", "导入桩点类型下拉表", "-",
                         "导入桩点类型数据", "导出桩点类型数据"}));
  EXPECT_FALSE(grid->isColumnHidden(x));
  EXPECT_TRUE(grid->isColumnHidden(number));
  EXPECT_EQ(Item(menu, "WORD1")->toolTip(), "创建报表");
  EXPECT_EQ(Item(menu, "WORD1")->statusTip(), "创建WORD文档的独立坐标文件");

  RightClick(grid);
  // The item works as a switch: the first choice clears the check and hides the column, the second
  // brings both back.
  Choose(menu, "X1");
  EXPECT_TRUE(grid->isColumnHidden(x));
  EXPECT_FALSE(Item(menu, "X1")->isChecked());
  EXPECT_EQ(VisibleFields(wb->CoordinateColumns()),
            (std::vector<std::string>{"点名", "Mx", "y", "My", "Mp", "点类型", "备注"}));
  // The grid keeps the choice through the next run.
  PressF8(grid);
  WaitForRun(wb);
  // A run fills the table again, so this shows that the hidden state is not reset along with the
  // rows.
  EXPECT_TRUE(grid->isColumnHidden(x));
  RightClick(grid);
  Choose(menu, "X1");
  EXPECT_FALSE(grid->isColumnHidden(x));

  RightClick(grid);
  Choose(menu, "N20");
  EXPECT_FALSE(grid->isColumnHidden(number));
  // Showing the number column also numbers the rows, from 1 to 5 for the five points.
  for (int r = 0; r < model->rowCount(); ++r) {
    EXPECT_EQ(Cell(model, r, "序号"), QString::number(r + 1));
  }
  EXPECT_EQ(model->rowCount(), 5);

  // The side grid's own menu, its columns matched by their titles.
  TableGrid* sides = wb->Grid(TableId::ADOconstructda);
  const int error = wb->Model(TableId::ADOconstructda)->ColumnOfField("距离误差");
  RightClick(sides);
  Choose(wb->SideMenu(), "N29");
  EXPECT_TRUE(sides->isColumnHidden(error));
  // The two grids keep separate column choices: hiding one in the side grid leaves the coordinate
  // grid as it was.
  EXPECT_FALSE(grid->isColumnHidden(x));
}

TEST_F(WorkbookPagesTest, RepeatedSidesAreDeletedAsTheEngineDeletesThem) {
  Tfrmworkbook* wb = AdjustedSample();
  ShowPage(wb, "独立坐标");
  TableModel* model = wb->Model(TableId::ADOconstructda);
  ASSERT_EQ(model->rowCount(), 9);
  // A copy of the table, so the engine's deletion does not touch the model. The menu item must
  // then bring the model from the same nine rows to the same seven.
  Table expected = model->GetTable();
  DeleteRepeatedSides(expected);
  ASSERT_EQ(expected.RowCount(), 7u);

  RightClick(wb->Grid(TableId::ADOconstructda));
  Choose(wb->SideMenu(), "N21");
  ASSERT_EQ(model->rowCount(), 7);
  // Cells are matched by field name, because a column's position in the model need not be its
  // position in the table.
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < model->columnCount(); ++c) {
      EXPECT_EQ(
          model->index(r, c).data(Qt::EditRole).toString().toStdString(),
          expected.Text(static_cast<std::size_t>(r), expected.FieldIndex(model->Column(c).field)))
          << r << " " << c;
    }
  }
  EXPECT_EQ(Cell(model, 6, "序号"), "7");
  EXPECT_EQ(Cell(model, 2, "起点"), "GP03");
  EXPECT_EQ(Cell(model, 2, "终点"), "GP01");
}

TEST_F(WorkbookPagesTest, CoordinatesAreExportedAsTextToAFileAndToThePane) {
  Tfrmworkbook* wb = OpenSample();
  ShowPage(wb, "独立坐标");
  TableGrid* grid = wb->Grid(TableId::ADOconstructcoor);
  RightClick(grid);
  // Before a run there are no coordinates to export, so those items are disabled, while the list
  // of point types can be imported without results.
  EXPECT_FALSE(Item(wb->CoordinateMenu(), "N7")->isEnabled());
  EXPECT_FALSE(Item(wb->CoordinateMenu(), "N8")->isEnabled());
  EXPECT_TRUE(Item(wb->CoordinateMenu(), "N10")->isEnabled());
  EXPECT_FALSE(Item(wb->CoordinateMenu(), "N32")->isEnabled());
  CloseMenu(wb->CoordinateMenu());

  PressF8(grid);
  WaitForRun(wb);
  const std::vector<std::string> text =
      IndependentCoordinatesText(wb->Model(TableId::ADOconstructcoor)->GetTable());
  // A heading and one line for each of the five points.
  ASSERT_EQ(text.size(), 6u);
  dialogs_->File(Path("coords.txt"));
  RightClick(grid);
  Choose(wb->CoordinateMenu(), "N7");
  EXPECT_EQ(dialogs_->shown.back().state.title, "保存导出的独立坐标文件");
  EXPECT_EQ(LinesOf(Path("coords.txt")), text);
  EXPECT_EQ(Tail(form_->InfoLog(), 1).front(),
            (LogLine{kGreen, "独立坐标已保存到文件" + Path("coords.txt").toStdString()}));
  RightClick(grid);
  Choose(wb->CoordinateMenu(), "N8");
  std::vector<std::string> pane;
  for (const LogLine& line : Tail(form_->InfoLog(), 6)) pane.push_back(line.text);
  EXPECT_EQ(pane, text);
}

TEST_F(WorkbookPagesTest, ImportedStakeTypesAreOfferedByThePointTypeEditorAtOnce) {
  Tfrmworkbook* wb = AdjustedSample();
  ShowPage(wb, "独立坐标");
  TableGrid* grid = wb->Grid(TableId::ADOconstructcoor);
  TableModel* model = wb->Model(TableId::ADOconstructcoor);
  const int type = model->ColumnOfField("点类型");
  WriteGbk(Path("types.txt"), "钢钉\r\n木桩\r\n");
  // Opens the point type editor and reads what it offers. The focus may be on the combo box itself
  // or on the line edit inside it, so the parent is tried as well, and Escape closes the editor
  // without storing a value. If neither is a combo box the list comes back empty and the
  // comparison fails.
  const auto editorItems = [&] {
    TypeCell(grid, 0, type, QString());
    grid->setCurrentIndex(model->index(0, type));
    QTest::keyClick(grid, Qt::Key_F2);
    auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
    if (!box) box = qobject_cast<QComboBox*>(QApplication::focusWidget()->parentWidget());
    QStringList items;
    for (int i = 0; box && i < box->count(); ++i) items << box->itemText(i);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    return items;
  };
  const QStringList builtIn{"木桩", "砼铁心", "砼桩", "刻十", "刻石"};
  EXPECT_EQ(editorItems(), builtIn);

  // One of the two imported names is already built in. It is added a second time, so the list goes
  // from 5 to 7 entries and after the second import to 9.
  dialogs_->File(Path("types.txt"));
  RightClick(grid);
  Choose(wb->CoordinateMenu(), "N10");
  EXPECT_EQ(dialogs_->shown.back().state.title, "选择需要导入的桩点类型列表文本文件");
  EXPECT_EQ(editorItems(), (builtIn + QStringList{"钢钉", "木桩"}));
  EXPECT_EQ(Tail(form_->InfoLog(), 1).front(),
            (LogLine{kGreen, "导入桩点类型成功！" + Path("types.txt").toStdString()}));
  // The menu bar's item imports the same way; duplicates are kept.
  dialogs_->File(Path("types.txt"));
  MenuBarItem(wb, "导入桩点类型列表")->trigger();
  EXPECT_EQ(model->PickList(type).size(), 9);
  EXPECT_EQ(wb->StakeTypes().size(), 9u);
  // Cancelled: told in red with the dialog's file name; nothing added.
  MenuBarItem(wb, "导入桩点类型列表")->trigger();
  EXPECT_EQ(Tail(form_->InfoLog(), 1).front(),
            (LogLine{kRed, "导入桩点类型失败！" + Path("types.txt").toStdString()}));
  EXPECT_EQ(model->PickList(type).size(), 9);
}

// ---------------------------------------------------------------- settings

TEST_F(WorkbookPagesTest, TheSideFileSettingsAreOnTheSettingsPageAndReachTheRun) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = OpenSample();
  auto* method = Control<RadioGroup>(wb, "RadioGroup3");
  auto* critical = Control<QLineEdit>(wb, "Edit19");
  auto* statistics = Control<QCheckBox>(wb, "CheckBox10");
  auto* control = Control<QLineEdit>(wb, "Edit20");
  EXPECT_EQ(method->title(), "粗差检验方法");
  EXPECT_EQ(method->Button(0)->text(), "改正数限差法");
  EXPECT_EQ(method->Button(1)->text(), "数据探测法");
  EXPECT_EQ(method->ItemIndex(), 0);
  EXPECT_EQ(critical->text(), "3.29");
  EXPECT_FALSE(critical->isEnabled());
  EXPECT_FALSE(statistics->isChecked());
  EXPECT_TRUE(control->text().isEmpty());

  // Data snooping brings the statistics; the critical value serves both.
  Click(method->Button(1));
  EXPECT_TRUE(statistics->isChecked());
  EXPECT_TRUE(critical->isEnabled());
  Click(method->Button(0));
  EXPECT_TRUE(critical->isEnabled());
  Click(statistics);
  EXPECT_FALSE(critical->isEnabled());
  Click(statistics);

  // The statistics follow the run's own lines.
  PressF8(wb->Pages());
  WaitForRun(wb);
  const std::vector<std::string> texts = form_->InfoLog().Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "{------统计检验与可靠性------}"), texts.end());

  // The control-point file is browsed for, and the run reads it.
  WriteGbk(Path("control.txt"), "XX99 1 2 3\r\n");
  dialogs_->File(Path("control.txt"));
  Click(wb, "Button5");
  EXPECT_EQ(dialogs_->shown.back().state.title, "选择约束点文件");
  EXPECT_EQ(control->text(), Path("control.txt"));
  PressF8(wb->Pages());
  WaitForRun(wb);
  // The whole list of messages is compared, so the first run must have added none.
  EXPECT_EQ(dialogs_->messages,
            std::vector<QString>{QString::fromUtf8(kAdjustmentCommandFailure) + "\n文件 " +
                                 Path("control.txt") + " 第1行: 点XX99不是采用的基线向量中的点"});

  // Saved with the project, they come back with it.
  Click(method->Button(1));
  Type(critical, "3.5");
  dialogs_->File(Path("saved.KRL"));
  form_->SaveActiveAs();
  const std::string side = Bytes(Path("saved.KRL.ini"));
  EXPECT_NE(side.find("rejectionMethod=1"), std::string::npos) << side;
  EXPECT_NE(side.find("criticalValue=3.5"), std::string::npos) << side;
  Tfrmworkbook* opened = form_->OpenProject(Path("saved.KRL"));
  // A separate window is needed here: if the same one came back, the checks below would read the
  // values typed into it and prove nothing about the file.
  ASSERT_NE(opened, wb);
  EXPECT_EQ(Control<RadioGroup>(opened, "RadioGroup3")->ItemIndex(), 1);
  // The file holds 3.5 as it was typed, and the field shows it with two decimals when it is read
  // back.
  EXPECT_EQ(Text(opened, "Edit19"), "3.50");
  EXPECT_TRUE(Control<QCheckBox>(opened, "CheckBox10")->isChecked());
  EXPECT_EQ(Text(opened, "Edit20"), Path("control.txt"));
}

TEST_F(WorkbookPagesTest, TheWeightsAndTheEstimationAreSetOnTheSettingsPageAndReachTheRun) {
  CopySample("sample.vct");
  Tfrmworkbook* wb = OpenSample();
  auto* model = Control<QComboBox>(wb, "ComboBox14");
  auto* estimate = Control<QCheckBox>(wb, "CheckBox11");
  EXPECT_EQ(model->currentText(), "基线协方差");
  EXPECT_EQ(model->count(), 3);
  EXPECT_FALSE(estimate->isChecked());
  // Looks for a complete line in the whole pane, earlier runs included. A check that a line is
  // absent must therefore come before the run that writes it, as the one for the estimation does.
  const auto posted = [this](const std::string& text) {
    const std::vector<std::string> texts = form_->InfoLog().Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };

  // The factor model, chosen from the list and given its F.
  model->setFocus();
  // One step down from the first entry selects the second, the factor model, without opening the
  // list.
  QTest::keyClick(model, Qt::Key_Down);
  EXPECT_EQ(model->currentText(), "协方差乘因子");
  Type(wb, "Edit23", "2");
  PressF8(wb->Pages());
  WaitForRun(wb);
  EXPECT_TRUE(posted("权模型:协方差乘因子, F=2.0000"));
  EXPECT_TRUE(posted("单位权中误差(Unit Weight): Mo=0.3778m"));
  EXPECT_FALSE(posted("{--------方差分量估计--------}"));

  // The estimation by sessions.
  Click(estimate);
  PressF8(wb->Pages());
  WaitForRun(wb);
  EXPECT_TRUE(posted("{--------方差分量估计--------}"));
  // The estimation fits the weights to the residuals, so the unit weight error becomes 1.0000
  // where the factor model alone gave 0.3778.
  EXPECT_TRUE(posted("单位权中误差(Unit Weight): Mo=1.0000m"));

  // A groups file that cannot be read ends the command with its message.
  WriteGbk(Path("groups.txt"), "1 A B\r\n");
  Type(wb, "Edit27", Path("groups.txt").toStdString().c_str());
  PressF8(wb->Pages());
  WaitForRun(wb);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  // Just the start of the message is compared; the text after the line break depends on what was
  // wrong in the file.
  EXPECT_TRUE(dialogs_->messages[0].startsWith(QString::fromUtf8(kAdjustmentCommandFailure) + "\n"))
      << dialogs_->messages[0].toStdString();

  // Saved with the project, they come back with it.
  Type(wb, "Edit27", "");
  dialogs_->File(Path("saved.KRL"));
  form_->SaveActiveAs();
  const std::string side = Bytes(Path("saved.KRL.ini"));
  // Each text spans several lines with their ends, so the section and the order of its first keys
  // are checked together, not just their presence.
  for (const char* line : {"[weights]\r\nmodel=1\r\nfactor=2\r\n", "[vce]\r\nenabled=true\r\n"}) {
    EXPECT_NE(side.find(line), std::string::npos) << side;
  }
  Tfrmworkbook* opened = form_->OpenProject(Path("saved.KRL"));
  ASSERT_NE(opened, wb);
  EXPECT_EQ(Control<QComboBox>(opened, "ComboBox14")->currentIndex(), 1);
  EXPECT_EQ(Text(opened, "Edit23"), "2.0000");
  EXPECT_TRUE(Control<QCheckBox>(opened, "CheckBox11")->isChecked());
}

// ---------------------------------------------------------------- "约束平差"

// The known points file is browsed for in the group "二维约束平差"; the run
// fills the page "约束平差", whose menus export its coordinates and open the
// Word report on its grids; the check box takes the scale and rotation out,
// and both settings come back with the saved project.
TEST_F(WorkbookPagesTest, TheKnownPointsFileIsBrowsedForAndTheConstrainedPageShowsTheRun) {
  Tfrmworkbook* wb = AdjustedSample();
  auto* file = Control<QLineEdit>(wb, "planeControlEdit");
  auto* scale = Control<QCheckBox>(wb, "planeScaleRotationBox");
  auto* group = qobject_cast<QGroupBox*>(file->parentWidget());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "二维约束平差");
  EXPECT_EQ(scale->parentWidget(), group);
  EXPECT_EQ(scale->text(), "估计尺度和旋转参数");
  EXPECT_EQ(Control<QPushButton>(wb, "planeControlButton")->text(), "浏览...");
  EXPECT_TRUE(file->text().isEmpty());
  EXPECT_TRUE(scale->isChecked());

  // Without a known points file the page stays empty and offers no export.
  ShowPage(wb, "约束平差");
  TableGrid* coordinates = wb->Grid(TableId::ADOplanecoor);
  TableGrid* sides = wb->Grid(TableId::ADOplaneda);
  EXPECT_EQ(wb->Model(TableId::ADOplanecoor)->rowCount(), 0);
  RightClick(coordinates);
  // The report item stays enabled on the empty page, unlike the two exports, which need rows.
  EXPECT_EQ(Enabled(wb->PlaneCoordinateMenu()),
            (std::map<std::string, bool>{
                {"planeToText", false}, {"planeToPane", false}, {"planeWord1", true}}));
  CloseMenu(wb->PlaneCoordinateMenu());

  // Three points of the run's own Gauss plane, the third weighted.
  const TableModel* gauss = wb->Model(TableId::ADOgauscoor);
  ASSERT_GE(gauss->rowCount(), 3);
  std::string known = "# 已知点\r\n";
  for (int row = 0; row < 3; ++row) {
    known += (Cell(gauss, row, "点名") + " " + Cell(gauss, row, "x") + " " + Cell(gauss, row, "y") +
              (row == 2 ? " 5 5" : ""))
                 .toStdString() +
             "\r\n";
  }
  WriteGbk(Path("known.txt"), known);
  ShowPage(wb, "设置");
  dialogs_->File(Path("known.txt"));
  Click(wb, "planeControlButton");
  EXPECT_EQ(dialogs_->shown.back().state.title, "选择二维约束平差已知点文件");
  EXPECT_EQ(file->text(), Path("known.txt"));
  PressF8(wb->Pages());
  WaitForRun(wb);
  ASSERT_TRUE(dialogs_->messages.empty());
  std::vector<std::string> texts = form_->InfoLog().Texts();
  auto section = std::find(texts.begin(), texts.end(), "{--------二维约束平差--------}");
  ASSERT_NE(section, texts.end());
  // The search starts at the section's heading, so a matching line before it would not count.
  EXPECT_NE(std::find_if(section, texts.end(),
                         [](const std::string& t) { return t.starts_with("尺度参数 m="); }),
            texts.end());

  // The grids show the tables the run filled.
  ShowPage(wb, "约束平差");
  const TableModel* plane = wb->Model(TableId::ADOplanecoor);
  ASSERT_EQ(plane->rowCount(), gauss->rowCount());
  for (int row = 0; row < plane->rowCount(); ++row) {
    const QString name = Cell(plane, row, "点名");
    // Rows are matched by point name, so the two tables may be in different orders. The two fixed
    // points must agree within 0.0001, which leaves room for rounding; the weighted one may move,
    // so just its type is checked.
    for (int g = 0; g < 3; ++g) {
      if (Cell(gauss, g, "点名") != name) continue;
      EXPECT_EQ(Cell(plane, row, "点类型"), g == 2 ? "加权" : "固定") << name.toStdString();
      if (g < 2) {
        EXPECT_NEAR(Cell(plane, row, "x").toDouble(), Cell(gauss, g, "x").toDouble(), 1e-4);
        EXPECT_NEAR(Cell(plane, row, "y").toDouble(), Cell(gauss, g, "y").toDouble(), 1e-4);
      }
    }
  }
  EXPECT_GT(wb->Model(TableId::ADOplaneda)->rowCount(), 0);

  // The coordinate grid's menu: to the pane, to a text file.
  const std::vector<std::string> text = PlaneCoordinatesText(plane->GetTable());
  // A heading and one line per point. The same size tells Tail how many lines to take from the
  // pane.
  ASSERT_EQ(text.size(), static_cast<std::size_t>(plane->rowCount()) + 1);
  RightClick(coordinates);
  Choose(wb->PlaneCoordinateMenu(), "planeToPane");
  std::vector<std::string> pane;
  for (const LogLine& line : Tail(form_->InfoLog(), text.size())) pane.push_back(line.text);
  EXPECT_EQ(pane, text);
  dialogs_->File(Path("plane.txt"));
  RightClick(coordinates);
  Choose(wb->PlaneCoordinateMenu(), "planeToText");
  EXPECT_EQ(dialogs_->shown.back().state.title, "保存导出的约束平差坐标文件");
  EXPECT_EQ(LinesOf(Path("plane.txt")), text);
  EXPECT_EQ(Tail(form_->InfoLog(), 1).front(),
            (LogLine{kGreen, "约束平差坐标已保存到文件" + Path("plane.txt").toStdString()}));

  // The Word report from either grid takes the constrained tables.
  const auto report = [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* r = qobject_cast<Tfrm_report*>(w); r && r->isVisible()) return r;
    }
    return static_cast<Tfrm_report*>(nullptr);
  };
  // Both menus must open the same report with the coordinate and side tables together, whichever
  // grid was clicked, so the same checks run for each.
  for (auto [grid, menu, item] : {std::tuple{coordinates, wb->PlaneCoordinateMenu(), "planeWord1"},
                                  std::tuple{sides, wb->PlaneSideMenu(), "planeWord2"}}) {
    RightClick(grid);
    Choose(menu, item);
    Tfrm_report* window = report();
    ASSERT_NE(window, nullptr) << item;
    EXPECT_EQ(window->Data().kind, WordReportKind::Plane);
    EXPECT_EQ(qobject_cast<QLineEdit*>(window->Control("LabeledEdit1"))->text(),
              "约束平差坐标成果表");
    EXPECT_EQ(qobject_cast<QLineEdit*>(window->Control("LabeledEdit3"))->text(),
              "约束平差距离方位成果表");
    EXPECT_EQ(window->Data().coordinates.cells.size(), static_cast<std::size_t>(plane->rowCount()));
    EXPECT_EQ(window->Data().coordinates.cells.front().front(),
              Cell(plane, 0, "点名").toStdString());
    const auto& columns = window->Data().sides.columns;
    EXPECT_NE(std::find(columns.begin(), columns.end(), "相对精度"), columns.end());
    EXPECT_EQ(window->Data().sides.cells.size(),
              static_cast<std::size_t>(wb->Model(TableId::ADOplaneda)->rowCount()));
    // Closed before the next pass, so that the search there finds the window of the second menu
    // and not this one.
    window->close();
    QApplication::processEvents();
  }

  // Without the scale and rotation the section lists neither.
  ShowPage(wb, "设置");
  Click(scale);
  EXPECT_FALSE(scale->isChecked());
  PressF8(wb->Pages());
  WaitForRun(wb);
  ASSERT_TRUE(dialogs_->messages.empty());
  texts = form_->InfoLog().Texts();
  // The pane still holds the first run's section with its scale line, so the search goes
  // backwards. From the end to the newest heading lie just the lines of the latest run, and
  // getting that heading back means none of them is about the scale.
  const auto last = std::find(texts.rbegin(), texts.rend(), "{--------二维约束平差--------}");
  ASSERT_NE(last, texts.rend());
  EXPECT_EQ(std::find_if(texts.rbegin(), last,
                         [](const std::string& t) { return t.starts_with("尺度参数"); }),
            last);

  // Saved with the project, both settings come back with it.
  dialogs_->File(Path("saved.KRL"));
  form_->SaveActiveAs();
  const std::string side = Bytes(Path("saved.KRL.ini"));
  EXPECT_NE(side.find("[plane]"), std::string::npos) << side;
  EXPECT_NE(side.find("scaleRotation=false"), std::string::npos) << side;
  Tfrmworkbook* opened = form_->OpenProject(Path("saved.KRL"));
  ASSERT_NE(opened, wb);
  EXPECT_EQ(Text(opened, "planeControlEdit"), Path("known.txt"));
  // The box is checked by default, so finding it cleared shows that the setting came from the
  // saved file.
  EXPECT_FALSE(Control<QCheckBox>(opened, "planeScaleRotationBox")->isChecked());
}

// ---------------------------------------------------------------- "ODBC设置"

TEST_F(WorkbookPagesTest, TheConnectionStringIsAskedForAndKeptOnlyByTheWindow) {
  Tfrmworkbook* wb = NewWorkbook();
  const std::string initial = wb->ConnectionString();
  EXPECT_TRUE(
      initial.starts_with("Provider=MSDASQL.1;Persist Security Info=False;Data Source=krd;"))
      << initial;
  EXPECT_NE(
      initial.find("Extended Properties=\"DSN=krd;DefaultDir=C:\\KRD\\TEMP;DriverId=538;FIL="
                   "Paradox 5.X;MaxBufferSize=2048;PageTimeout=600;\";Locale Identifier=2052"),
      std::string::npos);

  // The menu item asks; cancelled, nothing changes.
  MenuBarItem(wb, "ODBC设置")->trigger();
  ASSERT_EQ(dialogs_->questions.size(), 1u);
  EXPECT_EQ(dialogs_->messages, std::vector<QString>{"ODBC数据源\n没有设置成功！"});
  EXPECT_EQ(wb->ConnectionString(), initial);

  struct Case {
    // No value stands for a cancelled question.
    std::optional<std::string> answer;
    const char* message;
    std::string kept;
  };
  const std::string changed = "Provider=MSDASQL.1;Data Source=other";
  // The cases run in order on one window. Giving back the present string counts as not set, a
  // different one is accepted, and a cancel after that keeps the changed string and does not
  // return to the initial one.
  for (const Case& c : {Case{initial, "ODBC数据源\n没有设置成功！", initial},
                        Case{changed, "ODBC数据源设置成功！", changed},
                        Case{std::nullopt, "ODBC数据源\n没有设置成功！", changed}}) {
    ScriptedPrompts prompts;
    prompts.Text(c.answer);
    const std::string before = wb->ConnectionString();
    wb->EditConnection(prompts);
    ASSERT_EQ(prompts.AskedQuestions().size(), 2u);
    EXPECT_EQ(prompts.AskedQuestions()[0].caption, "ODBC设置");
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(wb->ConnectionString(), c.kept);
  }
  // Nothing of it reaches the pane or another window.
  for (const std::string& line : form_->InfoLog().Texts()) {
    EXPECT_EQ(line.find("MSDASQL"), std::string::npos) << line;
  }
  // A new window starts with the initial string although the first one now holds another, so the
  // change belongs to its own window.
  EXPECT_EQ(NewWorkbook()->ConnectionString(), initial);
}

}  // namespace
}  // namespace koral
