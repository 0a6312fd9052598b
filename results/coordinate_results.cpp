#include "results/coordinate_results.h"

#include <cmath>

#include "core/angles.h"
#include "core/ellipsoid.h"
#include "core/error.h"
#include "core/text.h"

namespace koral {

namespace {

constexpr double kRadToArcSeconds = 206265.0;

std::string Dms(double radians) {
  return DegreesToDashedDms(radians * kRadToDeg);
}

// A point named in a settings box; a name that is not a point of the run
// ends the command.
std::size_t RequirePoint(const PointIndex& points, const std::string& name) {
  const long i = points.Find(Trim(name));
  if (i < 0) throw KoralError("点" + Trim(name) + "不是本次平差的点");
  return static_cast<std::size_t>(i);
}

// Distance and azimuth of every side with their precision, listed and
// tabled alike for the Gauss and the independent system.
void ListSides(const AdjustmentResult& run, const std::vector<PlanePoint>& pts,
               const PlaneCovariance& cov, Table& table, RichLog& pane) {
  const PointIndex index(run.pointList);
  const std::size_t fFrom = table.FieldIndex("起点"), fTo = table.FieldIndex("终点"),
                    fDist = table.FieldIndex("距离"), fDistErr = table.FieldIndex("距离误差"),
                    fAz = table.FieldIndex("方位"), fAzErr = table.FieldIndex("方位误差");
  std::size_t k = 0;
  for (const auto& [fromName, toName] : RunSides(run)) {
    const std::size_t f = static_cast<std::size_t>(index.Find(fromName));
    const std::size_t t = static_cast<std::size_t>(index.Find(toName));
    const SideValue side = SidePrecision(pts, cov, f, t);
    const double distance = side.distance;
    const double var[2] = {side.distanceVariance, side.azimuthVariance};
    const std::string azimuth = DegreesToDashedDms(NormalizeDegrees(side.azimuth * kRadToDeg));

    const std::size_t row = table.AppendRow();
    table.SetText(row, fFrom, fromName);
    table.SetText(row, fTo, toName);
    table.SetText(row, fDist, FormatFixed(distance, 15, 4));
    table.SetText(row, fAz, azimuth);
    std::string line =
        std::to_string(++k) + " " + fromName + " - " + toName + FormatFixed(distance, 15, 4);
    if (var[0] > 0) {
      const double sd = std::sqrt(var[0]);
      line += " ±" + FormatFixedTrimmed(sd, 4) + " ";
      table.SetText(row, fDistErr, FormatFixed(sd, 7, 4));
    } else {
      line += " ±---- ";
    }
    line += " " + azimuth;
    if (var[1] > 0) {
      const double sa = std::sqrt(var[1]) * kRadToArcSeconds;
      line += " ±" + FormatFixedTrimmed(sa, 2) + "'' ";
      table.SetText(row, fAzErr, FormatFixed(sa, 5, 2));
    } else {
      line += " ±------ ";
    }
    PostLine(kBlack, line, false, pane);
  }
}

// The standard deviations of a point's two coordinates: the square roots of
// the magnitudes of its diagonal block.
std::pair<double, double> PointErrors(const PlaneCovariance& cov, std::size_t i) {
  const Matrix22 b = cov.Block(i, i);
  return {std::sqrt(std::fabs(b.m[0][0])), std::sqrt(std::fabs(b.m[1][1]))};
}

std::string PlaneLine(std::size_t i, const std::string& name, const PlanePoint& p, double mx,
                      double my) {
  return std::to_string(i + 1) + " " + name + " " + FormatFixed(p.x, 13, 4) + " ±" +
         FormatFixedTrimmed(mx, 4) + " " + " " + FormatFixed(p.y, 13, 4) + " ±" +
         FormatFixedTrimmed(my, 4) + " ";
}

}  // namespace

SideValue SidePrecision(const std::vector<PlanePoint>& pts, const PlaneCovariance& cov,
                        std::size_t f, std::size_t t) {
  double dx = pts[t].x - pts[f].x;
  double dy = pts[t].y - pts[f].y;
  const double s = std::sqrt(dx * dx + dy * dy);
  // Derivatives of S and of the azimuth by (x_f, y_f, x_t, y_t).
  const SmallMatrix<2, 4> g{{{{-dx / s, -dy / s, dx / s, dy / s},
                              {dy / (s * s), -dx / (s * s), -dy / (s * s), dx / (s * s)}}}};
  const Matrix22 ff = cov.Block(f, f), ft = cov.Block(f, t), tf = cov.Block(t, f),
                 tt = cov.Block(t, t);
  SmallMatrix<4, 4> c;
  for (int r = 0; r < 2; ++r) {
    for (int q = 0; q < 2; ++q) {
      c.m[r][q] = ff.m[r][q];
      c.m[r][q + 2] = ft.m[r][q];
      c.m[r + 2][q] = tf.m[r][q];
      c.m[r + 2][q + 2] = tt.m[r][q];
    }
  }
  const Matrix22 var = Congruence(g, c, g);
  SideValue side;
  AzimuthAndDistance(dx, dy);
  side.azimuth = dx;
  side.distance = dy;
  side.distanceVariance = var.m[0][0];
  side.azimuthVariance = var.m[1][1];
  return side;
}

SideList RunSides(const AdjustmentResult& run) {
  SideList sides;
  for (std::size_t k = 0; k < run.vectors.size(); ++k) {
    if (k < run.rejected.size() && run.rejected[k]) continue;
    sides.emplace_back(run.vectors[k].from, run.vectors[k].to);
  }
  return sides;
}

GeodeticStage GeodeticResults(const AdjustmentResult& run, const ResultsContext& ctx) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;
  const std::size_t n = run.pointList.size();
  const double a = run.a;
  const double e = run.e;

