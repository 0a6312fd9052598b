#pragma once
// The two-dimensional constrained adjustment: the accepted vectors of a
// completed three-dimensional run, carried into the Gauss plane of the run,
// adjusted on the known points of the client's grid, with a scale and a
// rotation of the GNSS network estimated (or not).
//
// The plane G takes adjusted Cartesian coordinates to Gauss coordinates on
// the engineering ellipsoid: geodetic B, L with B converged to 1e-12 rad
// (the Gauss table's bisection is 0.15 mm coarse in x, too coarse for a
// difference of two projected points), then GaussForward and the false
// easting. Vector k from point i to point j, observed as dX_k with
// covariance C_k, is observed in the plane as
//   d_k = G(P_i + dX_k) - G(P_i),  D_k = J_k C_k J_k^T,  W_k = D_k^-1,
// J_k the exact derivative of G at P_j. The observation equations are
//   (1 + m) R(theta) (d_k + v_k) = X_j - X_i,
// R(theta) = [[cos, -sin], [sin, cos]] in (x, y): theta > 0 turns azimuths
// clockwise (grid azimuth = Gauss azimuth + theta). A weighted known point p
// adds X_p + v_p = given, with weights 1 / sigma^2 of x and y. Gauss-Newton
// from m = theta = 0 and the Gauss coordinates, until the largest
// coordinate correction is below 1e-7 m.
//
// The normal equations are kept sparse, by 2 x 2 blocks of the points' plane
// coordinates, and factorised as the three-dimensional solver does; m and
// theta are bordered last (their two dense rows never enter the factor).
//
// The workbook's adapter lists the result and fills its tables:
// adjust/workbook_plane_adjustment.h.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
#include "adjust/plane_control_points.h"
#include "core/block_covariance.h"
#include "core/error_ellipse.h"
#include "core/geodesy.h"
#include "core/small_matrix.h"

namespace koral {

inline constexpr const char* kPlaneNotConverged = "二维约束平差不收敛";
inline constexpr int kPlaneMaxIterations = 20;
inline constexpr double kPlaneConvergence = 1e-7;  // metres

// The Gauss plane of a run.
struct PlaneProjection {
  double a = 0;                // the engineering ellipsoid's semi-major axis a'
  double e = 0;                // its first eccentricity, the reference ellipsoid's
  double centralMeridian = 0;  // radians
  double falseEasting = 0;     // metres, added to y
};

// G: Cartesian coordinates (metres) to plane x, y.
PlanePoint ProjectToPlane(const PlaneProjection& plane, const Xyz& p);
// dG/dP at p: the derivatives of the series GaussForward evaluates, times
// those of geodetic B, L by X, Y, Z.
Matrix23 PlaneJacobian(const PlaneProjection& plane, const Xyz& p);

enum class PlanePointKind : unsigned char { Free, Held, Weighted };

struct PlaneSide {
  std::size_t from = 0;  // point-list positions
  std::size_t to = 0;
  double distance = 0;       // m
  double distanceSigma = 0;  // m; 0 between two held points
  double azimuth = 0;        // radians, 0 up to 2 pi
  double azimuthSigma = 0;   // seconds of arc
  // distance / distanceSigma rounded; none when the sigma is 0.
  std::optional<long> Relative() const;
};

// A held point released from the rest: where the others put it.
struct PlaneCompatibility {
  std::size_t known = 0;  // into the known points' file order
  // False when the other known points do not fix the network without it.
  bool released = false;
  double dxMm = 0, dyMm = 0, dsMm = 0;  // computed minus given
  double mx = 0, my = 0;                // m, of the released point
  // Delta s beyond three times its point error.
  bool Exceeds() const;
};

struct PlaneAdjustmentOptions {
  bool scaleRotation = true;
  // The release of every held point; the benchmark times the section with
  // and without it.
  bool compatibility = true;
};

struct PlaneAdjustmentResult {
  std::vector<std::string> pointList;  // the run's
  std::vector<PlanePointKind> kinds;   // by point
  std::vector<PlanePoint> points;      // adjusted plane coordinates
  // Mo^2 N^-1 of the point coordinates; every block of a held point is 0.
  std::shared_ptr<const BlockCovariance<2>> covariance;
  std::vector<ErrorEllipse> ellipses;  // standard point ellipses, by point

  bool scaleRotation = false;
  double scale = 0, scaleSigma = 0;        // m, dimensionless
  double rotation = 0, rotationSigma = 0;  // theta, radians
  double vtpv = 0;
  long dof = 0;
  double mo = 0;
  int iterations = 0;
  std::size_t knownHeld = 0;
  std::size_t knownWeighted = 0;

  // One per distinct pair of points among the accepted vectors, in order of
  // first appearance and in the direction of the first vector.
  std::vector<PlaneSide> sides;
  // The side of largest sigma / distance among those with sigma > 0.
  std::optional<std::size_t> weakestSide;
  // One per held point, in the file's order.
  std::vector<PlaneCompatibility> compatibility;
};

// Raises InputError for known points that CheckPlaneControl refuses, a
// point no accepted vector links to a known point, no degrees of freedom;
// KoralError kPlaneNotConverged after kPlaneMaxIterations iterations.
PlaneAdjustmentResult RunPlaneAdjustment(const AdjustmentResult& run, const PlaneProjection& plane,
                                         const PlaneControlFile& known,
                                         const PlaneAdjustmentOptions& options = {});

}  // namespace koral
