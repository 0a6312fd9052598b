#pragma once
// The reference ellipsoids of the system, in the order of the ellipsoid
// choice of a project. Computation uses only a and e^2; the flattening is
// shown beside the choice and nothing else.

#include <array>
#include <string>

namespace koral {

struct Ellipsoid {
  const char* name;     // as shown in the choice
  double a;             // semi-major axis, metres
  long double e2;       // first eccentricity squared
  const char* caption;  // text shown beside the choice
};

inline constexpr std::array<Ellipsoid, 4> kEllipsoids{{
    {"WGS-84椭球", 6378137.0, 0.00669437999013L, "a=6378137 α=1/298.257223563"},
    {"国家54椭球", 6378245.0, 0.006693421622966L, "a=6378245 α=1/298.3"},
    {"国家80椭球", 6378140.0, 0.006694384999588L, "a=6378140 α=1/298.257"},
    // e^2 = 2f - f^2 of 1/f = 298.257222101, to the digits of the others.
    {"CGCS2000椭球", 6378137.0, 0.00669438002290L, "a=6378137 α=1/298.257222101"},
}};

// The text beside the choice before it is first changed (two blanks).
inline constexpr const char* kInitialEllipsoidCaption = "a=6378137  α=1/298.25722356";

}  // namespace koral
