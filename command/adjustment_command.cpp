#include "command/adjustment_command.h"
#include "results/workbook_plane_adjustment.h"
#include "results/workbook_results.h"

#include <exception>

#include "adjust/workbook_adjustment.h"
#include "checks/loops.h"
#include "checks/repeated_baselines.h"
#include "checks/workbook_checks.h"
#include "core/error.h"
#include "core/thread_pool.h"

namespace koral {

namespace {

// The checks of one command, computed on the pool while the command goes on
// and posted on its thread before the adjustment's first line, in the order
// they ran in when they ran first. With one thread each runs and posts
// where it starts, as the workbook's own commands.
class CommandChecks {
 public:
  explicit CommandChecks(Workbook& workbook) : wb_(workbook), beside_(WorkerThreads() > 1) {}

  // The repeated-baseline check over the vectors in use as they were last
  // built: when the table has changed since, the build that follows makes
  // new ones, and the check holds on to the old ones.
  void StartRepeated() {
    if (!beside_) {
      repeated_ = CheckRepeatedBaselines(wb_);
      return;
    }
    repeatedTask_.emplace([this, vectors = wb_.vectorsInUse, a = wb_.capturedA,
                           b = wb_.capturedB, toPane = wb_.form.repeatedToInfoPane] {
      repeated_ = AssessRepeatedCheck(*vectors, a, b, toPane, repeatedLines_);
    });
  }

  // The loop search and the closures over the vectors in use and the loop
  // list, which must stay as they are until Post.
  void StartLoops() {
    if (!beside_) {
      SearchSynchronousLoops(wb_);
      loops_ = ComputeLoopClosures(wb_);
      return;
    }
    loopTask_.emplace([this, held = wb_.vectorsInUse, input = LoopClosuresOf(wb_)]() mutable {
      found_ = FindSynchronousLoops(*held);  // the vectors `input` reads
      input.more = found_;
      try {
        loops_ = JudgeLoopClosures(input, loopLines_);
      } catch (...) {
        loopFailure_ = std::current_exception();
      }
    });
  }

  // Posts what is not posted yet; raises a check's failure, at this call
  // and at every later one. A failure undoes what a run beside the checks
  // did to the point list.
  void Post() {
    if (failure_) std::rethrow_exception(failure_);
    RichLog& pane = wb_.App().infoPane;
    try {
      if (repeatedTask_ && !repeatedPosted_) {
        repeatedPosted_ = true;
        repeatedTask_->Wait();
        wb_.repeatedLog.Clear();
        repeatedLines_.MoveTo(wb_.repeatedLog, pane);
      }
      if (loopTask_ && !loopsPosted_) {
        loopsPosted_ = true;
        loopTask_->Wait();
        std::vector<std::string>& lines = wb_.form.loopLines;
        lines.insert(lines.end(), std::make_move_iterator(found_.begin()),
                     std::make_move_iterator(found_.end()));
        std::vector<std::string>().swap(found_);
        wb_.loopLog.Clear();
        loopLines_.MoveTo(wb_.loopLog, pane);
        if (loopFailure_) std::rethrow_exception(loopFailure_);
      }
    } catch (...) {
      failure_ = std::current_exception();
      if (loopTask_) wb_.BuildPointList();
      throw;
    }
  }

  const CheckCounts& Repeated() const { return repeated_; }
  const CheckCounts& Loops() const { return loops_; }

