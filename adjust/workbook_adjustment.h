#pragma once
// The adjustment run of a workbook: its vectors in use, its point list and
// its settings as the controls hold them, its vector and WGS-84 tables.

#include <optional>
#include <string>

#include "adjust/adjustment.h"
#include "project/workbook.h"

namespace koral {

// The settings the run reads, taken from the workbook as they stand: the
// controls' texts, and a and b as the last confirmation captured them.
AdjustmentSettings AdjustmentSettingsOf(const Workbook& workbook);

// The critical value of data snooping from its box: a positive number, or
// KoralError "数据探测临界值 X 不是正数".
double CriticalValue(const std::string& text);

// What a run takes beside the workbook's controls.
struct AdjustmentOptions {
  // The control-point file (control_points.h) the network is held to beside
  // the datum, read when the run starts; empty for the datum alone. A
  // relative path is taken from the working directory of the process.
  std::string controlFile;
  // The known points file of the two-dimensional constrained adjustment,
  // over the form's planeControlFile; a relative path as controlFile's.
  std::string planeControlFile{};
};

// Rebuilds the vectors in use from the vector table (hand edits count),
// reads the control-point file when the options name one, then runs the
// adjustment on the workbook's point list, which ends with the datum last.
// A completed run leaves its result; a stopped or failed run leaves `result`
// as it was. A control-point file that cannot be read raises FileError
// before anything is posted.
RunOutcome RunAdjustment(Workbook& workbook, Prompts& prompts,
                         std::optional<AdjustmentResult>& result,
                         const AdjustmentOptions& options = {});

}  // namespace koral