  // Derivatives of the geocentric latitude and of the longitude, taken as
  // those of B and L.
  std::vector<Matrix23> jac(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [x, y, z] = run.adjustedXyz[i];
    const double p2 = x * x + y * y;
    const double p = std::sqrt(p2);
    const double r2 = p2 + z * z;
    jac[i] = Matrix23{{{{-x * z / (r2 * p), -y * z / (r2 * p), p / r2}, {-y / p2, x / p2, 0.0}}}};
  }
  GeodeticStage stage;
  stage.covariance = std::make_shared<ProjectedCovariance>(run.covariance, std::move(jac));
  stage.e = e;

  std::vector<Geodetic> reference(n);
  double sumB = 0, sumL = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [x, y, z] = run.adjustedXyz[i];
    reference[i] = CartesianToGeodetic(x, y, z, e, a);
    sumB += reference[i].b;
    sumL += reference[i].l;
  }
  stage.meanLatitude = sumB / static_cast<double>(n);
  stage.centralMeridian = form.useGivenMeridian ? ParseDashedDms(form.centralMeridian) * kDegToRad
                                                : sumL / static_cast<double>(n);
  const double heightOfPlane = ParseNumber(form.projectionHeight) + ParseNumber(form.heightAnomaly);
  const double sm = std::sin(stage.meanLatitude);
  const double w = std::sqrt(1 - e * e * sm * sm);
  stage.engineeringA = a + w * heightOfPlane;

  stage.engineering.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [x, y, z] = run.adjustedXyz[i];
    stage.engineering[i] = CartesianToGeodetic(x, y, z, e, stage.engineeringA);
  }

  PostLine(kBlack, "--------------输出WGS-84大地坐标-------------- ", false, pane);
  for (std::size_t i = 0; i < n; ++i) {
    PostLine(kBlack,
             std::to_string(i + 1) + " " + run.pointList[i] + " " + Dms(reference[i].b) + "  " +
                 Dms(reference[i].l) + " " + FormatFixed(reference[i].h, 10, 4),
             false, pane);
  }
  PostLine(kBlack, "", false, pane);
  const std::string ellipsoidName =
      form.ellipsoidIndex >= 0 && form.ellipsoidIndex < static_cast<int>(kEllipsoids.size())
          ? kEllipsoids[static_cast<std::size_t>(form.ellipsoidIndex)].name
          : "";
  PostLine(kGreen, "参考椭球选定的是" + ellipsoidName + "。", false, pane);
  PostLine(kGreen, "测区基准点" + form.datumPoint + "的坐标:", false, pane);
  if (form.datumCoordType == 1) {
    PostLine(kGreen,
             "B=" + form.datumX + "(度.分秒)，  L=" + form.datumY + "(度.分秒)，  H=" + form.datumZ,
             false, pane);
  } else {
    PostLine(kGreen, "X=" + form.datumX + " Y=" + form.datumY + " Z=" + form.datumZ, false, pane);
  }
  PostLine(kGreen,
           "投影高程面H=" + form.projectionHeight + "m, 高程异常ξ＝" + form.heightAnomaly + "m",
           false, pane);
  PostLine(kGreen, "采用的工程椭球参数:", false, pane);
  PostLine(kGreen,
           "a=" + FormatFixed(stage.engineeringA, 14, 3) + "， e^2=" + FormatFixed(e * e, 17, 15),
           false, pane);
  PostLine(kBlack, "投影面和投影带：具有高程抵偿面的任意带高斯正形投影平面直角坐标系。", false,
           pane);
  PostLine(kBlack, "中央子午线经度：" + Dms(stage.centralMeridian), false, pane);

  Table& blh = ctx.ensureTable(TableId::ADOblh);
  const std::size_t fName = blh.FieldIndex("点名"), fB = blh.FieldIndex("B"),
                    fL = blh.FieldIndex("L"), fH = blh.FieldIndex("h");
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "{-------输出大地坐标-------}", false, pane);
  for (std::size_t i = 0; i < n; ++i) {
    const Geodetic& g = stage.engineering[i];
    const auto [rb, rl] = PointErrors(*stage.covariance, i);
    const double sb = rb * kRadToArcSeconds;
    const double sl = rl * kRadToArcSeconds;
    const std::string bText = Dms(g.b), lText = Dms(g.l), hText = FormatFixed(g.h, 10, 4);
    const std::size_t row = blh.AppendRow();
    blh.SetText(row, fName, run.pointList[i]);
    blh.SetText(row, fB, bText);
    blh.SetText(row, fL, lText);
    blh.SetText(row, fH, hText);
    PostLine(kBlack,
             std::to_string(i + 1) + " " + run.pointList[i] + " " + bText + " ±" +
                 FormatFixedTrimmed(sb, 2) + " " + lText + " ±" + FormatFixedTrimmed(sl, 2) + " " +
                 hText,
             false, pane);
  }
  return stage;
}

