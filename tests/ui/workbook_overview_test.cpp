// Page "概要" after a run in the window against summary.json of the same
// project run by the command-line tool, its links into 基线向量, the marks
// of that grid's rows and the pages that say there is nothing to show.

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "core/rich_log.h"
#include "core/text.h"
#include "output/report_summary.h"
#include "output/results_overview.h"
#include "support/run_cli.h"
#include "ui/ellipse_view.h"
#include "ui/rich_log_view.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

namespace o = overview;
using testing_support::RunProgram;

// A value line of the page: its text, its verdict and the widget.
struct Shown {
  // Filled from the label's "plainText" property, since text() of a rich-text label would return
  // its markup as well.
  std::string text;
  // The tests expect "pass" or "fail" here; a label without the property gives an empty string.
  std::string verdict;
  // Borrowed from the page, not owned, so it may be used only while the page keeps the label.
  QLabel* label = nullptr;
};

// The helpers have an order: the sample files are written first, because CliSummary and RunProject
// both read sample.KRL and its vectors from the test's folder. Comparing the two results makes
// sense only while the files stay unchanged between the calls.
class WorkbookOverviewTest : public WorkbookTest {
 protected:
  // The sample project with a gross error of 10 cm in one vector, so that
  // the run rejects a vector; the project's last row is marked "*".
  void WriteGrossSample() {
    // CopySample removes an earlier copy first. Without that, a second call in the same test would
    // find the vector already altered and the search for the good value would fail.
    CopySample("sample.KRL");
    CopySample("sample.vct");
    std::string vct = testing_support::TempDir::Read(Path("sample.vct").toStdString());
    // The two texts differ by 3163.1681 − 3163.0681 = 0.1 m and have the same length, so the rest
    // of the line keeps its columns.
    const std::string good = "GP05 GP03 3163.0681", bad = "GP05 GP03 3163.1681";
    // A failure leaves only this helper, not the calling test. It also keeps npos from reaching
    // replace(), which would throw.
    ASSERT_NE(vct.find(good), std::string::npos);
    vct.replace(vct.find(good), good.size(), bad);
    WriteGbk(Path("sample.vct"), vct);
  }

  // summary.json of the command-line tool on the project as it is on disk.
  nlohmann::json CliSummary(const std::string& options) {
    const std::string out = Path("cli").toStdString();
    const auto cli = RunProgram(KORAL_CLI, "adjust " + Path("sample.KRL").toStdString() + " " +
                                               options + " --out " + out + " >/dev/null");
    // EXPECT rather than ASSERT, because the ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    return nlohmann::json::parse(testing_support::TempDir::Read(out + "/summary.json"));
  }

  // Each call opens a new window and loads the project from disk, then returns once the run has
  // ended, so a caller can read models and captions at once.
  Tfrmworkbook* RunProject(bool statistics) {
    Tfrmworkbook* wb = NewWorkbook();
    EXPECT_TRUE(wb->LoadProject(Path("sample.KRL")));
    // The click toggles the box, so this turns the statistics on only if the loaded project left
    // it unchecked.
    if (statistics) Click(wb, "CheckBox10");
    PressF8(wb->Grid(TableId::ADOvector));
    WaitForRun(wb);
    EXPECT_TRUE(dialogs_->messages.empty());
    return wb;
  }

  // The lines of the page by their captions, in order.
  static std::map<std::string, std::vector<Shown>> Overview(Tfrmworkbook* wb) {
    ShowPage(wb, "概要");
    // Lets whatever the page change has queued run before the labels are gathered.
    QApplication::processEvents();
    std::map<std::string, std::vector<Shown>> lines;
    // The search is recursive, so labels in nested widgets are found too. Lines of one caption
    // keep the order of this search, which the comparison with the "rejected" array relies on.
    for (QLabel* label : wb->OverviewPage()->findChildren<QLabel*>()) {
      if (label->objectName() != "OverviewValue" && label->objectName() != "OverviewLink") continue;
      // The accessible name is the key, so several lines may share one caption, as the rejected
      // vectors do with a line each.
      lines[label->accessibleName().toStdString()].push_back(
          {label->property("plainText").toString().toStdString(),
           label->property("verdict").toString().toStdString(), label});
    }
    return lines;
  }

