#pragma once
// Geodetic routines on an ellipsoid given by a and its eccentricity:
// Cartesian and geodetic coordinates both ways, the Gauss-Kruger forward
// projection, the plane rotation into an independent system, plane azimuth
// and distance, and circular curves with two transition curves.
// Radians and metres throughout; plane x is north, y east; azimuths run
// clockwise from +x in [0, 2*pi).

#include <vector>

namespace koral {

struct Geodetic {
  double b = 0;  // latitude, radians
  double l = 0;  // longitude, radians
  double h = 0;  // ellipsoidal height, metres
};

struct Cartesian {
  double x = 0, y = 0, z = 0;
};

struct PlanePoint {
  double x = 0;  // north
  double y = 0;  // east
};

// Latitude by bisection on [-pi/2, pi/2] until the bracket is narrower than
// 1e-5 second of arc (about 36 halvings). L = atan2(Y, X) lies in
// (-pi, pi]: west of Greenwich is negative. `e` is the first
// eccentricity, not its square. P = 0 (a point on the Z axis) is answered
// with L = 0 and B = +-pi/2. Ends for every finite X, Y, Z, the centre of
// the Earth and points far beyond it included.
Geodetic CartesianToGeodetic(double x, double y, double z, double e, double a);

// `e2` is the first eccentricity squared.
Cartesian GeodeticToCartesian(double a, double e2, double b, double l, double h);

// Gauss-Kruger series to the sixth power of l = L - L0, l wrapped into
// (-pi, pi] so that a zone across the 180th meridian projects; no false
// easting. `e` is the first eccentricity.
PlanePoint GaussForward(double b, double l, double l0, double e, double a);

// The angle in radians brought into (-pi, pi]; an angle already there is
// returned unchanged.
double WrapRadians(double angle);

// The mean of longitudes (radians) on the circle: each is taken on the side
// of the first longitude that is nearer, then averaged and wrapped into
// (-pi, pi]. For longitudes that do not straddle the 180th meridian this is
// their plain average, to the last bit.
double MeanLongitude(const std::vector<double>& longitudes);

// Carries (x, y) from a source into a target plane system fixed by one point
// (x0, y0 in the source, X0, Y0 in the target) and the azimuths of one
// direction in both; no change of scale.
PlanePoint RotateTranslatePoint(double x0, double y0, double bigX0, double bigY0,
                                double azimuthSource, double azimuthTarget, double x, double y);

// Replaces dx by the azimuth and dy by the distance; false (and both zero)
// for a zero vector.
bool AzimuthAndDistance(double& dx, double& dy);

struct TransitionCurve {
  double p1 = 0, p2 = 0;  // shifts of the circle
  double m1 = 0, m2 = 0;  // tangent extensions
  double t1 = 0, t2 = 0;  // tangent lengths
  double length = 0;      // total curve length
};

// False, with `out` untouched, when the radius or the deflection angle is
// exactly 0.
bool TransitionCurveElements(double alpha, double radius, double l1, double l2,
                             TransitionCurve& out);

}  // namespace koral
