/*
 * Adjusts a network of baseline vectors between named points by least squares and reports the
 * results. Execute drives the stages in a fixed order: checking the control points, building
 * approximate coordinates, solving, rejecting outliers, then estimating precision and publishing.
 * The stages share the coordinates, the vector ends and one rejection flag per vector. A change to
 * a flag is followed by a new solve, because detection and the final listing read residuals from
 * the solver. Stages that stop the run return false after posting or asking, while bad input
 * raises KoralError.
 */
#include "adjust/adjustment.h"

#include <cmath>

#include "adjust/residual_tests.h"
#include "adjust/solver.h"
#include "core/ellipsoid.h"
#include "core/error.h"
#include "core/text.h"
#include "core/units.h"

namespace koral {

const char* RejectionMethodName(RejectionMethod method) {
  return method == RejectionMethod::Snooping ? "snooping" : "rule";
}

// Blanks around the word and letter case do not count. Other text gives nullopt, so the caller
// decides what an unknown method means.
std::optional<RejectionMethod> ParseRejectionMethod(std::string_view text) {
  const std::string t = AsciiLower(Trim(text));
  if (t == "rule") return RejectionMethod::Rule;
  if (t == "snooping") return RejectionMethod::Snooping;
  return std::nullopt;
}

// With k = 2, a = 10 mm and b = 5 ppm, a 2000 m vector gets 2 × (0.01 + 0.01) = 0.04 m.
double ResidualTolerance(int k, int fixedErrorMm, int scaleErrorPpm, double lengthM) {
  return k * (scaleErrorPpm * lengthM / kPartsPerMillion + fixedErrorMm / kMillimetresPerMetre);
}

// Rejected vectors get a limit too, so that index r means the same vector here, in the flags and
// in the residuals. The lengths come from the observed components, which keeps the limits
// independent of the solution.
std::vector<double> ResidualTolerances(const std::vector<tvectordata>& vectors, int k,
                                       int fixedErrorMm, int scaleErrorPpm) {
  std::vector<double> tolerances;
  tolerances.reserve(vectors.size());
  for (const tvectordata& v : vectors) {
    const double d = std::sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
    tolerances.push_back(ResidualTolerance(k, fixedErrorMm, scaleErrorPpm, d));
  }
  return tolerances;
}

// The residuals hold three values per vector, rejected ones included, so vector r starts at 3r.
// The flags must be at least as many as the limits.
long DetectGrossError(const std::vector<double>& tolerances, const std::vector<char>& rejected,
                      const std::vector<double>& residuals) {
  long candidate = -1;
  double worst = 0;
  for (std::size_t r = 0; r < tolerances.size(); ++r) {
    if (rejected[r]) continue;
    const double tol = tolerances[r];
    const double* vr = &residuals[3 * r];
    const double a0 = std::fabs(vr[0]), a1 = std::fabs(vr[1]), a2 = std::fabs(vr[2]);
    // One component above the limit is enough to make the vector suspect; a value equal to the
    // limit passes.
    if (!(a0 > tol || a1 > tol || a2 > tol)) continue;
    // Suspects are ranked by raw size, not by how far they exceed their own limit: 0.05 m against
    // a limit of 0.04 m goes before 0.03 m against 0.01 m.
    const double w = std::fmax(a0, std::fmax(a1, a2));
    if (w > worst) {
      worst = w;
      candidate = static_cast<long>(r);
    }
  }
  return candidate;
}

long DetectGrossError(const std::vector<tvectordata>& vectors, const std::vector<char>& rejected,
                      const std::vector<double>& residuals, int k, int fixedErrorMm,
                      int scaleErrorPpm) {
  return DetectGrossError(ResidualTolerances(vectors, k, fixedErrorMm, scaleErrorPpm), rejected,
                          residuals);
}

namespace {

constexpr const char* kBranchQuestion = "测网中有支点存在,是否继续平差处理?";

// The datum's coordinates in the control-point file and in the settings may
// differ by the decimals the settings show; beyond this the user is told.
constexpr double kDatumToleranceM = 0.0001;

// A weighted point whose redundancy number is below this is as good as
// held: its misfit is rounding, and no standardized value is formed.
constexpr double kMinRedundancy = 1e-6;

// State of a single adjustment. It keeps references to the caller's vectors, point list, settings
// and outputs, so these must outlive it. The flags start cleared and are not reset by Execute.
class Run {
 public:
  Run(const std::vector<tvectordata>& vectors, std::vector<std::string>& pointList,
      const AdjustmentSettings& settings, RichLog& pane, Prompts& prompts, AdjustmentTables& tables)
      : vectors_(vectors),
        points_(pointList),
        settings_(settings),
        pane_(pane),
        prompts_(prompts),
        tables_(tables),
        rejected_(vectors.size(), 0) {}

