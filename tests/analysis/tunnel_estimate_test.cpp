/*
 * Checks the predicted breakthrough error of a tunnel driven from two portals, first as a
 * calculation and then as the workbook command. The calculation turns the covariance of four route
 * points into the 2x2 matrix M of the gap between the two set-outs of P, and from M come the
 * errors My and Mx and the error ellipse. It is compared with hand-worked cases and with a
 * numerical derivative. The command tests share a fixture holding a last run and filled form
 * fields, and look at the outcome, the labels, the log lines and the beeps.
 */
#include "analysis/workbook_analysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "core/angles.h"
#include "core/matrix.h"
#include "support/scratch_workbook.h"

namespace koral {
namespace {

using testing_support::ScratchWorkbook;

// Blocks read from a full matrix held by the test; it remembers which blocks
// were asked for, so that a test can see that only those of the route were.
class FullCovariance final : public PlaneCovariance {
 public:
  // The matrix must be square with two rows per point, x before y, in the order of the point list.
  explicit FullCovariance(Matrix full) : full_(std::move(full)) {}
  std::size_t PointCount() const override { return full_.size() / 2; }
  // Row 2i+u, column 2j+v: block (2, 0) is rows 4 and 5 of columns 0 and 1.
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    asked.insert({i, j});
    Matrix22 b;
    for (std::size_t u = 0; u < 2; ++u) {
      for (std::size_t v = 0; v < 2; ++v) b.m[u][v] = full_[2 * i + u][2 * j + v];
    }
    return b;
  }
  // Mutable because Block is const in the interface, yet has to record the request.
  mutable std::set<std::pair<std::size_t, std::size_t>> asked;

