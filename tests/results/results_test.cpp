/*
 * Tests the chain that turns an adjusted vector net into geodetic, Gauss plane and rotated
 * independent coordinates, with their covariances and side values. The CoordinateResults tests
 * start from Fixture, which adjusts SmallNet's vectors twice, once by RunAdjustment and once by a
 * dense reference, and whose Context sends listings and tables to memory. The form fields must be
 * set before a computation, since the results follow from the form and the run together. Expected
 * values come by other routes: dense matrix products, numerical derivatives and GeographicLib. The
 * tests rely on the datum point standing last in the run's point list.
 */
#include "results/coordinate_results.h"
#include "results/workbook_results.h"

#include <gtest/gtest.h>
#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/TransverseMercatorExact.hpp>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/angles.h"
#include "core/ellipsoid.h"
#include "core/matrix.h"
#include "dense_oracle.h"
#include "memory_tables.h"
#include "support/log_print.h"

namespace koral {
namespace {

using testing_support::DenseResult;
using testing_support::DenseAdjust;
using testing_support::MemoryTables;

// A small net around B = 30.6 deg, L = 104.06 deg: five points, ten vectors
// with correlated covariances and small errors.
struct Net {
  std::vector<tvectordata> vectors;
  // Geocentric coordinates of K1, the point held fixed in the adjustment.
  Xyz datum;
};

// Works backwards from known points: the geodetic positions become geocentric ones, and a vector
// is the difference of its two ends plus a small error. The true answer is therefore known to
// within millimetres.
Net SmallNet() {
  const double b0 = 30.6362 * kDegToRad, l0 = 104.0653 * kDegToRad;
  const double a = kEllipsoids[0].a, e2 = static_cast<double>(kEllipsoids[0].e2);
  // Latitude and longitude offsets in degrees from b0 and l0, then the height itself in metres. K1
  // has zero offsets, so it sits exactly at b0, l0.
  const double offsets[5][3] = {{0, 0, 500},
                                {0.012, 0.018, 520},
                                {-0.010, 0.025, 610},
                                {0.020, -0.015, 480},
                                {-0.018, -0.012, 455}};
  const char* names[5] = {"K1", "K2", "K3", "K4", "K5"};
  std::vector<Xyz> pts;
  for (const auto& o : offsets) {
    const Cartesian c =
        GeodeticToCartesian(a, e2, b0 + o[0] * kDegToRad, l0 + o[1] * kDegToRad, o[2]);
    pts.push_back({c.x, c.y, c.z});
  }
  // Indexes into names and pts, from and to. Ten vectors join five points, so there are loops and
  // the adjustment has redundancy to spread the errors over.
  const int pairs[10][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 0},
                            {2, 4}, {4, 3}, {0, 4}, {1, 4}, {2, 3}};
  Net net;
  for (int k = 0; k < 10; ++k) {
    const Xyz& p = pts[static_cast<std::size_t>(pairs[k][0])];
    const Xyz& q = pts[static_cast<std::size_t>(pairs[k][1])];
    tvectordata v;
    v.from = names[pairs[k][0]];
    v.to = names[pairs[k][1]];
    // Runs through -2, 0, 2, -1 and 1 mm and then repeats: k = 3 gives 21 % 5 - 2 = -1. Being
    // deterministic, the errors are the same in each run of the tests.
    const double err = 0.001 * ((k * 7) % 5 - 2);
    v.dx = q[0] - p[0] + err;
    v.dy = q[1] - p[1] - 0.7 * err;
    v.dz = q[2] - p[2] + 0.4 * err;
    // The variance scale cycles through 1e-5, 2e-5 and 3e-5, so the vectors have unequal weights.
    // The factors below keep the 3 x 3 covariance positive definite, which it must be to be
    // inverted into a weight.
    const float s = static_cast<float>(1e-5 * (1 + k % 3));
    v.dxx = s;
    v.dyy = 1.3f * s;
    v.dzz = 0.9f * s;
    v.dxy = -0.4f * s;
    v.dxz = 0.3f * s;
    v.dyz = -0.2f * s;
    // Integer division groups the vectors by threes: k = 0 to 2 is session 1, and k = 9 stands
    // alone in session 4.
    v.session = std::to_string(k / 3 + 1);
    net.vectors.push_back(v);
  }
  net.datum = pts[0];
  return net;
}

// The datum goes in as text with four decimals, as in the form, so it may differ from the exact
// point by up to 0.05 mm. Outlier rejection is off to keep the ten vectors in the solution.
AdjustmentSettings SettingsFor(const Net& net) {
  AdjustmentSettings s;
  s.datum = {"K1", 0, FormatFixedTrimmed(net.datum[0], 4), FormatFixedTrimmed(net.datum[1], 4),
             FormatFixedTrimmed(net.datum[2], 4)};
  s.rejectOutliers = false;
  return s;
}

// The tables of a workbook, held here.
struct Tables {
  std::map<TableId, std::unique_ptr<Table>> tables;
  // Creates a table on its first request and opens it again on later ones. The unique_ptr keeps a
  // table at a fixed address, so references handed out earlier stay valid as the map grows.
  Table& Ensure(TableId id) {
    auto& t = tables[id];
    if (!t) t = std::make_unique<Table>(SchemaOf(id));
    t->Open("");
    return *t;
  }
};

struct Fixture {
  Net net = SmallNet();
  AdjustmentResult run;
  DenseResult dense;
  WorkbookForm form;
  RichLog pane;
  Tables tables;

