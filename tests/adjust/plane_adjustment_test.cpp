// The two-dimensional constrained adjustment against the literal model on
// dense matrices, the known points file and its refusals.

#include "adjust/plane_adjustment.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "adjust/adjustment.h"
#include "core/error.h"
#include "core/text_file.h"
#include "memory_tables.h"
#include "support/generated_network.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::MemoryTables;
using testing_support::TempDir;

// Arc seconds in one radian, 180 * 3600 / pi: dividing seconds by it gives radians, so 4 / kRho is
// a rotation of 4 seconds, and multiplying turns an angle back into seconds for the comparisons.
constexpr double kRho = 206264.80624709636;
constexpr double kDegree = 3.141592653589793 / 180;

// A generated network adjusted at its datum; noise-free, every vector is
// the exact difference of its points' true coordinates.
AdjustmentResult AdjustedNetwork(int points, std::uint64_t seed, bool noiseFree = false) {
  GeneratedNetwork net = testing_support::Generated(points, seed, 0);
  if (noiseFree) {
    // Vector k belongs to baseline k, so the two lists have to stay in step. Just the differences
    // are replaced; the covariances stay as generated, and the weights remain realistic even
    // though the residuals vanish.
    for (std::size_t k = 0; k < net.vectors.size(); ++k) {
      const Cartesian& a = net.points[static_cast<std::size_t>(net.baselines[k].from)].truth;
      const Cartesian& b = net.points[static_cast<std::size_t>(net.baselines[k].to)].truth;
      net.vectors[k].dx = b.x - a.x;
      net.vectors[k].dy = b.y - a.y;
      net.vectors[k].dz = b.z - a.z;
    }
  }
  AdjustmentSettings settings = testing_support::HeldAtDatum(net);
  // No vector may drop out by a statistical decision, which would make the redundancy of a case
  // depend on its noise.
  settings.rejectOutliers = false;
  std::vector<std::string> pointList = PointListOf(net.vectors);
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  RichLog pane;
  MemoryTables tables(net.vectors);
  AdjustmentResult run;
  // An EXPECT and not an ASSERT, because the fatal macros need a function returning void; after a
  // failure the result is still handed back.
  EXPECT_EQ(
      RunAdjustment(ShareVectors(net.vectors), pointList, settings, pane, prompts, tables, run),
      RunOutcome::Completed);
  return run;
}

PlaneProjection PlaneOf(const AdjustmentResult& run) {
  // The axis is lengthened by 350 * 0.99 = 346.5 m while the eccentricity stays that of the run;
  // the central meridian is 104.25 degrees, and 500000 m is added to y.
  return {run.a + 350 * 0.99, run.e, 104.25 * kDegree, 500000};
}

// The Gauss coordinates carried into the client's grid by a similarity.
struct Similarity {
  // The defaults make the identity, so passing {} as the grid leaves projected coordinates as they
  // are.
  double m = 0, theta = 0, tx = 0, ty = 0;
  PlanePoint operator()(const PlanePoint& p) const {
    const double c = std::cos(theta), s = std::sin(theta);
    // Scale and rotation act before the shift. In a coordinate difference the shift cancels, which
    // is why DensePlane has unknowns for m and theta but none for tx and ty.
    return {(1 + m) * (c * p.x - s * p.y) + tx, (1 + m) * (s * p.x + c * p.y) + ty};
  }
};

