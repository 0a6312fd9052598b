/*
 * Exercises the adjustment command end to end on one generated survey network. The fixture writes
 * the network's vector file into a temporary directory, and a helper then builds a workbook with
 * confirmed settings on it. Tests change the form or tables, run the command with scripted
 * prompts, and inspect what it leaves behind: outcome, results, log panes, loop list and tables.
 * The reference for a good run is either the same steps called one by one or the output of the
 * command-line tool. Failing runs are checked for a single fixed message, with the detail kept in
 * the report.
 */
#include "command/adjustment_command.h"
#include "results/workbook_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "adjust/workbook_adjustment.h"
#include "checks/loops.h"
#include "checks/repeated_baselines.h"
#include "checks/workbook_checks.h"
#include "core/text.h"
#include "core/text_file.h"
#include "support/log_print.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"
#include "tools/netgen.h"

namespace koral {
namespace {

// Sets only the control file and leaves every other option at its default, so a run with these
// options differs from a plain one by that file alone.
AdjustmentOptions ControlOptions(const std::string& file) {
  AdjustmentOptions o;
  o.controlFile = file;
  return o;
}

namespace fs = std::filesystem;

using testing_support::CliRun;
using testing_support::TempDir;

class Command : public testing::Test {
 protected:
  void SetUp() override {
    // The seed is fixed, and the two blunders are what the report test relies on when it expects
    // at least two rejected observations.
    NetworkParams params;
    params.points = 40;
    params.seed = 11;
    params.blunders = 2;
    net_ = GenerateNetwork(params);
    // The file has to exist before Open() runs, because the form refers to it by name within this
    // directory.
    WriteTextLines(dir.File("net.vct"), net_.lines);
  }

  // A workbook on the generated network, settings confirmed.
  std::unique_ptr<Workbook> Open(AppState& app) {
    auto wb = std::make_unique<Workbook>(app);
    wb->form.directory = dir.Path();
    wb->form.vectorFileName = "net.vct";
    wb->form.datumPoint = net_.datumName;
    // The form holds coordinates as text, so the datum enters the workbook with at most four
    // decimals.
    wb->form.datumX = FormatFixedTrimmed(net_.datum.x, 4);
    wb->form.datumY = FormatFixedTrimmed(net_.datum.y, 4);
    wb->form.datumZ = FormatFixedTrimmed(net_.datum.z, 4);
    wb->form.convertToCustom = true;
    wb->form.customRefPoint = net_.points[1].name;
    wb->form.customAzimuthFrom = net_.points[1].name;
    wb->form.customAzimuthTo = net_.points[2].name;
    // EXPECT is used because the ASSERT macros return without a value and cannot appear in a
    // function that returns a pointer.
    EXPECT_TRUE(wb->ConfirmSettings());
    return wb;
  }

