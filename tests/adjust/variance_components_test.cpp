// The weight models and the variance component estimation against a dense
// oracle written from their definitions, on generated networks whose stated
// covariances are too small by a known factor for half the sessions.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "adjust/adjustment.h"
#include "adjust/variance_components.h"
#include "adjust/weight_model.h"
#include "core/ellipsoid.h"
#include "core/error.h"
#include "core/matrix.h"
#include "oracle_compare.h"
#include "support/generated_network.h"
#include "support/temp_dir.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using testing_support::FastAdjust;
using testing_support::Generated;
using testing_support::HeldAtDatum;
using testing_support::TempDir;

// The stated variance of every other session is this many times too small.
constexpr double kTrueFactor = 4.0;

// The network with the covariances of the odd sessions divided by the true
// factor, and the groups file that names them "A" and the others "B".
struct OptimisticNetwork {
  // Keeps the covariances as generated; `vectors` is the altered copy that gets adjusted, while
  // net supplies the datum and the session labels.
  GeneratedNetwork net;
  std::vector<tvectordata> vectors;
  VceGroupsFile groups;
};

OptimisticNetwork Optimistic(int points, std::uint64_t seed) {
  OptimisticNetwork o{Generated(points, seed, 0), {}, {}};
  o.vectors = o.net.vectors;
  for (std::size_t r = 0; r < o.vectors.size(); ++r) {
    if (o.net.baselines[r].session % 2 == 0) continue;
    tvectordata& v = o.vectors[r];
    // All six elements are divided alike, so the correlations stay and one factor per group can
    // restore the matrix: a variance of 4e-6 becomes 1e-6, and the estimate for group A should
    // come back to about 4.
    for (float* t : {&v.dxx, &v.dyy, &v.dzz, &v.dxy, &v.dxz, &v.dyz}) {
      *t = static_cast<float>(*t / kTrueFactor);
    }
  }
  for (std::size_t s = 0; s < o.net.sessions.size(); ++s) {
    // The same parity as in the loop above decides the group; if the two differed, A would mix
    // altered and unaltered sessions and have no single true factor.
    o.groups.sessions.push_back({o.net.sessions[s].label, s % 2 ? "A" : "B", 0});
  }
  return o;
}

// The literal estimation: dense A, P = (c_g C_k)^-1 block by block,
// Q = (A^T P A)^-1, two solves from the constructed coordinates,
// Qvv = P^-1 - A Q A^T, r_g = sum of (Qvv P)_ii, c_g <- c_g (v^T P v)_g / r_g.
struct DenseEstimate {
  std::vector<std::string> pointList;
  std::vector<Xyz> coords;
  std::vector<double> factors;
  std::size_t solves = 0;
  double mo = 0;
};