  static std::string One(const std::map<std::string, std::vector<Shown>>& lines,
                         const char* caption) {
    const auto it = lines.find(caption);
    // A repeated caption fails just as a missing one does. Captions that may have several lines
    // are therefore read from the map directly.
    if (it == lines.end() || it->second.size() != 1) {
      ADD_FAILURE() << "no single line " << caption;
      return {};
    }
    return it->second.front().text;
  }

  static std::string Verdict(const std::map<std::string, std::vector<Shown>>& lines,
                             const char* caption) {
    const auto it = lines.find(caption);
    // A missing line gives an empty string without a failure of its own; it equals neither "pass"
    // nor "fail", so the caller's comparison still fails. A key in the map has at least one line,
    // so front() is valid.
    return it == lines.end() ? std::string() : it->second.front().verdict;
  }

  static QColor TextColour(QLabel* label) { return label->palette().color(QPalette::WindowText); }

  // The row of the vector grid holding that vector, -1 when none does.
  static int VectorRow(Tfrmworkbook* wb, const std::string& from, const std::string& to,
                       const std::string& session) {
    // Columns are looked up by field name, so the search does not depend on their order in the
    // grid.
    const TableModel* m = wb->Model(TableId::ADOvector);
    const int f = m->ColumnOfField("起点"), t = m->ColumnOfField("终点"),
              s = m->ColumnOfField("观测时段");
    for (int row = 0; row < m->rowCount(); ++row) {
      const auto cell = [&](int c) {
        return m->index(row, c).data(Qt::EditRole).toString().trimmed().toStdString();
      };
      // The session belongs to the key because the sample measures some pairs more than once. The
      // direction counts too: GP04 to GP05 does not match a row from GP05 to GP04.
      if (cell(f) == from && cell(t) == to && cell(s) == session) return row;
    }
    return -1;
  }

  static std::string Tally(const nlohmann::json& j, const char* checked, const char* exceeded,
                           const char* unit, const char* none) {
    // With 5 checked, 1 exceeded and the unit 个 the result is "检查 5 个, 超限 1 个"; with 0 checked it
    // is the text passed as none, whatever the exceeded count.
    if (j[checked].get<int>() == 0) return none;
    return "检查 " + std::to_string(j[checked].get<int>()) + " " + unit + ", 超限 " +
           std::to_string(j[exceeded].get<int>()) + " " + unit;
  }
};