  RunOutcome Execute(AdjustmentResult& result) {
    if (settings_.ellipsoidIndex < 0 ||
        settings_.ellipsoidIndex >= static_cast<int>(kEllipsoids.size())) {
      throw KoralError("椭球选择有误");
    }
    const Ellipsoid& ell = kEllipsoids[static_cast<std::size_t>(settings_.ellipsoidIndex)];
    a_ = ell.a;
    // Kept as the eccentricity itself; DatumCoordinates squares it again for the geodetic
    // conversion.
    e_ = static_cast<double>(std::sqrt(ell.e2));

    // Comes before construction so that an unknown control point is reported with its file line;
    // ConstructNetwork would refuse it too, but without the line.
    CheckControlPoints();
    if (!Construct()) return RunOutcome::Stopped;
    if (!AskAboutBranchPoint()) return RunOutcome::Stopped;

    PostLine(kBlack, " KORAL开始处理数据...", false, pane_);
    PostLine(kGreen,
             "控制网等级:" + settings_.gradeText + "级, 精度标准(a+b×d):" +
                 settings_.fixedErrorText + "mm+" + settings_.scaleErrorText + "×d(km)",
             false, pane_);

    // Constraints needs the datum in last place and controlIndex_ filled, and both are done by
    // Construct.
    solver_ = std::make_unique<NetworkSolver>(vectors_, ends_, points_.size(), Constraints());
    if (!settings_.lowRankUpdates) solver_->SetLowRankLimit(0);
    if (!Solve()) return RunOutcome::Stopped;
    Solve();  // refreshes residuals against the adjusted coordinates; outcome unused

    if (settings_.rejectOutliers && !RejectGrossErrors()) return RunOutcome::Stopped;
    const double mo = UnitWeightError();
    // The cofactor is taken unscaled because PostControlPoints compares it with a priori
    // variances. The published covariance wraps the same object with the factor Mo², so it is
    // moved away only after that listing.
    std::shared_ptr<const CoordinateCovariance> cofactor = solver_->TakeCovariance(1.0);
    PostControlPoints(*cofactor);
    Publish(mo, std::make_shared<ScaledCovariance>(std::move(cofactor), mo * mo), result);
    return RunOutcome::Completed;
  }

 private:
  const std::vector<ControlPoint>& Control() const { return settings_.control.points; }

  std::string ControlMessage(const ControlPoint& p, const std::string& detail) const {
    return ControlLineMessage(settings_.control.path, p.line, detail);
  }

  // Every control point must be a point of the vectors in use, and the
  // datum, which is held, cannot come with deviations. When the file gives
  // the datum, its coordinates hold; the user is told when they are not the
  // settings' to within the decimals the settings show.
  void CheckControlPoints() {
    const PointIndex index(points_);
    for (const ControlPoint& p : Control()) {
      if (index.Find(p.name) < 0) {
        throw KoralError(ControlMessage(p, "点" + p.name + "不是采用的基线向量中的点"));
      }
      if (!EqualsIgnoringAsciiCase(p.name, settings_.datum.point)) continue;
      if (!p.Held()) {
        throw KoralError(ControlMessage(p, "基准点" + p.name + "是固定的, 不能给出中误差"));
      }
      // The settings may hold latitude, longitude and height, so they are converted to Cartesian
      // before comparing. This needs a_ and e_ to be set already.
      const Xyz set = DatumCoordinates(settings_.datum, a_, e_);
      const double d = std::hypot(p.xyz[0] - set[0], p.xyz[1] - set[1], p.xyz[2] - set[2]);
      if (!(d <= kDatumToleranceM)) {
        PostLine(kRed,
                 "基准点" + settings_.datum.point + "采用约束点文件中的坐标, 与设置的坐标相差" +
                     FormatFixedTrimmed(d * kMillimetresPerMetre, 1) + "mm",
                 false, pane_);
      }
    }
  }

