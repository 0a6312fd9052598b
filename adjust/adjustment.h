#pragma once
// The adjustment run: from the vectors in use of a workbook to adjusted
// WGS-84 coordinates with their precision. Stages, in order: network
// construction from the datum (and the control points, when there are any),
// the branch-point question, two solves, gross error rejection and
// re-admission, the unit-weight error, the control points, the residuals and
// the WGS-84 results. Every report line goes to the information pane.
//
// Without control points the network is held at the datum alone. With them,
// a point without deviations is held fixed like the datum, and one with
// deviations is observed: its given coordinates enter with the inverse of
// their variances as weights. The datum stays held; when the file lists it,
// the file's coordinates are used.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adjust/control_points.h"
#include "adjust/covariance.h"
#include "adjust/network.h"
#include "core/prompts.h"
#include "core/rich_log.h"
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
std::optional<RejectionMethod> ParseRejectionMethod(std::string_view text);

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
};

// Where the run writes its tables; the workbook implements it over its
// working tables.
class AdjustmentTables {
 public:
  virtual ~AdjustmentTables() = default;
  // Empties "Vdx", "Vdy", "Vdz" of every vector record.
  virtual void ClearResiduals() = 0;
  // Stores the residuals in the first vector record whose from-point, to-point
  // and session equal the vector's without regard to case; false when there
  // is no such record.
  virtual bool StoreResidual(const tvectordata& vector, double vdx, double vdy, double vdz) = 0;
  // Creates the WGS-84 table or deletes its records.
  virtual void ResetWgs84() = 0;
  virtual void AppendWgs84(const std::string& name, double x, double y, double z) = 0;
};

struct AdjustmentResult {
  std::vector<std::string> pointList;  // the datum last
  std::vector<Xyz> adjustedXyz;
  std::shared_ptr<const CoordinateCovariance> covariance;  // scaled by Mo^2
  double unitWeightError = 0;
  // Observations minus unknowns: 3 (m - n + 1) for m accepted vectors and n
  // points, and 3 more for every held point other than the datum and for
  // every weighted point.
  long degreesOfFreedom = 0;
  std::vector<tvectordata> vectors;  // in use, table order
  std::vector<char> rejected;        // final flags, one per vector
  double a = 0;                      // ellipsoid of the run
  double e = 0;                      // first eccentricity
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

// Runs the adjustment. `pointList` is reordered (datum last) in place. On a
// completed run `result` holds the results. Failures the stages do not
// handle (datum not among the points, a control point not among them or the
// datum given with deviations, a rejection multiple that is not an integer,
// no degrees of freedom, bad vectors) raise KoralError; what was posted and
// written before stays.
RunOutcome RunAdjustment(const std::vector<tvectordata>& vectors,
                         std::vector<std::string>& pointList, const AdjustmentSettings& settings,
                         RichLog& pane, Prompts& prompts, AdjustmentTables& tables,
                         AdjustmentResult& result);

}  // namespace koral