 private:
  Workbook& wb_;
  const bool beside_;
  CheckCounts repeated_, loops_;
  CheckLines repeatedLines_, loopLines_;
  std::vector<std::string> found_;
  std::exception_ptr loopFailure_, failure_;
  bool repeatedPosted_ = false, loopsPosted_ = false;
  // Last, so that they have ended before what they write goes.
  std::optional<PoolTask> repeatedTask_, loopTask_;
};

}  // namespace

CommandReport RunAdjustmentCommand(Workbook& workbook, WorkbookResults& results, Prompts& prompts,
                                   NetworkDiagramSink* diagrams, const AdjustmentOptions& options,
                                   CommandProgress* progress) {
  CommandReport report;
  const auto stage = [progress](CommandStage s) {
    if (progress) progress->StageStarted(s);
  };
  CommandChecks checks(workbook);
  try {
    // A known points file that cannot serve is refused before any stage.
    std::optional<PlaneControlFile> planeControl;
    if (const std::string path = PlaneControlPath(workbook, options.planeControlFile);
        !path.empty()) {
      planeControl = CheckedPlaneControl(workbook, path);
    }
    results.plane.reset();
    results.planeControl.reset();

    stage(CommandStage::RepeatedBaselines);
    checks.StartRepeated();

    stage(CommandStage::Loops);
    workbook.BuildVectorsInUse();
    workbook.BuildPointList();
    // No height fit of an earlier run passes for this one's; the inputs of
    // this one's are refused before the run, as a missing file is.
    results.heights.reset();
    if (workbook.GetTable(TableId::ADOheight).IsOpen()) workbook.EnsureTable(TableId::ADOheight);
    const std::optional<HeightsInput> heights = PrepareHeights(workbook);
    workbook.form.loopPointItems = workbook.SortedPointList();
    ResetLoopBuilder(workbook);
    checks.StartLoops();

    stage(CommandStage::Adjustment);
    // The checks' lines come before the run's first one: the run waits for
    // them once its network is constructed, and a check that failed ends it
    // there, before it has shown anything.
    const auto checked = [&] {
      checks.Post();
      results.summary.reset();
    };
    LocalDatumPlan plan;
    RunOutcome run = RunOutcome::Stopped;
    try {
      // The local datum's inputs are refused before the run, not after it.
      plan = PlanLocalDatum(workbook, options);
      run = RunAdjustment(workbook, prompts, results.adjustment, options, checked);
    } catch (...) {
      checked();
      throw;
    }
    checked();
    const CheckCounts& repeated = checks.Repeated();
    const CheckCounts& loops = checks.Loops();
    if (run == RunOutcome::Completed) {
      results.local.reset();
      // A run without the local datum's points leaves no table of an earlier one.
      if (plan.local.path.empty() && workbook.GetTable(TableId::ADOlocalxyz).IsOpen()) {
        workbook.EnsureTable(TableId::ADOlocalxyz);
      }
      std::optional<LocalDatumOutcome> carried;
      if (plan.Any()) {
        carried = CarryIntoLocalDatum(workbook, *results.adjustment, plan);
        results.local = carried->local;
      }
      stage(CommandStage::CoordinateResults);
      ComputeCoordinateResults(workbook, carried ? carried->carried : *results.adjustment,
                               results.coordinates, diagrams);
      // The stages after the independent system, each when its file is given.
      if (planeControl) {
        // In the local datum when the run was carried into one, as the
        // Gauss coordinates it starts from are.
        results.plane =
            PlaneAdjustmentResults(workbook, carried ? carried->carried : *results.adjustment,
                                   results.coordinates, *planeControl);
        results.planeControl = std::move(planeControl);
      }
      if (heights) {
        stage(CommandStage::Heights);
        results.heights =
            HeightResults(workbook, *heights, carried ? carried->carried : *results.adjustment,
                          results.coordinates);
      }
      results.statistics.reset();
      // Data snooping reports what it judged by; otherwise the section
      // comes only when asked for, so a default run's pane is as it was.
      const RejectionChoice rejection = RejectionOf(workbook.form);
      const CheckTally loopTally{loops.checked, loops.exceeded};
      const CheckTally repeatedTally{repeated.checked, repeated.exceeded};
      if (workbook.form.statistics || rejection.method == RejectionMethod::Snooping) {
        results.statistics = ComputeStatisticsSection(*results.adjustment, results.coordinates,
                                                      rejection, loopTally, repeatedTally);
        PostStatisticsSection(*results.statistics, *results.adjustment, workbook.App().infoPane);
        results.summary = results.statistics->summary;
      } else {
        results.summary = BasicSummary(*results.adjustment, rejection, loopTally, repeatedTally);
      }
    }

    stage(CommandStage::StationTable);
    workbook.EnsureTable(TableId::ADODistazim);
    results.stationPickList = workbook.pointList;
    report.outcome =
        run == RunOutcome::Completed ? CommandOutcome::Completed : CommandOutcome::Stopped;
  } catch (...) {
    // What the checks found comes before a later failure, and a check's own
    // failure in its place, as when the checks ran before the rest.
    std::exception_ptr failure = std::current_exception();
    try {
      checks.Post();
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      std::rethrow_exception(failure);
    } catch (const InputError& e) {
      // What the user has to mend, then the command's one message.
      PostLine(kRed, e.what(), false, workbook.App().infoPane);
      report.outcome = CommandOutcome::Failed;
      report.failureDetail = e.what();
      workbook.App().Beep();
      prompts.Message(kAdjustmentCommandFailure);
    } catch (const std::exception& e) {
      report.outcome = CommandOutcome::Failed;
      report.failureDetail = e.what();
      workbook.App().Beep();
      prompts.Message(kAdjustmentCommandFailure);
    }
  }
  return report;
}

}  // namespace koral