TEST_F(WorkbookOverviewTest, AfterARunThePageShowsTheFiguresOfSummaryJsonOfTheSameProject) {
  struct Case {
    bool statistics;
    const char* cliOptions;
  };
  for (const Case c : {Case{false, ""}, Case{true, "--statistics"}}) {
    SCOPED_TRACE(c.statistics ? "with the statistics" : "without the statistics");
    // Written anew for each case, before both the tool and the window read it.
    WriteGrossSample();
    const nlohmann::json j = CliSummary(c.cliOptions);
    Tfrmworkbook* wb = RunProject(c.statistics);
    const auto lines = Overview(wb);

    EXPECT_EQ(One(lines, o::kPoints), std::to_string(j["points"].get<int>()));
    EXPECT_EQ(One(lines, o::kVectorsInUse), std::to_string(j["vectors_in_use"].get<int>()));
    EXPECT_EQ(One(lines, o::kAccepted), std::to_string(j["accepted"].get<int>()));
    ASSERT_EQ(j["rejected"].size(), 1u);
    EXPECT_EQ(One(lines, o::kRejected), "1");
    EXPECT_EQ(Verdict(lines, o::kRejected), "fail");
    // Must hold before lines.at() below, which throws for a missing key.
    ASSERT_EQ(lines.count(o::kRejectedVector), 1u);
    const std::vector<Shown>& rejected = lines.at(o::kRejectedVector);
    ASSERT_EQ(rejected.size(), j["rejected"].size());
    for (std::size_t k = 0; k < rejected.size(); ++k) {
      const nlohmann::json& v = j["rejected"][k];
      EXPECT_EQ(rejected[k].text, v["from"].get<std::string>() + " - " +
                                      v["to"].get<std::string>() + " 时段" +
                                      v["session"].get<std::string>());
      EXPECT_EQ(rejected[k].label->objectName(), "OverviewLink");
    }
    EXPECT_EQ(One(lines, o::kDof), std::to_string(j["dof"].get<int>()));
    // Four decimals, its zeros kept.
    EXPECT_EQ(One(lines, o::kMo), FormatFixed(j["mo"].get<double>(), 0, 4));
    EXPECT_EQ(One(lines, o::kLoops),
              Tally(j, "loops_checked", "loops_exceeded", "个", "没有检查的闭合环"));
    EXPECT_EQ(Verdict(lines, o::kLoops), j["loops_exceeded"].get<int>() > 0 ? "fail" : "pass");
    EXPECT_EQ(One(lines, o::kRepeated),
              Tally(j, "repeated_checked", "repeated_exceeded", "组", "没有重复基线"));

    // Without the statistics summary.json has no test and no ellipses: the
    // page computes them as the HTML report does.
    EXPECT_EQ(j["global_test_passed"].is_null(), !c.statistics);
    // Computed from the window's own book and results. Its values serve as the expected ones only
    // in the case without statistics; otherwise those of summary.json are used.
    const AdjustmentSummary report = SummariseAdjustment(wb->Book(), wb->Results());
    const bool passed =
        c.statistics ? j["global_test_passed"].get<bool>() : report.global.passed;
    const double lower = c.statistics ? j["chi2_lower"].get<double>() : report.global.lower;
    const double upper = c.statistics ? j["chi2_upper"].get<double>() : report.global.upper;
    // Only the start of the line is compared: the verdict and the bounds of the interval, with
    // trailing zeros trimmed. Text after the bracket is left open.
    EXPECT_TRUE(One(lines, o::kGlobalTest)
                    .starts_with(std::string(passed ? "通过 [" : "未通过 [") +
                                 FormatFixedTrimmed(lower, 2) + ", " +
                                 FormatFixedTrimmed(upper, 2) + "]"))
        << One(lines, o::kGlobalTest);
    EXPECT_EQ(Verdict(lines, o::kGlobalTest), passed ? "pass" : "fail");
    const std::string point = c.statistics
                                  ? j["largest_point_error"]["point"].get<std::string>()
                                  : report.largestPointError->from;
    const double mp = c.statistics ? j["largest_point_error"]["mp"].get<double>() : report.largestMp;
    EXPECT_TRUE(
        One(lines, o::kLargestPointError).starts_with(point + "  Mp=" + FormatFixed(mp, 0, 4) + " m"))
        << One(lines, o::kLargestPointError);
    ASSERT_NE(wb->OverviewEllipse(), nullptr);
    // Has to be an ASSERT, as the optional is dereferenced just below. The line is compared with
    // the ellipse the view holds, so text and drawing must agree.
    ASSERT_TRUE(wb->OverviewEllipse()->Ellipse().has_value());
    EXPECT_TRUE(One(lines, o::kLargestEllipse)
                    .starts_with("E=" + FormatFixed(wb->OverviewEllipse()->Ellipse()->semiMajor,
                                                     0, 4) +
                                 " m"));

    // The weakest side is the row of the side grid of largest error per
    // metre, in the system the page names.
    const std::string weakest = One(lines, o::kWeakestSide);
    const TableModel* sides = wb->Model(weakest.ends_with("(独立坐标系)") ? TableId::ADOconstructda
                                                                          : TableId::ADOgausda);
    // The search below starts from row 0 as the worst so far, which needs at least one row.
    ASSERT_GT(sides->rowCount(), 0);
    const auto number = [sides](int row, const char* field) {
      return sides->index(row, sides->ColumnOfField(field)).data(Qt::EditRole).toDouble();
    };
    int worst = 0;
    for (int row = 1; row < sides->rowCount(); ++row) {
      // The ratio decides, not the error alone: 0.002 m over 1000 m is worse than 0.003 m over
      // 3000 m. On a tie the earlier row stays.
      if (number(row, "距离误差") / number(row, "距离") >
          number(worst, "距离误差") / number(worst, "距离")) {
        worst = row;
      }
    }
    const auto text = [sides](int row, const char* field) {
      return sides->index(row, sides->ColumnOfField(field)).data(Qt::EditRole).toString().toStdString();
    };
    EXPECT_TRUE(weakest.starts_with(text(worst, "起点") + " - " + text(worst, "终点") + "  1/"))
        << weakest;

    // Verdicts in the pane's colours.
    EXPECT_EQ(TextColour(lines.at(o::kRejected).front().label), ToQColor(kRed));
    EXPECT_EQ(TextColour(lines.at(o::kGlobalTest).front().label),
              ToQColor(passed ? kGreen : kRed));
    // Nothing of the constrained stages ran.
    EXPECT_EQ(lines.count(o::kKnownPoints), 0u);
    EXPECT_EQ(lines.count(o::kHeightModel), 0u);
    // Closes the window holding the workbook before the next case opens its own. The label
    // pointers in lines are not used after this.
    wb->parentWidget()->close();
  }
}

