#include "command/adjustment_command.h"
#include "results/workbook_results.h"

#include <exception>

#include "adjust/workbook_adjustment.h"
#include "checks/loops.h"
#include "checks/repeated_baselines.h"
#include "checks/workbook_checks.h"

namespace koral {

CommandReport RunAdjustmentCommand(Workbook& workbook, WorkbookResults& results, Prompts& prompts,
                                   NetworkDiagramSink* diagrams, const AdjustmentOptions& options) {
  CommandReport report;
  try {
    CheckRepeatedBaselines(workbook);

    workbook.BuildVectorsInUse();
    workbook.BuildPointList();
    workbook.form.loopPointItems = SortedNames(workbook.pointList);
    ResetLoopBuilder(workbook);
    SearchSynchronousLoops(workbook);
    ComputeLoopClosures(workbook);

    const RunOutcome run = RunAdjustment(workbook, prompts, results.adjustment, options);
    if (run == RunOutcome::Completed) {
      ComputeCoordinateResults(workbook, *results.adjustment, results.coordinates, diagrams);
    }

    workbook.EnsureTable(TableId::ADODistazim);
    results.stationPickList = workbook.pointList;
    report.outcome =
        run == RunOutcome::Completed ? CommandOutcome::Completed : CommandOutcome::Stopped;
  } catch (const std::exception& e) {
    report.outcome = CommandOutcome::Failed;
    report.failureDetail = e.what();
    workbook.App().Beep();
    prompts.Message(kAdjustmentCommandFailure);
  }
  return report;
}

}  // namespace koral
