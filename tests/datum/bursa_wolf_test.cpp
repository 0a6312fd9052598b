// The seven-parameter transformation: the published worked example, an
// independent implementation of the exact rotation, and the estimate
// against known parameters and against a dense least-squares oracle.

#include "datum/bursa_wolf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "core/error.h"
#include "core/matrix.h"
#include "core/text.h"

namespace koral {
namespace {

// One arc second in radians, about 4.848e-6. The oracle works in radians and the estimate reports
// arc seconds.
constexpr double kArcsec = std::numbers::pi / (180.0 * 3600.0);

// The tolerance holds for each component by itself, not for the distance between the points.
void ExpectNear(const Xyz3& a, const Xyz3& b, double tol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

// WGS 72 to WGS 84 as the IOGP guidance note works it, in either
// convention: the same transformation with the rotation's sign reversed.
TEST(ApplyBursaWolf, IogpWorkedExampleInBothConventions) {
  const Xyz3 source{3657660.66, 255768.55, 5201382.11};
  const Xyz3 expected{3657660.774, 255778.430, 5201387.749};
  const struct {
    RotationConvention convention;
    double rz;
  } cases[] = {{RotationConvention::PositionVector, 0.554},
               {RotationConvention::CoordinateFrame, -0.554}};
  for (const auto& c : cases) {
    // Translation in metres, rotation in arc seconds, scale in parts per million. For z:
    // 5201382.11 · 0.219e-6 = 1.139, plus 4.5, gives 5201387.749.
    const SevenParameters p{{0, 0, 4.5}, {0, 0, c.rz}, 0.219};
    // Both forms may share one expected point because the second-order term is tiny here: 0.554
    // arc seconds is 2.7e-6 rad, and half its square times 3.66 million metres is about 0.01 mm,
    // far below the 1 mm tolerance.
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(std::string(ConventionKeyword(c.convention)) + (exact ? " exact" : ""));
      ExpectNear(ApplyBursaWolf(p, c.convention, exact, source), expected, 1e-3);
    }
  }
}

TEST(RotationMatrix, SmallAngleConventionsAreTransposes) {
  // RotationMatrix takes radians, not the arc seconds of SevenParameters: the entries checked
  // below are these numbers themselves.
  const Xyz3 r{2e-5, -3e-5, 5e-5};
  const Rotation33 pv = RotationMatrix(r, RotationConvention::PositionVector, false);
  const Rotation33 cf = RotationMatrix(r, RotationConvention::CoordinateFrame, false);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(pv[i][j], cf[j][i]);
  }
  // Being transposes would still hold with the two conventions swapped. These entries fix which
  // sign belongs to the position vector form.
  EXPECT_EQ(pv[0][1], -r[2]);
  EXPECT_EQ(pv[0][2], r[1]);
  EXPECT_EQ(pv[1][2], -r[0]);
}

// PROJ's helmert with +exact, run as an independent check where it is
// installed; large angles, so that the exact and small-angle matrices part.
TEST(ApplyBursaWolf, ExactRotationAgreesWithCct) {
  // The shell's exit status is 0 only when cct is found; otherwise the test is skipped, not
  // failed.
  if (std::system("command -v cct > /dev/null 2>&1") != 0) GTEST_SKIP() << "cct not installed";
  const Xyz3 source{3657660.66, 255768.55, 5201382.11};
  // The command below repeats these numbers and the source point as text, so a change here must be
  // made there too. At 1200 arc seconds, 0.0058 rad, half the square times 3.66 million metres is
  // about 62 m, which parts the two matrix forms clearly.
  const SevenParameters p{{10, -20, 4.5}, {300, -500, 1200}, 30};
  const struct {
    RotationConvention convention;
    const char* proj;
  } cases[] = {{RotationConvention::PositionVector, "position_vector"},
               {RotationConvention::CoordinateFrame, "coordinate_frame"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proj);
    const std::string command =
        "echo '3657660.66 255768.55 5201382.11 0' | cct -d 8 +proj=helmert +x=10 +y=-20 "
        "+z=4.5 +rx=300 +ry=-500 +rz=1200 +s=30 +exact +convention=" +
        std::string(c.proj);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    double x = 0, y = 0, z = 0, t = 0;
    const int read = std::fscanf(pipe, "%lf %lf %lf %lf", &x, &y, &z, &t);
    // Closed before the count is asserted, since a failing ASSERT leaves the test at once and
    // would leave the pipe open.
    pclose(pipe);
    ASSERT_EQ(read, 4);
    const Xyz3 ours = ApplyBursaWolf(p, c.convention, true, source);
    ExpectNear(ours, {x, y, z}, 1e-5);
    // The small-angle form is metres away at these angles: the test tells
    // the two apart.
    const Xyz3 small = ApplyBursaWolf(p, c.convention, false, source);
    EXPECT_GT(std::abs(small[0] - x) + std::abs(small[1] - y) + std::abs(small[2] - z), 1e-2);
  }
}

// Points of a small network in Sichuan, spread over some kilometres.
std::vector<CommonPoint> MadeWith(const SevenParameters& p, int count, double noiseM,
                                  std::uint64_t seed) {
  // The seed alone decides the points, so a failing case can be repeated with the same library.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> spread(-8000, 8000);
  std::normal_distribution<double> noise(0, noiseM);
  std::vector<CommonPoint> pts;
  for (int k = 0; k < count; ++k) {
    CommonPoint c;
    c.name = "P" + std::to_string(k + 1);
    c.source = {-1334998.9 + spread(rng), 5328512.4 + spread(rng), 3231580.0 + spread(rng) / 4};
    // The targets come from the small-angle position vector form, and noise goes on them only,
    // never on the sources. The estimate and the oracle are compared in that same model.
    c.target = ApplyBursaWolf(p, RotationConvention::PositionVector, false, c.source);
    if (noiseM > 0) {
      for (double& v : c.target) v += noise(rng);
    }
    pts.push_back(c);
  }
  return pts;
}

// Metres, arc seconds and parts per million. The values are small enough for the small-angle form
// but none is zero, so a lost or swapped parameter shows.
const SevenParameters kKnown{{-84.31, 101.22, -58.07}, {3.271, -4.908, 6.115}, 23.75};

TEST(EstimateBursaWolf, NoiseFreePointsGiveTheParametersBack) {
  for (const int count : {3, 4, 9}) {
    SCOPED_TRACE(count);
    const BursaWolfEstimate e = EstimateBursaWolf(MadeWith(kKnown, count, 0, 7));
    for (int i = 0; i < 3; ++i) {
      // The translation refers to the earth's centre, some 6400 km from the points, so it takes up
      // tiny rotation errors: 1e-6 arc seconds over that distance is already 0.03 mm. Hence the
      // wider tolerance than for the rotations.
      EXPECT_NEAR(e.parameters.translation[i], kKnown.translation[i], 1e-4);
      EXPECT_NEAR(e.parameters.rotationArcsec[i], kKnown.rotationArcsec[i], 1e-6);
    }
    EXPECT_NEAR(e.parameters.scalePpm, kKnown.scalePpm, 1e-6);
    EXPECT_LT(e.sigma0, 1e-6);
    for (const Xyz3& v : e.residualsMm) ExpectNear(v, {0, 0, 0}, 1e-3);
    // Leaving one point out must still leave three for a fit, so three points have no such value
    // and four do.
    EXPECT_EQ(e.leaveOneOutMm[0].has_value(), count >= 4);
    // Molodensky-Badekas about the centroid describes the same points.
    const Xyz3 c = e.centroid;
    // At the centroid the rotation and scale terms about it vanish, so the full transformation
    // must reduce to adding the centred translation.
    const Xyz3 at = ApplyBursaWolf(e.parameters, RotationConvention::PositionVector, false, c);
    ExpectNear(at,
               {c[0] + e.centredTranslation[0], c[1] + e.centredTranslation[1],
                c[2] + e.centredTranslation[2]},
               1e-6);
  }
}

// The literal least squares about the origin on the core Matrix routines,
// columns scaled to keep it well conditioned: unknowns T (m), r (rad) and s.
struct DenseFit {
  // Order: three translations in metres, three rotations in radians, then the scale as a plain
  // factor, not ppm. DenseOracle's columns and the comparisons in the test rely on these
  // positions.
  double x[7] = {};
  Matrix cofactor;
  double vtv = 0;
};

DenseFit DenseOracle(const std::vector<CommonPoint>& pts) {
  DenseFit fit;
  const std::size_t m = 3 * pts.size();
  const double colScale[7] = {1, 1, 1, 1e-6, 1e-6, 1e-6, 1e-6};
  // Gauss-Newton steps from all zeros. The product of scale and rotation makes the problem
  // nonlinear, so one solution is not enough; the number of passes is fixed and there is no test
  // for convergence.
  for (int it = 0; it < 20; ++it) {
    Matrix a = MakeMatrix(m, 7), l = MakeMatrix(m, 1);
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const Xyz3& x = pts[k].source;
      const double s = fit.x[6];
      const double rx = fit.x[3], ry = fit.x[4], rz = fit.x[5];
      // The source turned by the small-angle position vector matrix, before scale and translation.
      const double rxv[3] = {x[0] - rz * x[1] + ry * x[2], rz * x[0] + x[1] - rx * x[2],
                             -ry * x[0] + rx * x[1] + x[2]};
      // Derivatives of T + (1 + s)·R·x, one row per coordinate: by translation, by rotation, and
      // by s, whose column is the rotated point itself.
      const double d[3][7] = {{1, 0, 0, 0, (1 + s) * x[2], -(1 + s) * x[1], rxv[0]},
                              {0, 1, 0, -(1 + s) * x[2], 0, (1 + s) * x[0], rxv[1]},
                              {0, 0, 1, (1 + s) * x[1], -(1 + s) * x[0], 0, rxv[2]}};
      for (int i = 0; i < 3; ++i) {
        // A column divided by its scale gives a solution multiplied by that scale. The update of x
        // and the cofactor matrix are therefore divided by it again; the three places must change
        // together.
        for (int j = 0; j < 7; ++j) a[3 * k + i][j] = d[i][j] / colScale[j];
        l[3 * k + i][0] = pts[k].target[i] - (fit.x[i] + (1 + s) * rxv[i]);
      }
    }
    const Matrix at = MatrixTranspose(a, m, 7);
    Matrix n = MatrixMultiply(at, a, 7, m, 7), q;
    const Matrix u = MatrixMultiply(at, l, 7, m, 1);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(MatrixInverse(n, q));
    const Matrix dx = MatrixMultiply(q, u, 7, 7, 1);
    for (int j = 0; j < 7; ++j) fit.x[j] += dx[j][0] / colScale[j];
    fit.cofactor = q;
    // Summed from misclosures formed before this pass's update, so it belongs to the previous x.
    // Once the passes have settled the two are the same.
    fit.vtv = 0;
    for (std::size_t i = 0; i < m; ++i) fit.vtv += l[i][0] * l[i][0];
  }
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 7; ++j) fit.cofactor[i][j] /= colScale[i] * colScale[j];
  }
  return fit;
}