  // The checks here are EXPECT, because ASSERT returns from its function and cannot be used in a
  // constructor. A failed adjustment is thus reported, but the test body still runs.
  Fixture() {
    ScriptedPrompts prompts;
    RichLog scratch;
    MemoryTables t1(net.vectors);
    // Two copies of the point list, one for each adjustment, so that changes one run makes to its
    // list cannot reach the other.
    std::vector<std::string> p1 = PointListOf(net.vectors), p2 = p1;
    const AdjustmentSettings s = SettingsFor(net);
    EXPECT_EQ(RunAdjustment(ShareVectors(net.vectors), p1, s, scratch, prompts, t1, run),
              RunOutcome::Completed);
    EXPECT_EQ(DenseAdjust(net.vectors, p2, s, dense), RunOutcome::Completed);
    // The form repeats the same datum strings as the settings, so the listings and the adjustment
    // speak of the same fixed point.
    form.datumPoint = "K1";
    form.datumX = s.datum.x;
    form.datumY = s.datum.y;
    form.datumZ = s.datum.z;
  }

  // The table callback captures this, so the context must not outlive the fixture.
  ResultsContext Context() {
    return {form, pane, [this](TableId id) -> Table& { return tables.Ensure(id); }, nullptr};
  }
};

// Dense J C J^T, the products in the order the listings were first defined.
Matrix Propagate(const Matrix& j, const Matrix& c, std::size_t rows, std::size_t cols) {
  // With j of size rows x cols and c square of size cols, jc is rows x cols and the result is rows
  // x rows.
  const Matrix jc = MatrixMultiply(j, c, rows, cols, cols);
  return MatrixMultiply(jc, MatrixTranspose(j, rows, cols), rows, cols, rows);
}

// Builds the full Jacobians of both steps and propagates the dense covariance through them, then
// compares with the blocks the results deliver on request. Off-diagonal blocks are compared too,
// since side precision depends on the correlation between points.
TEST(CoordinateResults, BlockPropagationAgreesWithDenseProducts) {
  Fixture fx;
  const ResultsContext ctx = fx.Context();
  const GeodeticResult geo = GeodeticResults(fx.run, ctx);
  CoordinateResults out;
  const PlaneResult gauss = GaussResults(fx.run, geo, ctx, out);
  const std::size_t n = fx.run.pointList.size();

  // jg takes x, y, z to latitude and longitude, and kg takes those to plane x and y. A point fills
  // only its own diagonal block; the correlation between points enters through the covariance in
  // the middle.
  Matrix jg = MakeMatrix(2 * n, 3 * n);
  Matrix kg = MakeMatrix(2 * n, 2 * n);
  const double e2 = fx.run.e * fx.run.e;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [x, y, z] = fx.run.adjustedXyz[i];
    const double p2 = x * x + y * y, p = std::sqrt(p2), r2 = p2 + z * z;
    // These rows are the derivatives of atan(z / p) and atan2(y, x), in radians per metre. The
    // derivative of longitude by z is zero and stays as MakeMatrix left it.
    jg[2 * i][3 * i] = -x * z / (r2 * p);
    jg[2 * i][3 * i + 1] = -y * z / (r2 * p);
    jg[2 * i][3 * i + 2] = p / r2;
    jg[2 * i + 1][3 * i] = -y / p2;
    jg[2 * i + 1][3 * i + 1] = x / p2;
    const Geodetic& g = geo.engineering[i];
    // The series below are in powers of l, the longitude from the central meridian in radians.
    // They use the engineering latitude and semi-major axis, so that the derivatives belong to the
    // surface the points are projected from.
    const double s = std::sin(g.b), c = std::cos(g.b), l = g.l - geo.centralMeridian;
    const double w2 = 1 - e2 * s * s, nn = geo.engineeringA / std::sqrt(w2);
    // A check on the signs: at l = 0 the block reduces to the meridian radius nn * (1 - e2) / w2
    // for north by latitude and nn * c for east by longitude, and both cross terms vanish.
    kg[2 * i][2 * i] = nn * ((1 - 2 * s * s + e2 * s * s * c * c) * l * l / 2 + (1 - e2) / w2);
    kg[2 * i][2 * i + 1] = nn * (l + (5 - 6 * s * s) * l * l * l / 6) * s * c;
    kg[2 * i + 1][2 * i] = -nn * ((5 - 6 * s * s) * l * l * l / 6 + (1 - e2) * l / w2) * s;
    kg[2 * i + 1][2 * i + 1] = nn * (1 + (e2 * c * c * c * c + 1 - 2 * s * s) * l * l / 2) * c;
  }
  const Matrix geoCov = Propagate(jg, fx.dense.covariance, 2 * n, 3 * n);
  const Matrix planeCov = Propagate(kg, geoCov, 2 * n, 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const Matrix22 bg = geo.covariance->Block(i, j);
      const Matrix22 bp = gauss.covariance->Block(i, j);
      for (std::size_t r = 0; r < 2; ++r) {
        for (std::size_t q = 0; q < 2; ++q) {
          // The tolerance is relative to the variance of the row. The small constant is needed for
          // the datum, where that variance is zero and the relative part would demand exact
          // equality.
          EXPECT_NEAR(bg.m[r][q], geoCov[2 * i + r][2 * j + q],
                      1e-8 * std::fabs(geoCov[2 * i + r][2 * i + r]) + 1e-30);
          EXPECT_NEAR(bp.m[r][q], planeCov[2 * i + r][2 * j + q],
                      1e-8 * std::fabs(planeCov[2 * i + r][2 * i + r]) + 1e-20);
        }
      }
    }
  }
  // The datum, last, has no error.
  const Matrix22 datum = gauss.covariance->Block(n - 1, n - 1);
  EXPECT_EQ(datum.m[0][0], 0.0);
  EXPECT_EQ(datum.m[1][1], 0.0);
}