  std::vector<PointConstraint> Constraints() const {
    std::vector<PointConstraint> c(points_.size());
    // The datum is last once Construct has run, which also guarantees that the list is not empty.
    c.back().kind = PointConstraint::Kind::Held;
    for (std::size_t k = 0; k < Control().size(); ++k) {
      const ControlPoint& p = Control()[k];
      PointConstraint& pc = c[controlIndex_[k]];
      if (p.Held()) {
        pc.kind = PointConstraint::Kind::Held;
        continue;
      }
      pc.kind = PointConstraint::Kind::Weighted;
      pc.given = p.xyz;
      for (std::size_t e = 0; e < 3; ++e) {
        // Weights are in 1/m²: a deviation of 5 mm becomes 0.005 m and a weight of 40000.
        // ReadControlPoints refuses deviations that are not above zero, which have no usable
        // weight.
        const double sigma = (*p.sigmaMm)[e] / kMillimetresPerMetre;
        pc.weight[e] = 1.0 / (sigma * sigma);
      }
    }
    return c;
  }

  bool Construct() {
    std::vector<KnownPoint> known;
    for (const ControlPoint& p : Control()) known.push_back({p.name, p.xyz});
    const std::size_t missing =
        ConstructNetwork(vectors_, points_, settings_.datum, a_, e_, coords_, &ends_, known);
    // Built after ConstructNetwork, which swaps the datum into last place; an index made earlier
    // would give wrong positions for the two swapped points.
    const PointIndex index(points_);
    std::vector<char> given(points_.size(), 0);
    controlIndex_.clear();
    for (const ControlPoint& p : Control()) {
      // Find cannot fail here, as ConstructNetwork has already raised an error for a control point
      // that is not in the list.
      const std::size_t at = static_cast<std::size_t>(index.Find(p.name));
      controlIndex_.push_back(at);
      given[at] = 1;
    }
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      const auto [f, t] = ends_[r];
      // ConstructNetwork passes over vectors with an unknown end, so they are refused here, before
      // the solver gets the indices.
      if (f < 0 || t < 0) throw KoralError("基线向量的端点不在点名表中");
      if (f == t) {
        throw KoralError("第" + std::to_string(r + 1) +
                         "条基线向量的起点和终点相同: " + vectors_[r].from);
      }
    }
    if (missing == 0) return true;
    PostLine(kRed, "构网失败!", false, pane_);
    PostLine(kRed, "还有" + std::to_string(missing) + "个点不能计算出坐标:", true, pane_);
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
      // An X of zero marks a point that was not reached, as in ConstructNetwork. Control points
      // are left out because a given X may really be zero.
      if (coords_[i][0] == 0 && !given[i]) PostLine(kBlack, points_[i], false, pane_);
    }
    return false;
  }

  bool AskAboutBranchPoint() {
    // The empty flag list makes all vectors count. A branch point has fewer than two distinct
    // neighbours, so three vectors to the same neighbour still leave it one.
    const std::string branch = FindBranchPoint(vectors_, std::vector<char>(), points_);
    if (branch.empty()) return true;
    PostLine(kRed, "有支点存在:" + branch, true, pane_);
    return prompts_.AskYesNo("警告:", kBranchQuestion);
  }