// Known points spread over the network, given in the grid of `grid` and
// moved off it by a few millimetres (none when `offMm` is 0); the first
// `held` are held, the next `weighted` weighted with 5 and 8 mm.
PlaneControlFile KnownPoints(const AdjustmentResult& run, const PlaneProjection& plane,
                             const Similarity& grid, int held, int weighted, double offMm) {
  PlaneControlFile file;
  file.path = "known.txt";
  const std::size_t n = run.pointList.size();
  const int count = held + weighted;
  for (int k = 0; k < count; ++k) {
    // Integer steps from the first point to the last: 3 known points among 30 fall on 0, 14 and
    // 29. A single point has to be handled apart, since count - 1 would divide by zero. The
    // indices stay distinct as long as count does not exceed n.
    const std::size_t i =
        count == 1 ? 0
                   : static_cast<std::size_t>(k) * (n - 1) / static_cast<std::size_t>(count - 1);
    const PlanePoint g = grid(ProjectToPlane(plane, run.adjustedXyz[i]));
    PlaneKnownPoint p;
    p.name = run.pointList[i];
    // The sines and cosines give repeatable offsets that differ from point to point, so a
    // similarity cannot absorb them all. With offMm = 6 the first point moves by 6 sin 1 = 5.0 mm
    // in x and 6 cos 2 = -2.5 mm in y.
    p.x = g.x + offMm / 1000 * std::sin(3.0 * k + 1);
    p.y = g.y + offMm / 1000 * std::cos(5.0 * k + 2);
    // An empty sigmaMm is what marks a point as held, so the first `held` points are left without
    // one.
    if (k >= held) p.sigmaMm = std::pair{5.0, 8.0};
    p.line = k + 1;
    file.points.push_back(p);
  }
  return file;
}

// ---- the literal model on dense matrices ----

struct DenseSolution {
  std::vector<PlanePoint> points;
  Eigen::MatrixXd covariance;  // Mo^2 N^-1 over the unknowns, m and theta last
  // Position of a point among the unknown points, -1 when it is held. Point unknown k owns rows 2k
  // (x) and 2k + 1 (y) of the covariance.
  std::vector<long> unknownOf;
  double m = 0, theta = 0, mo = 0;
  long dof = 0;
};

// G's derivative by central differences.
Eigen::Matrix<double, 2, 3> NumericJacobian(const PlaneProjection& g, const Xyz& p) {
  Eigen::Matrix<double, 2, 3> j;
  // The step balances two errors. Plane x is millions of metres, where a double resolves some
  // 5e-10 to 1e-9 m; divided by 2h = 0.2 that leaves a few 1e-9. A step of 1 mm would raise it to
  // a few 1e-7, beyond the 1e-8 to which the projection test compares.
  const double h = 0.1;
  for (int c = 0; c < 3; ++c) {
    Xyz a = p, b = p;
    a[c] += h;
    b[c] -= h;
    const PlanePoint ga = ProjectToPlane(g, a), gb = ProjectToPlane(g, b);
    j(0, c) = (ga.x - gb.x) / (2 * h);
    j(1, c) = (ga.y - gb.y) / (2 * h);
  }
  return j;
}

