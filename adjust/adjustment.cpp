#include "adjust/adjustment.h"

#include <algorithm>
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

const char* RejectionRunName(const RejectionChoice& choice) {
  return choice.enabled ? RejectionMethodName(choice.method) : "none";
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

// The datum's coordinates in the control-point file and in the settings may
// differ by the decimals the settings show; beyond this the user is told.
constexpr double kDatumToleranceM = 0.0001;

// A weighted point whose redundancy number is below this is as good as
// held: its misfit is rounding, and no standardized value is formed.
constexpr double kMinRedundancy = 1e-6;

}  // namespace

class NetworkAdjustment::Run {
 public:
  Run(SharedVectors vectors, std::vector<std::string>& pointList,
      const AdjustmentSettings& settings)
      : shared_(std::move(vectors)),
        vectors_(*shared_),
        points_(pointList),
        settings_(settings),
        rejected_(vectors_.size(), 0) {}

  const NetworkConstruction& Construct() {
    if (settings_.ellipsoidIndex < 0 ||
        settings_.ellipsoidIndex >= static_cast<int>(kEllipsoids.size())) {
      throw KoralError("椭球选择有误");
    }
    const Ellipsoid& ell = kEllipsoids[static_cast<std::size_t>(settings_.ellipsoidIndex)];
    a_ = ell.a;
    e_ = static_cast<double>(std::sqrt(ell.e2));

    CheckControlPoints();
    if (ConstructNetworkCoordinates()) {
      construction_.branchPoint = FindBranchPoint(vectors_, std::vector<char>(), points_);
    }
    return construction_;
  }

  AdjustmentFindings Solve(AdjustmentResult& result) {
    AdjustmentFindings findings;
    solver_ = std::make_unique<NetworkSolver>(vectors_, ends_, points_.size(), Constraints());
    if (!settings_.lowRankUpdates) solver_->SetLowRankLimit(0);
    // The default weights are the vectors' own terms, read by the solver
    // itself: such a run stays what it was before there were models.
    const bool modelled = !settings_.weights.IsDefault() || settings_.estimateVariances;
    std::vector<Matrix33> covariances;
    if (modelled) covariances = ModelledCovariances(vectors_, settings_.weights);
    if (settings_.estimateVariances) {
      if (!EstimateVariances(covariances, findings)) return findings;
    } else {
      if (modelled) Weigh(covariances);
      if (!SolveStages(findings)) return findings;
    }
    result.rejected = rejected_;
    double omega = solver_->WeightedSquareSum();
    if (!(omega >= 0)) {
      findings.negativeSquareSum = true;
      omega = -omega;
    }
    findings.degreesOfFreedom = DegreesOfFreedom();
    if (findings.degreesOfFreedom <= 0) return findings;
    const double mo = std::sqrt(omega / static_cast<double>(findings.degreesOfFreedom));
    std::shared_ptr<const CoordinateCovariance> cofactor = solver_->TakeCovariance(1.0);
    CheckWeightedPoints(*cofactor, findings);

    result.pointList = points_;
    result.holds.assign(points_.size(), PointHold::Free);
    for (std::size_t k = 0; k < Control().size(); ++k) {
      result.holds[controlIndex_[k]] = Control()[k].Held() ? PointHold::Held : PointHold::Weighted;
    }
    result.holds.back() = PointHold::Datum;
    result.adjustedXyz = coords_;
    result.covariance = std::make_shared<ScaledCovariance>(std::move(cofactor), mo * mo);
    result.unitWeightError = mo;
    result.degreesOfFreedom = findings.degreesOfFreedom;
    result.vectors = shared_;
    result.residuals = solver_->TakeResiduals();
    result.a = a_;
    result.e = e_;
    if (modelled) result.covariances = std::move(covariances);
    result.weights = settings_.weights;
    result.variances = findings.variances;
    return findings;
  }

 private:
  const std::vector<ControlPoint>& Control() const { return settings_.control.points; }