// Knows no outlier rejection, so the settings must switch it off in the run it is compared with.
// The cost grows with the cube of the number of vectors, which keeps this to small networks.
DenseEstimate DenseVce(const std::vector<tvectordata>& vectors, const AdjustmentSettings& settings) {
  DenseEstimate out;
  out.pointList = PointListOf(vectors);
  const Ellipsoid& ell = kEllipsoids[0];
  std::vector<Xyz> start;
  VectorEnds ends;
  ConstructNetwork(vectors, out.pointList, settings.datum, ell.a,
                   static_cast<double>(std::sqrt(ell.e2)), start, &ends);
  const std::vector<Matrix33> stated = ModelledCovariances(vectors, settings.weights);
  const VceGrouping grouping = GroupVectors(vectors, settings.vceGroups);
  // The last point of the list is the fixed one: it has no columns, hence 3 * (n - 1) unknowns.
  // The tests f + 1 < n and t + 1 < n below leave its entries out.
  const std::size_t m = vectors.size(), n = out.pointList.size(), u = 3 * (n - 1), o3 = 3 * m;
  Matrix a = MakeMatrix(o3, u);
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      const auto [f, t] = ends[r];
      if (static_cast<std::size_t>(f) + 1 < n) a[3 * r + c][3 * static_cast<std::size_t>(f) + c] = -1;
      if (static_cast<std::size_t>(t) + 1 < n) a[3 * r + c][3 * static_cast<std::size_t>(t) + c] = 1;
    }
  }
  const Matrix at = MatrixTranspose(a, o3, u);
  out.factors.assign(grouping.labels.size(), 1.0);
  double omega = 0;
  // The counter is the result as well: leaving by the break keeps the number of the solve that met
  // the tolerance, which is compared with the iterations of the fast run.
  for (out.solves = 1; out.solves <= static_cast<std::size_t>(kVceMaxSolves); ++out.solves) {
    Matrix p = MakeMatrix(o3, o3), pinv = MakeMatrix(o3, o3);
    for (std::size_t r = 0; r < m; ++r) {
      const double c = out.factors[grouping.groupOf[r]];
      Matrix block = MakeMatrix(3, 3), inv;
      for (std::size_t i = 0; i < 3; ++i) {
        // The factor scales the covariance, not the weight: a group with factor 4 enters with a
        // quarter of its weight.
        for (std::size_t j = 0; j < 3; ++j) block[i][j] = c * stated[r].m[i][j];
      }
      EXPECT_TRUE(MatrixInverse(block, inv));
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
          p[3 * r + i][3 * r + j] = inv[i][j];
          pinv[3 * r + i][3 * r + j] = block[i][j];
        }
      }
    }
    const Matrix atp = MatrixMultiply(at, p, u, o3, o3);
    Matrix q;
    EXPECT_TRUE(MatrixInverse(MatrixMultiply(atp, a, u, o3, u), q));
    // Each solve starts again from the constructed coordinates, so its result depends on the
    // current factors and not on the path that led to them.
    out.coords = start;
    Matrix v = MakeMatrix(o3, 1);
    // The design is constant and the model linear, so the second pass merely removes the rounding
    // left by the first; v afterwards belongs to the last pass.
    for (int pass = 0; pass < 2; ++pass) {
      Matrix l = MakeMatrix(o3, 1);
      for (std::size_t r = 0; r < m; ++r) {
        const Xyz& cf = out.coords[static_cast<std::size_t>(ends[r].first)];
        const Xyz& ct = out.coords[static_cast<std::size_t>(ends[r].second)];
        const double d[3] = {vectors[r].dx, vectors[r].dy, vectors[r].dz};
        // The constant term is start minus end plus measured vector, so v = Ax - l is the adjusted
        // difference minus the measured one.
        for (std::size_t c = 0; c < 3; ++c) l[3 * r + c][0] = cf[c] - ct[c] + d[c];
      }
      const Matrix x = MatrixMultiply(q, MatrixMultiply(atp, l, u, o3, 1), u, u, 1);
      const Matrix ax = MatrixMultiply(a, x, o3, u, 1);
      for (std::size_t i = 0; i < o3; ++i) v[i][0] = ax[i][0] - l[i][0];
      for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t c = 0; c < 3; ++c) out.coords[i][c] += x[3 * i + c][0];
      }
    }
    const Matrix aqat = MatrixMultiply(MatrixMultiply(a, q, o3, u, u), at, o3, u, o3);
    const Matrix pv = MatrixMultiply(p, v, o3, o3, 1);
    std::vector<double> vtpv(out.factors.size(), 0), redundancy(out.factors.size(), 0);
    omega = 0;
    for (std::size_t i = 0; i < o3; ++i) {
      const std::size_t g = grouping.groupOf[i / 3];
      vtpv[g] += v[i][0] * pv[i][0];
      omega += v[i][0] * pv[i][0];
      double rii = 0;
      // The diagonal element of Qvv P is summed straight from a row of Qvv and a column of P; i /
      // 3 gives the vector, and through it the group, of component i.
      for (std::size_t k = 0; k < o3; ++k) rii += (pinv[i][k] - aqat[i][k]) * p[k][i];
      redundancy[g] += rii;
    }
    double largest = 0;
    std::vector<double> next = out.factors;
    for (std::size_t g = 0; g < next.size(); ++g) {
      // A group with hardly any redundancy says nothing about its own variance. It goes back to 1
      // and does not hold up the convergence test.
      if (redundancy[g] < kVceMinRedundancy) {
        next[g] = 1;
        continue;
      }
      largest = std::max(largest, std::fabs(vtpv[g] / redundancy[g] - 1));
      next[g] = out.factors[g] * vtpv[g] / redundancy[g];
    }
    // The break comes before the new factors are taken over, so factors, coordinates and Mo all
    // belong to the same solve.
    if (largest < kVceTolerance) break;
    out.factors = next;
  }
  // The redundancy is 3m observations less 3(n - 1) unknowns. The sizes are converted before
  // subtracting because they are unsigned.
  out.mo = std::sqrt(omega / (3.0 * (static_cast<double>(m) - static_cast<double>(n) + 1)));
  return out;
}

