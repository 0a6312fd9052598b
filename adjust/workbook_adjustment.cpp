/*
 * Runs the baseline adjustment on a workbook. The settings are gathered from the form, an optional
 * control-point file is read into them, and the vectors in use are rebuilt; these go with the
 * point list to the RunAdjustment overload that works on plain data. That run writes back through
 * WorkbookTables, which turns its calls into edits of the vector and WGS-84 tables. The caller's
 * result is replaced only when the run completes.
 */
#include "adjust/workbook_adjustment.h"

#include <cmath>

#include "core/error.h"
#include "core/text.h"

namespace koral {

namespace {

// Adapter between the adjustment and the workbook's tables. It holds references into the workbook,
// so it must not outlive it; RunAdjustment keeps it on the stack for one run.
class WorkbookTables final : public AdjustmentTables {
 public:
  explicit WorkbookTables(Workbook& workbook)
      : workbook_(workbook), vectors_(workbook.GetTable(TableId::ADOvector)) {
    const FieldMap<VectorField> f(vectors_);
    fVdx_ = f[VectorField::Vdx];
    fVdy_ = f[VectorField::Vdy];
    fVdz_ = f[VectorField::Vdz];
  }

  void ClearResiduals() override {
    for (std::size_t row = 0; row < vectors_.RowCount(); ++row) {
      vectors_.SetEmpty(row, fVdx_);
      vectors_.SetEmpty(row, fVdy_);
      vectors_.SetEmpty(row, fVdz_);
    }
  }

  // Finds the vector's row by its from, to and session names together, ignoring ASCII case. The
  // index is built at the first residual and kept for the rest of the run. Returns false, with
  // nothing written, when no row has that key.
  bool StoreResidual(const tvectordata& v, double vdx, double vdy, double vdz) override {
    // One lookup per vector: index the key fields once.
    if (!index_) {
      const FieldMap<VectorField> f(vectors_);
      index_.emplace(vectors_,
                     std::vector<std::size_t>{f[VectorField::From], f[VectorField::To],
                                              f[VectorField::Session]},
                     TextMatch::IgnoreAsciiCase);
    }
    const auto row = index_->Find({v.from, v.to, v.session});
    if (!row) return false;
    vectors_.SetNumber(*row, fVdx_, vdx);
    vectors_.SetNumber(*row, fVdy_, vdy);
    vectors_.SetNumber(*row, fVdz_, vdz);
    return true;
  }

  // Must come before the first AppendWgs84: until then wgs84_ is null and the field positions are
  // all 0.
  void ResetWgs84() override {
    Table& t = workbook_.EnsureTable(TableId::ADOwgs84);
    wgs84_ = &t;
    const FieldMap<Wgs84Field> f(t);
    fName_ = f[Wgs84Field::Name];
    fX_ = f[Wgs84Field::X];
    fY_ = f[Wgs84Field::Y];
    fZ_ = f[Wgs84Field::Z];
  }

  void AppendWgs84(const std::string& name, double x, double y, double z) override {
    const std::size_t row = wgs84_->AppendRow();
    wgs84_->SetText(row, fName_, name);
    wgs84_->SetNumber(row, fX_, x);
    wgs84_->SetNumber(row, fY_, y);
    wgs84_->SetNumber(row, fZ_, z);
  }

 private:
  Workbook& workbook_;
  Table& vectors_;
  std::size_t fVdx_, fVdy_, fVdz_;
  std::optional<RowKeyIndex> index_;
  Table* wgs84_ = nullptr;
  std::size_t fName_ = 0, fX_ = 0, fY_ = 0, fZ_ = 0;
};

}  // namespace

double CriticalValue(const std::string& text) {
  const auto value = TryParseNumber(Trim(text));
  // Written as !(value > 0) so that NaN is refused too, since every comparison with NaN is false;
  // infinity passes that test and needs the finite check.
  if (!value || !(*value > 0) || !std::isfinite(*value)) {
    throw KoralError("数据探测临界值 " + Trim(text) + " 不是正数");
  }
  return *value;
}

AdjustmentSettings AdjustmentSettingsOf(const Workbook& workbook) {
  const WorkbookForm& form = workbook.form;
  AdjustmentSettings s;
  s.datum.point = Trim(form.datumPoint);
  s.datum.coordType = form.datumCoordType;
  s.datum.x = form.datumX;
  s.datum.y = form.datumY;
  s.datum.z = form.datumZ;
  s.ellipsoidIndex = form.ellipsoidIndex;
  s.rejectOutliers = form.rejectOutliers;
  s.rejectMultipleText = form.rejectMultiple;
  s.fixedErrorMm = workbook.capturedA;
  s.scaleErrorPpm = workbook.capturedB;
  s.gradeText = GradeLetter(form);
  s.fixedErrorText = form.fixedErrorMm;
  s.scaleErrorText = form.scaleErrorPpm;
  // Method 1 selects data snooping; any other number falls back to the rule.
  s.rejection = form.rejectionMethod == 1 ? RejectionMethod::Snooping : RejectionMethod::Rule;
  // The critical value is read only where it is used.
  if (form.rejectionMethod == 1 || form.statistics)
    s.criticalValue = CriticalValue(form.criticalValue);
  return s;
}

RunOutcome RunAdjustment(Workbook& workbook, Prompts& prompts,
                         std::optional<AdjustmentResult>& result,
                         const AdjustmentOptions& options) {
  AdjustmentSettings settings = AdjustmentSettingsOf(workbook);
  // The options' file is the caller's (a path from the process's folder);
  // the form's is the project's, a relative name taken in its directory.
  if (!options.controlFile.empty()) {
    // A file named in the options wins: the form's own control file is then not read at all.
    settings.control = ReadControlPoints(options.controlFile);
  } else if (const std::string file = Trim(workbook.form.controlFile); !file.empty()) {
    settings.control = ReadControlPoints(workbook.LookUpFile(file));
  }
  workbook.BuildVectorsInUse();
  // Every row of the table marked "*": nothing to adjust, whatever the datum.
  if (workbook.vectorsInUse.empty() && workbook.GetTable(TableId::ADOvector).RowCount() > 0) {
    // A table without rows passes this test and goes on to the run; only a table whose rows are
    // all excluded stops here.
    throw InputError("没有可用的基线向量（全部标记为*）");
  }
  WorkbookTables tables(workbook);
  AdjustmentResult run;
  const RunOutcome outcome = RunAdjustment(workbook.vectorsInUse, workbook.pointList, settings,
                                           workbook.App().infoPane, prompts, tables, run);
  if (outcome == RunOutcome::Completed) result = std::move(run);
  return outcome;
}

}  // namespace koral
