// The HTML adjustment report parsed back as XML by Qt's reader, and the
// counts its summary takes from the workbook's logs.

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/text_file.h"
#include "output/html_report.h"
#include "output/report_summary.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// What the parsed page holds: element counts by name, the ids of its
// sections, every text (joined) and the rows marked as flagged.
struct Page {
  std::map<std::string, int> elements;
  std::vector<std::string> sections;
  std::string text;
  // Counted from the exact class value "flagged", so a row with a second class beside it would not
  // be counted.
  int flaggedRows = 0;
  // Empty when the whole page was well-formed. The tests assert this first, because after an error
  // the other members describe only the part read before it.
  std::string error;
};

// Walks the page once as a stream of tokens. At the first XML error atEnd() turns true, so the
// loop ends there and the message goes into error instead of being thrown.
Page Parse(const std::string& html) {
  Page page;
  QXmlStreamReader r(QByteArray::fromStdString(html));
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      const std::string name = r.name().toString().toStdString();
      ++page.elements[name];
      if (name == "section")
        page.sections.push_back(r.attributes().value("id").toString().toStdString());
      if (name == "tr" && r.attributes().value("class") == QString("flagged")) ++page.flaggedRows;
    } else if (r.isCharacters()) {
      // The reader has already resolved entities, so "&lt;" arrives as "<" and the tests search
      // for the plain text. Pieces are joined without a separator.
      page.text += r.text().toString().toStdString();
    }
  }
  if (r.hasError()) page.error = r.errorString().toStdString();
  return page;
}

// The sample project through the whole command, the workbook kept.
struct SampleRun {
  // The declaration order is the construction order: app is built from the path of dir and wb from
  // app, and the folder goes last on destruction.
  TempDir dir;
  AppState app{dir.Path()};
  Workbook wb{app};
  DiagramCollector diagrams;
  WorkbookResults results;
  SampleRun() {
    const fs::path samples = fs::path(KORAL_SOURCE_DIR) / "data" / "samples";
    // The command works on copies in the scratch folder. copy_file throws if a sample is missing,
    // so the test then stops in this constructor.
    for (const char* name : {"sample.KRL", "sample.vct"}) {
      fs::copy_file(samples / name, fs::path(dir.Path()) / name);
    }
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    // EXPECT and not ASSERT, which returns from its function and cannot be used in a constructor.
    // After a failed load the body of the test still runs.
    EXPECT_TRUE(wb.LoadProject(dir.File("sample.KRL"), prompts));
    // Set before the command runs. The first test dereferences diagrams.gauss without checking it.
    wb.form.showGaussDiagram = true;
    wb.form.showCustomDiagram = true;
    EXPECT_EQ(RunAdjustmentCommand(wb, results, prompts, &diagrams).outcome,
              CommandOutcome::Completed);
  }
};