AdjustmentSettings Estimating(const OptimisticNetwork& o) {
  AdjustmentSettings s = HeldAtDatum(o.net);
  s.rejectOutliers = false;
  s.estimateVariances = true;
  s.vceGroups = o.groups;
  return s;
}

TEST(VarianceComponents, AgreeWithTheDenseEstimate) {
  const struct {
    int points;
    std::uint64_t seed;
    WeightModel model;
  } cases[] = {
      {24, 1, WeightModel::Covariance},
      {30, 7, WeightModel::Covariance},
      {24, 3, WeightModel::Centring},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points, seed " + std::to_string(c.seed));
    const OptimisticNetwork o = Optimistic(c.points, c.seed);
    AdjustmentSettings settings = Estimating(o);
    // DenseVce takes its covariances from the same ModelledCovariances, so this compares the
    // estimation alone; the weight models have their own test with worked numbers.
    settings.weights.model = c.model;
    settings.weights.centringMm = 1.0;
    settings.weights.ppm = 0.3;
    AdjustmentResult fast;
    AdjustmentFindings findings;
    ASSERT_EQ(FastAdjust(o.vectors, settings, fast, &findings), RunOutcome::Completed);
    const DenseEstimate dense = DenseVce(o.vectors, settings);
    ASSERT_TRUE(fast.variances);
    EXPECT_TRUE(fast.variances->converged);
    // Equal counts mean that both sides stop by the same rule, not just that they end near the
    // same factors.
    EXPECT_EQ(fast.variances->iterations.size(), dense.solves);
    EXPECT_GT(dense.solves, 3u);  // the factors did move
    ASSERT_EQ(fast.variances->groups.size(), dense.factors.size());
    for (std::size_t g = 0; g < dense.factors.size(); ++g) {
      EXPECT_NEAR(fast.variances->groups[g].factor / dense.factors[g], 1.0, 1e-6) << g;
    }
    // The coordinates below are compared by index, which makes sense only if both lists have the
    // same order.
    ASSERT_EQ(fast.pointList, dense.pointList);
    for (std::size_t i = 0; i < dense.coords.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(fast.adjustedXyz[i][k], dense.coords[i][k], 1e-5) << fast.pointList[i];
      }
    }
    EXPECT_NEAR(fast.unitWeightError / dense.mo, 1.0, 1e-6);
  }
}

TEST(VarianceComponents, FindTheOptimisticGroupsFactorAndBringMoToOne) {
  const OptimisticNetwork o = Optimistic(300, 5);
  AdjustmentResult plain, estimated;
  AdjustmentSettings settings = Estimating(o);
  // The plain run differs from the estimated one in this switch alone; vectors and datum are the
  // same.
  settings.estimateVariances = false;
  ASSERT_EQ(FastAdjust(o.vectors, settings, plain), RunOutcome::Completed);
  ASSERT_EQ(FastAdjust(o.vectors, Estimating(o), estimated), RunOutcome::Completed);
  // With the redundancy split about evenly, the mean variance ratio is (4 + 1) / 2 = 2.5 and Mo
  // about 1.6.
  EXPECT_GT(plain.unitWeightError, 1.3);  // the optimistic half shows
  ASSERT_TRUE(estimated.variances);
  const VarianceComponents& vc = *estimated.variances;
  EXPECT_TRUE(vc.converged);
  const std::map<std::string, double> truth = {{"A", kTrueFactor}, {"B", 1.0}};
  ASSERT_EQ(vc.groups.size(), 2u);
  for (const VceGroup& g : vc.groups) {
    // The spread of a variance estimate from r redundancies: sqrt(2 / r).
    const double spread = truth.at(g.label) * std::sqrt(2 / g.redundancy);
    // A redundancy of 200 gives sqrt(2 / 200) = 0.1, so group A may lie within 4 +- 1.2. The next
    // check demands a redundancy above about 22, so that the band cannot become too wide to mean
    // anything.
    EXPECT_NEAR(g.factor, truth.at(g.label), 3 * spread) << g.label;
    EXPECT_LT(spread, 0.3 * truth.at(g.label)) << g.label;
    EXPECT_TRUE(g.estimable);
  }
  // At convergence v^T P v equals the redundancy in each group, so the ratio of the totals, and
  // with it Mo, is 1.
  EXPECT_NEAR(estimated.unitWeightError, 1.0, 1e-3);
  // The weights of the final run are the modelled covariances times the
  // factors, and the statistics read them.
  ASSERT_EQ(estimated.covariances.size(), o.vectors.size());
}