 private:
  Matrix full_;
};

struct Named {
  const char* name;
  PlanePoint p;
};

// Names, points and covariance blocks share one index, so the matrix has to follow the order in
// which the points are listed.
IndependentCoordinates Coordinates(const std::vector<Named>& points, Matrix full) {
  IndependentCoordinates c;
  for (const Named& n : points) {
    c.pointList.push_back(n.name);
    c.points.push_back(n.p);
  }
  c.covariance = std::make_shared<FullCovariance>(std::move(full));
  return c;
}

// Takes the number of points, not of coordinates: four points give an 8x8 matrix. Zeros off the
// diagonal make all coordinates uncorrelated.
Matrix Diagonal(std::size_t n, double variance) {
  Matrix m = MakeMatrix(2 * n, 2 * n);
  for (std::size_t i = 0; i < 2 * n; ++i) m[i][i] = variance;
  return m;
}

// The tunnel running north: A (0, 0) on B (-1000, 0), C (2000, 0) on
// D (3000, 0), breakthrough at (1000, 0). Listed out of route order.
const std::vector<Named> kNorthTunnel = {
    {"D", {3000, 0}}, {"B", {-1000, 0}}, {"A", {0, 0}}, {"C", {2000, 0}}};
// Entry, its backsight, exit, its backsight. Their indices in kNorthTunnel are 2, 1, 3 and 0, so a
// lookup by position instead of by name would fail.
const TunnelRoute kRoute{"A", "B", "C", "D"};

TEST(TunnelEstimate, NorthTunnelWithEqualIndependentPoints) {
  const double s = 0.01;
  const IndependentCoordinates c = Coordinates(kNorthTunnel, Diagonal(4, s * s));
  const auto e = EstimateBreakthrough(c, kRoute, {1000, 0}, 90 * kDegToRad);
  ASSERT_TRUE(e);
  // Along the tunnel only the x of A and of C move P, which gives s^2 + s^2.
  EXPECT_NEAR(e->m.m[0][0], 2 * s * s, 1e-18);
  // Across it, P lies 1000 m past A with B 1000 m behind, so its shift is 2yA - yB with variance
  // (4 + 1) s^2. The exit side is the mirror image and adds another 5 s^2.
  EXPECT_NEAR(e->m.m[1][1], 10 * s * s, 1e-18);
  EXPECT_NEAR(e->m.m[0][1], 0, 1e-18);
  EXPECT_NEAR(e->m.m[1][0], 0, 1e-18);
  EXPECT_NEAR(e->my, std::sqrt(10.0) * s, 1e-12);  // across the tunnel
  EXPECT_NEAR(e->mx, std::sqrt(2.0) * s, 1e-12);   // along it
  EXPECT_NEAR(e->ellipse.semiMajor, std::sqrt(10.0) * s, 1e-12);
  EXPECT_NEAR(e->ellipse.semiMinor, std::sqrt(2.0) * s, 1e-12);
  EXPECT_NEAR(e->ellipse.majorAzimuth, 90, 1e-9);
}

// The azimuth of P as set out from `from` oriented on `back`, with the
// design angle and distance taken from the design coordinates.
PlanePoint SetOut(PlanePoint from, PlanePoint back, PlanePoint designFrom, PlanePoint designBack,
                  PlanePoint p) {
  // The angle is not reduced to one turn; it only ends up in a sine and a cosine, where whole
  // turns drop out.
  const double beta = std::atan2(p.y - designFrom.y, p.x - designFrom.x) -
                      std::atan2(designBack.y - designFrom.y, designBack.x - designFrom.x);
  const double s = std::hypot(p.x - designFrom.x, p.y - designFrom.y);
  const double az = std::atan2(back.y - from.y, back.x - from.x) + beta;
  return {from.x + s * std::cos(az), from.y + s * std::sin(az)};
}

// M by numerical differentiation of the two set-outs, an oracle for the
// derivative table and the assembly of Q.
Matrix22 NumericM(const IndependentCoordinates& c, const std::size_t idx[4], PlanePoint p) {
  std::vector<double> x0;
  for (int k = 0; k < 4; ++k) {
    x0.push_back(c.points[idx[k]].x);
    x0.push_back(c.points[idx[k]].y);
  }
  // The design side stays at x0 while the actual side takes x. At x = x0 both set-outs land on p
  // and the gap is zero, so the derivative shows only the effect of coordinate errors.
  const auto discrepancy = [&](const std::vector<double>& x) {
    const PlanePoint a{x[0], x[1]}, b{x[2], x[3]}, cc{x[4], x[5]}, d{x[6], x[7]};
    const PlanePoint da{x0[0], x0[1]}, db{x0[2], x0[3]}, dc{x0[4], x0[5]}, dd{x0[6], x0[7]};
    const PlanePoint e = SetOut(a, b, da, db, p), f = SetOut(cc, d, dc, dd, p);
    return std::array<double, 2>{e.x - f.x, e.y - f.y};
  };
  double jac[2][8];
  // Central differences: each coordinate moves 1 mm either way, hence the division by 2e-3. The
  // error terms of second order cancel.
  for (std::size_t k = 0; k < 8; ++k) {
    std::vector<double> up = x0, down = x0;
    up[k] += 1e-3;
    down[k] -= 1e-3;
    const auto u = discrepancy(up), d = discrepancy(down);
    for (int r = 0; r < 2; ++r) jac[r][k] = (u[r] - d[r]) / 2e-3;
  }
  // M = J Q J^T. Index k / 2 picks the route point and k % 2 its x or y, so k = 5 is the y of the
  // exit point.
  Matrix22 m;
  for (int r = 0; r < 2; ++r) {
    for (int q = 0; q < 2; ++q) {
      double sum = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t l = 0; l < 8; ++l) {
          const Matrix22 blk = c.covariance->Block(idx[k / 2], idx[l / 2]);
          sum += jac[r][k] * blk.m[k % 2][l % 2] * jac[q][l];
        }
      }
      m.m[r][q] = sum;
    }
  }
  return m;
}

