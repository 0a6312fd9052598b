/*
 * Carries a finished run's coordinates and covariance into a local datum in two steps, one before
 * the run and one after it. PlanLocalDatum picks the inputs and raises on bad ones early;
 * CarryIntoLocalDatum takes the plan it returned and works on a copy of the run, which itself
 * stays unchanged. A plan with neither input hands that copy back as it is. Known points are
 * looked up by name in both steps, because the run reorders the point list and positions found
 * while planning may no longer fit.
 */
#include "adjust/workbook_local_datum.h"

#include <cmath>

#include "core/error.h"
#include "core/text.h"
#include "datum/datum_listing.h"

namespace koral {

namespace {

// J C J^T of every block, J = (1 + s) R of the transformation.
class TransformedCovariance final : public CoordinateCovariance {
 public:
  // Shares the base covariance and works out a block only when asked for it, so the base has to
  // live as long as this object does. Without rotation the effect is a factor of (1 + s) squared:
  // s = 0.000001 multiplies a variance by about 1.000002.
  TransformedCovariance(std::shared_ptr<const CoordinateCovariance> base, const Rotation33& j)
      : base_(std::move(base)) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) j_.m[r][c] = j[r][c];
    }
  }
  std::size_t PointCount() const override { return base_->PointCount(); }
  Matrix33 Block(std::size_t i, std::size_t j) const override {
    return Congruence(j_, base_->Block(i, j), j_);
  }

 private:
  std::shared_ptr<const CoordinateCovariance> base_;
  Matrix33 j_;
};

// All seven numbers are compared together, so a single one that is not zero, such as a scale of 1
// without shift or rotation, already makes a transformation.
std::optional<SevenParameters> FormParameters(const WorkbookForm& form) {
  const SevenParameters p{
      {ParseNumber(form.datumTx), ParseNumber(form.datumTy), ParseNumber(form.datumTz)},
      {ParseNumber(form.datumRx), ParseNumber(form.datumRy), ParseNumber(form.datumRz)},
      ParseNumber(form.datumScale)};
  if (p == SevenParameters{}) return std::nullopt;
  return p;
}

// Keeps the order of the file, so entry q of the result belongs to file.points[q]; PostConstrained
// relies on this when it reads misfitMm[q].
std::vector<LocalKnownPoint> KnownPoints(const ControlPointFile& file,
                                         const std::vector<std::string>& pointList) {
  const PointIndex index(pointList);
  std::vector<LocalKnownPoint> known;
  for (const ControlPoint& p : file.points) {
    const long at = index.Find(p.name);
    if (at < 0) {
      throw InputError(
          ControlLineMessage(file.path, p.line, "点" + p.name + "不是采用的基线向量中的点"));
    }
    known.push_back({static_cast<std::size_t>(at), p.xyz, p.sigmaMm});
  }
  return known;
}

void PostTransformation(const LocalDatumPlan& plan, RichLog& pane) {
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "{--------坐标转换--------}", false, pane);
  PostLine(kBlack, ConventionCaption(plan.convention, false), false, pane);
  for (const std::string& line : ParameterLines(*plan.params)) PostLine(kBlack, line, false, pane);
}

std::string Sigma(double v, int decimals) {
  return " ±" + FormatFixedTrimmed(v, decimals);
}

void PostConstrained(const LocalConstrainedResult& r, const ControlPointFile& file,
                     const std::vector<std::string>& names, RichLog& pane) {
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "{--------三维约束平差--------}", false, pane);
  std::size_t held = 0;
  for (const ControlPoint& p : file.points) held += p.Held() ? 1 : 0;
  PostLine(kBlack,
           "已知点" + std::to_string(file.points.size()) + "个: 固定" + std::to_string(held) +
               "个, 加权" + std::to_string(file.points.size() - held) + "个",
           false, pane);
  for (const ControlPoint& p : file.points) {
    std::string line = "  " + p.name;
    for (int k = 0; k < 3; ++k) line += " " + FormatFixed(p.xyz[k], 13, 4);
    if (p.Held()) {
      line += "  固定";
    } else {
      line += "  加权 σ=" + FormatFixedTrimmed((*p.sigmaMm)[0], 1) + "," +
              FormatFixedTrimmed((*p.sigmaMm)[1], 1) + "," +
              FormatFixedTrimmed((*p.sigmaMm)[2], 1) + "mm";
    }
    PostLine(kBlack, line, false, pane);
  }
  PostLine(kBlack, "尺度 s=" + FormatFixed(r.scalePpm, 0, 6) + "ppm" + Sigma(r.scaleSigmaPpm, 6),
           false, pane);
  std::string rot = "旋转 (位置矢量):";
  const char* axes[3] = {"rx", "ry", "rz"};
  for (int k = 0; k < 3; ++k) {
    rot += std::string(" ") + axes[k] + "=" + FormatFixed(r.rotationArcsec[k], 0, 6) + "″" +
           Sigma(r.rotationSigmaArcsec[k], 6);
  }
  PostLine(kBlack, rot, false, pane);
  PostLine(kBlack, "Mo=" + FormatFixed(r.mo, 0, 4) + "  f=" + std::to_string(r.dof), false, pane);
  PostLine(kBlack, "{-----------地方坐标系地心坐标----------}", false, pane);
  const PointIndex index(names);
  // Only weighted points get a misfit, stored at their position in the point list; the lines of
  // the others end after the coordinates. Find is not tested for a negative result here, because
  // KnownPoints has already raised for a name outside the same list.
  std::vector<std::optional<Xyz>> misfit(names.size());
  for (std::size_t q = 0; q < file.points.size(); ++q) {
    if (!file.points[q].Held()) {
      misfit[static_cast<std::size_t>(index.Find(file.points[q].name))] = r.misfitMm[q];
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Matrix33 b = r.covariance->Block(i, i);
    std::string line = std::to_string(i + 1) + " " + names[i] + " ";
    for (int k = 0; k < 3; ++k) {
      // The square root of the diagonal term gives the standard error in the unit of the
      // coordinate itself: a variance of 0.000004 becomes 0.002.
      line += " " + FormatFixed(r.xyz[i][k], 13, 4) + Sigma(std::sqrt(b.m[k][k]), 3) + " ";
    }
    if (misfit[i]) {
      line += " 较差(mm)";
      for (int k = 0; k < 3; ++k) line += FormatFixed((*misfit[i])[k], 8, 1);
    }
    PostLine(kBlack, line, false, pane);
  }
}