  TempDir dir;
  GeneratedNetwork net_;
};

TEST_F(Command, ReportEqualsTheStepsOneByOne) {
  // Each workbook gets its own AppState, so the two info panes fill separately and can be compared
  // line by line.
  AppState appA(dir.Path()), appB(dir.Path());
  auto a = Open(appA);
  auto b = Open(appB);
  ScriptedPrompts pa, pb;
  pa.SetDefaultYesNo(true);
  pb.SetDefaultYesNo(true);

  WorkbookResults results;
  ASSERT_EQ(RunAdjustmentCommand(*a, results, pa, nullptr).outcome, CommandOutcome::Completed);

  // These calls follow the order of the command's own stages; the logs are compared in sequence,
  // so swapping steps would show up as a difference.
  CheckRepeatedBaselines(*b);
  b->BuildVectorsInUse();
  b->BuildPointList();
  ResetLoopBuilder(*b);
  SearchSynchronousLoops(*b);
  ComputeLoopClosures(*b);
  std::optional<AdjustmentResult> run;
  ASSERT_EQ(RunAdjustment(*b, pb, run), RunOutcome::Completed);
  CoordinateResults coords;
  ComputeCoordinateResults(*b, *run, coords, nullptr);

  EXPECT_EQ(appA.infoPane.Lines(), appB.infoPane.Lines());
  EXPECT_EQ(a->repeatedLog.Lines(), b->repeatedLog.Lines());
  EXPECT_EQ(a->loopLog.Lines(), b->loopLog.Lines());
  std::size_t rejected = 0;
  // The flags are chars, so each non-zero one counts as 1 whatever its value. The lower bound
  // leaves room for rejections beyond the two planted blunders.
  for (char f : results.adjustment->rejected) rejected += f ? 1 : 0;
  EXPECT_GE(rejected, 2u);
  EXPECT_TRUE(results.coordinates.independent.has_value());
  EXPECT_EQ(results.stationPickList, a->pointList);
  EXPECT_EQ(results.stationPickList.back(), net_.datumName);
  EXPECT_TRUE(a->GetTable(TableId::ADODistazim).IsOpen());
}

TEST_F(Command, LoopListGrowsByTheSameLoopsAtEveryCommand) {
  AppState app(dir.Path());
  auto wb = Open(app);
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  WorkbookResults results;
  RunAdjustmentCommand(*wb, results, prompts, nullptr);
  // This must be a copy, since the second run appends to the same vector.
  const std::vector<std::string> once = wb->form.loopLines;
  ASSERT_FALSE(once.empty());
  RunAdjustmentCommand(*wb, results, prompts, nullptr);
  ASSERT_EQ(wb->form.loopLines.size(), 2 * once.size());
  EXPECT_TRUE(std::equal(once.begin(), once.end(), wb->form.loopLines.begin() + once.size()));
}

// Input the user has to mend is said in red before the one message.
TEST_F(Command, InputToMendIsShownInRedBeforeTheMessage) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*edit)(Workbook&);
    const char* line;
  };
  const Case cases[] = {
      {"datum far out", [](Workbook& w) { w.form.datumX = "1e300"; }, "起算点坐标 datumX 超出范围"},
      {"height far below", [](Workbook& w) { w.form.datumZ = "-2e7"; },
       "起算点坐标 datumZ 超出范围"},
      {"latitude beyond 90",
       [](Workbook& w) {
         // With this coordinate type datumX is judged as a latitude, so 91 is already out of
         // range, whereas the first case needs a huge value.
         w.form.datumCoordType = 1;
         w.form.datumX = "91";
       },
       "起算点坐标 datumX 超出范围"},
      {"every vector marked",
       [](Workbook& w) {
         Table& t = w.GetTable(TableId::ADOvector);
         const FieldMap<VectorField> f(t);
         for (std::size_t r = 0; r < t.RowCount(); ++r) t.SetText(r, f[VectorField::Status], "*");
       },
       "没有可用的基线向量（全部标记为*）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState app(dir.Path());
    auto wb = Open(app);
    // The edit comes after Open() has confirmed the settings, so it is the command itself that has
    // to catch the bad input.
    c.edit(*wb);
    ScriptedPrompts prompts;
    WorkbookResults results;
    const CommandReport r = RunAdjustmentCommand(*wb, results, prompts, nullptr);
    EXPECT_EQ(r.outcome, CommandOutcome::Failed);
    EXPECT_EQ(r.failureDetail, c.line);
    ASSERT_FALSE(app.infoPane.Lines().empty());
    // The specific reason goes to the pane as its last line, while the prompt receives only the
    // general failure text.
    EXPECT_EQ(app.infoPane.Lines().back(), (LogLine{kRed, c.line}));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{kAdjustmentCommandFailure});
  }
}

TEST_F(Command, TellsEachStageAsItStarts) {
  struct Recorder final : CommandProgress {
    std::vector<CommandStage> stages;
    void StageStarted(CommandStage s) override { stages.push_back(s); }
  };
  AppState app(dir.Path());
  auto wb = Open(app);
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  WorkbookResults results;
  Recorder recorder;
  RunAdjustmentCommand(*wb, results, prompts, nullptr, {}, &recorder);
  using S = CommandStage;
  EXPECT_EQ(recorder.stages, (std::vector<S>{S::RepeatedBaselines, S::Loops, S::Adjustment,
                                             S::CoordinateResults, S::StationTable}));
  // A failed run stops telling where it failed.
  wb->form.datumPoint = "NOSUCH";
  // Cleared so that the second run's stages are compared on their own.
  recorder.stages.clear();
  RunAdjustmentCommand(*wb, results, prompts, nullptr, {}, &recorder);
  // A stage is announced when it starts, so the one that fails is still listed and the two after
  // it are missing.
  EXPECT_EQ(recorder.stages, (std::vector<S>{S::RepeatedBaselines, S::Loops, S::Adjustment}));
}

