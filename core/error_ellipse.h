#pragma once
// The standard error ellipse of a 2 x 2 plane covariance (x north, y east):
// semi-axes sqrt|lambda| of its eigenvalues, the major axis in the direction
// of the largest directional error. With lambda = mean +- radius, mean the
// half trace and radius = hypot((Qxx - Qyy) / 2, Qxy), the directional
// variance is mean + radius cos 2(t - phi), phi = atan2(Qxy, (Qxx - Qyy)/2)/2.

#include "core/small_matrix.h"

namespace koral {

struct ErrorEllipse {
  double semiMajor = 0;     // m
  double semiMinor = 0;     // m
  double majorAzimuth = 0;  // degrees from north, clockwise, 0 up to 180 (0 for a circle)
};

ErrorEllipse ErrorEllipseOf(const Matrix22& m);

}  // namespace koral