TEST(WeightModels, ACommonFactorKeepsTheCoordinatesAndDividesMo) {
  const GeneratedNetwork net = Generated(60, 9, 0);
  AdjustmentSettings settings = HeldAtDatum(net);
  AdjustmentResult plain, scaled;
  ASSERT_EQ(FastAdjust(net.vectors, settings, plain), RunOutcome::Completed);
  settings.weights.model = WeightModel::Factor;
  // The factor applies to the standard deviations: covariances grow by 9, v^T P v shrinks by 9 and
  // Mo by 3. Which vectors are rejected must not change.
  settings.weights.factor = 3;
  ASSERT_EQ(FastAdjust(net.vectors, settings, scaled), RunOutcome::Completed);
  EXPECT_EQ(scaled.rejected, plain.rejected);
  for (std::size_t i = 0; i < plain.adjustedXyz.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(scaled.adjustedXyz[i][k], plain.adjustedXyz[i][k], 1e-8);
    }
  }
  EXPECT_NEAR(scaled.unitWeightError * 3 / plain.unitWeightError, 1.0, 1e-9);
  // The precision of the coordinates is Mo^2 Q: the same either way.
  const Matrix33 a = plain.covariance->Block(0, 0), b = scaled.covariance->Block(0, 0);
  // Q is 9 times larger and Mo^2 is 9 times smaller, so their product stays.
  EXPECT_NEAR(b.m[0][0] / a.m[0][0], 1.0, 1e-9);
}

TEST(WeightModels, EachModelChangesTheCovarianceAsDefined) {
  tvectordata v;
  v.from = "A";
  v.to = "b";
  v.dx = 3000;
  v.dy = 4000;  // 5 km
  v.dxx = 4e-6f;
  v.dyy = 9e-6f;
  v.dzz = 1.6e-5f;
  v.dxy = 1e-6f;
  const Matrix33 stated = StatedCovariance(v);
  WeightSettings w;
  EXPECT_EQ(ModelledCovariances({v}, w)[0], stated);
  w.model = WeightModel::Factor;
  w.factor = 2;
  // A factor of 2 on the sigmas multiplies covariances by 4, off the diagonal too.
  EXPECT_DOUBLE_EQ(ModelledCovariances({v}, w)[0].m[1][0], 4 * stated.m[1][0]);
  w.model = WeightModel::Centring;
  w.centringMm = 2;  // A: 2 mm; B listed with 1 mm (names blind to case)
  w.ppm = 1;         // 5 mm over 5 km
  w.centring.points = {{"B", 1.0, 1}};
  const Matrix33 c = ModelledCovariances({v}, w)[0];
  // The variances add: 2 mm at A, 1 mm at the listed B, and 1 ppm of the 5000 m length = 5 mm,
  // together 30e-6 m^2. They go on the diagonal alone.
  const double add = 4e-6 + 1e-6 + 25e-6;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(c.m[i][j], stated.m[i][j] + (i == j ? add : 0), 1e-18) << i << j;
    }
  }
  // A factor of zero, a negative centring error and a ppm that is not a number. The last needs its
  // own care, since a comparison such as ppm < 0 is false for NaN.
  for (const WeightSettings& bad : {WeightSettings{WeightModel::Factor, 0, 0, 0, {}},
                                    WeightSettings{WeightModel::Centring, 1, -1, 0, {}},
                                    WeightSettings{WeightModel::Centring, 1, 0, NAN, {}}}) {
    EXPECT_THROW(CheckWeightSettings(bad), InputError);
  }
}

