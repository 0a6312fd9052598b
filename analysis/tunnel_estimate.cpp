/*
 * Estimates how far two tunnel headings, each carried from a portal and its backsight, may miss
 * each other at the breakthrough point because of the survey's coordinate errors. The four route
 * points are looked up, their covariance blocks are gathered into one 8 x 8 matrix, and this is
 * propagated to a 2 x 2 covariance at the breakthrough point. From that come the errors along and
 * across the face and the error ellipse. EstimateTunnelBreakthrough wraps this for the form and
 * the information pane.
 */
#include "analysis/workbook_analysis.h"

#include <array>
#include <cmath>

#include "adjust/network.h"
#include "core/angles.h"
#include "core/matrix.h"
#include "core/text.h"

namespace koral {

namespace {

// The result order is entry, entry backsight, exit, exit backsight. EstimateBreakthrough relies on
// it for a to d and for the columns of its coefficient matrix. One missing name fails the whole
// route.
std::optional<std::array<std::size_t, 4>> FindRoute(const std::vector<std::string>& pointList,
                                                    const TunnelRoute& route) {
  const PointIndex points(pointList);
  std::array<std::size_t, 4> index{};
  const std::string* names[4] = {&route.entry, &route.entryBacksight, &route.exit,
                                 &route.exitBacksight};
  for (std::size_t k = 0; k < 4; ++k) {
    const long i = points.Find(*names[k]);
    if (i < 0) return std::nullopt;
    index[k] = static_cast<std::size_t>(i);
  }
  return index;
}

std::string Metres(double value) {
  return FormatFixedTrimmed(value, 4) + "m";
}

}  // namespace

// Standard error in the direction of the azimuth (radians), from the quadratic form of the
// covariance with (cos, sin); m01 stands for both off-diagonal terms. With variances 4 and 9 and
// no covariance, azimuth 0 gives 2 and a quarter turn gives 3.
double DirectionalError(const Matrix22& m, double azimuth) {
  const double c = std::cos(azimuth), s = std::sin(azimuth);
  const double v = m.m[0][0] * c * c + m.m[1][1] * s * s + m.m[0][1] * std::sin(2 * azimuth);
  return v < 0 ? std::sqrt(-v) : std::sqrt(v);
}

std::optional<TunnelEstimate> EstimateBreakthrough(const IndependentCoordinates& coordinates,
                                                   const TunnelRoute& route,
                                                   PlanePoint breakthrough, double faceAzimuth) {
  const auto index = FindRoute(coordinates.pointList, route);
  if (!index) return std::nullopt;
  const PlanePoint& a = coordinates.points.at((*index)[0]);
  const PlanePoint& b = coordinates.points.at((*index)[1]);
  const PlanePoint& c = coordinates.points.at((*index)[2]);
  const PlanePoint& d = coordinates.points.at((*index)[3]);

  const double dxPA = breakthrough.x - a.x, dyPA = breakthrough.y - a.y;
  const double dxBA = b.x - a.x, dyBA = b.y - a.y;
  const double sAB2 = dxBA * dxBA + dyBA * dyBA;
  const double dxPC = breakthrough.x - c.x, dyPC = breakthrough.y - c.y;
  const double dxDC = d.x - c.x, dyDC = d.y - c.y;
  const double sCD2 = dxDC * dxDC + dyDC * dyDC;
  // Both squared lengths are divisors below, so a portal that coincides with its backsight has to
  // stop here.
  if (sAB2 == 0) throw TunnelGeometryError(kTunnelEntryOnBacksight);
  if (sCD2 == 0) throw TunnelGeometryError(kTunnelExitOnBacksight);

  // Only the blocks of the four points are ever formed.
  Matrix q = MakeMatrix(8, 8);
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t col = 0; col < 4; ++col) {
      const Matrix22 blk = coordinates.covariance->Block((*index)[r], (*index)[col]);
      for (std::size_t u = 0; u < 2; ++u) {
        // Each point takes two rows and two columns, x then y: the y of the exit (r = 2, u = 1) is
        // row 5.
        for (std::size_t v = 0; v < 2; ++v) q[2 * r + u][2 * col + v] = blk.m[u][v];
      }
    }
  }

  Matrix f = MakeMatrix(2, 8);
  // Derivatives of the breakthrough point's x as carried from the entry minus x as carried from
  // the exit; f[1] is the same for y. A portal error shifts the point and also turns the heading
  // about the portal, in proportion to the distance from it. With the backsight 100 m behind the
  // entry along x and the point 500 m ahead, an error in the entry's y counts 1 + 5 = 6 times and
  // one in the backsight's y -5 times. A shift common to all four points cancels out.
  f[0] = {1 - dyPA * dyBA / sAB2, dyPA * dxBA / sAB2,  dyPA * dyBA / sAB2,  -dyPA * dxBA / sAB2,
          dyPC * dyDC / sCD2 - 1, -dyPC * dxDC / sCD2, -dyPC * dyDC / sCD2, dyPC * dxDC / sCD2};
  f[1] = {dxPA * dyBA / sAB2,  1 - dxPA * dxBA / sAB2, -dxPA * dyBA / sAB2, dxPA * dxBA / sAB2,
          -dxPC * dyDC / sCD2, dxPC * dxDC / sCD2 - 1, dxPC * dyDC / sCD2,  -dxPC * dxDC / sCD2};
  const Matrix ft = MatrixTranspose(f, 2, 8);
  const Matrix fq = MatrixMultiply(f, q, 2, 8, 8);
  // Error propagation, F Q F^T: the covariance of the misfit between the two headings.
  const Matrix m = MatrixMultiply(fq, ft, 2, 8, 2);

  TunnelEstimate out;
  for (std::size_t u = 0; u < 2; ++u) {
    for (std::size_t v = 0; v < 2; ++v) out.m.m[u][v] = m[u][v];
  }
  out.my = DirectionalError(out.m, faceAzimuth);
  out.mx = DirectionalError(out.m, faceAzimuth + static_cast<double>(kPi) / 2);
  out.ellipse = ErrorEllipseOf(out.m);
  return out;
}

