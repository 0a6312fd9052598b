#pragma once
// The Gauss-Kruger series of GaussForward (core/geodesy.h) over any number
// type with the arithmetic and sin, cos, tan, sqrt of double: double itself
// for the projection, or a forward-mode derivative type for the exact
// derivatives of the projected coordinates by B and l. The operations are
// written once, so that the derivatives are those of the very series that
// projects.

#include <cmath>

namespace koral {

template <typename T>
struct GaussSeriesPoint {
  T x;  // north
  T y;  // east, no false easting
};

// `dl` is L - L0 already wrapped into (-pi, pi]; `e` the first eccentricity.
template <typename T>
GaussSeriesPoint<T> GaussSeries(const T& b, const T& dl, double e, double a) {
  using std::cos;
  using std::sin;
  using std::sqrt;
  using std::tan;
  const double e1 = e * e;
  const double e2 = e1 * e1;
  const double e3 = e2 * e1;
  const double e4 = e3 * e1;
  const double bigA = 1 + 0.75 * e1 + 0.703125 * e2 + 0.68359375 * e3 + 0.67291259765625 * e4;
  const double k2 = 0.46875 * e2 + 175.0 / 384.0 * e3 + 0.4486083984375 * e4;
  const double k4 = 35.0 / 96.0 * e3 + 0.35888671875 * e4;
  const double k6 = 0.3076171875 * e4;

  const T s = sin(b);
  const T c = cos(b);
  const T s2 = s * s;
  const T arc =
      a * (1 - e1) * (bigA * b - s * c * ((bigA - 1) + k2 * s2 + k4 * s2 * s2 + k6 * s2 * s2 * s2));

  const T n = a / sqrt(1 - e1 * s2);
  const T t = tan(b);
  const T t2 = t * t;
  const T eta2 = e1 / (1 - e1) * c * c;
  const T dl2 = dl * dl;
  const T c3 = c * c * c;
  const T c5 = c3 * c * c;

  GaussSeriesPoint<T> pt{
      arc + n / 2 * s * c * dl2 +
          n / 24 * s * c3 * dl2 * dl2 * (5 - t2 + 9 * eta2 + 4 * eta2 * eta2) +
          n / 720 * s * c5 * dl2 * dl2 * dl2 *
              (61 - 58 * t2 + t2 * t2 + 270 * eta2 - 330 * eta2 * t2),
      n * c * dl + n / 6 * c3 * dl2 * dl * (1 - t2 + eta2) +
          n / 120 * c5 * dl2 * dl2 * dl * (5 - 18 * t2 + t2 * t2 + 14 * eta2 - 58 * eta2 * t2)};
  return pt;
}

}  // namespace koral