TEST(VarianceComponents, AGroupWithTooLittleRedundancyKeepsItsFactor) {
  // Three groups after a solve: one well determined, one whose share of the
  // redundancy is below a half, one that fits exactly.
  std::vector<VceGroup> groups = {
      {"A", 10, 20.0, 80.0, 2.0, true},
      {"B", 1, 0.4, 3.0, 1.0, true},
      {"C", 2, 3.0, 0.0, 1.0, true},
  };
  std::vector<double> next;
  // Group A: 80 / 20 = 4, so its factor goes from 2 to 2 * 4 = 8 and the change is |4 - 1| = 3.
  // Group B would give 3 / 0.4 - 1 = 6.5, so the result of 3 shows that it is not counted.
  EXPECT_DOUBLE_EQ(NextFactors(groups, next), 3.0);
  EXPECT_EQ(next, (std::vector<double>{8.0, 1.0, 1.0}));
  EXPECT_TRUE(groups[0].estimable);
  EXPECT_FALSE(groups[1].estimable);
  // A sum of squares of zero would make the next factor 0 and the covariance singular, so C keeps
  // 1 although its redundancy is sufficient.
  EXPECT_FALSE(groups[2].estimable);
}

TEST(VarianceComponents, SessionsFormGroupsUnlessTheFileMergesThem) {
  std::vector<tvectordata> vectors(4);
  const char* sessions[] = {"101", "102", "103", "101"};
  for (std::size_t k = 0; k < 4; ++k) vectors[k].session = sessions[k];
  const VceGrouping own = GroupVectors(vectors, {});
  // Labels stand in the order in which the sessions first appear, and the repeated 101 joins the
  // existing group.
  EXPECT_EQ(own.labels, (std::vector<std::string>{"101", "102", "103"}));
  EXPECT_EQ(own.groupOf, (std::vector<std::size_t>{0, 1, 2, 0}));
  const VceGrouping merged = GroupVectors(vectors, {"g.txt", {{"102", "甲", 1}, {"103", "甲", 2}}});
  // Session 101 is absent from the file and stays a group under its own label, while 102 and 103
  // merge into one.
  EXPECT_EQ(merged.labels, (std::vector<std::string>{"101", "甲"}));
  EXPECT_EQ(merged.groupOf, (std::vector<std::size_t>{0, 1, 1, 0}));
}

TEST(WeightFiles, LinesTheyCannotReadAreNamedWithFileAndLine) {
  TempDir dir;
  const struct {
    bool centring;  // else a groups file
    const char* text;
    const char* message;  // empty: read
  } cases[] = {
      {true, "# points\r\nGP01 1.5\r\n\r\ngp02\t0\r\n", ""},
      {true, "GP01 1.5\r\nGP02\r\n", "第2行: 应为 点名 对中误差 (毫米)"},
      {true, "GP01 -1\r\n", "第1行: 对中误差应为不小于0的数: -1"},
      {true, "GP01 abc\r\n", "第1行: 对中误差应为不小于0的数: abc"},
      {true, "GP01 nan\r\n", "第1行: 对中误差应为不小于0的数: nan"},
      {true, "GP01 1\r\ngp01 2\r\n", "第2行: 点名gp01与第1行重复"},
      {false, "101 A\r\n102 A\r\n", ""},
      {false, "101 A B\r\n", "第1行: 应为 观测时段 分组名"},
      {false, "101 A\r\n101 B\r\n", "第2行: 观测时段101与第1行重复"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("f.txt", c.text);
    try {
      if (c.centring) {
        const CentringFile f = ReadCentringFile(path);
        EXPECT_EQ(f.points.size(), 2u) << c.text;
      } else {
        EXPECT_EQ(ReadVceGroupsFile(path).sessions.size(), 2u) << c.text;
      }
      // Reached only when reading succeeded, so a case that expects a message fails here instead
      // of passing unnoticed.
      EXPECT_STREQ(c.message, "") << c.text;
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "文件 " + path + " " + c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace koral
