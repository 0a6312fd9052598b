// The three-dimensional constrained adjustment against the literal dense
// least squares on generated networks, and against a network whose local
// coordinates are known exactly.

#include "adjust/local_constrained.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/error.h"
#include "core/matrix.h"
#include "datum/bursa_wolf.h"
#include "support/generated_network.h"

namespace koral {
namespace {

// Radians in one arc-second, about 4.848e-6. The oracle keeps its rotations in radians while the
// engine reports arc-seconds, so oracle values are divided by this before they are compared.
constexpr double kArcsec = std::numbers::pi / (180.0 * 3600.0);

// WGS-84 to a local datum: translations of a city datum, rotations of some
// arc-seconds and a scale of tens of ppm.
const SevenParameters kToLocal{{-84.31, 101.22, -58.07}, {2.5, -1.75, 3.2}, 23.5};

// Everything per point (net.points, wgs, local) shares one index, and ends[k] holds the point
// indices of net.vectors[k]. The engine and the oracle both rely on this numbering.
struct Network {
  GeneratedNetwork net;
  VectorEnds ends;
  std::vector<Xyz> wgs;    // true WGS-84
  std::vector<Xyz> local;  // the same carried by kToLocal
};

// Builds the network without blunders and carries its true positions into the local datum. With
// noiseFree the three components of each vector are replaced by exact differences of the true
// positions. The covariances stay as generated, so the weights do not change.
Network Make(int points, std::uint64_t seed, bool noiseFree) {
  Network n{testing_support::Generated(points, seed, 0), {}, {}, {}};
  for (const GeneratedPoint& p : n.net.points) {
    n.wgs.push_back({p.truth.x, p.truth.y, p.truth.z});
    n.local.push_back(
        ApplyBursaWolf(kToLocal, RotationConvention::PositionVector, false, n.wgs.back()));
  }
  // Baseline k and vector k must describe the same measurement, since the ends come from one list
  // and the components are written into the other.
  for (std::size_t k = 0; k < n.net.baselines.size(); ++k) {
    const GeneratedBaseline& b = n.net.baselines[k];
    n.ends.emplace_back(b.from, b.to);
    if (noiseFree) {
      tvectordata& v = n.net.vectors[k];
      v.dx = n.wgs[b.to][0] - n.wgs[b.from][0];
      v.dy = n.wgs[b.to][1] - n.wgs[b.from][1];
      v.dz = n.wgs[b.to][2] - n.wgs[b.from][2];
    }
  }
  return n;
}

// The dense oracle: every observation's residual as a function of all the
// unknowns, its Jacobian by central differences, the normal equations
// formed and inverted whole with the core Matrix routines.
struct Dense {
  // Coordinates are in metres, s is a plain ratio and r is in radians. The cofactor is the bare
  // inverse of the normal matrix, so the test multiplies it by Mo^2 before comparing variances.
  // unknownOf gives a point's place among the free points, or -1 if it is held.
  std::vector<Xyz> xyz;
  double s = 0;
  Xyz r{};
  Matrix cofactor;
  double vtpv = 0;
  long dof = 0;
  std::vector<long> unknownOf;
  long params = 0;
};

// Solves the same problem by Gauss-Newton with full matrices. The unknowns are three coordinates
// for each point not held, then scale and three rotations. No translation is solved for, because
// it cancels in coordinate differences.
Dense DenseOracle(const Network& n, const std::vector<LocalKnownPoint>& known,
                  const std::vector<char>& rejected) {
  Dense d;
  const std::size_t points = n.wgs.size();
  d.xyz = n.wgs;
  d.unknownOf.assign(points, 0);
  for (const LocalKnownPoint& k : known) {
    if (k.Held()) d.unknownOf[k.point] = -1;
  }
  long u = 0;
  // Numbers the free points without gaps and leaves the held ones at -1. With four points and
  // point 1 held the list becomes 0, -1, 1, 2.
  for (long& x : d.unknownOf) {
    if (x >= 0) x = u++;
  }
  for (std::size_t p = 0; p < points; ++p) {
    d.xyz[p] = ApplyBursaWolf(kToLocal, RotationConvention::PositionVector, false, n.wgs[p]);
  }
  // Held points take their given coordinates exactly. This has to come after the loop above, which
  // would otherwise overwrite them with the transformed ones.
  for (const LocalKnownPoint& k : known) {
    if (k.Held()) d.xyz[k.point] = k.xyz;
  }
  d.params = 3 * u;
  const std::size_t cols = static_cast<std::size_t>(d.params + 4);

  // Unknowns as one vector: coordinates, then s, rx, ry, rz.
  std::vector<double> x(cols);
  // Only the coordinates get starting values. Scale and rotations begin at zero and are found by
  // the iteration.
  for (std::size_t p = 0; p < points; ++p) {
    if (d.unknownOf[p] < 0) continue;
    for (int c = 0; c < 3; ++c) x[3 * d.unknownOf[p] + c] = d.xyz[p][c];
  }
  // Gives a point's position for any trial vector of unknowns. A held point is read from d.xyz, so
  // it stays put when the unknowns are shifted for the Jacobian.
  const auto coord = [&](const std::vector<double>& xv, std::size_t p) {
    if (d.unknownOf[p] < 0) return d.xyz[p];
    const std::size_t b = static_cast<std::size_t>(3 * d.unknownOf[p]);
    return Xyz{xv[b], xv[b + 1], xv[b + 2]};
  };
  std::vector<Matrix> weights;
  // Weights are made for rejected vectors too, so that weights[k] keeps the index of the vector.
  // The rejected ones are left out when the big weight matrix is filled.
  for (std::size_t k = 0; k < n.net.vectors.size(); ++k) {
    const tvectordata& v = n.net.vectors[k];
    Matrix w;
    MatrixInverse({{v.dxx, v.dxy, v.dxz}, {v.dxy, v.dyy, v.dyz}, {v.dxz, v.dyz, v.dzz}}, w);
    weights.push_back(w);
  }
  // v = ((1 + s)(I + [r]x))^-1 (X_j - X_i) - dX, and X - given.
  const auto residuals = [&](const std::vector<double>& xv) {
    std::vector<double> res;
    const double s = xv[cols - 4], rx = xv[cols - 3], ry = xv[cols - 2], rz = xv[cols - 1];
    // The matrix takes a WGS-84 difference to the local datum, with the rotation in its
    // small-angle form. Its inverse brings the local difference back, so that residuals are formed
    // in the frame of the measured vector and its covariance applies unchanged.
    Matrix m = {{1 + s, -(1 + s) * rz, (1 + s) * ry},
                {(1 + s) * rz, 1 + s, -(1 + s) * rx},
                {-(1 + s) * ry, (1 + s) * rx, 1 + s}};
    Matrix mi;
    MatrixInverse(m, mi);
    for (std::size_t k = 0; k < n.net.vectors.size(); ++k) {
      if (rejected[k]) continue;
      const Xyz a = coord(xv, static_cast<std::size_t>(n.ends[k].first));
      const Xyz b = coord(xv, static_cast<std::size_t>(n.ends[k].second));
      const tvectordata& v = n.net.vectors[k];
      const double obs[3] = {v.dx, v.dy, v.dz};
      for (int c = 0; c < 3; ++c) {
        double g = 0;
        for (int e = 0; e < 3; ++e) g += mi[c][e] * (b[e] - a[e]);
        res.push_back(g - obs[c]);
      }
    }
    // Rows for weighted points follow those of the accepted vectors. The weight matrix below is
    // filled in this same order, and a change to one must be made in the other.
    for (const LocalKnownPoint& k : known) {
      if (k.Held()) continue;
      const Xyz a = coord(xv, k.point);
      for (int c = 0; c < 3; ++c) res.push_back(a[c] - k.xyz[c]);
    }
    return res;
  };
  std::size_t rows = residuals(x).size();
  Matrix p = MakeMatrix(rows, rows);
  {
    std::size_t row = 0;
    for (std::size_t k = 0; k < n.net.vectors.size(); ++k) {
      if (rejected[k]) continue;
      // The three components of one vector are correlated, so the whole 3 x 3 block is copied.
      // Different vectors are treated as independent and the blocks between them stay zero.
      for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < 3; ++e) p[row + c][row + e] = weights[k][c][e];
      }
      row += 3;
    }
    for (const LocalKnownPoint& k : known) {
      if (k.Held()) continue;
      for (int c = 0; c < 3; ++c) {
        // Millimetres to metres, since the residuals are in metres: 5 mm becomes 0.005, and its
        // weight 1 / 0.005^2 = 40000.
        const double sigma = (*k.sigmaMm)[c] / 1000;
        p[row + c][row + c] = 1 / (sigma * sigma);
      }
      row += 3;
    }
  }
  // A fixed number of steps with no convergence test. The cofactor kept is that of the last pass,
  // formed just before the final correction is applied.
  for (int it = 0; it < 8; ++it) {
    const std::vector<double> v0 = residuals(x);
    Matrix a = MakeMatrix(rows, cols);
    for (std::size_t j = 0; j < cols; ++j) {
      // Residuals are linear in the coordinates, so a 1 cm step adds no truncation error and
      // stands well above rounding in values of millions of metres. Scale and rotation get 1e-7,
      // which moves the end of a 1 km vector by 0.1 mm.
      const double h = j < cols - 4 ? 1e-2 : 1e-7;
      std::vector<double> up = x, down = x;
      up[j] += h;
      down[j] -= h;
      const std::vector<double> vu = residuals(up), vd = residuals(down);
      for (std::size_t i = 0; i < rows; ++i) a[i][j] = (vu[i] - vd[i]) / (2 * h);
    }
    const Matrix at = MatrixTranspose(a, rows, cols);
    const Matrix atp = MatrixMultiply(at, p, cols, rows, rows);
    Matrix l = MakeMatrix(rows, 1);
    for (std::size_t i = 0; i < rows; ++i) l[i][0] = -v0[i];
    Matrix q;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function returns a Dense.
    EXPECT_TRUE(MatrixInverse(MatrixMultiply(atp, a, cols, rows, cols), q));
    const Matrix dx = MatrixMultiply(q, MatrixMultiply(atp, l, cols, rows, 1), cols, cols, 1);
    for (std::size_t j = 0; j < cols; ++j) x[j] += dx[j][0];
    d.cofactor = q;
  }
  const std::vector<double> v = residuals(x);
  d.vtpv = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < rows; ++j) d.vtpv += v[i] * p[i][j] * v[j];
  }
  // Observations less unknowns, where each weighted point brings three rows as well as three
  // columns. With 14 points and three held there are 33 + 4 = 37 columns.
  d.dof = static_cast<long>(rows) - static_cast<long>(cols);
  for (std::size_t pt = 0; pt < points; ++pt) d.xyz[pt] = coord(x, pt);
  d.s = x[cols - 4];
  d.r = {x[cols - 3], x[cols - 2], x[cols - 1]};
  return d;
}

