// The adjustment command at one, two and eight threads of the pool: its
// checks run beside the run, yet the information pane, the check pages,
// the loop list, the questions and the outcome are those of its stages run
// one by one as the workbook's own commands, on a network with repeated
// baselines beyond tolerance and enough loops that the closures are judged
// in parts. Above all where something fails: a check, or the run before or
// after the checks' lines are due.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "adjust/workbook_adjustment.h"
#include "checks/loops.h"
#include "checks/workbook_checks.h"
#include "command/adjustment_command.h"
#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "results/workbook_results.h"
#include "support/log_print.h"
#include "support/temp_dir.h"
#include "support/test_threads.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using testing_support::TempDir;

// The stages of the command one after the other, as the workbook's own
// commands, ending as the command ends: an InputError in red in the pane,
// and a beep.
struct Steps {
  CommandOutcome outcome = CommandOutcome::Failed;
  CheckCounts repeated, loops;
};

Steps RunSteps(Workbook& wb, Prompts& prompts, const AdjustmentOptions& options = {}) {
  Steps steps;
  try {
    steps.repeated = CheckRepeatedBaselines(wb);
    wb.BuildVectorsInUse();
    wb.BuildPointList();
    wb.form.loopPointItems = wb.SortedPointList();
    ResetLoopBuilder(wb);
    SearchSynchronousLoops(wb);
    steps.loops = ComputeLoopClosures(wb);
    std::optional<AdjustmentResult> run;
    steps.outcome = CommandOutcome::Stopped;
    if (RunAdjustment(wb, prompts, run, options) != RunOutcome::Completed) return steps;
    CoordinateResults coordinates;
    ComputeCoordinateResults(wb, *run, coordinates, nullptr);
    steps.outcome = CommandOutcome::Completed;
    return steps;
  } catch (const InputError& e) {
    PostLine(kRed, e.what(), false, wb.App().infoPane);
  } catch (const std::exception&) {
  }
  steps.outcome = CommandOutcome::Failed;
  wb.App().Beep();
  return steps;
}

// Equal logs, told by their first difference rather than in whole.
void ExpectSameLines(const RichLog& actual, const RichLog& expected, const char* what) {
  SCOPED_TRACE(what);
  const LogLines& a = actual.Lines();
  const LogLines& e = expected.Lines();
  EXPECT_EQ(a.size(), e.size());
  for (std::size_t i = 0; i < std::min(a.size(), e.size()); ++i) {
    if (a[i] == e[i]) continue;
    ADD_FAILURE() << "line " << i + 1 << ": " << testing::PrintToString(a[i]) << ", expected "
                  << testing::PrintToString(e[i]);
    return;
  }
}

// Asks what it is told and keeps, for each question, the pane's last line
// and its count of lines when it was asked.
class WatchingPrompts final : public ScriptedPrompts {
 public:
  WatchingPrompts(const RichLog& pane, bool answer) : pane_(pane) { SetDefaultYesNo(answer); }
  bool AskYesNo(const std::string& caption, const std::string& question) override {
    seen.push_back(
        {pane_.Lines().size(), pane_.Lines().empty() ? LogLine{} : pane_.Lines().back()});
    return ScriptedPrompts::AskYesNo(caption, question);
  }
  struct Seen {
    std::size_t lines;
    LogLine last;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;

