#include "core/geodesy.h"

#include <cmath>
#include <optional>
#include <vector>

#include "core/gauss_series.h"

namespace koral {

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiRadians = 3.141592653589793;
// One second of arc in radians; the bisection stops when its bracket,
// times 100000, is below this.
constexpr double kArcSecond = 4.848132257047972e-6;

// Within this distance of the guide the bisection evaluates its function;
// farther away the guide decides. Only the last few of the thirty-six
// steps come this close.
constexpr double kGuideMargin = 1e-10;

// Bowring's closed form of the latitude: off by less than 1e-12 rad up to
// tens of kilometres above the ellipsoid. It is trusted only where the
// bisection's function f is known to fall through a single root, and after
// f has been seen to be clearly positive half a margin below it and clearly
// negative half a margin above, so that the root lies within half a margin.
// Any comparison of the bisection more than a margin away then has the same
// answer whether f is computed or the guide is asked. Otherwise nothing.
template <class F>
std::optional<double> LatitudeGuide(double p, double z, double e2, double a, const F& f) {
  if (!(std::isfinite(p) && std::isfinite(z) && std::isfinite(a) && a > 0)) return std::nullopt;
  if (!(e2 >= 0 && e2 < 1)) return std::nullopt;
  // f'(B) = a e2 cos B / (P W^3) - 1 / cos^2 B is at most -1/2 when P is at
  // least 2 a e2 / (1 - e2)^1.5.
  const double q = 1 - e2;
  if (!(p * q * std::sqrt(q) >= 2 * a * e2)) return std::nullopt;
  // The parametric latitude theta from tan theta = a Z / (b P), then
  // tan B = (Z + e'^2 b sin^3 theta) / (P - e2 a cos^3 theta), whose
  // denominator P keeps positive.
  const double bAxis = a * std::sqrt(q);
  const double t = z * a / (p * bAxis);
  const double ct = 1 / std::sqrt(1 + t * t);
  const double st = t * ct;
  const double guide = std::atan((z + e2 / q * bAxis * st * st * st) / (p - e2 * a * ct * ct * ct));
  // Below about 86 degrees every latitude the bisection tries has tan B
  // under 30, and f is computed to within 1e-14. Half a margin from the
  // root f is at least a quarter of the margin, so both the signs seen here
  // and those of every farther comparison are certain.
  if (!(std::fabs(guide) <= 1.5)) return std::nullopt;
  constexpr double kClearlySigned = 1e-12;
  if (!(f(guide - kGuideMargin / 2) > kClearlySigned)) return std::nullopt;
  if (!(f(guide + kGuideMargin / 2) < -kClearlySigned)) return std::nullopt;
  return guide;
}

}  // namespace

Geodetic CartesianToGeodetic(double x, double y, double z, double e, double a) {
  const double e2 = e * e;
  double p = std::sqrt(x * x + y * y);
  // Far beyond the Earth the squares overflow; hypot does not, but would
  // change the last bit of P everywhere else.
  if (std::isinf(p) && std::isfinite(x) && std::isfinite(y)) p = std::hypot(x, y);
  Geodetic g;
  if (p == 0) {
    g.l = 0;
    g.b = z >= 0 ? kHalfPi : -kHalfPi;
    g.h = std::fabs(z) - a * std::sqrt(1 - e2);
    return g;
  }
  // The signed longitude in (-pi, pi]: west of Greenwich is negative. The
  // arccos of X / P gives only its magnitude, and loses up to 1.5e-8 rad
  // next to 0 and pi. A Y of -0 counts as 0, so that no point east of the
  // prime meridian shows "-0".
  g.l = std::atan2(y == 0 ? 0.0 : y, x);
  // Zero at the latitude, positive below it.
  const auto f = [&](double b) {
    const double s = std::sin(b);
    const double w = std::sqrt(1 - e2 * s * s);
    return z / p + a * e2 * s / (p * w) - std::tan(b);
  };
  // The bisection's steps stay exactly as they are, so that B is the same
  // to the last bit: a guide only answers the comparisons whose answer is
  // certain, which spares nearly all of its trigonometry.
  const auto open = [](double lower, double upper) {
    return (upper - lower) * 100000 >= kArcSecond;
  };
  double lower = -kHalfPi;
  double upper = kHalfPi;
  double b = std::atan(z / p);
  if (const std::optional<double> guide = LatitudeGuide(p, z, e2, a, f)) {
    // Far from the root, a comparison with the guide; without branches, as
    // its answers follow no pattern.
    while (std::fabs(b - *guide) > kGuideMargin && open(lower, upper)) {
      const bool rootAbove = b < *guide;
      lower = rootAbove ? b : lower;
      upper = rootAbove ? upper : b;
      b = (lower + upper) / 2;
    }
  }
  while (open(lower, upper)) {
    if (f(b) >= 0) {
      lower = b;
    } else {
      upper = b;
    }
    b = (lower + upper) / 2;
  }
  g.b = b;
  // P cos B + Z sin B - a W equals P / cos B - N at the true latitude but,
  // unlike it, does not turn the bisection's last 1e-11 rad into tenths of a
  // millimetre of height (the error of P / cos B grows with (N + H) tan B).
  const double s = std::sin(b);
  const double c = std::cos(b);
  g.h = p * c + z * s - a * std::sqrt(1 - e2 * s * s);
  return g;
}