TEST(EstimateBursaWolf, WithNoiseAgreesWithDenseOracle) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::vector<CommonPoint> pts = MadeWith(kKnown, 7, 0.02, seed);
    const BursaWolfEstimate e = EstimateBursaWolf(pts);
    const DenseFit d = DenseOracle(pts);
    // Three equations per point less seven unknowns: 3 · 7 - 7 = 14.
    const double dof = 3.0 * static_cast<double>(pts.size()) - 7;
    const double s0 = std::sqrt(d.vtv / dof);
    // The oracle forms its residuals from coordinates of millions of metres.
    EXPECT_NEAR(e.sigma0, s0, 1e-6 * s0);
    EXPECT_EQ(e.dof, 14);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(e.parameters.translation[i], d.x[i], 1e-5);
      EXPECT_NEAR(e.parameters.rotationArcsec[i], d.x[3 + i] / kArcsec, 1e-7);
      // Each standard deviation is s0 times the root of its diagonal cofactor, checked relative to
      // its own size and converted to the unit of its parameter: arc seconds by kArcsec, ppm by
      // 1e6.
      EXPECT_NEAR(e.sigma.translation[i], s0 * std::sqrt(d.cofactor[i][i]),
                  1e-5 * e.sigma.translation[i]);
      EXPECT_NEAR(e.sigma.rotationArcsec[i], s0 * std::sqrt(d.cofactor[3 + i][3 + i]) / kArcsec,
                  1e-6 * e.sigma.rotationArcsec[i]);
    }
    EXPECT_NEAR(e.parameters.scalePpm, d.x[6] * 1e6, 1e-7);
    EXPECT_NEAR(e.sigma.scalePpm, s0 * std::sqrt(d.cofactor[6][6]) * 1e6, 1e-6 * e.sigma.scalePpm);
  }
}