TEST_F(Command, FailureEndsWithTheOneMessage) {
  AppState app(dir.Path());
  auto wb = Open(app);
  wb->form.datumPoint = "NOSUCH";
  ScriptedPrompts prompts;
  WorkbookResults results;
  // Taken after Open(), so that only beeps from the command itself are counted.
  const int beeps = app.infoPane.BeepCount();
  const CommandReport r = RunAdjustmentCommand(*wb, results, prompts, nullptr);
  EXPECT_EQ(r.outcome, CommandOutcome::Failed);
  EXPECT_NE(r.failureDetail.find("NOSUCH"), std::string::npos);
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{kAdjustmentCommandFailure});
  EXPECT_GT(app.infoPane.BeepCount(), beeps);
  // An unknown datum point is found before processing begins, so the start line must not appear
  // anywhere in the pane.
  for (const LogLine& l : app.infoPane.Lines()) EXPECT_NE(l.text, " KORAL开始处理数据...");
  // The angle/distance table is not prepared after a failure.
  EXPECT_FALSE(wb->GetTable(TableId::ADODistazim).IsOpen());
  EXPECT_FALSE(results.adjustment.has_value());
}

TEST_F(Command, StoppedRunStillPreparesTheAngleTable) {
  AppState app(dir.Path());
  auto wb = Open(app);
  wb->form.datumX = "0";  // construction fails
  ScriptedPrompts prompts;
  WorkbookResults results;
  // Stopped differs from Failed: no message is shown, and the angle table and station list are
  // still made ready.
  EXPECT_EQ(RunAdjustmentCommand(*wb, results, prompts, nullptr).outcome, CommandOutcome::Stopped);
  EXPECT_TRUE(prompts.Messages().empty());
  EXPECT_TRUE(wb->GetTable(TableId::ADODistazim).IsOpen());
  EXPECT_EQ(results.stationPickList.back(), net_.datumName);
}

TEST_F(Command, ControlPointFileHoldsTheRun) {
  // The control coordinates are the network's true ones to four decimals, so they agree with the
  // generated vectors.
  const GeneratedPoint& p = net_.points[5];
  const GeneratedPoint& q = net_.points[9];
  WriteTextLines(
      dir.File("control.txt"),
      {"# held, then weighted",
       p.name + " " + FormatFixedTrimmed(p.truth.x, 4) + " " + FormatFixedTrimmed(p.truth.y, 4) +
           " " + FormatFixedTrimmed(p.truth.z, 4),
       q.name + " " + FormatFixedTrimmed(q.truth.x, 4) + " " + FormatFixedTrimmed(q.truth.y, 4) +
           " " + FormatFixedTrimmed(q.truth.z, 4) + " 5 5 10"});
  AppState plainApp(dir.Path()), heldApp(dir.Path());
  auto plain = Open(plainApp);
  auto held = Open(heldApp);
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  WorkbookResults plainResults, heldResults;
  ASSERT_EQ(RunAdjustmentCommand(*plain, plainResults, prompts, nullptr).outcome,
            CommandOutcome::Completed);
  ASSERT_EQ(RunAdjustmentCommand(*held, heldResults, prompts, nullptr,
                                 ControlOptions(dir.File("control.txt")))
                .outcome,
            CommandOutcome::Completed);
  // Each control point adds three degrees of freedom. A held point takes away three unknowns, and
  // a weighted one keeps its unknowns but adds three observations, so two points give 3 + 3 = 6.
  EXPECT_EQ(heldResults.adjustment->degreesOfFreedom,
            plainResults.adjustment->degreesOfFreedom + 6);
  const std::vector<std::string> texts = heldApp.infoPane.Texts();
  const auto section = std::find(texts.begin(), texts.end(), "{-----------约束点坐标----------}");
  // Asserted because the lines below index forward from this iterator. Offset 0 is the heading, 1
  // and 2 are the points in file order, and 4 and 5 are the blank line and the next heading.
  ASSERT_NE(section, texts.end());
  EXPECT_TRUE(section[1].starts_with("1 " + p.name + " 固定 已知")) << section[1];
  // The three extra numbers after the coordinates make this point weighted; the first point has
  // none and is held fixed.
  EXPECT_TRUE(section[2].starts_with("2 " + q.name + " 加权 已知")) << section[2];
  EXPECT_EQ(section[4], "");
  EXPECT_EQ(section[5], "        {------观测值和改正数---}");
  // Without the file the command is the one of the datum alone.
  const std::vector<std::string> plainTexts = plainApp.infoPane.Texts();
  EXPECT_EQ(std::find(plainTexts.begin(), plainTexts.end(), "{-----------约束点坐标----------}"),
            plainTexts.end());
}

