#include "results/workbook_results.h"

#include <cmath>

#include "core/angles.h"
#include "core/ellipsoid.h"
#include "core/text.h"

namespace koral {

namespace {

constexpr double kRadToArcSeconds = 206265.0;

std::string Dms(double radians) {
  return DegreesToDashedDms(radians * kRadToDeg);
}

// Distance and azimuth of every side with their precision, listed and
// tabled alike for the Gauss and the independent system.
void ListSides(const AdjustmentResult& run, const PlaneResult& plane, Table& table, RichLog& pane) {
  const FieldMap<SideField> f(table);
  std::size_t k = 0;
  for (const SideResult& side : ComputeSides(run.pointList, RunSides(run), plane)) {
    const double distance = side.value.distance;
    const double var[2] = {side.value.distanceVariance, side.value.azimuthVariance};
    const std::string azimuth =
        DegreesToDashedDms(NormalizeDegrees(side.value.azimuth * kRadToDeg));

    const std::size_t row = table.AppendRow();
    table.SetText(row, f[SideField::From], side.from);
    table.SetText(row, f[SideField::To], side.to);
    table.SetText(row, f[SideField::Distance], FormatFixed(distance, 15, 4));
    table.SetText(row, f[SideField::Azimuth], azimuth);
    std::string line =
        std::to_string(++k) + " " + side.from + " - " + side.to + FormatFixed(distance, 15, 4);
    if (var[0] > 0) {
      const double sd = std::sqrt(var[0]);
      line += " ±" + FormatFixedTrimmed(sd, 4) + " ";
      table.SetText(row, f[SideField::DistanceError], FormatFixed(sd, 7, 4));
    } else {
      line += " ±---- ";
    }
    line += " " + azimuth;
    if (var[1] > 0) {
      const double sa = std::sqrt(var[1]) * kRadToArcSeconds;
      line += " ±" + FormatFixedTrimmed(sa, 2) + "'' ";
      table.SetText(row, f[SideField::AzimuthError], FormatFixed(sa, 5, 2));
    } else {
      line += " ±------ ";
    }
    PostLine(kBlack, line, false, pane);
  }
}

// How a coordinate table keeps its values: the Gauss table the numbers, the
// independent table the texts of the listing (13:4 and 7:4), with Mp from
// those stored values.
enum class StoredAs { Numbers, ListedTexts };

// Lists the points of a plane system and fills its coordinate table; one
// fill for the Gauss and the independent system.
void ListPlanePoints(const std::vector<std::string>& names, const PlaneResult& plane,
                     StoredAs stored, Table& table, RichLog& pane) {
  const FieldMap<PlaneField> f(table);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const PlanePoint& p = plane.points[i];
    const auto [mx, my] = PointErrors(*plane.covariance, i);
    const std::size_t row = table.AppendRow();
    table.SetText(row, f[PlaneField::Name], names[i]);
    if (stored == StoredAs::Numbers) {
      table.SetNumber(row, f[PlaneField::X], p.x);
      table.SetNumber(row, f[PlaneField::Mx], mx);
      table.SetNumber(row, f[PlaneField::Y], p.y);
      table.SetNumber(row, f[PlaneField::My], my);
    } else {
      table.SetText(row, f[PlaneField::X], FormatFixed(p.x, 13, 4));
      table.SetText(row, f[PlaneField::Mx], FormatFixed(mx, 7, 4));
      table.SetText(row, f[PlaneField::Y], FormatFixed(p.y, 13, 4));
      table.SetText(row, f[PlaneField::My], FormatFixed(my, 7, 4));
    }
    PostLine(kBlack,
             std::to_string(i + 1) + " " + names[i] + " " + FormatFixed(p.x, 13, 4) + " ±" +
                 FormatFixedTrimmed(mx, 4) + " " + " " + FormatFixed(p.y, 13, 4) + " ±" +
                 FormatFixedTrimmed(my, 4) + " ",
             false, pane);
  }
  if (stored == StoredAs::ListedTexts && f.Has(PlaneField::Mp)) {
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      const double mx = table.Number(row, f[PlaneField::Mx]);
      const double my = table.Number(row, f[PlaneField::My]);
      table.SetText(row, f[PlaneField::Mp], FormatFixedTrimmed(std::sqrt(mx * mx + my * my), 4));
    }
  }
}

