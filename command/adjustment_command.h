#pragma once
// The workbook's main command, "组网平差": the repeated-baseline check, the
// loop search and closures, the adjustment run and the coordinate results in
// one go (with the height fit when a known heights file is named, its inputs
// checked before the run), then the angle/distance table made ready for the
// new point list. With more than one thread the checks are computed on the
// pool while the run constructs its network; their lines still come before
// the run's, and what the command shows is what it shows on one thread.
// Any failure that a stage does not handle itself ends the command with one
// message; whatever was posted or written before it stays.

#include <optional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
#include "adjust/workbook_adjustment.h"
#include "adjust/workbook_local_datum.h"
#include "core/prompts.h"
#include "heights/workbook_heights.h"
#include "project/workbook.h"
#include "adjust/plane_adjustment.h"
#include "results/coordinate_results.h"
#include "statistics/workbook_statistics.h"

namespace koral {

inline constexpr const char* kAdjustmentCommandFailure =
    "组网平差处理过程中断，请检查设置数据是否正确！";

// What a workbook keeps from its last adjustment command beyond its tables.
struct WorkbookResults {
  // The result of the last completed run; the tunnel estimate reads the
  // independent coordinates below, never this.
  std::optional<AdjustmentResult> adjustment;
  CoordinateResults coordinates;
  // The statistics of the last completed run, when they were computed.
  std::optional<StatisticsSection> statistics;
  // The summary of the last completed run, tested or not.
  std::optional<AdjustmentSummary> summary;
  // The two-dimensional constrained adjustment of the last completed run,
  // when a known points file was given.
  std::optional<PlaneAdjustmentResult> plane;
  // The height fit of the last completed run, when a known heights file was
  // given.
  std::optional<HeightsSection> heights;
  // The known points it was held to.
  std::optional<PlaneControlFile> planeControl;
  // The three-dimensional constrained adjustment of the last completed run,
  // when the local control points asked for it.
  std::optional<LocalConstrainedResult> local;
  // Offered in the first three columns ("后视", "测站", "前视") of the
  // angle/distance grid: the point list of the last command.
  std::vector<std::string> stationPickList;
};

enum class CommandOutcome {
  Completed,  // the run completed and every result was produced
  Stopped,    // the run stopped in order (its own lines say why)
  Failed,     // the command ended with its failure message
};

struct CommandReport {
  CommandOutcome outcome = CommandOutcome::Completed;
  // For Failed: what went wrong, for logs and the command-line tool; the
  // user is shown kAdjustmentCommandFailure.
  std::string failureDetail;
};

// N37Click: menu item "组网平差 (F8)", key F8, the toolbar button, and the
// second half of "平差&J". `options` go to the run (a control-point file);
// a control-point file that cannot be read or does not fit the network ends
// the command with its one message like any other failure.
// The stages of the command, in order, for a window that shows which one
// runs.
enum class CommandStage {
  RepeatedBaselines,
  Loops,  // the loop search and the closures
  Adjustment,
  CoordinateResults,  // with the statistics when they are asked for
  Heights,            // the height fit, when a known heights file is named
  StationTable,
};

class CommandProgress {
 public:
  virtual ~CommandProgress() = default;
  // Called on the thread that runs the command as each stage starts.
  virtual void StageStarted(CommandStage stage) = 0;
};

CommandReport RunAdjustmentCommand(Workbook& workbook, WorkbookResults& results, Prompts& prompts,
                                   NetworkDiagramSink* diagrams,
                                   const AdjustmentOptions& options = {},
                                   CommandProgress* progress = nullptr);

}  // namespace koral
