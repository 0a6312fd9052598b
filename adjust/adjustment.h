#pragma once
// The adjustment run: from the vectors in use of a workbook to adjusted
// WGS-84 coordinates with their precision. Stages, in order: network
// construction from the datum (and the control points, when there are any),
// then, once the caller has settled the branch-point question, two solves,
// gross error rejection and re-admission, the unit-weight error and the
// control points' checks. The run computes only: it posts no line, asks no
// question and fills no table; its adapter (workbook_adjustment.h) lists
// what it found, in the order found.
//
// Without control points the network is held at the datum alone. With them,
// a point without deviations is held fixed like the datum, and one with
// deviations is observed: its given coordinates enter with the inverse of
// their variances as weights. The datum stays held; when the file lists it,
// the file's coordinates are used.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adjust/control_points.h"
#include "adjust/covariance.h"
#include "adjust/network.h"
#include "adjust/variance_components.h"
#include "adjust/weight_model.h"
#include "vectors/vector_file.h"

namespace koral {

// How gross errors are found when rejection is on: the residual limit
// k (a + b d) on raw residual components, or data snooping (Baarda): the
// accepted vector with the largest standardized residual |w| over its three
// components is rejected while that exceeds the critical value, solving again
// after each (ties go to the first in table order; no re-admission pass).
enum class RejectionMethod { Rule, Snooping };

// Baarda's critical value of |w| for alpha0 = 0.1 % two-sided.
inline constexpr double kDefaultCriticalValue = 3.29;

// "rule" or "snooping", as the command line and the side file write them.
const char* RejectionMethodName(RejectionMethod method);

// The gross-error search a run makes.
struct RejectionChoice {
  bool enabled = true;
  RejectionMethod method = RejectionMethod::Rule;  // Rule when not enabled
  double criticalValue = kDefaultCriticalValue;
};
// The search that ran, as summaries name it: "rule", "snooping" or "none".
const char* RejectionRunName(const RejectionChoice& choice);

// What the run reads from the workbook, as it stands when the run starts.
struct AdjustmentSettings {
  NetworkDatum datum;
  int ellipsoidIndex = 0;
  bool rejectOutliers = true;
  std::string rejectMultipleText = "2";  // read as an integer at every detection
  int fixedErrorMm = 10;                 // captured at the last confirmation
  int scaleErrorPpm = 5;
  // Texts as shown, for the header line only.
  std::string gradeText = "E";
  std::string fixedErrorText = "10";
  std::string scaleErrorText = "5";
  // The known points beside the datum; none for the adjustment from the
  // datum alone.
  ControlPointFile control;
  RejectionMethod rejection = RejectionMethod::Rule;
  double criticalValue = kDefaultCriticalValue;
  // Rejections solved with the existing factor (NetworkSolver); false
  // factorises at every change, which the tests compare against.
  bool lowRankUpdates = true;
  // The weights of the vectors (weight_model.h), and whether their
  // variance components are estimated by groups (variance_components.h).
  WeightSettings weights;
  bool estimateVariances = false;
  VceGroupsFile vceGroups;
};

// How a run held a point: the datum, a control point held fixed or
// observed with its deviations, or none of these.
enum class PointHold : unsigned char { Free, Datum, Held, Weighted };

struct AdjustmentResult {
  std::vector<std::string> pointList;  // the datum last
  std::vector<PointHold> holds;        // by point
  std::vector<Xyz> adjustedXyz;
  std::shared_ptr<const CoordinateCovariance> covariance;  // scaled by Mo^2
  double unitWeightError = 0;
  // Observations minus unknowns: 3 (m - n + 1) for m accepted vectors and n
  // points, and 3 more for every held point other than the datum and for
  // every weighted point.
  long degreesOfFreedom = 0;
  SharedVectors vectors;       // in use, table order; never null after a run
  std::vector<char> rejected;  // final flags, one per vector
  // Of the last solve: 3 per vector (V = A x - L), zero for rejected ones.
  std::vector<double> residuals;
  double a = 0;  // ellipsoid of the run
  double e = 0;  // first eccentricity
  // The covariance of each vector as the run weighted it (the model's,
  // times its group's factor); empty when that is the vector's own.
  std::vector<Matrix33> covariances;
  // The weights of the run, and the estimation when there was one.
  WeightSettings weights;
  std::optional<VarianceComponents> variances;
};

enum class RunOutcome { Completed, Stopped };

// Tolerance of a residual component of a vector of length d metres:
// k (b d / 1e6 + a / 1000) metres.
double ResidualTolerance(int k, int fixedErrorMm, int scaleErrorPpm, double lengthM);

// The limit of each vector's residuals, by ResidualTolerance of its length.
std::vector<double> ResidualTolerances(const std::vector<tvectordata>& vectors, int k,
                                       int fixedErrorMm, int scaleErrorPpm);

// The vector to reject next: the suspect one with the largest residual
// component, the first in table order among equals; -1 when none. The
// first form takes the limits already known.
long DetectGrossError(const std::vector<double>& tolerances, const std::vector<char>& rejected,
                      const std::vector<double>& residuals);
long DetectGrossError(const std::vector<tvectordata>& vectors, const std::vector<char>& rejected,
                      const std::vector<double>& residuals, int k, int fixedErrorMm,
                      int scaleErrorPpm);

// What construction found, before anything is solved.
struct NetworkConstruction {
  // The datum as the control-point file gives it, when that is farther from
  // the settings' coordinates than their shown decimals explain (metres).
  std::optional<double> datumOffset;
  // Points construction could not reach; when any, the run cannot go on.
  // `unreached` counts them; `unreachedNames` are those that are not
  // control points, in point order.
  std::size_t unreached = 0;
  std::vector<std::string> unreachedNames;
  // A point with a single vector, which the caller may refuse to go on with;
  // empty when there is none.
  std::string branchPoint;
};

// A solve that failed, and where.
struct SolveFailure {
  enum class Kind { CovarianceSingular, NormalSingular };
  Kind kind = Kind::NormalSingular;
  // Of CovarianceSingular: the failing vector's position among the accepted
  // vectors, in table order, from 0.
  std::size_t acceptedPosition = 0;
};

// A control point after the run: for a weighted one its misfit and
// standardized misfit per component.
struct ControlPointCheck {
  std::size_t point = 0;  // index in the point list
  bool datum = false;
  // Of weighted points: adjusted minus given (metres) and that over
  // sqrt(sigma^2 - q); no standardized value where the redundancy is nil.
  Xyz misfit{};
  std::array<std::optional<double>, 3> standardized{};
};

// What the solves found, for the listing.
struct AdjustmentFindings {
  std::optional<SolveFailure> failure;  // the run stopped there
  // Gross errors: whether the search ran, and whether the network has a
  // branch point once they are out.
  bool rejectionRan = false;
  bool branchAfterRejection = false;
  // V^T P V came out negative (and was taken positive).
  bool negativeSquareSum = false;
  // Zero or less: no unit-weight error can be formed, the run ends there.
  long degreesOfFreedom = 0;
  // One per control point, in file order.
  std::vector<ControlPointCheck> control;
  // The variance component estimation, when it ran (and got as far as a
  // solve); the final run is the last of its solves.
  std::optional<VarianceComponents> variances;
};

// One adjustment: Construct, then (unless the construction failed or the
// caller declines a branch point) Solve. `pointList` is reordered (datum
// last) in place. Failures the stages do not handle (ellipsoid out of range,
// datum not among the points, a control point not among them or the datum
// given with deviations, a rejection multiple that is not an integer, bad
// vectors) raise KoralError.
class NetworkAdjustment {
 public:
  // `vectors` must not be null; the result shares them.
  NetworkAdjustment(SharedVectors vectors, std::vector<std::string>& pointList,
                    const AdjustmentSettings& settings);
  ~NetworkAdjustment();
  NetworkAdjustment(const NetworkAdjustment&) = delete;
  NetworkAdjustment& operator=(const NetworkAdjustment&) = delete;

  const NetworkConstruction& Construct();
  // After a construction that reached every point. On a run without
  // failure and with degrees of freedom, `result` holds the results.
  AdjustmentFindings Solve(AdjustmentResult& result);

 private:
  class Run;
  std::unique_ptr<Run> run_;
};

}  // namespace koral