TEST_F(WorkbookOverviewTest, ARejectedLinkSelectsItsRowAndTheGridShowsRejectedAndDeletedRowsInRed) {
  WriteGrossSample();
  Tfrmworkbook* wb = RunProject(false);
  const auto lines = Overview(wb);
  ASSERT_EQ(lines.count(o::kRejectedVector), 1u);
  QLabel* link = lines.at(o::kRejectedVector).front().label;
  const std::string vector = lines.at(o::kRejectedVector).front().text;
  // "GP04 - GP05 时段3"
  const auto dash = vector.find(" - "), space = vector.find(" 时段");
  // For "GP04 - GP05 时段3" dash is 4 and space is 11: the start is characters 0 to 3, the end
  // begins at 4 + 3 = 7 and has 11 − 7 = 4 characters, and the session is the rest. The session
  // offset is taken from size() because find() counts bytes, and 时段 has more bytes than
  // characters.
  const int row = VectorRow(wb, vector.substr(0, dash), vector.substr(dash + 3, space - dash - 3),
                            vector.substr(space + std::string(" 时段").size()));
  ASSERT_GE(row, 0) << vector;

  // Clicked near the left edge because the label may be wider than its text, and the centre could
  // then miss the link.
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
  QApplication::processEvents();
  EXPECT_EQ(wb->Pages()->tabText(wb->Pages()->currentIndex()), "基线向量");
  TableGrid* grid = wb->Grid(TableId::ADOvector);
  // selectedRows() lists only rows selected across their whole width, so a single selected cell
  // would not pass.
  const QModelIndexList selected = grid->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.front().row(), row);
  EXPECT_TRUE(grid->hasFocus());

  // Rejected and "*" rows in red with their status; the others as they were.
  const TableModel* m = wb->Model(TableId::ADOvector);
  const int status = m->ColumnOfField("数据状态");
  // The vector that the sample project marks with "*".
  const int deleted = VectorRow(wb, "GP01", "GP04", "4");
  ASSERT_GE(deleted, 0);
  for (int r = 0; r < m->rowCount(); ++r) {
    const QVariant colour = m->index(r, 0).data(Qt::ForegroundRole);
    const QString shown = m->index(r, status).data(Qt::DisplayRole).toString();
    if (r == row) {
      EXPECT_EQ(colour.value<QColor>(), ToQColor(kRed));
      EXPECT_EQ(shown, "剔除");
      // What is shown is no edit of the table.
      EXPECT_EQ(m->index(r, status).data(Qt::EditRole).toString().trimmed(), "");
      EXPECT_FALSE(m->index(r, 0).data(Qt::ToolTipRole).toString().isEmpty());
    } else if (r == deleted) {
      EXPECT_EQ(colour.value<QColor>(), ToQColor(kRed));
      EXPECT_EQ(shown.trimmed(), "*");
    } else {
      // An invalid variant means the model sets no colour and the view uses its default.
      EXPECT_FALSE(colour.isValid()) << "row " << r;
      EXPECT_EQ(shown.trimmed(), "") << "row " << r;
    }
  }
}

