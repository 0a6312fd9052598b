#pragma once
// Statistical testing and reliability of a completed run, reported beside
// the rejection rule: the global test of V^T P V against chi^2(f), the
// standardized residuals and redundancy numbers of every accepted vector
// (adjust/residual_tests.h), and standard error ellipses in a plane system,
// of the points and of the sides (relative ellipses). A priori variance
// factor 1: the weights are the inverse vector covariances.
//
// The workbook's adapter that posts these lines is workbook_statistics.h.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
#include "adjust/residual_tests.h"
#include "core/error_ellipse.h"
#include "results/coordinate_results.h"

namespace koral {

// Significance of the global test, two-sided.
inline constexpr double kGlobalTestAlpha = 0.05;
// From a standard ellipse to its 95 % ellipse: sqrt of chi^2(2) at 0.95.
inline constexpr double kEllipse95Factor = 2.4477;

struct GlobalTest {
  double vtpv = 0;
  long dof = 0;
  double lower = 0;  // chi^2(f) at alpha/2
  double upper = 0;  // chi^2(f) at 1 - alpha/2
  bool passed = false;
};

// chi^2 quantiles from Boost.Math. Raises KoralError for f < 1.
GlobalTest GlobalVarianceTest(double vtpv, long dof, double alpha = kGlobalTestAlpha);

struct RunStatistics {
  GlobalTest global;
  double criticalValue = kDefaultCriticalValue;
  std::vector<ResidualTest> vectors;  // accepted vectors, table order
  double redundancySum = 0;           // of the vectors' r
  // The vector with the largest |w| over its components (the first in
  // table order among equals) and that component; none without vectors.
  std::optional<std::size_t> largest;  // into `vectors`
  int largestComponent = 0;
  double largestAbsW = 0;
  bool Exceeds(const ResidualTest& t, int c) const;
};

// V^T P V from the residuals, the cofactors from the run's covariance over
// Mo^2. A run with Mo = 0 (a perfect fit) has no cofactors to read back:
// its w and r are left at 0.
RunStatistics ComputeRunStatistics(const AdjustmentResult& run,
                                   double criticalValue = kDefaultCriticalValue);

enum class EllipseKind { Point, Side };

struct EllipseRow {
  std::string system;  // "gauss" or "independent"
  EllipseKind kind = EllipseKind::Point;
  std::string from;
  std::string to;  // empty for a point
  ErrorEllipse standard;
  ErrorEllipse Scaled95() const;
};

// One ellipse per point from its 2 x 2 block, as the listings' +- values use
// the plane covariance.
std::vector<EllipseRow> PointEllipses(const std::string& system,
                                      const std::vector<std::string>& pointList,
                                      const PlaneCovariance& covariance);

// One relative ellipse per distinct pair of points among the sides (in
// either direction, names compared exactly), in order of first appearance:
// from the covariance of the difference, B_tt - B_tf - B_ft + B_ff.
std::vector<EllipseRow> SideEllipses(const std::string& system,
                                     const std::vector<std::string>& pointList,
                                     const SideList& sides, const PlaneCovariance& covariance);

}  // namespace koral