TEST_F(Command, ControlPointFileThatCannotServeEndsWithTheOneMessage) {
  WriteTextLines(dir.File("bad.txt"), {"#", net_.points[3].name + " 1 2"});
  // This row is complete, but its point is not in the network. The third case below names a file
  // that is never written, so only its path is expected in the detail.
  WriteTextLines(dir.File("stranger.txt"), {"NOSUCH 1 2 3"});
  struct Case {
    std::string file;
    std::string detail;
  };
  const Case cases[] = {
      {dir.File("bad.txt"), "文件 " + dir.File("bad.txt") + " 第2行: "},
      {dir.File("stranger.txt"), "文件 " + dir.File("stranger.txt") + " 第1行: 点NOSUCH"},
      {dir.File("missing.txt"), dir.File("missing.txt")},
  };
  for (const Case& c : cases) {
    AppState app(dir.Path());
    auto wb = Open(app);
    ScriptedPrompts prompts;
    WorkbookResults results;
    const CommandReport r =
        RunAdjustmentCommand(*wb, results, prompts, nullptr, ControlOptions(c.file));
    EXPECT_EQ(r.outcome, CommandOutcome::Failed) << c.file;
    // A substring search, so the wording after the file and line number is left open.
    EXPECT_NE(r.failureDetail.find(c.detail), std::string::npos) << r.failureDetail;
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{kAdjustmentCommandFailure});
    for (const LogLine& l : app.infoPane.Lines()) EXPECT_NE(l.text, " KORAL开始处理数据...");
  }
}

// The command-line tool writes the same report as the steps give in process.
TEST_F(Command, CommandLineReportMatchesTheSteps) {
  {
    // The inner scope destroys this workbook before the project is loaded, so the next one gets
    // its state from the saved file, just as the tool does.
    AppState app(dir.Path());
    auto wb = Open(app);
    ASSERT_TRUE(wb->SaveProject(dir.File("net.KRL"))) << wb->LastSaveError();
  }
  AppState app(dir.Path());
  Workbook wb(app);
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  ASSERT_TRUE(wb.LoadProject(dir.File("net.KRL"), prompts));
  WorkbookResults results;
  ASSERT_EQ(RunAdjustmentCommand(wb, results, prompts, nullptr).outcome, CommandOutcome::Completed);

  const fs::path out = dir.File("out");
  const CliRun run =
      testing_support::RunCli("adjust " + dir.File("net.KRL") + " --out " + out.string());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto lines = [&](const char* name) { return SplitLines(TempDir::Read(out / name)); };
  // Texts() is compared instead of Lines() because the written files carry no colours.
  EXPECT_EQ(lines("report.txt"), app.infoPane.Texts());
  EXPECT_EQ(lines("repeated.txt"), wb.repeatedLog.Texts());
  EXPECT_EQ(lines("loops.txt"), wb.loopLog.Texts());
  // Guards against a match between two nearly empty reports.
  EXPECT_GT(app.infoPane.Lines().size(), 100u);
}

}  // namespace
}  // namespace koral