// Solves the model by repeated linearisation: observations and weights are formed once from the
// run, then the points, m and theta are corrected until the coordinates stand still. Held points
// get no columns, weighted points get two extra observation rows. The names in `known` must occur
// in the run's point list, because the index found is used directly.
DenseSolution DensePlane(const AdjustmentResult& run, const PlaneProjection& g,
                         const PlaneControlFile& known, bool scaleRotation) {
  const std::size_t n = run.pointList.size();
  const PointIndex index(run.pointList);
  std::vector<int> kind(n, 0);  // 0 new, 1 held, 2 weighted
  std::vector<PlanePoint> given(n);
  std::vector<std::pair<double, double>> sigma(n);
  for (const PlaneKnownPoint& p : known.points) {
    const auto i = static_cast<std::size_t>(index.Find(p.name));
    kind[i] = p.Held() ? 1 : 2;
    given[i] = {p.x, p.y};
    // Millimetres in the file, metres in the model: 5 mm becomes 0.005.
    if (!p.Held()) sigma[i] = {p.sigmaMm->first / 1000, p.sigmaMm->second / 1000};
  }
  DenseSolution s;
  s.unknownOf.assign(n, -1);
  long u = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Unknown points are numbered without gaps. With 3 held among 30 points u ends at 27, and with
    // scale and rotation there are 2 * 27 + 2 = 56 columns.
    if (kind[i] != 1) s.unknownOf[i] = u++;
  }
  const long params = scaleRotation ? 2 : 0;
  const long cols = 2 * u + params;

  struct Obs {
    std::size_t i, j;
    Eigen::Vector2d d;
    Eigen::Matrix2d w;
  };
  std::vector<Obs> obs;
  for (std::size_t k = 0; k < run.vectors->size(); ++k) {
    if (run.rejected[k]) continue;
    const tvectordata& v = (*run.vectors)[k];
    Obs o{static_cast<std::size_t>(index.Find(v.from)),
          static_cast<std::size_t>(index.Find(v.to)),
          {},
          {}};
    const Xyz& pi = run.adjustedXyz[o.i];
    const PlanePoint a = ProjectToPlane(g, pi);
    // The plane observation is made by laying the measured vector off from the adjusted start
    // point and projecting both ends. The projection is not linear, so dx, dy, dz alone would not
    // determine the difference in the plane.
    const PlanePoint b = ProjectToPlane(g, {pi[0] + v.dx, pi[1] + v.dy, pi[2] + v.dz});
    o.d = {b.x - a.x, b.y - a.y};
    Eigen::Matrix3d c;
    c << v.dxx, v.dxy, v.dxz, v.dxy, v.dyy, v.dyz, v.dxz, v.dyz, v.dzz;
    const Eigen::Matrix<double, 2, 3> j = NumericJacobian(g, run.adjustedXyz[o.j]);
    // The 3x3 covariance is carried through the Jacobian at the end point to a 2x2 one, and its
    // inverse is the weight. Inverting first and projecting afterwards would give a different
    // matrix.
    o.w = (j * c * j.transpose()).inverse();
    obs.push_back(o);
  }
  long weightedCount = 0;
  for (int k : kind) weightedCount += k == 2;
  const long rows = 2 * static_cast<long>(obs.size()) + 2 * weightedCount;

  s.points.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Held points take their given coordinates here and keep them, since the correction loop skips
    // points without an unknown. The others start from their projected position, which is close
    // enough for the linearisation.
    s.points[i] = kind[i] == 1 ? given[i] : ProjectToPlane(g, run.adjustedXyz[i]);
  }
  Eigen::MatrixXd a, w, nInv;
  Eigen::VectorXd v;
  // Rebuilds design, weights and misclosures from the current s, so it has to run again after each
  // correction before anything is read from a, w or v.
  const auto linearise = [&] {
    a = Eigen::MatrixXd::Zero(rows, cols);
    w = Eigen::MatrixXd::Zero(rows, rows);
    v = Eigen::VectorXd::Zero(rows);
    const double f = 1 + s.m, c = std::cos(s.theta), sn = std::sin(s.theta);
    Eigen::Matrix2d r;
    r << c, sn, -sn, c;  // R(-theta)
    Eigen::Matrix2d dr;
    // Derivative of R(-theta) with respect to theta, element by element; it fills the rotation
    // column below.
    dr << -sn, c, -c, -sn;
    long row = 0;
    for (const Obs& o : obs) {
      const Eigen::Vector2d delta(s.points[o.j].x - s.points[o.i].x,
                                  s.points[o.j].y - s.points[o.i].y);
      // A grid difference is taken back into the projection: rotated by -theta and divided by 1 +
      // m, the inverse of what Similarity does. The misclosure is computed minus observed, which
      // explains the minus sign in the solution x.
      const Eigen::Vector2d fk = r * delta / f;
      v.segment<2>(row) = fk - o.d;
      // The difference is end minus start, hence +R/f for the end and -R/f for the start. A held
      // end contributes to the misclosure but has no column.
      if (s.unknownOf[o.j] >= 0) a.block<2, 2>(row, 2 * s.unknownOf[o.j]) += r / f;
      if (s.unknownOf[o.i] >= 0) a.block<2, 2>(row, 2 * s.unknownOf[o.i]) -= r / f;
      if (scaleRotation) {
        // Since fk = R delta / (1 + m), its derivative with respect to m is -fk / (1 + m).
        a.block<2, 1>(row, 2 * u) = -fk / f;
        a.block<2, 1>(row, 2 * u + 1) = dr * delta / f;
      }
      w.block<2, 2>(row, row) = o.w;
      row += 2;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (kind[i] != 2) continue;
      // A weighted point observes its own coordinates directly, so its design is the unit matrix.
      // The weight is 1 / sigma^2 in metres: 5 mm gives 40000 and 8 mm gives 15625.
      a(row, 2 * s.unknownOf[i]) = 1;
      a(row + 1, 2 * s.unknownOf[i] + 1) = 1;
      v[row] = s.points[i].x - given[i].x;
      v[row + 1] = s.points[i].y - given[i].y;
      w(row, row) = 1 / (sigma[i].first * sigma[i].first);
      w(row + 1, row + 1) = 1 / (sigma[i].second * sigma[i].second);
      row += 2;
    }
  };
  for (int it = 0; it < 30; ++it) {
    linearise();
    nInv = (a.transpose() * w * a).inverse();
    const Eigen::VectorXd x = -nInv * a.transpose() * w * v;
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (s.unknownOf[i] < 0) continue;
      s.points[i].x += x[2 * s.unknownOf[i]];
      s.points[i].y += x[2 * s.unknownOf[i] + 1];
      // The coordinate corrections alone decide when to stop; m and theta are corrected in the
      // same step but have other units and are left out of the test.
      largest = std::max(
          {largest, std::fabs(x[2 * s.unknownOf[i]]), std::fabs(x[2 * s.unknownOf[i] + 1])});
    }
    if (scaleRotation) {
      s.m += x[2 * u];
      s.theta += x[2 * u + 1];
    }
    if (largest < 1e-9) break;
  }
  // The loop has changed the points since the last linearisation. Without this call the residuals,
  // Mo and the covariance would belong to the state before the final correction.
  linearise();
  s.dof = rows - cols;
  // Needs more rows than columns; the cases used here leave that redundancy in the vectors.
  s.mo = std::sqrt(v.dot(w * v) / static_cast<double>(s.dof));
  s.covariance = s.mo * s.mo * (a.transpose() * w * a).inverse();
  return s;
}