PlaneStage GaussResults(const AdjustmentResult& run, const GeodeticStage& geo,
                        const ResultsContext& ctx, CoordinateResults& out) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;
  const std::size_t n = run.pointList.size();
  const double e2 = geo.e * geo.e;

  std::vector<Matrix22> jac(n);
  PlaneStage stage;
  stage.points.resize(n);
  const double falseEasting = form.useFalseEasting ? ParseNumber(form.falseEastingKm) * 1000 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Geodetic& g = geo.engineering[i];
    const double s = std::sin(g.b), c = std::cos(g.b);
    const double s2 = s * s;
    const double l = g.l - geo.centralMeridian;
    const double l2 = l * l;
    const double w2 = 1 - e2 * s2;
    const double nn = geo.engineeringA / std::sqrt(w2);
    jac[i].m[0][0] = nn * ((1 - 2 * s2 + e2 * s2 * c * c) * l2 / 2 + (1 - e2) / w2);
    jac[i].m[0][1] = nn * (l + (5 - 6 * s2) * l2 * l / 6) * s * c;
    jac[i].m[1][0] = -nn * ((5 - 6 * s2) * l2 * l / 6 + (1 - e2) * l / w2) * s;
    jac[i].m[1][1] = nn * (1 + (e2 * c * c * c * c + 1 - 2 * s2) * l2 / 2) * c;
    stage.points[i] = GaussForward(g.b, g.l, geo.centralMeridian, geo.e, geo.engineeringA);
    stage.points[i].y += falseEasting;
  }
  stage.covariance = std::make_shared<TransformedCovariance>(geo.covariance, std::move(jac));
  out.gauss.pointList = run.pointList;
  out.gauss.points = stage.points;

  PostLine(kRed, "", false, pane);
  PostLine(kBlack, "{---------转换到高斯坐标-------------}", false, pane);
  if (form.useFalseEasting) {
    PostLine(kBlack, "高斯横坐标加常数：" + form.falseEastingKm + "km", false, pane);
  }
  Table& coor = ctx.ensureTable(TableId::ADOgauscoor);
  const std::size_t fName = coor.FieldIndex("点名"), fX = coor.FieldIndex("x"),
                    fMx = coor.FieldIndex("Mx"), fY = coor.FieldIndex("y"),
                    fMy = coor.FieldIndex("My");
  for (std::size_t i = 0; i < n; ++i) {
    const auto [mx, my] = PointErrors(*stage.covariance, i);
    const std::size_t row = coor.AppendRow();
    coor.SetText(row, fName, run.pointList[i]);
    coor.SetNumber(row, fX, stage.points[i].x);
    coor.SetNumber(row, fMx, mx);
    coor.SetNumber(row, fY, stage.points[i].y);
    coor.SetNumber(row, fMy, my);
    PostLine(kBlack, PlaneLine(i, run.pointList[i], stage.points[i], mx, my), false, pane);
  }
  if (form.showGaussDiagram && ctx.diagrams) {
    ctx.diagrams->ShowNetworkDiagram("高斯坐标系网形", run.pointList, stage.points, RunSides(run));
  }
  Table& sides = ctx.ensureTable(TableId::ADOgausda);
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "     {---------高斯边长方位--------}", false, pane);
  ListSides(run, stage.points, *stage.covariance, sides, pane);
  out.tunnelEnabled = false;
  return stage;
}