// Each early return leaves the form's My and Mx texts as they were; they are written only once an
// estimate exists.
TunnelResult EstimateTunnelBreakthrough(Workbook& workbook, const CoordinateResults& last,
                                        RichLog& pane) {
  WorkbookForm& form = workbook.form;
  const TunnelRoute route{form.tunnelEntryPoint, form.tunnelEntryBacksight, form.tunnelExitPoint,
                          form.tunnelExitBacksight};
  TunnelResult result;
  // Before any run nothing is found, and nothing is said.
  if (!FindRoute(last.gauss.pointList, route)) {
    result.outcome = TunnelOutcome::PointNotFound;
    return result;
  }
  // Coordinates kept from an earlier run would give an estimate for a
  // network that is no longer the one adjusted.
  if (!last.tunnelEnabled || !last.independent || !last.independent->covariance) {
    PostLine(kRed, kTunnelNoIndependentCoordinates, true, pane);
    result.outcome = TunnelOutcome::NoIndependentCoordinates;
    return result;
  }
  const PlanePoint p{ParseNumber(form.breakthroughX), ParseNumber(form.breakthroughY)};
  // The azimuth box holds degrees.minutes-seconds; the decimal degrees are kept for the printed
  // line, and the estimate takes radians.
  const double faceDegrees = DmsNumberToDegrees(ParseNumber(form.tunnelAzimuth));
  std::optional<TunnelEstimate> estimate;
  try {
    estimate = EstimateBreakthrough(*last.independent, route, p, faceDegrees * kDegToRad);
  } catch (const TunnelGeometryError& e) {
    PostLine(kRed, e.what(), true, pane);
    result.outcome = TunnelOutcome::PortalOnBacksight;
    return result;
  }
  // The names were checked against the Gauss point list above, but the estimate searches the list
  // of the independent coordinates, so a point can still be missing here.
  if (!estimate) {
    result.outcome = TunnelOutcome::PointNotFound;
    return result;
  }
  form.tunnelMy = Metres(estimate->my);
  form.tunnelMx = Metres(estimate->mx);
  if (form.tunnelToInfoPane) {
    const auto line = [&pane](const std::string& text) { PostLine(kBlack, text, false, pane); };
    line("贯通误差预计结果：");
    line("贯通点坐标：X=" + form.breakthroughX + "Y=" + form.breakthroughY);
    line(std::string("隧道贯通面方位(度.分秒):") + DegreesToDashedDms(faceDegrees));
    line("设计贯通路线：");
    line(route.entryBacksight + "→" + route.entry + "→贯通点←" + route.exit + "←" +
         route.exitBacksight);
    line("经预计,由GPS测量引起：");
    line("在贯通面上产生的误差：My=" + form.tunnelMy);
    line("在垂直于贯通面方向上产生的误差：Mx=" + form.tunnelMx);
    line("贯通点误差椭圆：长半轴E=" + Metres(estimate->ellipse.semiMajor) +
         " 短半轴F=" + Metres(estimate->ellipse.semiMinor) +
         " 长轴方位:" + DegreesToDashedDms(estimate->ellipse.majorAzimuth));
  }
  result.outcome = TunnelOutcome::Computed;
  result.estimate = estimate;
  return result;
}

}  // namespace koral
