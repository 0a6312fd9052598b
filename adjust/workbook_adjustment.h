#pragma once
// The adjustment run of a workbook: its vectors in use, its point list and
// its settings as the controls hold them, its vector and WGS-84 tables. The
// run (adjustment.h) computes; this adapter asks the branch-point question,
// posts the run's listing to the information pane and fills the tables.

#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
#include "core/prompts.h"
#include "core/rich_log.h"
#include "datum/bursa_wolf.h"
#include "project/workbook.h"

namespace koral {

// Where the listing's tables go; the workbook implements it over its
// working tables, tests over plain vectors.
class AdjustmentTables {
 public:
  virtual ~AdjustmentTables() = default;
  // The record each vector's residuals go to: the first vector record whose
  // from-point, to-point and session equal the vector's without regard to
  // case; nothing when there is none, and for a vector that `skip` marks
  // (one flag per vector). The records are only read.
  virtual std::vector<std::optional<std::size_t>> ResidualRecords(
      const std::vector<tvectordata>& vectors, const std::vector<char>& skip) = 0;
  // Stores each vector's residuals (three a vector) as "Vdx", "Vdy", "Vdz"
  // of the record ResidualRecords gave it, and empties them in every other
  // vector record; of vectors given the same record, the last one's stay.
  virtual void StoreResiduals(const std::vector<std::optional<std::size_t>>& records,
                              const std::vector<double>& residuals) = 0;
  // Creates the WGS-84 table or deletes its records; `points` records will
  // follow.
  virtual void ResetWgs84(std::size_t points) = 0;
  virtual void AppendWgs84(const std::string& name, double x, double y, double z) = 0;
};

// Runs the adjustment and lists it: the construction's findings, the
// branch-point question (declined: Stopped), the header, the gross errors,
// the unit-weight error, the control points, the residuals and the WGS-84
// coordinates, in that order, each stage's lines before the next stage
// runs. `pointList` is reordered (datum last) in place. Failures raise
// KoralError; what was posted and written before stays. The result shares
// `vectors` (not null). `beforeListing`, when given, is called once the
// network is constructed, before the first line, the question or a table
// is written; what it raises ends the run.
RunOutcome RunAdjustment(const SharedVectors& vectors, std::vector<std::string>& pointList,
                         const AdjustmentSettings& settings, RichLog& pane, Prompts& prompts,
                         AdjustmentTables& tables, AdjustmentResult& result,
                         const std::function<void()>& beforeListing = {});

// The listing of a solved run from the unit-weight error on, as
// RunAdjustment posts it after the findings: the control points, the
// residuals and the WGS-84 coordinates, with their tables. `vectors` are the
// run's vectors in use. The lines are formatted on the pool in chunks and
// posted in order, with the tables filled, by the calling thread alone.
void ListRunResults(const std::vector<tvectordata>& vectors, const AdjustmentFindings& findings,
                    const AdjustmentResult& result, const AdjustmentSettings& settings,
                    RichLog& pane, AdjustmentTables& tables);

// The tables of a run over the workbook's vector and WGS-84 tables.
std::unique_ptr<AdjustmentTables> WorkbookAdjustmentTables(Workbook& workbook);

// How gross errors are searched for, read from the form in one place: the
// method only when the search is switched on, the critical value only where
// it is used (under data snooping, or for the statistics), where a value
// that is not a positive number raises KoralError.
RejectionChoice RejectionOf(const WorkbookForm& form);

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
  // A centring file and a groups file already read by the caller (the
  // command line reads them before anything runs), in place of those the
  // form names.
  std::optional<CentringFile> centring = std::nullopt;
  std::optional<VceGroupsFile> vceGroups = std::nullopt;
  // The seven parameters and the sense of their rotations, in place of the
  // side file's (workbook_local_datum.h).
  std::optional<SevenParameters> datumParams{};
  std::optional<RotationConvention> datumConvention{};
  // The known points of the local datum for the three-dimensional
  // constrained adjustment, in place of the side file's; a path as above.
  std::string localControlFile{};
};

// The weights the form asks for, its files not yet read: the numbers of the
// chosen model checked (InputError "协方差因子 X 不是正数" and the like).
WeightSettings WeightSettingsOf(const WorkbookForm& form);

// Rebuilds the vectors in use from the vector table (hand edits count),
// reads the control-point file when the options name one (and the centring
// and groups files the form names, unless the options hold them), then runs the
// adjustment on the workbook's point list, which ends with the datum last.
// A completed run leaves its result; a stopped or failed run leaves `result`
// as it was. A control-point file that cannot be read raises FileError
// before anything is posted. `beforeListing` as above.
RunOutcome RunAdjustment(Workbook& workbook, Prompts& prompts,
                         std::optional<AdjustmentResult>& result,
                         const AdjustmentOptions& options = {},
                         const std::function<void()>& beforeListing = {});

}  // namespace koral