// Both r.xyz and r.covariance are indexed by position in `names`, so the caller must pass the
// point list the adjustment was made with.
void FillLocalTable(Workbook& workbook, const LocalConstrainedResult& r,
                    const std::vector<std::string>& names) {
  using L = LocalXyzField;
  Table& t = workbook.EnsureTable(TableId::ADOlocalxyz);
  const FieldMap<L> f(t);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Matrix33 b = r.covariance->Block(i, i);
    const std::size_t row = t.AppendRow();
    t.SetText(row, f[L::Name], names[i]);
    const L coords[3] = {L::X, L::Y, L::Z}, errors[3] = {L::MX, L::MY, L::MZ};
    for (int k = 0; k < 3; ++k) {
      t.SetNumber(row, f[coords[k]], r.xyz[i][k]);
      t.SetNumber(row, f[errors[k]], std::sqrt(b.m[k][k]));
    }
  }
}

}  // namespace

LocalDatumPlan PlanLocalDatum(Workbook& workbook, const AdjustmentOptions& options) {
  LocalDatumPlan plan;
  const WorkbookForm& form = workbook.form;
  // Parameters from the options are taken as given, so seven zeros there still count as a
  // transformation, unlike seven zeros in the form.
  plan.params = options.datumParams ? options.datumParams : FormParameters(form);
  plan.convention = options.datumConvention     ? *options.datumConvention
                    : form.datumConvention == 1 ? RotationConvention::CoordinateFrame
                                                : RotationConvention::PositionVector;
  if (!options.localControlFile.empty()) {
    plan.local = ReadControlPoints(options.localControlFile);
  } else if (const std::string file = Trim(form.localControlFile); !file.empty()) {
    plan.local = ReadControlPoints(workbook.LookUpFile(file));
  }
  // An empty path means that no file was named, and the workbook's lists are then not built here.
  // The clash of both inputs is also refused before that work.
  if (plan.local.path.empty()) return plan;
  if (plan.params) throw InputError(kDatumAndLocalTogether);
  workbook.BuildVectorsInUse();
  workbook.BuildPointList();
  CheckLocalKnownPoints(KnownPoints(plan.local, workbook.pointList));
  return plan;
}

LocalDatumOutcome CarryIntoLocalDatum(Workbook& workbook, const AdjustmentResult& run,
                                      const LocalDatumPlan& plan) {
  LocalDatumOutcome out{run, std::nullopt};
  RichLog& pane = workbook.App().infoPane;
  if (plan.params) {
    PostTransformation(plan, pane);
    for (Xyz& x : out.carried.adjustedXyz) {
      x = ApplyBursaWolf(*plan.params, plan.convention, false, x);
    }
    // The coordinates above and this matrix must be given the same parameters, convention and
    // flag, or the errors would describe another transformation than the points went through.
    out.carried.covariance = std::make_shared<TransformedCovariance>(
        run.covariance, LinearPart(*plan.params, plan.convention, false));
    return out;
  }
  if (plan.local.path.empty()) return out;
  const std::vector<LocalKnownPoint> known = KnownPoints(plan.local, run.pointList);
  const PointIndex index(run.pointList);
  VectorEnds ends;
  for (const tvectordata& v : *run.vectors) ends.emplace_back(index.Find(v.from), index.Find(v.to));
  // Runs before the section is posted or the table filled, so an adjustment that raises leaves
  // both as they were. `ends` holds one index pair for each vector in the order of run.vectors,
  // counted in run.pointList like adjustedXyz and `known`.
  out.local = AdjustLocalConstrained(*run.vectors, ends, run.rejected, run.adjustedXyz, known);
  PostConstrained(*out.local, plan.local, run.pointList, pane);
  FillLocalTable(workbook, *out.local, run.pointList);
  out.carried.adjustedXyz = out.local->xyz;
  out.carried.covariance = out.local->covariance;
  return out;
}

}  // namespace koral