TEST_F(WorkbookOverviewTest, PagesSayWhenThereIsNothingToShow) {
  // Before a run.
  Tfrmworkbook* wb = NewWorkbook();
  ShowPage(wb, "概要");
  auto* empty = wb->OverviewPage()->findChild<QLabel*>("OverviewEmpty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QString::fromUtf8(kNoOverview));
  EXPECT_EQ(wb->LoopCaption()->text(), "没有检查的闭合环");
  EXPECT_EQ(wb->RepeatedCaption()->text(), "没有重复基线");

  // A run of the sample without its repeated baselines: the loops are
  // judged, there is nothing repeated.
  CopySample("sample.KRL");
  CopySample("sample.vct");
  std::string vct = testing_support::TempDir::Read(Path("sample.vct").toStdString());
  std::string kept;
  std::vector<std::string> pairs;
  for (std::size_t start = 0; start < vct.size();) {
    std::size_t end = vct.find("\r\n", start);
    // A last line without a line end is still taken; start then becomes size + 2, which ends the
    // loop.
    if (end == std::string::npos) end = vct.size();
    const std::string line = vct.substr(start, end - start);
    start = end + 2;
    // The first nine characters hold both point names, as in "GP05 GP03". Only the first line of
    // each pair is kept, and the same pair in the opposite direction counts as another one.
    const std::string pair = line.substr(0, 9);
    if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) continue;
    pairs.push_back(pair);
    kept += line + "\r\n";
  }
  WriteGbk(Path("sample.vct"), kept);
  Tfrmworkbook* run = RunProject(false);
  EXPECT_EQ(run->RepeatedCaption()->text(), "没有重复基线");
  const CheckTally loops = LoopClosureTally(run->Book().loopLog);
  // With no loop checked the caption would be the "nothing checked" text, and the comparison below
  // would not test the counts.
  ASSERT_GT(loops.checked, 0);
  EXPECT_EQ(run->LoopCaption()->text(), QString::fromStdString("检查闭合环 " +
                                                               std::to_string(loops.checked) +
                                                               " 个, 超限 " +
                                                               std::to_string(loops.exceeded) +
                                                               " 个"));
  const auto lines = Overview(run);
  EXPECT_EQ(One(lines, o::kRepeated), "没有重复基线");
  EXPECT_EQ(One(lines, o::kRejected), "0");
  // No rejection still gives a line, "0" with the verdict "pass"; only the link lines are absent.
  EXPECT_EQ(Verdict(lines, o::kRejected), "pass");
  EXPECT_EQ(lines.count(o::kRejectedVector), 0u);
  // A second window shows its own run, the first still nothing.
  ShowPage(wb, "概要");
  EXPECT_NE(wb->OverviewPage()->findChild<QLabel*>("OverviewEmpty"), nullptr);
}

}  // namespace
}  // namespace koral