Cartesian GeodeticToCartesian(double a, double e2, double b, double l, double h) {
  const double s = std::sin(b);
  const double n = a / std::sqrt(1 - e2 * s * s);
  return {(n + h) * std::cos(b) * std::cos(l), (n + h) * std::cos(b) * std::sin(l),
          (n * (1 - e2) + h) * s};
}

double WrapRadians(double angle) {
  // Inside the range the angle is returned as it is, to the last bit.
  if (angle > -kPiRadians && angle <= kPiRadians) return angle;
  double wrapped = std::remainder(angle, kTwoPi);
  if (wrapped <= -kPiRadians) wrapped += kTwoPi;
  return wrapped;
}

double MeanLongitude(const std::vector<double>& longitudes) {
  if (longitudes.empty()) return 0;
  // Each longitude is taken on the side of the first that is nearer to it,
  // so that a network across the 180th meridian has its mean there; in any
  // other network no longitude moves and the mean is the plain average.
  const double first = longitudes.front();
  double sum = 0;
  for (double l : longitudes) {
    if (l - first > kPiRadians) {
      l -= kTwoPi;
    } else if (l - first < -kPiRadians) {
      l += kTwoPi;
    }
    sum += l;
  }
  return WrapRadians(sum / static_cast<double>(longitudes.size()));
}

PlanePoint GaussForward(double b, double l, double l0, double e, double a) {
  const GaussSeriesPoint<double> pt = GaussSeries(b, WrapRadians(l - l0), e, a);
  return {pt.x, pt.y};
}

PlanePoint RotateTranslatePoint(double x0, double y0, double bigX0, double bigY0,
                                double azimuthSource, double azimuthTarget, double x, double y) {
  const double theta = azimuthTarget - azimuthSource;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return {bigX0 + (x - x0) * c - (y - y0) * s, bigY0 + (x - x0) * s + (y - y0) * c};
}

bool AzimuthAndDistance(double& dx, double& dy) {
  if (dx == 0 && dy == 0) {
    dx = 0;
    dy = 0;
    return false;
  }
  const double dist = std::sqrt(dx * dx + dy * dy);
  // dx / dist can leave [-1, 1] by one ulp; acos would then give NaN.
  const double ratio = std::fmax(-1.0, std::fmin(1.0, dx / dist));
  const double azimuth = dy >= 0 ? std::acos(ratio) : kTwoPi - std::acos(ratio);
  dx = azimuth;
  dy = dist;
  return true;
}

bool TransitionCurveElements(double alpha, double radius, double l1, double l2,
                             TransitionCurve& out) {
  // A zero deflection divides by sin 0; saying so beats handing back NaN
  // tangent lengths as a success.
  if (radius == 0 || alpha == 0) return false;
  alpha = std::fabs(alpha);
  const double r = radius;
  const double r3 = r * r * r;
  TransitionCurve c;
  c.p1 = l1 * l1 / (24 * r) - l1 * l1 * l1 * l1 / (2688 * r3);
  c.p2 = l2 * l2 / (24 * r) - l2 * l2 * l2 * l2 / (2688 * r3);
  c.m1 = l1 / 2 - l1 * l1 * l1 / (240 * r * r);
  c.m2 = l2 / 2 - l2 * l2 * l2 / (240 * r * r);
  const double tanHalf = std::tan(alpha / 2);
  c.t1 = (r + c.p1) * tanHalf + c.m1 - (c.p1 - c.p2) / std::sin(alpha);
  c.t2 = (r + c.p2) * tanHalf + c.m2 + (c.p1 - c.p2) / std::sin(alpha);
  c.length = alpha * r + (l1 + l2) / 2;
  out = c;
  return true;
}

}  // namespace koral
