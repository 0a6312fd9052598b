#pragma once
// The statistics section of the adjustment command: computed from the run,
// its coordinate results and the counts of the checks; posted to the
// information pane after the results; written by the command line as
// statistics.csv, ellipses.csv and summary.json.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
#include "adjust/local_constrained.h"
#include "adjust/plane_adjustment.h"
#include "core/rich_log.h"
#include "results/coordinate_results.h"
#include "statistics/statistics.h"

namespace koral {

struct CheckTally {
  int checked = 0;
  int exceeded = 0;
};

// The closing summary of a run.
struct AdjustmentSummary {
  // Whether the statistics ran: without them the global test, the largest
  // |w| and the critical value are not known.
  bool tested = false;
  std::size_t points = 0;
  std::size_t vectorsInUse = 0;
  std::size_t accepted = 0;
  std::vector<std::size_t> rejected;  // positions among the vectors in use
  long dof = 0;
  double vtpv = 0;
  double mo = 0;
  GlobalTest global;
  RejectionChoice rejection;                 // the search that ran
  std::optional<double> criticalValue;       // under data snooping only
  double criticalW = kDefaultCriticalValue;  // the one the marks use
  std::optional<std::size_t> largestW;       // vector position, with its value
  double largestAbsW = 0;
  CheckTally loops;
  CheckTally repeated;
  // The point with the largest Mp of the independent system when there is
  // one, else of the Gauss system; its ellipse.
  std::optional<EllipseRow> largestPointError;
  double largestMp = 0;
};

// The gross-error search that ran, as the summaries name it.
std::string RejectionText(const AdjustmentSummary& summary);

struct StatisticsSection {
  RunStatistics run;
  std::vector<EllipseRow> ellipses;  // gauss points, gauss sides, then independent
  AdjustmentSummary summary;
};

StatisticsSection ComputeStatisticsSection(const AdjustmentResult& run,
                                           const CoordinateResults& coordinates,
                                           const RejectionChoice& rejection, CheckTally loops,
                                           CheckTally repeated);

// "{------统计检验与可靠性------}" and its lines, then the summary block.
void PostStatisticsSection(const StatisticsSection& section, const AdjustmentResult& run,
                           RichLog& pane);

// The machine-readable forms (lines without their line ends; UTF-8).
std::vector<std::string> StatisticsCsvLines(const StatisticsSection& section,
                                            const AdjustmentResult& run);
std::vector<std::string> EllipsesCsvLines(const StatisticsSection& section);
// summary.json's "plane": the two-dimensional constrained adjustment.
nlohmann::ordered_json PlaneSummaryJson(const PlaneAdjustmentResult& plane);
// summary.json's "local": the three-dimensional constrained adjustment.
nlohmann::ordered_json LocalSummaryJson(const LocalConstrainedResult& local);

// The summary of a run without its statistics: counts, f, V^T P V (as
// Mo^2 f), Mo and the checks.
AdjustmentSummary BasicSummary(const AdjustmentResult& run, const RejectionChoice& rejection,
                               CheckTally loops, CheckTally repeated);
// summary.json as an object, for the stages after the statistics to add
// their keys to; the test keys are null for an untested summary. The
// adjustment command's --out is its one writer.
nlohmann::ordered_json SummaryObject(const AdjustmentSummary& summary, const AdjustmentResult& run);



}  // namespace koral