// What differs between the two plane systems after their points.
struct PlaneSystem {
  const char* diagramCaption;
  TableId sideTable;
  const char* sideHeading;
};
constexpr PlaneSystem kGaussSystem{"高斯坐标系网形", TableId::ADOgausda,
                                   "     {---------高斯边长方位--------}"};
constexpr PlaneSystem kIndependentSystem{"独立坐标系网形", TableId::ADOconstructda,
                                         "     {---------独立边长方位--------}"};

// The network diagram when asked, then the sides listed and tabled.
void DiagramAndSides(const AdjustmentResult& run, const PlaneResult& plane,
                     const PlaneSystem& system, bool showDiagram, const ResultsContext& ctx) {
  if (showDiagram && ctx.diagrams) {
    ctx.diagrams->ShowNetworkDiagram(system.diagramCaption, run.pointList, plane.points,
                                     RunSides(run));
  }
  Table& sides = ctx.ensureTable(system.sideTable);
  PostLine(kRed, "", true, ctx.pane);
  PostLine(kBlack, system.sideHeading, false, ctx.pane);
  ListSides(run, plane, sides, ctx.pane);
}

}  // namespace

GeodeticResult GeodeticResults(const AdjustmentResult& run, const ResultsContext& ctx) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;
  const std::size_t n = run.pointList.size();

  GeodeticOptions options;
  if (form.useGivenMeridian)
    options.centralMeridian = ParseDashedDms(form.centralMeridian) * kDegToRad;
  options.heightOfPlane = ParseNumber(form.projectionHeight) + ParseNumber(form.heightAnomaly);
  const GeodeticResult geo = ComputeGeodetic(run, options);

  PostLine(kBlack, "--------------输出WGS-84大地坐标-------------- ", false, pane);
  for (std::size_t i = 0; i < n; ++i) {
    PostLine(kBlack,
             std::to_string(i + 1) + " " + run.pointList[i] + " " + Dms(geo.reference[i].b) + "  " +
                 Dms(geo.reference[i].l) + " " + FormatFixed(geo.reference[i].h, 10, 4),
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
  PostLine(
      kGreen,
      "a=" + FormatFixed(geo.engineeringA, 14, 3) + "， e^2=" + FormatFixed(geo.e * geo.e, 17, 15),
      false, pane);
  PostLine(kBlack, "投影面和投影带：具有高程抵偿面的任意带高斯正形投影平面直角坐标系。", false,
           pane);
  PostLine(kBlack, "中央子午线经度：" + Dms(geo.centralMeridian), false, pane);

  Table& blh = ctx.ensureTable(TableId::ADOblh);
  const FieldMap<BlhField> f(blh);
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "{-------输出大地坐标-------}", false, pane);
  for (std::size_t i = 0; i < n; ++i) {
    const Geodetic& g = geo.engineering[i];
    const auto [rb, rl] = PointErrors(*geo.covariance, i);
    const double sb = rb * kRadToArcSeconds;
    const double sl = rl * kRadToArcSeconds;
    const std::string bText = Dms(g.b), lText = Dms(g.l), hText = FormatFixed(g.h, 10, 4);
    const std::size_t row = blh.AppendRow();
    blh.SetText(row, f[BlhField::Name], run.pointList[i]);
    blh.SetText(row, f[BlhField::B], bText);
    blh.SetText(row, f[BlhField::L], lText);
    blh.SetText(row, f[BlhField::H], hText);
    PostLine(kBlack,
             std::to_string(i + 1) + " " + run.pointList[i] + " " + bText + " ±" +
                 FormatFixedTrimmed(sb, 2) + " " + lText + " ±" + FormatFixedTrimmed(sl, 2) + " " +
                 hText,
             false, pane);
  }
  return geo;
}