// ---- the plane ----

TEST(PlaneProjection, ConvergedLatitudeAndExactDerivatives) {
  const PlaneProjection g{6378137.0 + 420, 0.0818191908426215, 104.5 * kDegree, 500000};
  // The three points lie west of the central meridian, east of it and exactly on it, with heights
  // from below the ellipsoid to 2900 m. Height matters because the latitude must be recovered from
  // Cartesian coordinates.
  for (const auto& [b, l, h] : {std::tuple{30.6, 104.1, 500.0}, std::tuple{45.2, 106.3, 2900.0},
                                std::tuple{22.0, 104.5, -20.0}}) {
    const Cartesian c = GeodeticToCartesian(g.a, g.e * g.e, b * kDegree, l * kDegree, h);
    const PlanePoint p = ProjectToPlane(g, {c.x, c.y, c.z});
    // The reference skips the Cartesian detour: GaussForward receives the latitude that went into
    // c, so a latitude not fully converged in ProjectToPlane shows as a difference in x.
    const PlanePoint q = GaussForward(b * kDegree, l * kDegree, g.centralMeridian, g.e, g.a);
    // 1e-12 rad of latitude is 6e-6 m.
    EXPECT_NEAR(p.x, q.x, 1e-5) << b;
    EXPECT_NEAR(p.y, q.y + 500000, 1e-5) << b;
    const Matrix23 j = PlaneJacobian(g, {c.x, c.y, c.z});
    const Eigen::Matrix<double, 2, 3> numeric = NumericJacobian(g, {c.x, c.y, c.z});
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(j.m[r][k], numeric(r, k), 1e-8) << b;
    }
  }
}

// ---- the adjustment against the literal model ----

struct OracleCase {
  const char* name;
  int points;
  std::uint64_t seed;
  int held, weighted;
  bool scaleRotation;
};

class PlaneOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(PlaneOracle, AgreesWithTheDenseModel) {
  const OracleCase& c = GetParam();
  const AdjustmentResult run = AdjustedNetwork(c.points, c.seed);
  const PlaneProjection g = PlaneOf(run);
  // Without the two parameters the model cannot absorb a scale or rotation, so that case gets a
  // grid that is merely shifted; the held point carries the shift.
  const Similarity grid{c.scaleRotation ? -12e-6 : 0, c.scaleRotation ? -7 / kRho : 0, -310.5,
                        185.25};
  const PlaneControlFile known = KnownPoints(run, g, grid, c.held, c.weighted, 6);
  const PlaneAdjustmentResult r =
      RunPlaneAdjustment(run, g, known, {.scaleRotation = c.scaleRotation});
  const DenseSolution d = DensePlane(run, g, known, c.scaleRotation);

  EXPECT_EQ(r.dof, d.dof);
  EXPECT_NEAR(r.mo / d.mo, 1, 1e-6);
  EXPECT_EQ(r.scaleRotation, c.scaleRotation);
  // Here u counts coordinates, not points as in DensePlane: it is the row of m in the covariance,
  // and u + 1 is the row of theta.
  const long u = static_cast<long>(d.covariance.rows()) - (c.scaleRotation ? 2 : 0);
  if (c.scaleRotation) {
    EXPECT_NEAR(r.scale * 1e6, d.m * 1e6, 0.01);
    EXPECT_NEAR(r.rotation * kRho, d.theta * kRho, 0.01);
    EXPECT_NEAR(r.scaleSigma * 1e6, std::sqrt(d.covariance(u, u)) * 1e6, 0.01);
    EXPECT_NEAR(r.rotationSigma * kRho, std::sqrt(d.covariance(u + 1, u + 1)) * kRho, 0.01);
  }
  for (std::size_t i = 0; i < run.pointList.size(); ++i) {
    EXPECT_NEAR(r.points[i].x, d.points[i].x, 1e-4) << run.pointList[i];
    EXPECT_NEAR(r.points[i].y, d.points[i].y, 1e-4) << run.pointList[i];
    const Matrix22 b = r.covariance->Block(i, i);
    const long k = d.unknownOf[i];
    // A held point has no row in the dense covariance, and the block reported for it must be zero.
    const double mx = k < 0 ? 0 : std::sqrt(d.covariance(2 * k, 2 * k));
    const double my = k < 0 ? 0 : std::sqrt(d.covariance(2 * k + 1, 2 * k + 1));
    EXPECT_NEAR(std::sqrt(b.m[0][0]), mx, 1e-5) << run.pointList[i];
    EXPECT_NEAR(std::sqrt(b.m[1][1]), my, 1e-5) << run.pointList[i];
  }
  // A side's sigma needs the blocks of two points besides their own.
  for (const PlaneSide& side : r.sides) {
    const long i = d.unknownOf[side.from], j = d.unknownOf[side.to];
    if (i < 0 || j < 0) continue;
    const Matrix22 b = r.covariance->Block(side.from, side.to);
    for (int p = 0; p < 2; ++p) {
      for (int q = 0; q < 2; ++q) EXPECT_NEAR(b.m[p][q], d.covariance(2 * i + p, 2 * j + q), 1e-12);
    }
  }
  // Each release against the dense model with that point not held.
  ASSERT_EQ(r.compatibility.size(), static_cast<std::size_t>(c.held));
  for (const PlaneCompatibility& rel : r.compatibility) {
    // A release must leave a held point behind, and with scale and rotation two known points
    // altogether. Two held and one weighted just suffice (2 >= 2 and 3 >= 3); a single held point
    // can never be released.
    const bool expected = c.held >= 2 && (!c.scaleRotation || c.held + c.weighted >= 3);
    ASSERT_EQ(rel.released, expected) << rel.known;
    if (!rel.released) continue;
    PlaneControlFile rest = known;
    // Dropping the entry turns the point into an ordinary new point for DensePlane, while the
    // other known points keep their roles.
    rest.points.erase(rest.points.begin() + static_cast<long>(rel.known));
    const DenseSolution free = DensePlane(run, g, rest, c.scaleRotation);
    const std::size_t i =
        static_cast<std::size_t>(PointIndex(run.pointList).Find(known.points[rel.known].name));
    // The sign is position found without the constraint minus given position, in millimetres.
    EXPECT_NEAR(rel.dxMm, (free.points[i].x - known.points[rel.known].x) * 1000, 0.05);
    EXPECT_NEAR(rel.dyMm, (free.points[i].y - known.points[rel.known].y) * 1000, 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, PlaneOracle,
                         testing::Values(OracleCase{"ThreeHeld", 30, 11, 3, 0, true},
                                         OracleCase{"TwoHeldOneWeighted", 36, 12, 2, 1, true},
                                         OracleCase{"OneHeldNoScaleRotation", 24, 13, 1, 0, false}),
                         [](const testing::TestParamInfo<OracleCase>& p) { return p.param.name; });

TEST(PlaneAdjustment, NoiseFreeNetworkRecoversTheSimilarity) {
  const AdjustmentResult run = AdjustedNetwork(40, 21, true);
  const PlaneProjection g = PlaneOf(run);
  const Similarity grid{25e-6, 4 / kRho, -420.75, 316.5};
  // With an offset of 0 the known points fit the similarity exactly, so the 25 ppm and 4 seconds
  // put in must come back, whatever the weights are.
  const PlaneControlFile known = KnownPoints(run, g, grid, 3, 1, 0);
  const PlaneAdjustmentResult r = RunPlaneAdjustment(run, g, known);
  EXPECT_NEAR(r.scale * 1e6, 25, 0.001);
  EXPECT_NEAR(r.rotation * kRho, 4, 0.001);
  for (std::size_t i = 0; i < run.pointList.size(); ++i) {
    const PlanePoint expected = grid(ProjectToPlane(g, run.adjustedXyz[i]));
    EXPECT_NEAR(r.points[i].x, expected.x, 1e-4) << run.pointList[i];
    EXPECT_NEAR(r.points[i].y, expected.y, 1e-4) << run.pointList[i];
  }
  // Mo is next to 0 here, so only the differences themselves are judged.
  for (const PlaneCompatibility& rel : r.compatibility) {
    EXPECT_TRUE(rel.released);
    EXPECT_LT(rel.dsMm, 0.1);
  }
  // Sides: one per pair, the weakest named, held pairs without a sigma.
  ASSERT_TRUE(r.weakestSide.has_value());
  for (const PlaneSide& side : r.sides) {
    // The weakest side has the largest ratio of sigma to distance. It is compared with itself too,
    // hence LE.
    EXPECT_LE(side.distanceSigma / side.distance,
              r.sides[*r.weakestSide].distanceSigma / r.sides[*r.weakestSide].distance);
    EXPECT_EQ(side.Relative().has_value(), side.distanceSigma > 0);
  }
}

TEST(PlaneAdjustment, AStrainedHeldPointIsFoundByItsRelease) {
  const AdjustmentResult run = AdjustedNetwork(40, 22);
  const PlaneProjection g = PlaneOf(run);
  // Five held points in the unshifted projection itself, on indices 0, 9, 19, 29 and 39 of the 40;
  // the one strained below is the middle one.
  PlaneControlFile known = KnownPoints(run, g, {}, 5, 0, 0);
  known.points[2].x += 0.05;  // 5 cm off
  const PlaneAdjustmentResult r = RunPlaneAdjustment(run, g, known);
  ASSERT_EQ(r.compatibility.size(), 5u);
  // The strain shows at its neighbours too, but most at the point itself.
  EXPECT_TRUE(r.compatibility[2].Exceeds());
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_LE(r.compatibility[k].dsMm, r.compatibility[2].dsMm) << k;
  }
  // Once released, the point returns to where the others put it, 50 mm below its falsified x. The
  // 5 mm leave room for the noise of the vectors.
  EXPECT_NEAR(r.compatibility[2].dxMm, -50, 5);
}

// ---- the file and the refusals ----

TEST(PlaneControlPoints, HeldAndWeightedInGbkAndUtf8) {
  TempDir dir;
  const std::string gbk = dir.File("gbk.txt");
  // A comment, an empty line, leading and trailing blanks and a tab between fields must all be
  // accepted. Three fields make a held point, five a weighted one.
  WriteTextLines(gbk, {"# 已知点", "", "  K1\t3389123.456 512345.678 ", "控制2 1 2 5 6.5"});
  const std::string utf8 = dir.File("utf8.txt");
  // The first three bytes are the UTF-8 byte order mark. It stands before the #, so unless it is
  // dropped the first line is not recognised as a comment.
  WriteFileAtomic(utf8, "\xEF\xBB\xBF# 已知点\nK1 3389123.456 512345.678\n控制2 1 2 5 6.5\n");
  for (const std::string& path : {gbk, utf8}) {
    const PlaneControlFile file = ReadPlaneControlPoints(path);
    ASSERT_EQ(file.points.size(), 2u) << path;
    EXPECT_EQ(file.points[0].name, "K1");
    EXPECT_EQ(file.points[0].x, 3389123.456);
    EXPECT_EQ(file.points[0].y, 512345.678);
    EXPECT_TRUE(file.points[0].Held());
    EXPECT_EQ(file.points[1].name, "控制2");
    EXPECT_EQ(*file.points[1].sigmaMm, (std::pair{5.0, 6.5}));
  }
  EXPECT_EQ(ReadPlaneControlPoints(gbk).points[1].line, 4);
}

TEST(PlaneControlPoints, BadLinesAreNamedByFileAndLine) {
  struct Case {
    const char* line;
    const char* detail;
  };
  const Case cases[] = {
      {"C 1", "应为 点名 x y (米), 或再加 x y 的中误差 (毫米)"},
      {"C 1 2 3", "应为 点名 x y (米), 或再加 x y 的中误差 (毫米)"},
      {"C 1 2 3 4 5", "应为 点名 x y (米), 或再加 x y 的中误差 (毫米)"},
      {"C 1 2y", "y不是数: 2y"},
      {"C 1 nan", "y不是数: nan"},
      {"C 1 2 5 x", "y的中误差不是数: x"},
      {"C 1 2 0 5", "x的中误差应大于0: 0"},
      {"a 1 2", "点名a与第2行重复"},  // letter case does not count
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File("known.txt");
    WriteTextLines(path, {"# header", "A 1 2", c.line});
    try {
      ReadPlaneControlPoints(path);
      // Reached when the line was accepted; the failure names the line, and the loop goes on with
      // the next case.
      ADD_FAILURE() << c.line;
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "文件 " + path + " 第3行: " + c.detail) << c.line;
    }
  }
  EXPECT_THROW(ReadPlaneControlPoints(dir.File("missing.txt")), FileError);
}