// A blunder on one common point: its leave-one-out misfit shows the whole
// blunder, while its plain residual shares it with the others.
TEST(EstimateBursaWolf, LeaveOneOutShowsTheBadPoint) {
  std::vector<CommonPoint> pts = MadeWith(kKnown, 6, 0.002, 11);
  // 250 mm on z of the third point, against noise of 2 mm.
  pts[2].target[2] += 0.250;
  const BursaWolfEstimate e = EstimateBursaWolf(pts);
  ASSERT_TRUE(e.leaveOneOutMm[2].has_value());
  // Positive, as the misfit is given minus predicted. The 15 mm leave room for the noise of the
  // other five points, which is carried into the prediction.
  EXPECT_NEAR((*e.leaveOneOutMm[2])[2], 250, 15);
  EXPECT_LT(std::abs(e.residualsMm[2][2]), 200);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    if (k == 2) continue;
    // The other points' values are disturbed as well, since the bad point takes part in each of
    // their fits, but by less than its own.
    EXPECT_LT(std::abs((*e.leaveOneOutMm[k])[2]), std::abs((*e.leaveOneOutMm[2])[2]));
  }
}

TEST(EstimateBursaWolf, RefusesWhatCannotDetermineTheParameters) {
  std::vector<CommonPoint> line;
  for (int k = 0; k < 4; ++k) {
    // Evenly spaced along one direction, with the target equal to the source. Four points are
    // enough by count, so only their geometry can cause the refusal: a turn about the line itself
    // would move none of them.
    const Xyz3 x{-1334998.9 + 1000.0 * k, 5328512.4 + 500.0 * k, 3231580.0 - 300.0 * k};
    line.push_back({"L" + std::to_string(k), x, x});
  }
  const struct {
    const char* name;
    std::vector<CommonPoint> points;
    const char* message;
  } cases[] = {
      {"two points", MadeWith(kKnown, 2, 0, 1), "求七参数至少需要三个公共点"},
      {"on one line", line, "公共点在一条直线上, 七参数无法确定"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      EstimateBursaWolf(c.points);
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace koral