 private:
  const RichLog& pane_;
};

class CommandThreads : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    NetworkParams params;
    params.points = 3000;
    params.seed = 29;
    params.blunders = 2;
    net_ = new GeneratedNetwork(GenerateNetwork(params));
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }

  void SetUp() override {
    if (const std::size_t threads = testing_support::TestThreads()) {
      ASSERT_EQ(WorkerThreads(), threads);
    }
    WriteTextLines(dir_.File("net.vct"), net_->lines);
  }

  // Both workbooks, on the same network and settings: the command's and
  // that of the steps.
  struct Pair {
    AppState commandApp, stepsApp;
    std::unique_ptr<Workbook> command, steps;
    explicit Pair(const std::string& dir) : commandApp(dir), stepsApp(dir) {}
  };
  std::unique_ptr<Pair> Open(const std::string& vectorFile = "net.vct") {
    auto pair = std::make_unique<Pair>(dir_.Path());
    for (auto [app, wb] :
         {std::pair{&pair->commandApp, &pair->command}, std::pair{&pair->stepsApp, &pair->steps}}) {
      *wb = std::make_unique<Workbook>(*app);
      Workbook& w = **wb;
      w.form.directory = dir_.Path();
      w.form.vectorFileName = vectorFile;
      w.form.datumPoint = net_->datumName;
      w.form.datumX = FormatFixedTrimmed(net_->datum.x, 4);
      w.form.datumY = FormatFixedTrimmed(net_->datum.y, 4);
      w.form.datumZ = FormatFixedTrimmed(net_->datum.z, 4);
      EXPECT_TRUE(w.ConfirmSettings());
    }
    return pair;
  }

  // What the command and the steps left behind is the same.
  static void ExpectSame(const Pair& p) {
    ExpectSameLines(p.commandApp.infoPane, p.stepsApp.infoPane, "information pane");
    ExpectSameLines(p.command->repeatedLog, p.steps->repeatedLog, "repeated baselines");
    ExpectSameLines(p.command->loopLog, p.steps->loopLog, "loops");
    EXPECT_EQ(p.commandApp.infoPane.BeepCount(), p.stepsApp.infoPane.BeepCount());
    EXPECT_EQ(p.commandApp.infoPane.CurrentColour(), p.stepsApp.infoPane.CurrentColour());
    EXPECT_EQ(p.command->loopLog.CurrentColour(), p.steps->loopLog.CurrentColour());
    EXPECT_EQ(p.command->form.loopLines, p.steps->form.loopLines);
    EXPECT_EQ(p.command->form.loopPointItems, p.steps->form.loopPointItems);
    EXPECT_EQ(p.command->pointList, p.steps->pointList);
  }

  TempDir dir_;
  static GeneratedNetwork* net_;
};

GeneratedNetwork* CommandThreads::net_ = nullptr;

TEST_F(CommandThreads, PostsWhatTheStepsPostAtEveryCommand) {
  auto p = Open();
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  WorkbookResults results;
  // The second command finds the vectors in use built before the first
  // run's residuals went into the table, the third also before a row was
  // marked: its repeated-baseline check still reads the vectors built last.
  for (int command = 1; command <= 3; ++command) {
    SCOPED_TRACE("command " + std::to_string(command));
    if (command == 3) {
      for (Workbook* wb : {p->command.get(), p->steps.get()}) {
        Table& t = wb->GetTable(TableId::ADOvector);
        t.SetText(4, FieldMap<VectorField>(t)[VectorField::Status], "*");
      }
    }
    const CommandReport report = RunAdjustmentCommand(*p->command, results, prompts, nullptr);
    ASSERT_EQ(report.outcome, CommandOutcome::Completed) << report.failureDetail;
    const Steps steps = RunSteps(*p->steps, prompts);
    ASSERT_EQ(steps.outcome, CommandOutcome::Completed);
    ExpectSame(*p);
    // The summary tallies the checks' own counts.
    ASSERT_TRUE(results.summary);
    EXPECT_EQ(results.summary->loops.checked, steps.loops.checked);
    EXPECT_EQ(results.summary->loops.exceeded, steps.loops.exceeded);
    EXPECT_EQ(results.summary->repeated.checked, steps.repeated.checked);
    EXPECT_EQ(results.summary->repeated.exceeded, steps.repeated.exceeded);
    EXPECT_GT(steps.repeated.exceeded, 3);
    // Enough loops for the pool to judge them in parts.
    EXPECT_GT(steps.loops.checked, command * 2 * 2048);
  }
}

// The branch-point question comes after the checks' lines and the run's
// own, whatever the answer.
TEST_F(CommandThreads, TheBranchQuestionFollowsTheChecksLines) {
  // A copy of a baseline ending at a point of its own.
  std::vector<std::string> lines = net_->lines;
  const std::string& copied = lines[7];
  const std::size_t from = copied.find(' '), to = copied.find(' ', from + 1);
  lines.push_back(copied.substr(0, from) + " ZBRANCH" + copied.substr(to));
  WriteTextLines(dir_.File("branch.vct"), lines);
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "continued" : "stopped");
    auto p = Open("branch.vct");
    WatchingPrompts commandPrompts(p->commandApp.infoPane, answer),
        stepsPrompts(p->stepsApp.infoPane, answer);
    WorkbookResults results;
    const CommandReport report =
        RunAdjustmentCommand(*p->command, results, commandPrompts, nullptr);
    EXPECT_EQ(report.outcome, RunSteps(*p->steps, stepsPrompts).outcome);
    EXPECT_EQ(report.outcome, answer ? CommandOutcome::Completed : CommandOutcome::Stopped);
    ASSERT_EQ(commandPrompts.seen.size(), 1u);
    EXPECT_EQ(commandPrompts.seen, stepsPrompts.seen);
    EXPECT_EQ(commandPrompts.seen[0].last.text, "有支点存在:ZBRANCH");
    ExpectSame(*p);
  }
}

