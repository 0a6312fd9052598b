/*
 * Solves the symmetric 2 x 2 eigenproblem in closed form, reading only m[0][1] off the diagonal.
 */
#include "core/error_ellipse.h"

#include <cmath>

#include "core/angles.h"

namespace koral {

ErrorEllipse ErrorEllipseOf(const Matrix22& m) {
  const double mean = (m.m[0][0] + m.m[1][1]) / 2;
  const double half = (m.m[0][0] - m.m[1][1]) / 2;
  const double radius = std::hypot(half, m.m[0][1]);
  ErrorEllipse e;
  e.semiMajor = std::sqrt(std::fabs(mean + radius));
  e.semiMinor = std::sqrt(std::fabs(mean - radius));
  const double phi = 0.5 * std::atan2(m.m[0][1], half) * kRadToDeg;
  // Equal diagonals with m[0][1] = -1 give phi = -45, returned as 135.
  e.majorAzimuth = phi < 0 ? phi + 180 : phi;
  return e;
}

}  // namespace koral