TEST(CoordinateResults, CompensationPlaneLowersHeightAndRaisesLatitude) {
  // The plane's height is the sum of projection height and height anomaly: -20 + 20 gives 0, and
  // 480 + 20 gives 500. The fixture is rebuilt inside the loop, so the second case inherits
  // nothing from the first.
  for (const double plane : {0.0, 500.0}) {
    Fixture fx;
    fx.form.projectionHeight = FormatFixedTrimmed(plane - 20, 1);
    fx.form.heightAnomaly = "20";
    const GeodeticResult geo = GeodeticResults(fx.run, fx.Context());
    const std::size_t datum = fx.run.pointList.size() - 1;
    const auto& [x, y, z] = fx.run.adjustedXyz[datum];
    const Geodetic ref = CartesianToGeodetic(x, y, z, fx.run.e, fx.run.a);
    const Geodetic eng = geo.engineering[datum];
    // The change of ellipsoid is symmetric about the polar axis, so it moves latitude and height
    // but leaves longitude alone.
    EXPECT_DOUBLE_EQ(eng.l, ref.l);
    if (plane == 0) {
      EXPECT_EQ(geo.engineeringA, fx.run.a);
      EXPECT_NEAR(eng.h, ref.h, 1e-9);
    } else {
      // The drop is a little less than 500 m: 500 * (1 - e2 * sin^2 b) is 499.13 at b = 30.6362
      // degrees.
      EXPECT_NEAR(ref.h - eng.h, 499.13, 0.01);
      EXPECT_NEAR((eng.b - ref.b) * kRadToDeg * 3600, 0.048, 0.002);
    }
  }
}