// A check that fails ends the command with its lines before the failure,
// and nothing of the run: no line, no table, no result, the point list as
// the checks found it and the last run's summary kept.
TEST_F(CommandThreads, ACheckThatFailsEndsTheCommandBeforeTheRun) {
  auto p = Open();
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  WorkbookResults results;
  ASSERT_EQ(RunAdjustmentCommand(*p->command, results, prompts, nullptr).outcome,
            CommandOutcome::Completed);
  ASSERT_EQ(RunSteps(*p->steps, prompts).outcome, CommandOutcome::Completed);
  const std::size_t wgs84 = p->command->GetTable(TableId::ADOwgs84).RowCount();
  const Table& vectors = p->command->GetTable(TableId::ADOvector);
  const std::string residual = vectors.Text(3, FieldMap<VectorField>(vectors)[VectorField::Vdx]);

  // Thousands of lines that are no loop come first, so that the first loop
  // judged, and the bad factor read there, lies in a later part.
  for (Workbook* wb : {p->command.get(), p->steps.get()}) {
    wb->form.loopLines.assign(5000, "NOSUCH 1|NOWHERE");
    wb->form.syncLoopFactor = "0";
    wb->App().infoPane.Clear();
  }
  const CommandReport report = RunAdjustmentCommand(*p->command, results, prompts, nullptr);
  EXPECT_EQ(report.outcome, CommandOutcome::Failed);
  EXPECT_EQ(report.failureDetail, "限差系数K=0 不是正整数");
  EXPECT_EQ(RunSteps(*p->steps, prompts).outcome, CommandOutcome::Failed);
  ExpectSame(*p);
  // The page stops at the first loop: the 5000 broken ones, then its number.
  const LogLines& page = p->command->loopLog.Lines();
  ASSERT_EQ(page.size(), 5000u * 3 + 1);
  EXPECT_TRUE(page.back().text.starts_with("5001 ")) << page.back().text;
  for (const LogLine& l : p->commandApp.infoPane.Lines()) {
    EXPECT_NE(l.text, " KORAL开始处理数据...");
  }
  EXPECT_NE(p->command->pointList.back(), net_->datumName);
  EXPECT_EQ(p->command->GetTable(TableId::ADOwgs84).RowCount(), wgs84);
  EXPECT_EQ(vectors.Text(3, FieldMap<VectorField>(vectors)[VectorField::Vdx]), residual);
  EXPECT_TRUE(results.summary.has_value());
  EXPECT_TRUE(results.adjustment.has_value());
  EXPECT_EQ(prompts.Messages().back(), kAdjustmentCommandFailure);
}

// The run's failures, before the checks' lines are due (a control file, a
// datum that is no point, nothing to adjust) or after them, come after
// those lines, in red when the user has to mend something.
TEST_F(CommandThreads, TheRunsFailuresComeAfterTheChecksLines) {
  struct Case {
    const char* name;
    void (*edit)(Workbook&);
    AdjustmentOptions options;
  };
  AdjustmentOptions missingFile;
  missingFile.controlFile = dir_.File("missing.txt");
  const Case cases[] = {
      {"control file missing", [](Workbook&) {}, missingFile},
      {"datum no point", [](Workbook& w) { w.form.datumPoint = "NOSUCH"; }, {}},
      {"every vector marked",
       [](Workbook& w) {
         Table& t = w.GetTable(TableId::ADOvector);
         const FieldMap<VectorField> f(t);
         for (std::size_t r = 0; r < t.RowCount(); ++r) t.SetText(r, f[VectorField::Status], "*");
       },
       {}},
      {"rejection limit no number", [](Workbook& w) { w.form.rejectMultiple = "x"; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Open();
    c.edit(*p->command);
    c.edit(*p->steps);
    ScriptedPrompts commandPrompts, stepsPrompts;
    commandPrompts.SetDefaultYesNo(true);
    stepsPrompts.SetDefaultYesNo(true);
    WorkbookResults results;
    const CommandReport report =
        RunAdjustmentCommand(*p->command, results, commandPrompts, nullptr, c.options);
    EXPECT_EQ(report.outcome, CommandOutcome::Failed);
    EXPECT_EQ(RunSteps(*p->steps, stepsPrompts, c.options).outcome, CommandOutcome::Failed);
    ExpectSame(*p);
    EXPECT_EQ(commandPrompts.Messages(), std::vector<std::string>{kAdjustmentCommandFailure});
    EXPECT_FALSE(results.adjustment.has_value());
  }
}

}  // namespace
}  // namespace koral