  // Solves with the current flags and coordinates, and posts the reason when it fails. Callers
  // pass the false on, which ends the run as Stopped.
  bool Solve() {
    const NetworkSolver::Outcome o = solver_->SolveAndUpdate(rejected_, coords_);
    switch (o.status) {
      case NetworkSolver::Status::Ok:
        return true;
      case NetworkSolver::Status::CovarianceSingular:
        PostLine(kRed,
                 "协方差阵数据有误!在协方差文件" + std::to_string(o.acceptedPosition) + "行！",
                 true, pane_);
        return false;
      case NetworkSolver::Status::NormalSingular:
        PostLine(kRed, "解算法方程失败!", true, pane_);
        return false;
    }
    return false;
  }

  long Detect() {
    // The limits stay for the whole run; the rejection loop asks many times.
    if (tolerances_.empty() && !vectors_.empty()) {
      // Parsed at the first detection, so a multiple that is not an integer raises an error only
      // when the limit rule is in use.
      const int k = ParseInt32(Trim(settings_.rejectMultipleText));
      tolerances_ =
          ResidualTolerances(vectors_, k, settings_.fixedErrorMm, settings_.scaleErrorPpm);
    }
    return DetectGrossError(tolerances_, rejected_, solver_->Residuals());
  }

  // The accepted vector whose largest |w| exceeds the critical value most,
  // the first in table order among equals; -1 when none does.
  long Snoop() {
    const auto cofactor = solver_->CurrentCofactor();
    long worst = -1;
    // Starting from the critical value makes one comparison do both jobs: a component must exceed
    // the limit and also the largest found so far.
    double largest = settings_.criticalValue;
    for (const ResidualTest& t : TestResiduals(vectors_, rejected_, ends_, coords_, *cofactor)) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (t.testable[c] && std::fabs(t.w[c]) > largest) {
          largest = std::fabs(t.w[c]);
          worst = static_cast<long>(t.vector);
        }
      }
    }
    return worst;
  }

  // Takes out one vector per solve, because least squares spreads a gross error into the residuals
  // of neighbouring vectors; after the new solve those may pass.
  bool RejectGrossErrors() {
    if (settings_.rejection == RejectionMethod::Snooping) {
      for (long c = Snoop(); c >= 0; c = Snoop()) {
        rejected_[static_cast<std::size_t>(c)] = 1;
        if (!Solve()) return false;
      }
      PostLine(
          kBlack,
          "粗差检查标准:数据探测法,|w|>" + FormatFixedTrimmed(settings_.criticalValue, 2) + "。",
          false, pane_);
      return ListRejected();
    }
    // Ends after at most one round per vector, since Detect passes over flagged ones.
    for (long c = Detect(); c >= 0; c = Detect()) {
      rejected_[static_cast<std::size_t>(c)] = 1;
      if (!Solve()) return false;
    }
    // Tries each rejected vector again in table order, with those readmitted before it already
    // back in. If 4 and 9 were rejected and 4 stays, 9 is judged in a network that includes 4.
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      if (!rejected_[r]) continue;
      rejected_[r] = 0;
      if (!Solve()) return false;
      // Looks at all accepted vectors, not just the returning one, as it may push another over its
      // limit. In that case it is taken out again and the network solved anew, so the next trial
      // starts from matching residuals.
      if (Detect() >= 0) {
        rejected_[r] = 1;
        if (!Solve()) return false;
      }
    }
    PostLine(kBlack, "粗差检查标准:" + settings_.rejectMultipleText + "倍于标准差。", false, pane_);
    return ListRejected();
  }

  bool ListRejected() {
    std::size_t count = 0;
    for (char f : rejected_) count += f ? 1 : 0;
    if (count == 0) {
      PostLine(kGreen, "平差中未发现粗差!", false, pane_);
      return true;
    }
    PostLine(kRed,
             "平差时剔除了" + std::to_string(count) + "(/" + std::to_string(vectors_.size()) +
                 ")个可能含有粗差的向量观测值:",
             true, pane_);
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      if (!rejected_[r]) continue;
      const tvectordata& v = vectors_[r];
      PostLine(kBlack, std::to_string(r + 1) + " " + v.from + " " + v.to + " " + v.session, false,
               pane_);
    }
    // After rejection a branch point is only reported; the user is not asked again.
    if (!FindBranchPoint(vectors_, rejected_, points_).empty()) {
      PostLine(kRed, "剔除后,网中有支点存在!", true, pane_);
    }
    return true;
  }

  double UnitWeightError() {
    double omega = solver_->WeightedSquareSum();
    if (!(omega >= 0)) {
      PostLine(kRed, "数据或程序有问题!程序不能计算出单位权方差:", true, pane_);
      PostLine(kRed, "程序计算出单位权方差小于0!", true, pane_);
      omega = -omega;
    }
    std::size_t accepted = 0;
    for (char f : rejected_) accepted += f ? 0 : 1;
    // Ten accepted vectors and five points give 3 × (10 − 5 + 1) = 18. The casts to signed keep
    // the difference right when there are fewer vectors than points.
    long dof = 3 * (static_cast<long>(accepted) - static_cast<long>(points_.size()) + 1);
    for (std::size_t k = 0; k < Control().size(); ++k) {
      // The datum is already covered by the + 1 above. Another held point removes three unknowns
      // and a weighted one adds three observations, so either adds 3.
      if (controlIndex_[k] + 1 < points_.size() || !Control()[k].Held()) dof += 3;
    }
    if (dof <= 0) throw KoralError("多余观测数为零,不能计算单位权中误差");
    dof_ = dof;
    const double mo = std::sqrt(omega / static_cast<double>(dof));
    PostLine(kBlack, "单位权中误差(Unit Weight): Mo=" + FormatFixedTrimmed(mo, 4) + "m", false,
             pane_);
    return mo;
  }

  // Given and adjusted coordinates of every control point in file order;
  // for a weighted one also its deviations, its misfit (adjusted minus
  // given) and the misfit over its own a priori standard deviation,
  // sqrt(sigma^2 - q) with q the cofactor of the adjusted coordinate.
  void PostControlPoints(const CoordinateCovariance& cofactor) {
    if (Control().empty()) return;
    PostLine(kRed, "", true, pane_);
    PostLine(kBlack, "{-----------约束点坐标----------}", false, pane_);
    for (std::size_t k = 0; k < Control().size(); ++k) {
      const ControlPoint& p = Control()[k];
      const std::size_t i = controlIndex_[k];
      const char* kind = i + 1 == points_.size() ? "基准" : p.Held() ? "固定" : "加权";
      std::string line = std::to_string(k + 1) + " " + points_[i] + " " + kind + " 已知";
      for (double x : p.xyz) line += " " + FormatFixed(x, 13, 4);
      line += " 平差";
      for (double x : coords_[i]) line += " " + FormatFixed(x, 13, 4);
      PostLine(kBlack, line, false, pane_);
      if (p.Held()) continue;

      const Matrix33 q = cofactor.Block(i, i);
      std::string sigmas = "    中误差(mm)", misfits = " 改正数(mm)",
                  standardized = " 标准化改正数";
      for (std::size_t c = 0; c < 3; ++c) {
        const double sigma = (*p.sigmaMm)[c] / kMillimetresPerMetre;
        const double v = coords_[i][c] - p.xyz[c];
        // Variance of the misfit. With sigma 0.010 m and q 0.000064 m² it is 0.000036 m², a
        // redundancy of 0.36; a misfit of 0.012 m is then 0.012 / 0.006 = 2.00.
        const double qvv = sigma * sigma - q.m[c][c];
        sigmas += " " + FormatFixed((*p.sigmaMm)[c], 6, 2);
        misfits += " " + FormatFixed(v * kMillimetresPerMetre, 8, 2);
        standardized += qvv >= kMinRedundancy * sigma * sigma
                            ? " " + FormatFixed(v / std::sqrt(qvv), 6, 2)
                            : std::string("      -");
      }
      PostLine(kBlack, sigmas + misfits + standardized, false, pane_);
    }
  }

  void Publish(double mo, std::shared_ptr<const CoordinateCovariance> covariance,
               AdjustmentResult& result) {
    PostLine(kRed, "", true, pane_);
    tables_.ClearResiduals();
    PostLine(kBlack, "        {------观测值和改正数---}", false, pane_);
    const std::vector<double>& v = solver_->Residuals();
    // Numbers the accepted vectors, while k stays the table position that locates the residuals.
    // If the second vector is rejected, the third is listed as 2 but read from v[6].
    std::size_t r = 0;
    std::string line;  // one buffer for every line of the listings
    for (std::size_t k = 0; k < vectors_.size(); ++k) {
      if (rejected_[k]) continue;
      const tvectordata& vec = vectors_[k];
      const double* vr = &v[3 * k];
      ++r;
      // A vector without a matching record is left out of the listing, yet its number is used up.
      if (!tables_.StoreResidual(vec, vr[0], vr[1], vr[2])) continue;
      line.clear();
      line.append(std::to_string(r)).append(" ").append(vec.from).append(" ").append(vec.to);
      const double obs[3] = {vec.dx, vec.dy, vec.dz};
      for (int c = 0; c < 3; ++c) {
        line.append(" ").append(FormatFixed(obs[c], 14, 4));
        line.append(" (").append(FormatFixed(vr[c], 7, 4)).append(")");
      }
      line.append("  ").append(vec.session);
      PostLine(kBlack, line, false, pane_);
    }

    tables_.ResetWgs84();
    PostLine(kRed, "", true, pane_);
    PostLine(kBlack, "{-----------WGS-84地心坐标----------}", false, pane_);
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const Xyz& c = coords_[i];
      tables_.AppendWgs84(points_[i], c[0], c[1], c[2]);
      // Already scaled by Mo², so the roots of its diagonal are standard deviations in metres;
      // they are zero for held points.
      const Matrix33 b = covariance->Block(i, i);
      line.clear();
      line.append(std::to_string(i + 1)).append(" ").append(points_[i]).append(" ");
      for (int k = 0; k < 3; ++k) {
        line.append(" ").append(FormatFixed(c[static_cast<std::size_t>(k)], 13, 4));
        line.append(" ±").append(FormatFixedTrimmed(std::sqrt(b.m[k][k]), 3)).append(" ");
      }
      PostLine(kBlack, line, false, pane_);
    }

    // The result is filled only here, at the end, so a run that stops or raises an error leaves
    // the caller's object as it was.
    result.pointList = points_;
    result.adjustedXyz = coords_;
    result.covariance = std::move(covariance);
    result.unitWeightError = mo;
    result.degreesOfFreedom = dof_;
    result.vectors = vectors_;
    result.rejected = rejected_;
    result.a = a_;
    result.e = e_;
  }

  const std::vector<tvectordata>& vectors_;
  std::vector<std::string>& points_;
  const AdjustmentSettings& settings_;
  RichLog& pane_;
  Prompts& prompts_;
  AdjustmentTables& tables_;
  std::vector<char> rejected_;
  std::vector<double> tolerances_;  // of each vector's residuals, once asked for
  // In the order of points_; Construct fills it with approximate values that the solves then
  // improve.
  std::vector<Xyz> coords_;
  VectorEnds ends_;
  std::vector<std::size_t> controlIndex_;  // of each control point in the point list
  std::unique_ptr<NetworkSolver> solver_;
  double a_ = 0, e_ = 0;
  // Set by UnitWeightError, which must therefore run before Publish.
  long dof_ = 0;
};

}  // namespace

RunOutcome RunAdjustment(const std::vector<tvectordata>& vectors,
                         std::vector<std::string>& pointList, const AdjustmentSettings& settings,
                         RichLog& pane, Prompts& prompts, AdjustmentTables& tables,
                         AdjustmentResult& result) {
  return Run(vectors, pointList, settings, pane, prompts, tables).Execute(result);
}

}  // namespace koral