TEST(TunnelEstimate, CorrelatedNetworkAgreesWithDifferentiatedSetOuts) {
  const std::vector<Named> pts = {{"C", {2210.5, 1830.2}}, {"B", {-420.7, -880.1}},
                                  {"X", {400.0, 3000.0}},  {"Y", {-900, 2500}},
                                  {"A", {15.3, 7.9}},      {"D", {3350.4, 2511.8}}};
  // A dense positive definite covariance: every pair of points correlated.
  const std::size_t n = pts.size();
  // A lower triangular matrix with a positive diagonal, here 1.0 to 2.1, is invertible, so its
  // product with its own transpose is positive definite.
  Matrix l = MakeMatrix(2 * n, 2 * n);
  for (std::size_t i = 0; i < 2 * n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      l[i][j] = i == j ? 1.0 + 0.1 * static_cast<double>(i)
                       : 0.3 * std::sin(1.7 * static_cast<double>(i + 3 * j));
    }
  }
  Matrix full = MatrixMultiply(l, MatrixTranspose(l, 2 * n, 2 * n), 2 * n, 2 * n, 2 * n);
  // Brings the variances down to the order of square millimetres, in m^2.
  for (auto& row : full) {
    for (double& v : row) v *= 1e-6;
  }
  const IndependentCoordinates c = Coordinates(pts, full);
  const PlanePoint p{1500.0, 950.0};
  // Degrees, minutes and seconds packed in one number: 37.3015 is 37 deg 30 min 15 s, or about
  // 37.5042 degrees.
  const double face = DmsNumberToDegrees(37.3015) * kDegToRad;
  const auto e = EstimateBreakthrough(c, {"a", "B", "c", "D"}, p, face);
  ASSERT_TRUE(e);

  // Places of A, B, C and D in pts, in route order. The route above names two of them in lower
  // case, so the match has to ignore case.
  const std::size_t idx[4] = {4, 1, 0, 5};
  const Matrix22 oracle = NumericM(c, idx, p);
  for (int r = 0; r < 2; ++r) {
    for (int q = 0; q < 2; ++q) {
      // The tolerance is scaled by one diagonal term for all four elements, because an
      // off-diagonal term may be small and the differences carry rounding error.
      EXPECT_NEAR(e->m.m[r][q], oracle.m[r][q], 1e-7 * std::fabs(oracle.m[0][0])) << r << q;
    }
  }
  // My is the error in the direction of the face and Mx the one at right angles to it.
  EXPECT_NEAR(e->my, DirectionalError(oracle, face), 1e-9);
  EXPECT_NEAR(e->mx, DirectionalError(oracle, face + static_cast<double>(kPi) / 2), 1e-9);
  // The axes of the ellipse are the largest and smallest directional errors.
  const double major = e->ellipse.majorAzimuth * kDegToRad;
  EXPECT_NEAR(DirectionalError(e->m, major), e->ellipse.semiMajor, 1e-12);
  EXPECT_NEAR(DirectionalError(e->m, major + static_cast<double>(kPi) / 2), e->ellipse.semiMinor,
              1e-12);
  // Half a circle is enough, since opposite directions have the same error.
  for (int deg = 0; deg < 180; deg += 5) {
    EXPECT_LE(DirectionalError(e->m, deg * kDegToRad), e->ellipse.semiMajor + 1e-12);
    EXPECT_GE(DirectionalError(e->m, deg * kDegToRad), e->ellipse.semiMinor - 1e-12);
  }

  // Only the blocks of the four route points were read, none of X or Y.
  for (const auto& [i, j] : static_cast<const FullCovariance&>(*c.covariance).asked) {
    EXPECT_NE(i, 2u);
    EXPECT_NE(i, 3u);
    EXPECT_NE(j, 2u);
    EXPECT_NE(j, 3u);
  }
}