struct Case {
  const char* name;
  int points;
  std::uint64_t seed;
  // Known points by index, their deviations in mm (0: held).
  std::vector<std::pair<std::size_t, double>> known;
  bool rejectOne;  // one vector out of the adjustment
};

class LocalConstrainedOracle : public testing::TestWithParam<Case> {};

TEST_P(LocalConstrainedOracle, AgreesWithDenseLeastSquares) {
  const Case& c = GetParam();
  const Network n = Make(c.points, c.seed, false);
  std::vector<LocalKnownPoint> known;
  // A zero deviation leaves sigmaMm empty, which makes the point held. A deviation of 5 becomes 5,
  // 5 and 7.5 mm, so that mixed-up axes would show.
  for (const auto& [at, sigma] : c.known) {
    LocalKnownPoint k{at, n.local[at], std::nullopt};
    if (sigma > 0) {
      k.sigmaMm = Xyz{sigma, sigma, 1.5 * sigma};
      k.xyz[0] += 0.004;  // off the network, so that its misfit shows
    }
    known.push_back(k);
  }
  std::vector<char> rejected(n.net.vectors.size(), 0);
  if (c.rejectOne) rejected[3] = 1;

  const LocalConstrainedResult r =
      AdjustLocalConstrained(n.net.vectors, n.ends, rejected, n.wgs, known);
  const Dense d = DenseOracle(n, known, rejected);

  EXPECT_EQ(r.dof, d.dof);
  EXPECT_NEAR(r.mo, std::sqrt(d.vtpv / static_cast<double>(d.dof)), 1e-6 * r.mo);
  EXPECT_NEAR(r.scalePpm, d.s * 1e6, 0.01);
  const double mo2 = r.mo * r.mo;
  // The scale stands right after the coordinates in the cofactor, at index params, and the
  // rotations in the three places after it.
  const std::size_t sp = static_cast<std::size_t>(d.params);
  EXPECT_NEAR(r.scaleSigmaPpm, std::sqrt(mo2 * d.cofactor[sp][sp]) * 1e6, 1e-4 * r.scaleSigmaPpm);
  for (int a = 0; a < 3; ++a) {
    const std::size_t q = sp + 1 + static_cast<std::size_t>(a);
    EXPECT_NEAR(r.rotationArcsec[a], d.r[a] / kArcsec, 0.001);
    EXPECT_NEAR(r.rotationSigmaArcsec[a], std::sqrt(mo2 * d.cofactor[q][q]) / kArcsec,
                1e-4 * r.rotationSigmaArcsec[a]);
  }
  for (std::size_t p = 0; p < n.wgs.size(); ++p) {
    const Matrix33 b = r.covariance->Block(p, p);
    for (int e = 0; e < 3; ++e) {
      EXPECT_NEAR(r.xyz[p][e], d.xyz[p][e], 1e-4) << p;
      const long u = d.unknownOf[p];
      // A held point has no row in the cofactor and its variance must be zero. The test on u also
      // keeps -1 from being turned into a huge index.
      const double var = u < 0 ? 0.0
                               : mo2 * d.cofactor[static_cast<std::size_t>(3 * u + e)]
                                                 [static_cast<std::size_t>(3 * u + e)];
      EXPECT_NEAR(std::sqrt(b.m[e][e]), std::sqrt(var), 1e-5) << p;
    }
  }
  // A block off the diagonal between two far points, solved on demand.
  const std::size_t last = n.wgs.size() - 1;
  if (d.unknownOf[1] >= 0 && d.unknownOf[last] >= 0) {
    const std::size_t a = static_cast<std::size_t>(3 * d.unknownOf[1]);
    const std::size_t b = static_cast<std::size_t>(3 * d.unknownOf[last]);
    EXPECT_NEAR(r.covariance->Block(1, last).m[0][2], mo2 * d.cofactor[a][b + 2], 1e-10);
  }
  for (std::size_t q = 0; q < known.size(); ++q) {
    if (known[q].Held()) continue;
    for (int e = 0; e < 3; ++e) {
      // The engine's misfit is given minus adjusted, in millimetres, the opposite sign to the
      // oracle's own residual for these rows.
      EXPECT_NEAR(r.misfitMm[q][e], (known[q].xyz[e] - d.xyz[known[q].point][e]) * 1000, 0.1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Networks, LocalConstrainedOracle,
    testing::Values(Case{"ThreeHeld", 14, 3, {{0, 0}, {6, 0}, {13, 0}}, false},
                    Case{"TwoHeldOneWeighted", 14, 4, {{0, 0}, {13, 0}, {7, 5}}, false},
                    Case{"FourKnownOneVectorOut", 16, 5, {{2, 0}, {9, 3}, {15, 0}, {11, 0}}, true}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// With exact vectors and three held points taken from the transformed network, the adjustment has
// to recover the transformation itself: its scale, its rotations and the position of every point,
// with almost no residual left.
TEST(LocalConstrained, NoiseFreeNetworkLandsOnTheTransformedCoordinates) {
  const Network n = Make(20, 9, true);
  const std::vector<LocalKnownPoint> known = {{0, n.local[0], std::nullopt},
                                              {10, n.local[10], std::nullopt},
                                              {19, n.local[19], std::nullopt}};
  const std::vector<char> rejected(n.net.vectors.size(), 0);
  const LocalConstrainedResult r =
      AdjustLocalConstrained(n.net.vectors, n.ends, rejected, n.wgs, known);
  for (std::size_t p = 0; p < n.local.size(); ++p) {
    for (int e = 0; e < 3; ++e) EXPECT_NEAR(r.xyz[p][e], n.local[p][e], 1e-4) << p;
  }
  EXPECT_NEAR(r.scalePpm, kToLocal.scalePpm, 1e-4);
  for (int e = 0; e < 3; ++e) EXPECT_NEAR(r.rotationArcsec[e], kToLocal.rotationArcsec[e], 1e-4);
  EXPECT_LT(r.mo, 1e-3);
}

TEST(LocalConstrained, RefusesTooFewKnownPoints) {
  const Xyz a{-1334998.9, 5328512.4, 3231580.0};
  const auto at = [&](double dx, double dy, double dz) {
    return Xyz{a[0] + dx, a[1] + dy, a[2] + dz};
  };
  const Xyz sigma{5, 5, 5};
  // Each set breaks one condition: fewer than three points, no held point, or all on a line. In
  // the last the offsets (1000, 500, 0) and (3000, 1500, 0) are multiples of each other.
  const struct {
    const char* name;
    std::vector<LocalKnownPoint> known;
  } cases[] = {
      {"two", {{0, a, std::nullopt}, {1, at(1000, 0, 0), std::nullopt}}},
      {"none held", {{0, a, sigma}, {1, at(1000, 0, 0), sigma}, {2, at(0, 1000, 0), sigma}}},
      {"on one line",
       {{0, a, std::nullopt}, {1, at(1000, 500, 0), std::nullopt}, {2, at(3000, 1500, 0), sigma}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Caught by hand so that the message can be compared as well as the type. If nothing is
    // thrown, ADD_FAILURE reports it.
    try {
      CheckLocalKnownPoints(c.known);
      ADD_FAILURE();
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), kLocalKnownTooFew);
    }
  }
  // The set on one line with the third point raised by 10 m is accepted, and one held point with
  // two weighted ones is enough.
  EXPECT_NO_THROW(CheckLocalKnownPoints(
      {{0, a, std::nullopt}, {1, at(1000, 500, 0), sigma}, {2, at(3000, 1500, 10), sigma}}));
}

}  // namespace
}  // namespace koral
