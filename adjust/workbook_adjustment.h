#pragma once
// The adjustment run of a workbook: its vectors in use, its point list and
// its settings as the controls hold them, its vector and WGS-84 tables.

#include <optional>

#include "adjust/adjustment.h"
#include "project/workbook.h"

namespace koral {

// The settings the run reads, taken from the workbook as they stand: the
// controls' texts, and a and b as the last confirmation captured them.
AdjustmentSettings AdjustmentSettingsOf(const Workbook& workbook);

// Rebuilds the vectors in use from the vector table (hand edits count),
// then runs the adjustment on the workbook's point list, which ends with
// the datum last. A completed run leaves its result; a stopped or failed run
// leaves `result` as it was.
RunOutcome RunAdjustment(Workbook& workbook, Prompts& prompts,
                         std::optional<AdjustmentResult>& result);

}  // namespace koral