TEST(HtmlReport, TheSampleIsWellFormedWithEverySection) {
  SampleRun run;
  const AdjustmentSummary summary = SummariseAdjustment(run.wb, run.results);
  EXPECT_EQ(summary.points, 5u);
  EXPECT_EQ(summary.vectorsInUse, 9u);
  EXPECT_EQ(summary.loops.checked, 3);
  EXPECT_EQ(summary.loops.exceeded, 0);
  EXPECT_EQ(summary.repeated.checked, 2);
  EXPECT_EQ(summary.repeated.exceeded, 0);
  std::vector<std::pair<std::string, Diagram>> diagrams;
  // Only the Gauss diagram is handed over, though the run asked for two, hence the single svg
  // element expected below.
  diagrams.emplace_back(kGaussDiagramCaption,
                        DrawDiagram(*run.diagrams.gauss, DiagramForm{}, kA4Portrait600));
  // The project name holds "&" and "<", which would break the XML if written raw. It must come
  // back from the parser unchanged.
  const HtmlReportData data =
      GatherHtmlReport(run.wb, run.results, summary, "sample & <样例>.KRL", diagrams);
  // Not const, because operator[] on the map inserts a zero for a name the page lacks, such as
  // "script".
  Page page = Parse(HtmlReport(data));
  ASSERT_EQ(page.error, "");
  EXPECT_EQ(page.sections, (std::vector<std::string>{"summary", "repeated", "loops", "coordinates",
                                                     "residuals", "diagrams"}));
  EXPECT_EQ(page.elements["script"], 0);
  EXPECT_EQ(page.elements["link"], 0);  // nothing fetched from outside
  EXPECT_EQ(page.elements["style"], 1);
  EXPECT_EQ(page.elements["svg"], 1);
  EXPECT_GT(page.elements["polyline"] + page.elements["line"], 0);
  // The texts must agree with the counts above: three loops checked and none exceeded read "检查 3
  // 个, 超限 0 个".
  for (const char* expected :
       {"sample & <样例>.KRL", "平差概要", "0.7557 m", "检查 3 个, 超限 0 个", "WGS-84地心坐标",
        "高斯坐标", "独立坐标", "独立坐标系距离方位", "GP05", "9689.9995", "-0.0006",
        "总长度S= 4026.6968m", "高斯坐标系网形"}) {
    EXPECT_NE(page.text.find(expected), std::string::npos) << expected;
  }
  // One residual row per row of the vector table; the row the file excludes
  // is listed as not used.
  EXPECT_EQ(data.residuals.rows.size(), run.wb.GetTable(TableId::ADOvector).RowCount());
  // Being excluded is not being flagged: the unused vector has its row but no mark.
  EXPECT_EQ(page.flaggedRows, 0);
  EXPECT_NE(page.text.find("未用"), std::string::npos);
}

