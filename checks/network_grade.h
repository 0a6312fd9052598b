#pragma once
// The precision standard of a network grade: a fixed error a (mm) and a
// proportional error b (ppm), as the settings captured them. A baseline of
// length d metres is expected to carry the standard deviation
//
//   sigma(d) = sqrt((a/1000)^2 + (b*d/1e6)^2)   metres,
//
// e.g. a = 10, b = 5, d = 1000 m give 0.0111803 m. The checks build their
// tolerances on it, each in its own way.

#include <cmath>
#include <cstdint>

#include "core/units.h"

namespace koral {

inline double GradeSigma(std::int32_t a, std::int32_t b, double length) {
  const double fixed = a / kMillimetresPerMetre;
  const double proportional = b * length / kPartsPerMillion;
  return std::sqrt(fixed * fixed + proportional * proportional);
}

}  // namespace koral