void IndependentResults(const AdjustmentResult& run, const PlaneStage& gauss,
                        const ResultsContext& ctx, CoordinateResults& out) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;
  const std::size_t n = run.pointList.size();

  const PointIndex index(run.pointList);
  const std::size_t from = RequirePoint(index, form.customAzimuthFrom);
  const std::size_t to = RequirePoint(index, form.customAzimuthTo);
  double ax = gauss.points[to].x - gauss.points[from].x;
  double ay = gauss.points[to].y - gauss.points[from].y;
  if (!AzimuthAndDistance(ax, ay)) {
    PostLine(kRed, "自定义坐标系中参考方位起终点是同一个点!", true, pane);
    // No independent system for this run: nothing of an earlier run may pass
    // for it, in the tables or for the tunnel estimate.
    out.independent.reset();
    ctx.ensureTable(TableId::ADOconstructcoor);
    ctx.ensureTable(TableId::ADOconstructda);
    return;
  }
  const double gaussAzimuth = ax;
  const std::size_t ref = RequirePoint(index, form.customRefPoint);
  const double x0 = gauss.points[ref].x, y0 = gauss.points[ref].y;
  const double bigX0 = ParseNumber(form.customX), bigY0 = ParseNumber(form.customY);
  const double azimuth = DmsNumberToDegrees(ParseNumber(form.customAzimuth)) * kDegToRad;
  const double theta = azimuth - gaussAzimuth;
  const double c = std::cos(theta), s = std::sin(theta);

  IndependentCoordinates ind;
  ind.pointList = run.pointList;
  ind.covariance = std::make_shared<TransformedCovariance>(
      gauss.covariance, std::vector<Matrix22>(n, Matrix22{{{{c, -s}, {s, c}}}}));
  ind.points.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    ind.points[i] = RotateTranslatePoint(x0, y0, bigX0, bigY0, gaussAzimuth, azimuth,
                                         gauss.points[i].x, gauss.points[i].y);
  }

  Table& coor = ctx.ensureTable(TableId::ADOconstructcoor);
  PostLine(kBlack, "", false, pane);
  PostLine(kBlack, "{---------转换到自定义坐标-------------}", false, pane);
  PostLine(kBlack, "自定义坐标系的参考基点" + form.customRefPoint + "的坐标:", false, pane);
  PostLine(kBlack, "x=" + form.customX + " y=" + form.customY, false, pane);
  PostLine(
      kBlack,
      "方位基准: " + form.customAzimuthFrom + "～" + form.customAzimuthTo + "方位：" + Dms(azimuth),
      false, pane);
  const std::size_t fName = coor.FieldIndex("点名"), fX = coor.FieldIndex("x"),
                    fMx = coor.FieldIndex("Mx"), fY = coor.FieldIndex("y"),
                    fMy = coor.FieldIndex("My"), fMp = coor.FieldIndex("Mp");
  for (std::size_t i = 0; i < n; ++i) {
    const auto [mx, my] = PointErrors(*ind.covariance, i);
    const std::size_t row = coor.AppendRow();
    coor.SetText(row, fName, run.pointList[i]);
    coor.SetText(row, fX, FormatFixed(ind.points[i].x, 13, 4));
    coor.SetText(row, fMx, FormatFixed(mx, 7, 4));
    coor.SetText(row, fY, FormatFixed(ind.points[i].y, 13, 4));
    coor.SetText(row, fMy, FormatFixed(my, 7, 4));
    PostLine(kBlack, PlaneLine(i, run.pointList[i], ind.points[i], mx, my), false, pane);
  }
  for (std::size_t row = 0; row < coor.RowCount(); ++row) {
    const double mx = coor.Number(row, fMx), my = coor.Number(row, fMy);
    coor.SetText(row, fMp, FormatFixedTrimmed(std::sqrt(mx * mx + my * my), 4));
  }
  if (form.showCustomDiagram && ctx.diagrams) {
    ctx.diagrams->ShowNetworkDiagram("独立坐标系网形", run.pointList, ind.points, RunSides(run));
  }
  Table& sides = ctx.ensureTable(TableId::ADOconstructda);
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "     {---------独立边长方位--------}", false, pane);
  ListSides(run, ind.points, *ind.covariance, sides, pane);
  // The tunnel command is enabled with the results it reads, so that a
  // stage that fails half-way never leaves it on an earlier run's.
  out.independent = std::move(ind);
  out.tunnelEnabled = true;
}

void ComputeCoordinateResults(const AdjustmentResult& run, const ResultsContext& ctx,
                              CoordinateResults& out) {
  const GeodeticStage geo = GeodeticResults(run, ctx);
  const PlaneStage gauss = GaussResults(run, geo, ctx, out);
  if (ctx.form.convertToCustom) IndependentResults(run, gauss, ctx, out);
}

}  // namespace koral

namespace koral {

void ComputeCoordinateResults(Workbook& workbook, const AdjustmentResult& run,
                              CoordinateResults& out, NetworkDiagramSink* diagrams) {
  const ResultsContext ctx{workbook.form, workbook.App().infoPane,
                           [&workbook](TableId id) -> Table& { return workbook.EnsureTable(id); },
                           diagrams};
  ComputeCoordinateResults(run, ctx, out);
}

}  // namespace koral