PlaneResult GaussResults(const AdjustmentResult& run, const GeodeticResult& geo,
                         const ResultsContext& ctx, CoordinateResults& out) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;
  const double falseEasting = form.useFalseEasting ? ParseNumber(form.falseEastingKm) * 1000 : 0;
  PlaneResult plane = ComputeGauss(geo, falseEasting);
  out.gauss.pointList = run.pointList;
  out.gauss.points = plane.points;
  out.gauss.covariance = plane.covariance;

  PostLine(kRed, "", false, pane);
  PostLine(kBlack, "{---------转换到高斯坐标-------------}", false, pane);
  if (form.useFalseEasting) {
    PostLine(kBlack, "高斯横坐标加常数：" + form.falseEastingKm + "km", false, pane);
  }
  ListPlanePoints(run.pointList, plane, StoredAs::Numbers, ctx.ensureTable(TableId::ADOgauscoor),
                  pane);
  DiagramAndSides(run, plane, kGaussSystem, form.showGaussDiagram, ctx);
  out.tunnelEnabled = false;
  return plane;
}

void IndependentResults(const AdjustmentResult& run, const PlaneResult& gauss,
                        const ResultsContext& ctx, CoordinateResults& out) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;

  IndependentOptions options;
  options.referencePoint = form.customRefPoint;
  options.azimuthFrom = form.customAzimuthFrom;
  options.azimuthTo = form.customAzimuthTo;
  options.x0 = ParseNumber(form.customX);
  options.y0 = ParseNumber(form.customY);
  options.azimuth = DmsNumberToDegrees(ParseNumber(form.customAzimuth)) * kDegToRad;
  std::optional<IndependentResult> result = ComputeIndependent(run.pointList, gauss, options);
  if (!result) {
    PostLine(kRed, "自定义坐标系中参考方位起终点是同一个点!", true, pane);
    // No independent system for this run: nothing of an earlier run may pass
    // for it, in the tables or for the tunnel estimate.
    out.independent.reset();
    ctx.ensureTable(TableId::ADOconstructcoor);
    ctx.ensureTable(TableId::ADOconstructda);
    return;
  }
  const PlaneResult& plane = result->plane;

  Table& coor = ctx.ensureTable(TableId::ADOconstructcoor);
  PostLine(kBlack, "", false, pane);
  PostLine(kBlack, "{---------转换到自定义坐标-------------}", false, pane);
  PostLine(kBlack, "自定义坐标系的参考基点" + form.customRefPoint + "的坐标:", false, pane);
  PostLine(kBlack, "x=" + form.customX + " y=" + form.customY, false, pane);
  PostLine(kBlack,
           "方位基准: " + form.customAzimuthFrom + "～" + form.customAzimuthTo + "方位：" +
               Dms(options.azimuth),
           false, pane);
  ListPlanePoints(run.pointList, plane, StoredAs::ListedTexts, coor, pane);
  DiagramAndSides(run, plane, kIndependentSystem, form.showCustomDiagram, ctx);
  // The tunnel command is enabled with the results it reads, so that a
  // stage that fails half-way never leaves it on an earlier run's.
  out.independent = IndependentCoordinates{run.pointList, plane.points, plane.covariance};
  out.tunnelEnabled = true;
}

void ComputeCoordinateResults(const AdjustmentResult& run, const ResultsContext& ctx,
                              CoordinateResults& out) {
  const GeodeticResult geo = GeodeticResults(run, ctx);
  const PlaneResult gauss = GaussResults(run, geo, ctx, out);
  if (ctx.form.convertToCustom) IndependentResults(run, gauss, ctx, out);
}

void ComputeCoordinateResults(Workbook& workbook, const AdjustmentResult& run,
                              CoordinateResults& out, NetworkDiagramSink* diagrams) {
  const ResultsContext ctx{workbook.form, workbook.App().infoPane,
                           [&workbook](TableId id) -> Table& { return workbook.EnsureTable(id); },
                           diagrams};
  ComputeCoordinateResults(run, ctx, out);
}

}  // namespace koral
