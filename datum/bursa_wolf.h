#pragma once
// The seven-parameter (Bursa-Wolf) similarity transformation between two
// Cartesian datums, and its estimation from common points.
//
//   X_t = T + (1 + s) R X_s
//
// T in metres, s in ppm, the rotations in arc-seconds. Two conventions name
// the sign of the rotations, and both are common in published parameter
// sets, so every listing says which one it shows:
// - position vector: R = I + [[0, -rz, ry], [rz, 0, -rx], [-ry, rx, 0]];
// - coordinate frame: the same with the three rotation signs reversed.
// With `exact` the small-angle matrix gives way to the rotation itself,
// R_CF(r) = R3(rz) R2(ry) R1(rx) (each Ri(a) the rotation of the axes about
// axis i by a) and R_PV(r) = R_CF(r)^T at the same angle values; reversing
// the signs is the right change of convention only for the small-angle
// matrix.
//
// The estimate is least squares with unit weights on the small-angle model,
// solved by Gauss-Newton about the centroid of the source points, where the
// normal equations are well conditioned, and reported both about the origin
// (Bursa-Wolf) and about that centroid (Molodensky-Badekas).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace koral {

using Xyz3 = std::array<double, 3>;

enum class RotationConvention : unsigned char { PositionVector, CoordinateFrame };

// "position-vector" / "coordinate-frame", as the command line spells them,
// and the Chinese name the listings use.
const char* ConventionKeyword(RotationConvention c);
const char* ConventionName(RotationConvention c);
std::optional<RotationConvention> ConventionFromKeyword(const std::string& keyword);

struct SevenParameters {
  Xyz3 translation{};     // metres
  Xyz3 rotationArcsec{};  // in the sense of the convention they are given in
  double scalePpm = 0;

  bool operator==(const SevenParameters&) const = default;
};

// The parameters as the other convention states the same small-angle
// transformation: the rotations negated.
SevenParameters OtherConvention(const SevenParameters& p);

using Rotation33 = std::array<std::array<double, 3>, 3>;

// R of the transformation, for rotations in radians.
Rotation33 RotationMatrix(const Xyz3& rotationRad, RotationConvention c, bool exact);

// X_t of one point.
Xyz3 ApplyBursaWolf(const SevenParameters& p, RotationConvention c, bool exact, const Xyz3& x);

// (1 + s) R, the matrix that carries differences and covariances.
Rotation33 LinearPart(const SevenParameters& p, RotationConvention c, bool exact);

struct CommonPoint {
  std::string name;
  Xyz3 source{};  // metres
  Xyz3 target{};
};

enum class DatumModel : unsigned char { BursaWolf, MolodenskyBadekas };

struct BursaWolfEstimate {
  // About the origin, position vector; the coordinate-frame form is
  // OtherConvention of it.
  SevenParameters parameters;
  // The standard deviations of the seven, in their units (m, ″, ppm); the
  // rotations' are the same in either convention.
  SevenParameters sigma;
  // Molodensky-Badekas: X_t = centroid + T_c + (1 + s) R (X_s - centroid);
  // the rotations and scale are those above.
  Xyz3 centroid{};
  Xyz3 centredTranslation{};
  Xyz3 centredTranslationSigma{};
  double sigma0 = 0;  // metres, sqrt(v^T v / (3k - 7))
  int dof = 0;
  int iterations = 0;
  // Per point, in the order given: target minus transformed, and for four
  // or more points the target minus the point transformed by the parameters
  // estimated from the others; millimetres.
  std::vector<Xyz3> residualsMm;
  std::vector<std::optional<Xyz3>> leaveOneOutMm;
};

// Raises InputError for fewer than three points ("求七参数至少需要三个公共点")
// and for points whose geometry leaves the parameters undetermined (all on
// one line).
BursaWolfEstimate EstimateBursaWolf(const std::vector<CommonPoint>& points);

}  // namespace koral