TEST(PlaneControlPoints, Refusals) {
  // All points share the coordinates 1, 2, since the check is about names, kinds and number, not
  // about geometry.
  const auto held = [](const char* name, int line) {
    return PlaneKnownPoint{name, 1, 2, std::nullopt, line};
  };
  const auto weighted = [](const char* name, int line) {
    return PlaneKnownPoint{name, 1, 2, std::pair{5.0, 5.0}, line};
  };
  struct Case {
    std::vector<PlaneKnownPoint> points;
    bool scaleRotation;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {{held("A", 1), held("B", 2)}, true, ""},
      {{held("A", 1)}, false, ""},
      {{held("A", 1), weighted("b", 2)}, true, ""},
      {{held("A", 1)}, true, "估计尺度和旋转参数至少需要两个已知点"},
      {{weighted("A", 1), weighted("B", 2)}, true, "二维约束平差至少需要一个固定的已知点"},
      {{}, false, "二维约束平差至少需要一个固定的已知点"},
      {{held("A", 1), held("Z9", 7)}, true, "文件 known.txt 第7行: 点Z9不是网中的点"},
  };
  const std::vector<std::string> network{"A", "B", "C"};
  for (const Case& c : cases) {
    const PlaneControlFile file{"known.txt", c.points};
    // An empty message marks a case that must pass. One of them names the point "b" while the
    // network has "B", so names are matched without regard to case.
    if (*c.message == 0) {
      EXPECT_NO_THROW(CheckPlaneControl(file, network, c.scaleRotation));
      continue;
    }
    try {
      CheckPlaneControl(file, network, c.scaleRotation);
      ADD_FAILURE() << c.message;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace koral
