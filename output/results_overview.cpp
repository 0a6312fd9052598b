/*
 * Turns a finished run into sections of labelled text lines, some with a pass or fail verdict, and
 * tells whether a row of the vector table is deleted, rejected or in use. OverviewOf first checks
 * that the run and its summary exist, which the adjustment section relies on, then adds the plane
 * and height sections for the stages that ran. Rejected vectors are tied to table rows by from, to
 * and session, with ASCII case ignored. VectorRowStates collects the rejected keys once, when
 * constructed, and Of looks rows up among them.
 */
#include "output/results_overview.h"

#include <algorithm>
#include <cmath>

#include "core/angles.h"
#include "core/text.h"
#include "core/units.h"
#include "heights/workbook_heights.h"
#include "output/report_summary.h"
#include "project/working_tables.h"

namespace koral {

namespace {

namespace o = overview;

OverviewLine Line(std::string label, std::string value,
                  OverviewVerdict verdict = OverviewVerdict::None,
                  std::optional<std::size_t> vectorRow = std::nullopt) {
  return {std::move(label), std::move(value), verdict, vectorRow};
}

OverviewVerdict VerdictOf(bool passed) {
  return passed ? OverviewVerdict::Pass : OverviewVerdict::Fail;
}

std::string Metres(double x) {
  return FormatFixed(x, 0, 4) + " m";
}

std::string Millimetres(double x) {
  return FormatFixed(x, 0, 1) + " mm";
}

std::string VectorText(const tvectordata& v) {
  return v.from + " - " + v.to + " 时段" + v.session;
}

std::string EllipseText(const ErrorEllipse& e) {
  return "E=" + Metres(e.semiMajor) + "  F=" + Metres(e.semiMinor) + "  长轴方位 " +
         DegreesToDashedDms(e.majorAzimuth);
}

std::string SystemText(const std::string& system) {
  return system == "independent" ? "独立坐标系" : "高斯坐标系";
}

// The side of largest sigma(S) / S among the sides of a plane system; how the
// constrained adjustment names its weakest side.
struct WeakSide {
  // Distance and sigma are both in metres; WeakSideText converts sigma to millimetres for display.
  std::string from, to;
  double distance = 0;
  double sigma = 0;
};

// Compares sides by sigma divided by length, not by sigma alone: 0.002 m on 1000 m (2e-6) is
// weaker than 0.003 m on 3000 m (1e-6). The covariance must belong to the same points, as a side's
// ends index both. Returns nullopt when no side is usable.
std::optional<WeakSide> WeakestSide(const AdjustmentResult& run,
                                    const std::vector<PlanePoint>& points,
                                    const PlaneCovariance& cov) {
  std::optional<WeakSide> weakest;
  // Lies below any real ratio, so the first usable side is taken.
  double worst = -1;
  for (const RunSide& side : RunSidesByIndex(run)) {
    const SideValue value = SidePrecision(points, cov, side.from, side.to);
    // Written as negated comparisons so that NaN is skipped along with zero and negative values;
    // the root and the divisions below then have valid input.
    if (!(value.distanceVariance > 0) || !(value.distance > 0)) continue;
    const double sigma = std::sqrt(value.distanceVariance);
    // Of sides with equal ratios the first one stays.
    if (sigma / value.distance <= worst) continue;
    worst = sigma / value.distance;
    const tvectordata& v = (*run.vectors)[side.vector];
    weakest = WeakSide{v.from, v.to, value.distance, sigma};
  }
  return weakest;
}

// A distance of 1000 m with a sigma of 0.002 m gives 1/500000 and mS=2.0 mm. Sigma is the divisor,
// so it must not be zero; WeakestSide hands over positive values.
std::string WeakSideText(const std::string& from, const std::string& to, double distance,
                         double sigma) {
  return from + " - " + to + "  1/" + std::to_string(std::lround(distance / sigma)) +
         "  (S=" + Metres(distance) + ", mS=" + Millimetres(sigma * 1000) + ")";
}

std::string TallyText(const CheckTally& t, const char* unit) {
  return "检查 " + std::to_string(t.checked) + " " + unit + ", 超限 " + std::to_string(t.exceeded) +
         " " + unit;
}

// With nothing checked the line shows the `none` text and carries no verdict, so an empty check
// does not appear as passed.
OverviewLine TallyLine(const char* label, const CheckTally& t, const char* unit, const char* none) {
  if (t.checked == 0) return Line(label, none);
  return Line(label, TallyText(t, unit), VerdictOf(t.exceeded == 0));
}

// Besides returning the section, stores the largest standard ellipse in `overview`. It reads the
// summary and the adjustment without testing them, so OverviewOf must have done that.
OverviewSection Adjustment(const Workbook& wb, const WorkbookResults& results,
                           ResultsOverview& overview) {
  const AdjustmentSummary& m = *results.summary;
  const AdjustmentResult& run = *results.adjustment;
  // Without the statistics the summary lacks the test and the ellipses:
  // they are computed as the HTML report computes them.
  const AdjustmentSummary tested = m.tested ? m : SummariseAdjustment(wb, results);

  OverviewSection s{"平差", {}};
  s.lines.push_back(Line(o::kPoints, std::to_string(m.points)));
  s.lines.push_back(Line(o::kVectorsInUse, std::to_string(m.vectorsInUse)));
  s.lines.push_back(Line(o::kAccepted, std::to_string(m.accepted)));
  s.lines.push_back(
      {o::kRejected, std::to_string(m.rejected.size()), VerdictOf(m.rejected.empty()), {}});
  const Table& vectors = wb.GetTable(TableId::ADOvector);
  // k is a position among the run's vectors, not a table row. The row is searched by names and
  // session, and the line goes without one when the search finds nothing.
  for (std::size_t k : m.rejected) {
    const tvectordata& v = (*run.vectors)[k];
    s.lines.push_back(Line(o::kRejectedVector, VectorText(v), OverviewVerdict::Fail,
                           VectorRowOf(vectors, v.from, v.to, v.session)));
  }
  s.lines.push_back(Line(o::kDof, std::to_string(m.dof)));
  s.lines.push_back(Line(o::kMo, FormatFixed(m.mo, 0, 4)));
  // The global test and the point errors come from `tested`, while the counts and the rejected
  // list stay with `m`.
  const GlobalTest& g = tested.global;
  // Without degrees of freedom there is nothing to test, so the other branch says so and gives no
  // verdict.
  if (g.dof > 0) {
    s.lines.push_back(Line(o::kGlobalTest,
                           (g.passed ? "通过 [" : "未通过 [") + FormatFixedTrimmed(g.lower, 2) +
                               ", " + FormatFixedTrimmed(g.upper, 2) +
                               "]  VTPV=" + FormatFixedTrimmed(g.vtpv, 4),
                           VerdictOf(g.passed), {}));
  } else {
    s.lines.push_back(Line(o::kGlobalTest, "没有多余观测, 不作检验"));
  }
  s.lines.push_back(Line(o::kRejection, RejectionText(m)));
  s.lines.push_back(TallyLine(o::kLoops, m.loops, "个", "没有检查的闭合环"));
  s.lines.push_back(TallyLine(o::kRepeated, m.repeated, "组", "没有重复基线"));

  if (tested.largestPointError) {
    const EllipseRow& e = *tested.largestPointError;
    s.lines.push_back(Line(o::kLargestPointError, e.from + "  Mp=" + Metres(tested.largestMp) +
                                                      "  (" + SystemText(e.system) + ")"));
    s.lines.push_back(Line(o::kLargestEllipse, EllipseText(e.standard)));
    overview.largestEllipse = e.standard;
  } else {
    s.lines.push_back(Line(o::kLargestPointError, "未计算"));
  }

  // The weakest side of the system the largest point error is taken from.
  const CoordinateResults& c = results.coordinates;
  // The independent system is chosen when it is switched on, was computed and has a covariance;
  // otherwise Gauss is used if it has one. The same flag later names the system in the text, so
  // both stay in step.
  const bool independent = c.tunnelEnabled && c.independent && c.independent->covariance;
  std::optional<WeakSide> weak;
  if (independent) {
    weak = WeakestSide(run, c.independent->points, *c.independent->covariance);
  } else if (c.gauss.covariance) {
    weak = WeakestSide(run, c.gauss.points, *c.gauss.covariance);
  }
  s.lines.push_back(Line(o::kWeakestSide,
                         weak ? WeakSideText(weak->from, weak->to, weak->distance, weak->sigma) +
                                    "  (" + SystemText(independent ? "independent" : "gauss") + ")"
                              : std::string("未计算")));
  return s;
}

OverviewSection Plane(const PlaneAdjustmentResult& r) {
  OverviewSection s{"约束平差", {}};
  s.lines.push_back(Line(o::kKnownPoints, "固定 " + std::to_string(r.knownHeld) + " 个, 加权 " +
                                              std::to_string(r.knownWeighted) + " 个"));
  // Scale and rotation are listed when the adjustment estimated them. A scale of 0.0000025 is
  // shown as 2.500 ppm, and the rotation goes from radians to arc seconds.
  if (r.scaleRotation) {
    s.lines.push_back(Line(o::kScale, FormatFixed(r.scale * 1e6, 0, 3) + " ppm ± " +
                                          FormatFixed(r.scaleSigma * 1e6, 0, 3)));
    s.lines.push_back(
        Line(o::kRotation, FormatFixed(r.rotation * kArcSecondsPerRadian, 0, 3) + "″ ± " +
                               FormatFixed(r.rotationSigma * kArcSecondsPerRadian, 0, 3)));
  }
  s.lines.push_back(Line(o::kDof, std::to_string(r.dof)));
  s.lines.push_back(Line(o::kMo, FormatFixed(r.mo, 0, 4)));
  if (r.weakestSide) {
    // weakestSide is an index into the sides, whose ends are in turn indices into pointList.
    const PlaneSide& w = r.sides[*r.weakestSide];
    s.lines.push_back(Line(o::kWeakestSide, WeakSideText(r.pointList[w.from], r.pointList[w.to],
                                                         w.distance, w.distanceSigma)));
  }
  std::size_t released = 0, exceeded = 0;
  for (const PlaneCompatibility& p : r.compatibility) {
    // Points that were not released are left out of both counts. Three entries with two released,
    // one of them exceeding, read "检查 2 个, 超限 1 个" and fail.
    if (!p.released) continue;
    ++released;
    if (p.Exceeds()) ++exceeded;
  }
  if (released > 0) {
    s.lines.push_back(
        Line(o::kCompatibility,
             "检查 " + std::to_string(released) + " 个, 超限 " + std::to_string(exceeded) + " 个",
             VerdictOf(exceeded == 0), {}));
  }
  return s;
}

OverviewSection Heights(const HeightsSection& h) {
  const HeightFit& fit = h.fit;
  OverviewSection s{"高程拟合", {}};
  s.lines.push_back(
      Line(o::kHeightModel, std::string(HeightModelCaption(fit.model)) + ", 大地水准面模型: " +
                                (h.geoidName.empty() ? std::string("无") : h.geoidName)));
  s.lines.push_back(Line(o::kFittingPoints, std::to_string(fit.fittingPoints) + " 个"));
  // The internal figure keeps its line and shows 无 when it is absent, whereas the external one
  // below is left out altogether.
  s.lines.push_back(
      Line(o::kInternal, fit.internalMm ? "±" + Millimetres(*fit.internalMm) : std::string("无")));
  s.lines.push_back(Line(o::kCheckPoints, std::to_string(fit.checkPoints) + " 个"));
  // The verdict depends on how many checks exceeded, not on the size of the external figure.
  if (fit.externalMm) {
    s.lines.push_back(Line(
        o::kExternal,
        "±" + Millimetres(*fit.externalMm) + ", 超限 " + std::to_string(fit.checksExceeded) + " 个",
        VerdictOf(fit.checksExceeded == 0), {}));
  }
  return s;
}

// The line break after each part keeps the parts separate: "ab" and "c" give a different key from
// "a" and "bc". Only a to z are changed; other bytes are copied as they are. Rejected vectors and
// table rows must both go through here, or their keys would not match.
std::string UpperKey(std::string_view from, std::string_view to, std::string_view session) {
  std::string key;
  key.reserve(from.size() + to.size() + session.size() + 2);
  for (std::string_view part : {from, to, session}) {
    for (char ch : part) key += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    key += '\n';
  }
  return key;
}

}  // namespace

std::optional<ResultsOverview> OverviewOf(const Workbook& wb, const WorkbookResults& results) {
  // Both are needed: the summary holds positions of rejected vectors that are looked up in the
  // adjustment.
  if (!results.adjustment || !results.summary) return std::nullopt;
  ResultsOverview overview;
  overview.sections.push_back(Adjustment(wb, results, overview));
  if (results.plane) overview.sections.push_back(Plane(*results.plane));
  if (results.heights) overview.sections.push_back(Heights(*results.heights));
  return overview;
}

std::optional<std::size_t> VectorRowOf(const Table& vectors, const std::string& from,
                                       const std::string& to, const std::string& session) {
  if (!vectors.IsOpen()) return std::nullopt;
  const FieldMap<VectorField> f(vectors);
  // The key columns must stand in the same order as the values passed to Find: from, to, session.
  const RowKeyIndex index(vectors,
                          {f[VectorField::From], f[VectorField::To], f[VectorField::Session]},
                          TextMatch::IgnoreAsciiCase);
  return index.Find({from, to, session});
}

VectorRowStates::VectorRowStates(const WorkbookResults& results, const Table& vectors) {
  if (!vectors.IsOpen()) return;
  const FieldMap<VectorField> f(vectors);
  // Set before the results are looked at, so rows marked as deleted are recognised even when no
  // run has completed.
  open_ = true;
  from_ = f[VectorField::From];
  to_ = f[VectorField::To];
  session_ = f[VectorField::Session];
  status_ = f[VectorField::Status];
  if (!results.adjustment || !results.summary) return;
  // Names are copied into keys, so later lookups need the table but not the results.
  for (std::size_t k : results.summary->rejected) {
    const tvectordata& v = (*results.adjustment->vectors)[k];
    rejected_.push_back(UpperKey(v.from, v.to, v.session));
  }
  // Of uses a binary search, which needs this order.
  std::sort(rejected_.begin(), rejected_.end());
}

VectorRowState VectorRowStates::Of(const Table& vectors, std::size_t row) const {
  // A closed table or a row past the end is reported as in use instead of raising. The column
  // positions were taken at construction, so the table passed in must have the same layout.
  if (!open_ || !vectors.IsOpen() || row >= vectors.RowCount()) return VectorRowState::InUse;
  // Tested before the rejected keys, so a row marked "*" counts as deleted even if its names and
  // session match a rejected vector.
  if (Trim(vectors.Text(row, status_)) == "*") return VectorRowState::Deleted;
  // Saves building a key for the row when nothing was rejected.
  if (rejected_.empty()) return VectorRowState::InUse;
  const std::string key =
      UpperKey(vectors.Text(row, from_), vectors.Text(row, to_), vectors.Text(row, session_));
  return std::binary_search(rejected_.begin(), rejected_.end(), key) ? VectorRowState::Rejected
                                                                     : VectorRowState::InUse;
}

}  // namespace koral