TEST(TunnelEstimate, DirectionalErrorAndEllipseOfM) {
  struct Case {
    double m11, m22, m12;
    double azimuthDeg;  // of the direction asked
    double error;
    double semiMajor, semiMinor, majorAzimuth;
  };
  // The squared error in azimuth a is m11 cos^2 a + m22 sin^2 a + m12 sin 2a; for 5, 5, 3 at 45
  // degrees that is 5 + 3 = 8. The squared semi-axes there are 5 + 3 and 5 - 3. With m12 = -3 the
  // major axis turns to 135, not -45. In the last case the root is taken of the magnitude, since
  // 1e-10 is expected and neither 0 nor NaN would pass.
  const Case cases[] = {
      {2, 10, 0, 90, std::sqrt(10.0), std::sqrt(10.0), std::sqrt(2.0), 90},
      {2, 10, 0, 0, std::sqrt(2.0), std::sqrt(10.0), std::sqrt(2.0), 90},
      {10, 2, 0, 45, std::sqrt(6.0), std::sqrt(10.0), std::sqrt(2.0), 0},
      {5, 5, 3, 45, std::sqrt(8.0), std::sqrt(8.0), std::sqrt(2.0), 45},
      {5, 5, -3, 45, std::sqrt(2.0), std::sqrt(8.0), std::sqrt(2.0), 135},
      {4, 4, 0, 30, 2, 2, 2, 0},  // a circle
      {0, 0, 0, 17, 0, 0, 0, 0},
      // Rounding may leave a variance a little below zero.
      {-1e-20, -1e-20, 0, 10, 1e-10, 1e-10, 1e-10, 0},
  };
  for (const Case& c : cases) {
    Matrix22 m;
    m.m = {{{c.m11, c.m12}, {c.m12, c.m22}}};
    EXPECT_NEAR(DirectionalError(m, c.azimuthDeg * kDegToRad), c.error, 1e-12) << c.m12;
    const ErrorEllipse e = ErrorEllipseOf(m);
    EXPECT_NEAR(e.semiMajor, c.semiMajor, 1e-12) << c.m11 << " " << c.m22 << " " << c.m12;
    EXPECT_NEAR(e.semiMinor, c.semiMinor, 1e-12) << c.m11 << " " << c.m22 << " " << c.m12;
    EXPECT_NEAR(e.majorAzimuth, c.majorAzimuth, 1e-9) << c.m11 << " " << c.m22 << " " << c.m12;
  }
}

TEST(TunnelEstimate, NoEstimateWithoutAllFourPoints) {
  const IndependentCoordinates c = Coordinates(kNorthTunnel, Diagonal(4, 1e-4));
  // An unknown name, an empty one and one with a trailing blank: names are not trimmed here, so "A
  // " is not A.
  for (const TunnelRoute& r : {TunnelRoute{"A", "B", "C", "E"}, TunnelRoute{"", "B", "C", "D"},
                               TunnelRoute{"A ", "B", "C", "D"}}) {
    EXPECT_FALSE(EstimateBreakthrough(c, r, {1000, 0}, 0)) << r.entry << r.exitBacksight;
  }
}

// The workbook command, with the results of a last run.
struct TunnelCommand : ::testing::Test {
  ScratchWorkbook sw;
  // References into sw, which must therefore stay declared before them.
  Workbook& wb = sw.wb;
  RichLog& pane = sw.app.infoPane;
  CoordinateResults last;

  // Also called again by the table of refusals below to undo what a case changed, so it has to set
  // every field that a case may alter.
  void SetUp() override {
    const double s = 0.01;
    last.independent = Coordinates(kNorthTunnel, Diagonal(4, s * s));
    last.gauss.pointList = last.independent->pointList;
    last.gauss.points = last.independent->points;
    // Marks the independent coordinates as belonging to the last run; without it they are refused
    // even when present.
    last.tunnelEnabled = true;
    wb.form.tunnelEntryPoint = "A";
    wb.form.tunnelEntryBacksight = "B";
    wb.form.tunnelExitPoint = "C";
    wb.form.tunnelExitBacksight = "D";
    wb.form.breakthroughX = "1000";
    wb.form.breakthroughY = "0";
    wb.form.tunnelAzimuth = "90";
  }
};

