#include "command/adjustment_command.h"
#include "results/workbook_plane_adjustment.h"
#include "results/workbook_results.h"

#include <exception>

#include "adjust/workbook_adjustment.h"
#include "checks/loops.h"
#include "checks/repeated_baselines.h"
#include "checks/workbook_checks.h"
#include "core/error.h"

namespace koral {

CommandReport RunAdjustmentCommand(Workbook& workbook, WorkbookResults& results, Prompts& prompts,
                                   NetworkDiagramSink* diagrams, const AdjustmentOptions& options,
                                   CommandProgress* progress) {
  CommandReport report;
  const auto stage = [progress](CommandStage s) {
    if (progress) progress->StageStarted(s);
  };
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
    const CheckCounts repeated = CheckRepeatedBaselines(workbook);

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
    SearchSynchronousLoops(workbook);
    const CheckCounts loops = ComputeLoopClosures(workbook);

    stage(CommandStage::Adjustment);
    results.summary.reset();
    // The local datum's inputs are refused before the run, not after it.
    const LocalDatumPlan plan = PlanLocalDatum(workbook, options);
    const RunOutcome run = RunAdjustment(workbook, prompts, results.adjustment, options);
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
  return report;
}

}  // namespace koral