// Runs the command a second and a third time on one workbook, to show that the heights section
// comes with the file and goes with it.
TEST(HtmlReport, TheHeightFitHasItsSectionAfterTheResiduals) {
  SampleRun run;
  // A second command with known heights, one check point far off.
  run.wb.form.heightsFile = run.dir.Write("known.txt",
                                          "GP01 679.18\nGP02 667.04\nGP03 688.62\nGP04 659.9 check\n");
  run.wb.form.heightGeoid = "egm96";
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  ASSERT_EQ(RunAdjustmentCommand(run.wb, run.results, prompts, nullptr).outcome,
            CommandOutcome::Completed);
  // data.heights is dereferenced further down, so a run without a fit has to stop here.
  ASSERT_TRUE(run.results.heights);
  const HtmlReportData data =
      GatherHtmlReport(run.wb, run.results, SummariseAdjustment(run.wb, run.results), "p", {});
  const Page page = Parse(HtmlReport(data));
  ASSERT_EQ(page.error, "");
  EXPECT_EQ(page.sections, (std::vector<std::string>{"summary", "repeated", "loops", "coordinates",
                                                     "residuals", "heights"}));
  // The last text is the advice on too few check points. One of five is 20% and passes the 10%
  // rule, but it is fewer than three.
  for (const char* expected : {"高程拟合", "拟合模型", "平面 (plane)", "大地水准面模型", "EGM96",
                               "外符合精度", "各点高程", "检核点", "拟合点", "待定点",
                               "检核点1个, 宜不少于全部高程点(5个)的10%且不少于3个"}) {
    EXPECT_NE(page.text.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(page.flaggedRows, 1) << "the check point beyond its limit";
  EXPECT_EQ(data.heights->points.rows.size(), 5u);

  // A later command without the file: no section.
  run.wb.form.heightsFile.clear();
  // The same results object goes in again, so the command itself has to drop the fit of the run
  // before.
  ASSERT_EQ(RunAdjustmentCommand(run.wb, run.results, prompts, nullptr).outcome,
            CommandOutcome::Completed);
  EXPECT_FALSE(run.results.heights);
  EXPECT_EQ(run.wb.GetTable(TableId::ADOheight).RowCount(), 0u) << "nothing of the last fit";
  EXPECT_FALSE(GatherHtmlReport(run.wb, run.results, SummariseAdjustment(run.wb, run.results), "p",
                                {})
                   .heights);
}

// The constrained adjustment has its section after the coordinates, its
// compatibility rows in red where a released point lands beyond its limit.
TEST(HtmlReport, TheConstrainedAdjustmentHasItsSection) {
  SampleRun run;
  // Refers into the results that the next command receives as its output, so the control text is
  // finished before that command runs.
  const CoordinateResults& c = run.results.coordinates;
  std::string known;
  // The known points are the run's own Gauss coordinates to four decimals, so the constrained fit
  // has almost nothing to reconcile and each check passes. GP05 stays unknown. GP04 gets two more
  // fields, which make it the weighted point: "固定 3 个, 加权 1 个".
  for (std::size_t i = 0; i < c.gauss.pointList.size(); ++i) {
    const std::string& name = c.gauss.pointList[i];
    if (name == "GP05") continue;
    known += name + " " + FormatFixed(c.gauss.points[i].x, 0, 4) + " " +
             FormatFixed(c.gauss.points[i].y, 0, 4) + (name == "GP04" ? " 5 5" : "") + "\r\n";
  }
  WriteTextLines(run.dir.File("known.txt"), {known});
  // The bare name, without a folder, unlike the heights file of the test above, which is given as
  // Write returned it.
  run.wb.form.planeControlFile = "known.txt";
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  ASSERT_EQ(RunAdjustmentCommand(run.wb, run.results, prompts, nullptr).outcome,
            CommandOutcome::Completed);
  ASSERT_TRUE(run.results.plane);

  const HtmlReportData data = GatherHtmlReport(
      run.wb, run.results, SummariseAdjustment(run.wb, run.results), "sample.KRL", {});
  const Page page = Parse(HtmlReport(data));
  ASSERT_EQ(page.error, "");
  EXPECT_EQ(page.sections, (std::vector<std::string>{"summary", "repeated", "loops", "coordinates",
                                                     "plane", "residuals"}));
  for (const char* expected : {"二维约束平差", "固定 3 个, 加权 1 个", "尺度参数 m", "旋转参数 θ",
                               "约束平差坐标", "约束平差边长方位", "最弱边", "已知点兼容性检验"}) {
    EXPECT_NE(page.text.find(expected), std::string::npos) << expected;
  }
  // The compatibility table is the last one of the section. The weighted GP04 has no row in it.
  ASSERT_EQ(data.plane->tables.back().rows.size(), 3u);  // one per held point
  EXPECT_EQ(page.flaggedRows, 0);
  // The verdict is the last field of a row and the point name the first.
  for (const auto& row : data.plane->tables.back().rows) EXPECT_EQ(row.back(), "合格") << row[0];

  // GP03, the second held point of the file, put 10 cm beyond its limit.
  PlaneCompatibility& gp03 = run.results.plane->compatibility[1];
  // The limit is three times the point's error. mx and my are in metres and dsMm in millimetres,
  // hence 3000: with 0.003 and 0.004 the error is 0.005 m, the limit 15 mm and the value set here
  // 115 mm.
  gp03.dsMm = 3000 * std::hypot(gp03.mx, gp03.my) + 100;
  // Gathered again from the changed results, since the verdicts are worked out in gathering and
  // data still holds the old ones.
  const HtmlReportData exceeded = GatherHtmlReport(
      run.wb, run.results, SummariseAdjustment(run.wb, run.results), "sample.KRL", {});
  // One flag per row, in row order, so the mark and the verdict in row 1 must belong to the same
  // point.
  EXPECT_EQ(exceeded.plane->tables.back().flagged, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(exceeded.plane->tables.back().rows[1].front(), "GP03");
  EXPECT_EQ(exceeded.plane->tables.back().rows[1].back(), "超限");
  EXPECT_EQ(Parse(HtmlReport(exceeded)).flaggedRows, 1);
}

// The data are filled by hand, without a workbook, to reach marks that the sample never produces.
TEST(HtmlReport, RejectedVectorsAndExceededChecksStandOut) {
  HtmlReportData data;
  data.project = "p";
  data.summary.rejected = {1};
  // Checked first, then exceeded, as the summary text below shows them.
  data.summary.loops = {4, 1};
  data.repeated = {{kBlack, "******以下是超限重复测边******"}, {kRed, "1 A B <1> 超限"}};
  data.residuals.columns = {"起点", "Vdx"};
  data.residuals.rows = {{"A", "0.0010"}, {"B", "9.9999"}};
  data.residuals.flagged = {false, true};
  const std::string html = HtmlReport(data);
  const Page page = Parse(html);
  ASSERT_EQ(page.error, "");
  // Only the second residual row counts. The red log line is a span, not a table row.
  EXPECT_EQ(page.flaggedRows, 1);
  // Searched in the raw page, because parsing drops the colour and turns "&lt;1&gt;" back into
  // "<1>".
  EXPECT_NE(html.find("<span style=\"color:#ff0000\">1 A B &lt;1&gt; 超限</span>"),
            std::string::npos);
  EXPECT_NE(page.text.find("检查 4 个, 超限 1 个"), std::string::npos);
  EXPECT_EQ(page.sections.back(), "residuals");  // no diagram, no section for it
}

// The tally is read from the colours and texts of the posted lines, so these cases pin the form of
// the loop page it relies on.
TEST(HtmlReport, LoopCountsFromTheLoopPage) {
  struct Case {
    const char* name;
    std::vector<LogLine> lines;
    int checked;
    int exceeded;
  };
  // The lines of one closed loop. Only the colours of Wx and W vary, red meaning beyond the limit;
  // Wy and Wz stay green.
  const auto loop = [](Colour wx, Colour w) {
    return std::vector<LogLine>{{kBlack, "1 A 1|B 1|C 1|A:"},   {wx, "Wx=    0.0008m"},
                                {kGreen, "Wy=    0.0000m"},     {kGreen, "Wz=    0.0009m"},
                                {kBlack, "限差Δ=    0.0053m"},  {w, "W=    0.0012m"},
                                {kBlack, "总长度S= 4026.6968m"}};
  };
  const auto join = [](std::vector<LogLine> a, const std::vector<LogLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A loop counts once however many of its lines are red: in "two", Wx and W of the first loop are
  // both red, yet exceeded is 1. The broken loop has a red line but no closure, so it is neither
  // checked nor exceeded.
  const Case cases[] = {
      {"none", {}, 0, 0},
      {"within", loop(kGreen, kGreen), 1, 0},
      {"a component out", loop(kRed, kGreen), 1, 1},
      {"the whole out", loop(kGreen, kRed), 1, 1},
      // A red component of one loop does not carry over to the next.
      {"two", join(loop(kRed, kRed), loop(kGreen, kGreen)), 2, 1},
      {"broken", {{kBlack, "2 A 1|Q 1|A:"}, {kRed, "环路有误！"}}, 0, 0},
  };
  for (const Case& c : cases) {
    RichLog log;
    for (const LogLine& l : c.lines) PostLine(l.colour, l.text, false, log);
    const CheckTally t = LoopClosureTally(log);
    EXPECT_EQ(t.checked, c.checked) << c.name;
    EXPECT_EQ(t.exceeded, c.exceeded) << c.name;
  }
}

// A workbook without a run must be refused rather than summed up as zero points and zero checks.
TEST(HtmlReport, NoSummaryWithoutACompletedRun) {
  TempDir dir;
  AppState app(dir.Path());
  Workbook wb(app);
  EXPECT_THROW(SummariseAdjustment(wb, WorkbookResults{}), KoralError);
}

}  // namespace
}  // namespace koral