TEST_F(TunnelCommand, WritesTheLabelsAndTheLines) {
  wb.form.tunnelToInfoPane = true;
  const TunnelResult r = EstimateTunnelBreakthrough(wb, last, pane);
  ASSERT_EQ(r.outcome, TunnelOutcome::Computed);
  ASSERT_TRUE(r.estimate);
  EXPECT_NEAR(r.estimate->ellipse.semiMajor, std::sqrt(10.0) * 0.01, 1e-12);
  // sqrt(10) * 0.01 = 0.03162 and sqrt(2) * 0.01 = 0.01414, shown to four decimals.
  EXPECT_EQ(wb.form.tunnelMy, "0.0316m");
  EXPECT_EQ(wb.form.tunnelMx, "0.0141m");
  // The face at 90 degrees lies on the major axis of the ellipse, so E repeats My and F repeats
  // Mx.
  const std::vector<LogLine> expected = {
      {kBlack, "贯通误差预计结果："},
      {kBlack, "贯通点坐标：X=1000Y=0"},
      {kBlack, "隧道贯通面方位(度.分秒):   90-0-0.00"},
      {kBlack, "设计贯通路线："},
      {kBlack, "B→A→贯通点←C←D"},
      {kBlack, "经预计,由GPS测量引起："},
      {kBlack, "在贯通面上产生的误差：My=0.0316m"},
      {kBlack, "在垂直于贯通面方向上产生的误差：Mx=0.0141m"},
      {kBlack, "贯通点误差椭圆：长半轴E=0.0316m 短半轴F=0.0141m 长轴方位:   90-0-0.00"},
  };
  EXPECT_EQ(pane.Lines(), expected);
  EXPECT_EQ(pane.BeepCount(), 0);
}

TEST_F(TunnelCommand, FieldsAreReadAsTheyStand) {
  struct Case {
    const char* x;
    const char* y;
    const char* azimuth;
    const char* my;
    const char* mx;
    const char* coordinateLine;
  };
  // The numbers are parsed for the calculation, but the log line repeats the typed text, leading
  // blank included; an empty Y counts as 0. With P at A the entry side adds only s^2 across the
  // tunnel, while the exit side, 2000 m out on a 1000 m backsight, moves by 3yC - 2yD and adds 13
  // s^2: sqrt(14) * 0.01 = 0.0374.
  const Case cases[] = {
      // The face across the tunnel: My is the error along it.
      {"1000", "0", "0", "0.0141m", "0.0316m", "贯通点坐标：X=1000Y=0"},
      // Half way round: both see the mean variance 6 s^2.
      {"1000", "0", "45", "0.0245m", "0.0245m", "贯通点坐标：X=1000Y=0"},
      // 89 deg 60 min reads as 90 degrees.
      {" 1000.0", "", "89.60", "0.0316m", "0.0141m", "贯通点坐标：X= 1000.0Y="},
      // Not a number reads as 0: P at A, 2000 m from the exit.
      {"abc", "0", "90", "0.0374m", "0.0141m", "贯通点坐标：X=abcY=0"},
  };
  for (const Case& c : cases) {
    pane.Clear();
    wb.form.breakthroughX = c.x;
    wb.form.breakthroughY = c.y;
    wb.form.tunnelAzimuth = c.azimuth;
    wb.form.tunnelToInfoPane = true;
    ASSERT_EQ(EstimateTunnelBreakthrough(wb, last, pane).outcome, TunnelOutcome::Computed);
    EXPECT_EQ(wb.form.tunnelMy, c.my) << c.x << " " << c.azimuth;
    EXPECT_EQ(wb.form.tunnelMx, c.mx) << c.x << " " << c.azimuth;
    ASSERT_GE(pane.Lines().size(), 2u);
    EXPECT_EQ(pane.Lines()[1].text, c.coordinateLine);
  }
}

TEST_F(TunnelCommand, ErrorFreePointsGiveZero) {
  // With no variance the ellipse shrinks to a point, which still counts as a computed result and
  // fills the labels.
  last.independent->covariance = std::make_shared<FullCovariance>(Diagonal(4, 0));
  ASSERT_EQ(EstimateTunnelBreakthrough(wb, last, pane).outcome, TunnelOutcome::Computed);
  EXPECT_EQ(wb.form.tunnelMy, "0.0000m");
  EXPECT_EQ(wb.form.tunnelMx, "0.0000m");
  EXPECT_TRUE(pane.Lines().empty());  // the check box is cleared
}

