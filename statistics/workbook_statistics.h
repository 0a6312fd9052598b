#pragma once
// The statistics section of the adjustment command: computed from the run,
// its coordinate results and the counts of the checks; posted to the
// information pane after the results; written by the command line as
// statistics.csv, ellipses.csv and summary.json.

#include <optional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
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
  std::size_t points = 0;
  std::size_t vectorsInUse = 0;
  std::size_t accepted = 0;
  std::vector<std::size_t> rejected;  // positions among the vectors in use
  long dof = 0;
  double vtpv = 0;
  double mo = 0;
  GlobalTest global;
  RejectionMethod method = RejectionMethod::Rule;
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

struct StatisticsSection {
  RunStatistics run;
  std::vector<EllipseRow> ellipses;  // gauss points, gauss sides, then independent
  AdjustmentSummary summary;
};

StatisticsSection ComputeStatisticsSection(const AdjustmentResult& run,
                                           const CoordinateResults& coordinates,
                                           RejectionMethod method, double criticalValue,
                                           CheckTally loops, CheckTally repeated);

// "{------统计检验与可靠性------}" and its lines, then the summary block.
void PostStatisticsSection(const StatisticsSection& section, const AdjustmentResult& run,
                           RichLog& pane);

// The machine-readable forms (lines without their line ends; UTF-8).
std::vector<std::string> StatisticsCsvLines(const StatisticsSection& section,
                                            const AdjustmentResult& run);
std::vector<std::string> EllipsesCsvLines(const StatisticsSection& section);
std::string SummaryJson(const StatisticsSection& section, const AdjustmentResult& run);

// A key a later stage adds to summary.json, with its value as JSON text.
struct SummaryKey {
  std::string key;
  std::string json;
};

// summary.json of a run: its summary's counts, the test keys (chi2_lower,
// chi2_upper, global_test_passed, critical_value, max_abs_w,
// largest_point_error) null unless `tested`, then `keys` in order.
std::string SummaryJson(const AdjustmentSummary& summary, const AdjustmentResult& run, bool tested,
                        const std::vector<SummaryKey>& keys = {});

// The counts of a run without its tests: points, vectors in use, accepted,
// rejected, dof, V^T P V (Mo^2 f), Mo, the checks, and the method.
AdjustmentSummary BasicSummary(const AdjustmentResult& run, RejectionMethod method,
                               CheckTally loops, CheckTally repeated);

}  // namespace koral