  std::string ControlMessage(const ControlPoint& p, const std::string& detail) const {
    return ControlLineMessage(settings_.control.path, p.line, detail);
  }

  // Every control point must be a point of the vectors in use, and the
  // datum, which is held, cannot come with deviations. When the file gives
  // the datum, its coordinates hold; the caller tells the user when they
  // are not the settings' to within the decimals the settings show.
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
      const Xyz set = DatumCoordinates(settings_.datum, a_, e_);
      const double d = std::hypot(p.xyz[0] - set[0], p.xyz[1] - set[1], p.xyz[2] - set[2]);
      if (!(d <= kDatumToleranceM)) construction_.datumOffset = d;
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

  // False when some point cannot be reached from the datum and the known
  // points.
  bool ConstructNetworkCoordinates() {
    std::vector<KnownPoint> known;
    for (const ControlPoint& p : Control()) known.push_back({p.name, p.xyz});
    const std::size_t missing =
        ConstructNetwork(vectors_, points_, settings_.datum, a_, e_, coords_, &ends_, known);
    const PointIndex index(points_);
    std::vector<char> given(points_.size(), 0);
    controlIndex_.clear();
    for (const ControlPoint& p : Control()) {
      const std::size_t at = static_cast<std::size_t>(index.Find(p.name));
      controlIndex_.push_back(at);
      given[at] = 1;
    }
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      const auto [f, t] = ends_[r];
      if (f < 0 || t < 0) throw KoralError("基线向量的端点不在点名表中");
      if (f == t) {
        throw KoralError("第" + std::to_string(r + 1) +
                         "条基线向量的起点和终点相同: " + vectors_[r].from);
      }
    }
    if (missing == 0) return true;
    construction_.unreached = missing;
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
      if (coords_[i][0] == 0 && !given[i]) construction_.unreachedNames.push_back(points_[i]);
    }
    return false;
  }

  // The solver weights by these (each times its factor, when there are
  // factors) from now on, and data snooping judges by them.
  void Weigh(const std::vector<Matrix33>& covariances, const std::vector<double>& factors = {}) {
    weighted_ = true;
    solver_->SetCovariances(covariances, factors);
  }

  // The two solves, then the gross errors when they are searched for.
  bool SolveStages(AdjustmentFindings& findings) {
    if (!SolveOnce(findings)) return false;
    // Refreshes residuals against the adjusted coordinates; outcome unused.
    solver_->SolveAndUpdate(rejected_, coords_);
    if (settings_.rejectOutliers) {
      findings.rejectionRan = true;
      if (!RejectGrossErrors(findings)) return false;
      findings.branchAfterRejection =
          std::find(rejected_.begin(), rejected_.end(), 1) != rejected_.end() &&
          !FindBranchPoint(vectors_, rejected_, points_).empty();
    }
    return true;
  }

  // Runs the solve stages again and again, each time from the constructed
  // coordinates with no vector rejected, weighted by the covariances times
  // their groups' factors, until the factors settle or kVceMaxSolves runs
  // are made. The last run is the run: `covariances` become its weights'.
  bool EstimateVariances(std::vector<Matrix33>& covariances, AdjustmentFindings& findings) {
    const VceGrouping grouping = GroupVectors(vectors_, settings_.vceGroups);
    VarianceComponents vc;
    for (const std::string& label : grouping.labels) vc.groups.push_back({.label = label});
    std::vector<double> factors(vc.groups.size(), 1.0), next;
    const std::vector<Xyz> start = coords_;
    std::vector<double> vectorFactors(covariances.size());
    for (int solve = 0; solve < kVceMaxSolves; ++solve) {
      for (std::size_t k = 0; k < vc.groups.size(); ++k) vc.groups[k].factor = factors[k];
      for (std::size_t r = 0; r < covariances.size(); ++r) {
        vectorFactors[r] = factors[grouping.groupOf[r]];
      }
      coords_ = start;
      std::fill(rejected_.begin(), rejected_.end(), 0);
      Weigh(covariances, vectorFactors);
      if (!SolveStages(findings)) {
        findings.variances = vc;
        return false;
      }
      // Read off the solver's own inversion, whose structure and places the
      // rounds share; the last round's stays, and the run's covariance
      // (TakeCovariance) is that same inversion.
      SumGroups(grouping, vectors_, rejected_, ends_, coords_, solver_->VectorCofactors(),
                solver_->Covariances(), solver_->Weights(), vc.groups);
      const double deviation = NextFactors(vc.groups, next);
      vc.iterations.push_back(deviation);
      if (deviation < kVceTolerance) {
        vc.converged = true;
        break;
      }
      factors = next;
    }
    covariances = solver_->Covariances();
    findings.variances = std::move(vc);
    return true;
  }

  // The covariances weighted by; empty for the vectors' own.
  const std::vector<Matrix33>& Weighting() const {
    static const std::vector<Matrix33> kOwn;
    return weighted_ ? solver_->Covariances() : kOwn;
  }

  bool SolveOnce(AdjustmentFindings& findings) {
    const NetworkSolver::Outcome o = solver_->SolveAndUpdate(rejected_, coords_);
    switch (o.status) {
      case NetworkSolver::Status::Ok:
        return true;
      case NetworkSolver::Status::CovarianceSingular:
        findings.failure = SolveFailure{SolveFailure::Kind::CovarianceSingular, o.acceptedPosition};
        return false;
      case NetworkSolver::Status::NormalSingular:
        findings.failure = SolveFailure{SolveFailure::Kind::NormalSingular, 0};
        return false;
    }
    return false;
  }

  // The limits stay for the whole run; the rejection loop asks many times.
  const std::vector<double>& Tolerances() {
    if (tolerances_.empty() && !vectors_.empty()) {
      const int k = ParseInt32(Trim(settings_.rejectMultipleText));
      tolerances_ =
          ResidualTolerances(vectors_, k, settings_.fixedErrorMm, settings_.scaleErrorPpm);
    }
    return tolerances_;
  }

  long Detect() { return DetectGrossError(Tolerances(), rejected_, solver_->Residuals()); }

  // Whether the rejected vector r would exceed its own limit if admitted
  // again: its trial then fails whatever the other vectors do, and is told
  // from the factor without solving. Only beyond a margin that no rounding
  // of the solve can cross; otherwise (or when the solver cannot tell) the
  // trial is solved.
  bool FailsItsOwnTrial(std::size_t r) {
    Xyz v;
    if (!solver_->PredictAdmission(r, coords_, v)) return false;
    constexpr double kMarginM = 1e-6;
    const double limit = Tolerances()[r] + kMarginM;
    return std::fabs(v[0]) > limit || std::fabs(v[1]) > limit || std::fabs(v[2]) > limit;
  }

  // The accepted vector whose largest |w| exceeds the critical value most,
  // the first in table order among equals; -1 when none does.
  long Snoop() {
    const auto cofactor = solver_->CurrentCofactor();
    long worst = -1;
    double largest = settings_.criticalValue;
    for (const ResidualTest& t :
         TestResiduals(vectors_, rejected_, ends_, coords_, *cofactor, Weighting())) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (t.testable[c] && std::fabs(t.w[c]) > largest) {
          largest = std::fabs(t.w[c]);
          worst = static_cast<long>(t.vector);
        }
      }
    }
    return worst;
  }

  bool RejectGrossErrors(AdjustmentFindings& findings) {
    if (settings_.rejection == RejectionMethod::Snooping) {
      for (long c = Snoop(); c >= 0; c = Snoop()) {
        rejected_[static_cast<std::size_t>(c)] = 1;
        if (!SolveOnce(findings)) return false;
      }
      return true;
    }
    for (long c = Detect(); c >= 0; c = Detect()) {
      rejected_[static_cast<std::size_t>(c)] = 1;
      if (!SolveOnce(findings)) return false;
    }
    // A vector that fails its re-admission trial is rejected again, and the
    // network is back to the solve before the trial: that solve is put back
    // rather than made again (the full arithmetic solves again, for the
    // tests that compare the two).
    const bool keep = settings_.lowRankUpdates;
    for (std::size_t r = 0; r < vectors_.size(); ++r) {
      if (!rejected_[r]) continue;
      // The network is then as that failed trial would have left it.
      if (keep && FailsItsOwnTrial(r)) continue;
      std::optional<NetworkSolver::Solution> before;
      std::vector<Xyz> coordsBefore;
      if (keep) {
        before = solver_->SaveSolution();
        coordsBefore = coords_;
      }
      rejected_[r] = 0;
      if (!SolveOnce(findings)) return false;
      if (Detect() >= 0) {
        rejected_[r] = 1;
        if (keep) {
          solver_->RestoreSolution(std::move(*before));
          coords_ = std::move(coordsBefore);
        } else if (!SolveOnce(findings)) {
          return false;
        }
      }
    }
    return true;
  }

  // 3 (m - n + 1) for m accepted vectors and n points, 3 more for every
  // held point other than the datum and for every weighted point.
  long DegreesOfFreedom() const {
    std::size_t accepted = 0;
    for (char f : rejected_) accepted += f ? 0 : 1;
    long dof = 3 * (static_cast<long>(accepted) - static_cast<long>(points_.size()) + 1);
    for (std::size_t k = 0; k < Control().size(); ++k) {
      if (controlIndex_[k] + 1 < points_.size() || !Control()[k].Held()) dof += 3;
    }
    return dof;
  }

  // Of every weighted control point: its misfit (adjusted minus given) and
  // the misfit over its own a priori standard deviation, sqrt(sigma^2 - q)
  // with q the cofactor of the adjusted coordinate.
  void CheckWeightedPoints(const CoordinateCovariance& cofactor, AdjustmentFindings& findings) {
    for (std::size_t k = 0; k < Control().size(); ++k) {
      const ControlPoint& p = Control()[k];
      ControlPointCheck check;
      check.point = controlIndex_[k];
      check.datum = check.point + 1 == points_.size();
      if (!p.Held()) {
        const Matrix33 q = cofactor.Block(check.point, check.point);
        for (std::size_t c = 0; c < 3; ++c) {
          const double sigma = (*p.sigmaMm)[c] / kMillimetresPerMetre;
          const double v = coords_[check.point][c] - p.xyz[c];
          const double qvv = sigma * sigma - q.m[c][c];
          check.misfit[c] = v;
          if (qvv >= kMinRedundancy * sigma * sigma) check.standardized[c] = v / std::sqrt(qvv);
        }
      }
      findings.control.push_back(check);
    }
  }

  SharedVectors shared_;  // the result's vectors
  const std::vector<tvectordata>& vectors_;
  std::vector<std::string>& points_;
  const AdjustmentSettings& settings_;
  std::vector<char> rejected_;
  std::vector<double> tolerances_;  // of each vector's residuals, once asked for
  bool weighted_ = false;           // by covariances set (Weigh), not the vectors' own
  std::vector<Xyz> coords_;
  VectorEnds ends_;
  std::vector<std::size_t> controlIndex_;  // of each control point in the point list
  std::unique_ptr<NetworkSolver> solver_;
  NetworkConstruction construction_;
  double a_ = 0, e_ = 0;
};

NetworkAdjustment::NetworkAdjustment(SharedVectors vectors, std::vector<std::string>& pointList,
                                     const AdjustmentSettings& settings)
    : run_(std::make_unique<Run>(std::move(vectors), pointList, settings)) {}

NetworkAdjustment::~NetworkAdjustment() = default;

const NetworkConstruction& NetworkAdjustment::Construct() {
  return run_->Construct();
}

AdjustmentFindings NetworkAdjustment::Solve(AdjustmentResult& result) {
  return run_->Solve(result);
}

}  // namespace koral