TEST_F(TunnelCommand, StopsOrRefusesAndKeepsTheLabels) {
  struct Case {
    const char* what;
    // Gets the fixture as an argument, so the table can be built from lambdas without captures.
    std::function<void(TunnelCommand&)> arrange;
    TunnelOutcome outcome;
    std::vector<LogLine> lines;
  };
  const std::vector<LogLine> none;
  // The order of the checks shows here. An empty last run gives PointNotFound although it has no
  // independent system either, so the names are looked up first. Dropping only the independent
  // system leaves the Gauss point list, and the names are still found. A point not found is
  // silent; the other refusals write one red line.
  const Case cases[] = {
      {"a point the run did not use", [](TunnelCommand& t) { t.wb.form.tunnelExitPoint = "Q"; },
       TunnelOutcome::PointNotFound, none},
      {"an empty selection", [](TunnelCommand& t) { t.wb.form.tunnelEntryBacksight = ""; },
       TunnelOutcome::PointNotFound, none},
      {"no run yet", [](TunnelCommand& t) { t.last = CoordinateResults{}; },
       TunnelOutcome::PointNotFound, none},
      {"a last run without the independent system",
       [](TunnelCommand& t) {
         t.last.independent.reset();
         t.last.tunnelEnabled = false;
       },
       TunnelOutcome::NoIndependentCoordinates,
       {{kRed, kTunnelNoIndependentCoordinates}}},
      {"the independent system of an earlier run",
       [](TunnelCommand& t) { t.last.tunnelEnabled = false; },
       TunnelOutcome::NoIndependentCoordinates,
       {{kRed, kTunnelNoIndependentCoordinates}}},
      {"the entry on its backsight",
       [](TunnelCommand& t) { t.last.independent->points[1] = t.last.independent->points[2]; },
       TunnelOutcome::PortalOnBacksight,
       {{kRed, kTunnelEntryOnBacksight}}},
      {"the exit oriented on itself",
       [](TunnelCommand& t) { t.wb.form.tunnelExitBacksight = "c"; },
       TunnelOutcome::PortalOnBacksight,
       {{kRed, kTunnelExitOnBacksight}}},
  };
  for (const Case& c : cases) {
    SetUp();
    pane.Clear();
    // One label filled and one empty, so that both overwriting and clearing would be noticed.
    wb.form.tunnelMy = "0.1234m";
    wb.form.tunnelMx = "";
    wb.form.tunnelToInfoPane = true;
    // Compared as a difference, so the check does not rely on Clear resetting the count.
    const int beeps = pane.BeepCount();
    c.arrange(*this);
    const TunnelResult r = EstimateTunnelBreakthrough(wb, last, pane);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_FALSE(r.estimate) << c.what;
    EXPECT_EQ(wb.form.tunnelMy, "0.1234m") << c.what;
    EXPECT_EQ(wb.form.tunnelMx, "") << c.what;
    EXPECT_EQ(pane.Lines(), c.lines) << c.what;
    EXPECT_EQ(pane.BeepCount() - beeps, c.lines.empty() ? 0 : 1) << c.what;
  }
}

TEST_F(TunnelCommand, NamesMatchWithoutRegardToCase) {
  // One name on each side of the tunnel is changed, so both portals go through the lookup that
  // ignores case.
  wb.form.tunnelEntryPoint = "a";
  wb.form.tunnelExitBacksight = "d";
  wb.form.tunnelToInfoPane = true;
  ASSERT_EQ(EstimateTunnelBreakthrough(wb, last, pane).outcome, TunnelOutcome::Computed);
  EXPECT_EQ(wb.form.tunnelMy, "0.0316m");
  // The route line shows the names as chosen.
  EXPECT_EQ(pane.Lines()[4].text, "B→a→贯通点←C←d");
}

}  // namespace
}  // namespace koral