// Indexes into the log are written in terms of n because the listing has one line per point. A
// line added to or dropped from a heading shifts the later indexes and must be followed here.
TEST(CoordinateResults, ListingLinesAndTables) {
  Fixture fx;
  fx.form.useFalseEasting = true;
  fx.form.falseEastingKm = "50";
  CoordinateResults out;
  ComputeCoordinateResults(fx.run, fx.Context(), out);
  const auto& lines = fx.pane.Lines();
  ASSERT_GT(lines.size(), 30u);
  const std::size_t n = fx.run.pointList.size();
  EXPECT_EQ(lines[0].text, "--------------输出WGS-84大地坐标-------------- ");
  EXPECT_EQ(lines[n + 2], (LogLine{kGreen, "参考椭球选定的是WGS-84椭球。"}));
  EXPECT_EQ(lines[n + 3], (LogLine{kGreen, "测区基准点K1的坐标:"}));
  EXPECT_EQ(lines[n + 5].text, "投影高程面H=0m, 高程异常ξ＝0m");
  EXPECT_EQ(lines[n + 7].text, "a=   6378137.000， e^2=0.006694379990130");
  // The datum is the last point of the geodetic listing, with no error.
  const std::string datumLine = lines[2 * n + 11].text;
  EXPECT_EQ(datumLine.substr(0, 5), "5 K1 ");
  EXPECT_NE(datumLine.find(" ±0.00 "), std::string::npos) << datumLine;
  // Every y carries the false easting; the datum line of the Gauss listing.
  const Table& gauss = *fx.tables.tables.at(TableId::ADOgauscoor);
  ASSERT_EQ(gauss.RowCount(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(gauss.Number(i, "y") - 50000.0, out.gauss.points[i].y - 50000.0, 1e-9);
  }
  // The net is only a few kilometres wide, so a y above 40000 shows that the 50 km false easting,
  // given in kilometres, reached the results in metres.
  EXPECT_GT(out.gauss.points[0].y, 40000.0);
  EXPECT_EQ(gauss.Number(n - 1, "Mx"), 0.0);
  const Table& sides = *fx.tables.tables.at(TableId::ADOgausda);
  EXPECT_EQ(sides.RowCount(), fx.net.vectors.size());
  EXPECT_FALSE(out.tunnelEnabled);
  EXPECT_FALSE(out.independent.has_value());
}

TEST(CoordinateResults, SidesAreTheAcceptedVectorsWithTheirOwnSpelling) {
  Fixture fx;
  // A rejected vector has no side; an end spelled otherwise than in the
  // point list is the same point and is listed as the vector spells it.
  fx.run.rejected.assign(fx.run.vectors->size(), 0);
  // Vector 2, from K3 to K1, drops out of the sides.
  fx.run.rejected[2] = 1;
  std::vector<tvectordata> respelt = *fx.run.vectors;
  // Vector 4 ran from K4 to K1 and now starts at K2. As this happens after the adjustment, the
  // coordinates stay put and the side is simply measured between two other points, so its length
  // no longer matches dx, dy, dz.
  respelt[4].from = "k2";
  fx.run.vectors = ShareVectors(std::move(respelt));
  CoordinateResults out;
  ComputeCoordinateResults(fx.run, fx.Context(), out);
  const Table& sides = *fx.tables.tables.at(TableId::ADOgausda);
  ASSERT_EQ(sides.RowCount(), fx.run.vectors->size() - 1);
  const PointIndex index(fx.run.pointList);
  // Trails k once a vector is skipped: with vector 2 rejected, vector 3 is found in row 2.
  std::size_t row = 0;
  for (std::size_t k = 0; k < fx.run.vectors->size(); ++k) {
    if (fx.run.rejected[k]) continue;
    const tvectordata& v = (*fx.run.vectors)[k];
    const PlanePoint& p = out.gauss.points[static_cast<std::size_t>(index.Find(v.from))];
    const PlanePoint& q = out.gauss.points[static_cast<std::size_t>(index.Find(v.to))];
    EXPECT_EQ(sides.Text(row, "起点"), v.from);
    EXPECT_EQ(sides.Text(row, "终点"), v.to);
    EXPECT_NEAR(sides.Number(row, "距离"), std::hypot(q.x - p.x, q.y - p.y), 1e-4) << k;
    ++row;
  }
  // The listing numbers the sides from 1 and names the vector's spelling.
  const auto& lines = fx.pane.Lines();
  const auto heading = std::find_if(lines.begin(), lines.end(), [](const LogLine& l) {
    return l.text.find("高斯边长方位") != std::string::npos;
  });
  ASSERT_NE(heading, lines.end());
  // Vector index 4 is the fourth side because index 2 was skipped, which shows that the numbering
  // counts listed sides and not vectors.
  EXPECT_EQ(heading[4].text.substr(0, 9), "4 k2 - K1");
}

TEST(CoordinateResults, IndependentSystemRotatesAndTranslates) {
  Fixture fx;
  fx.form.convertToCustom = true;
  fx.form.customRefPoint = "K2";
  fx.form.customAzimuthFrom = "K2";
  fx.form.customAzimuthTo = "K3";
  fx.form.customX = "1000";
  fx.form.customY = "2000";
  // First the Gauss azimuth of K2-K3, then the same plus 90 degrees.
  CoordinateResults base;
  // The plain Gauss run comes first, because the azimuth to be typed in is derived from its
  // coordinates.
  fx.form.convertToCustom = false;
  ComputeCoordinateResults(fx.run, fx.Context(), base);
  const PointIndex index(fx.run.pointList);
  const auto k2 = static_cast<std::size_t>(index.Find("K2"));
  const auto k3 = static_cast<std::size_t>(index.Find("K3"));
  double ax = base.gauss.points[k3].x - base.gauss.points[k2].x;
  double ay = base.gauss.points[k3].y - base.gauss.points[k2].y;
  // Works in place: ax goes in as the north difference and comes out as the azimuth in radians,
  // which the lines below rely on.
  ASSERT_TRUE(AzimuthAndDistance(ax, ay));
  fx.form.convertToCustom = true;
  // The form takes the azimuth as d.mmss, so 90.5 degrees is written 90.30. Twelve decimals keep
  // the rounding of the angle negligible over the size of this net.
  fx.form.customAzimuth = FormatFixedTrimmed(DegreesToDmsNumber(ax * kRadToDeg + 90.0), 12);

  CoordinateResults out;
  RichLog pane;
  const ResultsContext ctx{fx.form, pane,
                           [&](TableId id) -> Table& { return fx.tables.Ensure(id); }, nullptr};
  ComputeCoordinateResults(fx.run, ctx, out);
  ASSERT_TRUE(out.independent.has_value());
  EXPECT_TRUE(out.tunnelEnabled);
  const IndependentCoordinates& ind = *out.independent;
  EXPECT_NEAR(ind.points[k2].x, 1000.0, 1e-9);
  EXPECT_NEAR(ind.points[k2].y, 2000.0, 1e-9);
  // A quarter turn: north becomes east, Mx and My trade places on the trace.
  for (std::size_t i = 0; i < ind.points.size(); ++i) {
    // Offsets from the reference point, which is the centre of the turn. A point 100 m north of K2
    // has gx = 100, gy = 0 and lands at (1000, 2100); one 100 m east lands at (900, 2000).
    const double gx = base.gauss.points[i].x - base.gauss.points[k2].x;
    const double gy = base.gauss.points[i].y - base.gauss.points[k2].y;
    // The azimuth went through d.mmss, so the turn is 90 degrees to ~1e-9.
    EXPECT_NEAR(ind.points[i].x - 1000.0, -gy, 1e-4);
    EXPECT_NEAR(ind.points[i].y - 2000.0, gx, 1e-4);
  }
  const Table& coor = *fx.tables.tables.at(TableId::ADOconstructcoor);
  const Table& gaussTable = *fx.tables.tables.at(TableId::ADOgauscoor);
  for (std::size_t i = 0; i < coor.RowCount(); ++i) {
    EXPECT_NEAR(coor.Number(i, "Mx"), gaussTable.Number(i, "My"), 2e-4);
    // The point error combines both axes and does not change under rotation, so it can be checked
    // against the Gauss values directly.
    EXPECT_NEAR(coor.Number(i, "Mp"),
                std::hypot(gaussTable.Number(i, "Mx"), gaussTable.Number(i, "My")), 2e-4);
  }
  const std::size_t datum = ind.points.size() - 1;
  EXPECT_EQ(coor.Number(datum, "Mp"), 0.0);
  // The reference side shows the given azimuth.
  const Table& sides = *fx.tables.tables.at(TableId::ADOconstructda);
  // Makes sure the side was really met; without it, a table lacking K2-K3 would pass unnoticed.
  bool found = false;
  for (std::size_t r = 0; r < sides.RowCount(); ++r) {
    if (sides.Text(r, "起点") == "K2" && sides.Text(r, "终点") == "K3") {
      EXPECT_EQ(sides.Text(r, "方位"), DegreesToDashedDms(NormalizeDegrees(ax * kRadToDeg + 90)));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(CoordinateResults, SameReferenceSidePointsLeaveNoIndependentResults) {
  Fixture fx;
  fx.form.convertToCustom = true;
  fx.form.customRefPoint = "K2";
  fx.form.customAzimuthFrom = "K3";
  // Differs from K3 in case and blanks, so the test also covers that names are matched regardless
  // of both.
  fx.form.customAzimuthTo = " k3 ";
  CoordinateResults out;
  out.independent = IndependentCoordinates{};  // an earlier run's
  ComputeCoordinateResults(fx.run, fx.Context(), out);
  EXPECT_FALSE(out.independent.has_value());
  EXPECT_FALSE(out.tunnelEnabled);
  EXPECT_EQ(fx.pane.Lines().back(), (LogLine{kRed, "自定义坐标系中参考方位起终点是同一个点!"}));
  // The table exists, since at would throw otherwise, but holds no rows.
  EXPECT_EQ(fx.tables.tables.at(TableId::ADOconstructcoor)->RowCount(), 0u);
  // A name that is not a point of the run ends the command.
  fx.form.customAzimuthTo = "ZZ";
  EXPECT_THROW(ComputeCoordinateResults(fx.run, fx.Context(), out), KoralError);
}

// A plane covariance given block by block, for the side propagation.
class GivenCovariance final : public PlaneCovariance {
 public:
  explicit GivenCovariance(std::map<std::pair<std::size_t, std::size_t>, Matrix22> blocks)
      : blocks_(std::move(blocks)) {}
  std::size_t PointCount() const override { return 2; }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    // The lower block (1, 0) is not stored. It is made from (0, 1) by swapping the off-diagonal
    // terms, as a covariance is symmetric; a pair given in neither order makes at throw.
    if (auto it = blocks_.find({i, j}); it != blocks_.end()) return it->second;
    Matrix22 b = blocks_.at({j, i});
    std::swap(b.m[0][1], b.m[1][0]);
    return b;
  }

 private:
  std::map<std::pair<std::size_t, std::size_t>, Matrix22> blocks_;
};

TEST(SidePrecision, AgreesWithNumericalPropagationUnderCorrelation) {
  // Strong x-y correlation within and across the two points: a sign error in
  // the derivatives of x would show at once.
  const GivenCovariance cov({{{0, 0}, Matrix22{{{{4e-6, 3e-6}, {3e-6, 5e-6}}}}},
                             {{1, 1}, Matrix22{{{{6e-6, -2.5e-6}, {-2.5e-6, 3e-6}}}}},
                             {{0, 1}, Matrix22{{{{1e-6, 0.8e-6}, {-0.6e-6, 0.5e-6}}}}}});
  // The differences are 600 and 800, a 3-4-5 triangle with a distance of 1000. The distance
  // variance then comes to 7.648e-6, about 2.8 mm, of which the cross blocks contribute -1.552e-6.
  const std::vector<PlanePoint> pts = {{1000.0, 2000.0}, {1600.0, 2800.0}};
  const SideValue side = SidePrecision(pts, cov, 0, 1);
  EXPECT_NEAR(side.distance, 1000.0, 1e-9);

  // Numerical derivatives of S and of the azimuth by x_f, y_f, x_t, y_t.
  auto values = [](double xf, double yf, double xt, double yt) {
    return std::pair{std::hypot(xt - xf, yt - yf), std::atan2(yt - yf, xt - xf)};
  };
  double gs[4], ga[4];
  for (int k = 0; k < 4; ++k) {
    double p[4] = {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
    const double h = 1e-4;
    // Central difference: one step up, then two down to reach the other side. p is set afresh for
    // each k, so the other three coordinates stay at their base values.
    p[k] += h;
    const auto up = values(p[0], p[1], p[2], p[3]);
    p[k] -= 2 * h;
    const auto down = values(p[0], p[1], p[2], p[3]);
    gs[k] = (up.first - down.first) / (2 * h);
    ga[k] = (up.second - down.second) / (2 * h);
  }
  double c[4][4];
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      // Lays the 2 x 2 blocks out in the order x_f, y_f, x_t, y_t, the same as in gs and ga; the
      // double sum below depends on that match.
      const Matrix22 b = cov.Block(i, j);
      for (int r = 0; r < 2; ++r) {
        for (int q = 0; q < 2; ++q) c[2 * i + r][2 * j + q] = b.m[r][q];
      }
    }
  }
  double vs = 0, va = 0;
  for (int r = 0; r < 4; ++r) {
    for (int q = 0; q < 4; ++q) {
      vs += gs[r] * c[r][q] * gs[q];
      va += ga[r] * c[r][q] * ga[q];
    }
  }
  EXPECT_NEAR(side.distanceVariance, vs, 1e-6 * vs);
  EXPECT_NEAR(side.azimuthVariance, va, 1e-6 * va);
}

// Networks west of Greenwich and across the 180th meridian: the plane
// coordinates are those of a transverse Mercator zone on the mean meridian
// (GeographicLib as the independent projection), not a mirror image.
class NoCovariance final : public CoordinateCovariance {
 public:
  explicit NoCovariance(std::size_t n) : n_(n) {}
  std::size_t PointCount() const override { return n_; }
  // Blocks without content are enough, because the test that uses this class compares coordinates
  // and no precision.
  Matrix33 Block(std::size_t, std::size_t) const override { return {}; }

 private:
  std::size_t n_;
};

TEST(PlaneResults, WesternAndAntimeridianNetworksProjectOnTheirMeanMeridian) {
  const Ellipsoid& wgs = kEllipsoids[0];
  // Flattening from the squared eccentricity, f = 1 - sqrt(1 - e2), which is what GeographicLib
  // takes.
  const double f = static_cast<double>(1.0L - std::sqrt(1.0L - wgs.e2));
  const GeographicLib::Geocentric geocentric(wgs.a, f);
  // A central scale of 1 matches the Gauss projection here; a reduced scale such as the 0.9996 of
  // UTM would move the northings by hundreds of metres.
  const GeographicLib::TransverseMercatorExact tm(wgs.a, f, 1.0);
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> latLon;
    double meanLon;
  };
  // In the last case a plain average of 179.9, -179.9 and 180 would give 60 degrees, far from the
  // net, so the mean meridian has to be found across the wrap.
  for (const Case& c :
       {Case{"west", {{40.70, -74.10}, {40.80, -73.90}, {40.75, -74.00}}, -74.0},
        Case{"east", {{30.60, 104.00}, {30.70, 104.20}, {30.65, 104.10}}, 104.1},
        Case{"antimeridian", {{-16.0, 179.9}, {-16.1, -179.9}, {-16.05, 180.0}}, 180.0}}) {
    AdjustmentResult run;
    run.a = wgs.a;
    run.e = static_cast<double>(std::sqrt(wgs.e2));
    for (const auto& [lat, lon] : c.latLon) {
      double x, y, z;
      geocentric.Forward(lat, lon, 0, x, y, z);
      run.pointList.push_back(std::to_string(run.pointList.size()));
      run.adjustedXyz.push_back({x, y, z});
    }
    run.covariance = std::make_shared<NoCovariance>(run.pointList.size());
    const GeodeticResult geo = ComputeGeodetic(run, GeodeticOptions{});
    // The remainder compares modulo 360, so a meridian of -180 counts as equal to 180.
    EXPECT_NEAR(std::remainder(geo.centralMeridian * kRadToDeg - c.meanLon, 360.0), 0, 1e-6)
        << c.name;
    const PlaneResult plane = ComputeGauss(geo, 500000);
    for (std::size_t i = 0; i < c.latLon.size(); ++i) {
      double east, north;
      // GeographicLib returns east before north, while the plane x is the northing and y the
      // easting with the 500000 m added.
      tm.Forward(geo.centralMeridian * kRadToDeg, c.latLon[i].first, c.latLon[i].second, east,
                 north);
      EXPECT_NEAR(plane.points[i].x, north, 1e-3) << c.name << " " << i;
      EXPECT_NEAR(plane.points[i].y, east + 500000, 1e-3) << c.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace koral
