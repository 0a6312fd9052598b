#pragma once
// The summary of an adjustment command for its reports, taken from what the
// command leaves behind: the workbook's vectors in use and its loop page,
// the run's result and the coordinate results.

#include "command/adjustment_command.h"
#include "core/rich_log.h"
#include "project/workbook.h"
#include "statistics/workbook_statistics.h"

namespace koral {

// The groups of repeated baselines among wb.vectorsInUse with the captured
// a and b, and how many of them exceed a tolerance: what the check judged.
CheckTally RepeatedBaselineTally(const Workbook& wb);

// The loops the closures judged, read from the loop page: each judged loop
// has one "W=" line; it exceeded when one of its Wx, Wy, Wz or W lines is
// red. Broken loops ("环路有误！") were not judged and do not count.
CheckTally LoopClosureTally(const RichLog& loopLog);
// The same of the lines a view of the loop page shows.
CheckTally LoopClosureTally(const LogLinesReading& loopLines);

// The summary of the last completed run (KoralError when there is none):
// the command's own when it computed the statistics, else computed with the
// rejection method the workbook's form names.
AdjustmentSummary SummariseAdjustment(const Workbook& wb, const WorkbookResults& results);

// summary.json of the last completed run (KoralError when there is none):
// the statistics' summary with its tests when the command computed them,
// else the run's counts with the test keys null; then the key of every
// further stage that ran ("plane", "heights").
std::string SummaryJsonOf(const WorkbookResults& results);

}  // namespace koral
