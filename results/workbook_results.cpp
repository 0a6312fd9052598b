/*
 * Turns an adjustment run into geodetic, Gauss and, when the form asks, independent coordinates,
 * listing each in the information pane and filling its tables. Each stage feeds the next: the
 * geodetic result gives the Gauss plane, and the Gauss plane gives the independent one, while
 * CoordinateResults collects what later steps read. Both plane systems go through the same point
 * and side listings. Texts are formatted in parallel into slots by index, then written in order by
 * the calling thread.
 */
#include "results/workbook_results.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/angles.h"
#include "core/ellipsoid.h"
#include "core/text.h"
#include "core/thread_pool.h"

namespace koral {

namespace {

// Arc seconds in a radian, rounded from about 206264.806; it serves the listed standard errors
// here, not the angles themselves, which go through kRadToDeg.
constexpr double kRadToArcSeconds = 206265.0;

// Only converts and formats: the angle is not brought into a range here, which is why the side
// listing calls NormalizeDegrees before formatting its azimuths.
std::string Dms(double radians) {
  return DegreesToDashedDms(radians * kRadToDeg);
}

// The listings post a line per point and per side, hundreds of thousands
// on a national network: each is built in one reused buffer.
class ListingLine {
 public:
  ListingLine() { text_.reserve(160); }
  ListingLine& Start(std::size_t number) {
    text_.clear();
    // A 64-bit number has at most 20 digits, so 24 characters always suffice and to_chars cannot
    // fail. It writes no terminating zero; the returned pointer marks the end of the digits.
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    return *this;
  }
  ListingLine& operator<<(std::string_view part) {
    text_ += part;
    return *this;
  }
  ListingLine& operator<<(char c) {
    text_ += c;
    return *this;
  }
  void Post(RichLog& pane) const { PostLine(kBlack, text_, false, pane); }
  // Refers to the reused buffer, which the next Start() overwrites; a caller that keeps the text
  // has to copy it, as the assignments to t.line do.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The listings' texts are formatted in chunks on the pool's threads, each
// chunk into its own slots; the rows and lines are then appended in order on
// the calling thread, the only one that touches the workbook's tables and
// pane. A chunk reads the covariance's diagonal blocks and the blocks of
// points joined by a vector, which the factor holds: nothing is solved for
// or cached while the chunks run.
constexpr std::size_t kListingGrain = 1024;

// FormatFixed(x, width, d) is FormatFixedTrimmed(x, d) right-aligned: the
// listing and the table show the same digits, formatted once.
std::string RightAligned(const std::string& text, std::size_t width) {
  // A text that already fills the width is returned whole, never cut; "0.0123" at width 7 gets one
  // leading space.
  if (text.size() >= width) return text;
  std::string out(width - text.size(), ' ');
  out += text;
  return out;
}

// Distance and azimuth of every side with their precision, listed and
// tabled alike for the Gauss and the independent system.
void ListSides(const AdjustmentResult& run, const std::vector<RunSide>& sides,
               const PlaneResult& plane, Table& table, RichLog& pane) {
  // An empty distanceError or azimuthError means the side has no such error; the writing loop
  // below relies on this to leave the cell unset.
  struct SideTexts {
    std::string distance, azimuth, distanceError, azimuthError, line;
  };
  std::vector<SideTexts> texts(sides.size());
  ForEachChunk(sides.size(), kListingGrain, [&](std::size_t begin, std::size_t end) {
    // One buffer per chunk: a line shared by the chunks would be written by several threads at
    // once.
    ListingLine line;
    for (std::size_t k = begin; k < end; ++k) {
      const RunSide& side = sides[k];
      SideTexts& t = texts[k];
      // A side carries two kinds of index: side.vector finds the vector that supplies the names,
      // while side.from and side.to find the points and covariance blocks.
      const tvectordata& v = (*run.vectors)[side.vector];
      const std::string& from = v.from;
      const std::string& to = v.to;
      const SideValue value = SidePrecision(plane.points, *plane.covariance, side.from, side.to);
      t.distance = FormatFixed(value.distance, 15, 4);
      t.azimuth = DegreesToDashedDms(NormalizeDegrees(value.azimuth * kRadToDeg));
      line.Start(k + 1) << ' ' << from << " - " << to << t.distance;
      // Tested before the root is taken, so a zero variance, or one slightly negative from
      // rounding, gives dashes instead of a zero error or NaN.
      if (value.distanceVariance > 0) {
        const std::string sdText = FormatFixedTrimmed(std::sqrt(value.distanceVariance), 4);
        line << " ±" << sdText << ' ';
        // The listing takes the trimmed text and the table the padded one: 0.0123 is listed
        // without a leading space but stored with one, at width 7.
        t.distanceError = RightAligned(sdText, 7);
      } else {
        line << " ±---- ";
      }
      line << ' ' << t.azimuth;
      if (value.azimuthVariance > 0) {
        // The variance is in square radians, so the root is taken first and then scaled: 0.00001
        // rad becomes 2.06 seconds.
        const double sa = std::sqrt(value.azimuthVariance) * kRadToArcSeconds;
        const std::string saText = FormatFixedTrimmed(sa, 2);
        line << " ±" << saText << "'' ";
        t.azimuthError = RightAligned(saText, 5);
      } else {
        line << " ±------ ";
      }
      t.line = line.Text();
    }
  });

  const FieldMap<SideField> f(table);
  // These columns are needed in every row and are looked up once before the loop; the error
  // columns are looked up only when a row has an error to store.
  const std::size_t fFrom = f[SideField::From], fTo = f[SideField::To],
                    fDistance = f[SideField::Distance], fAzimuth = f[SideField::Azimuth];
  for (std::size_t k = 0; k < sides.size(); ++k) {
    const RunSide& side = sides[k];
    const SideTexts& t = texts[k];
    const std::size_t row = table.AppendRow();
    const tvectordata& v = (*run.vectors)[side.vector];
    table.SetText(row, fFrom, v.from);
    table.SetText(row, fTo, v.to);
    table.SetText(row, fDistance, t.distance);
    table.SetText(row, fAzimuth, t.azimuth);
    if (!t.distanceError.empty()) table.SetText(row, f[SideField::DistanceError], t.distanceError);
    if (!t.azimuthError.empty()) table.SetText(row, f[SideField::AzimuthError], t.azimuthError);
    PostLine(kBlack, t.line, false, pane);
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
  // The errors stay numbers because the two tables want them differently: the Gauss table stores
  // them unrounded, the independent table as texts of width 7.
  struct PointTexts {
    double mx = 0, my = 0;
    std::string x, y, line;
  };
  std::vector<PointTexts> texts(names.size());
  ForEachChunk(names.size(), kListingGrain, [&](std::size_t begin, std::size_t end) {
    ListingLine line;
    for (std::size_t i = begin; i < end; ++i) {
      PointTexts& t = texts[i];
      const PlanePoint& p = plane.points[i];
      // PointErrors yields both standard errors of point i from its own covariance block, and tie
      // spreads them over the two fields.
      std::tie(t.mx, t.my) = PointErrors(*plane.covariance, i);
      t.x = FormatFixed(p.x, 13, 4);
      t.y = FormatFixed(p.y, 13, 4);
      line.Start(i + 1) << ' ' << names[i] << ' ' << t.x << " ±" << FormatFixedTrimmed(t.mx, 4)
                        << "  " << t.y << " ±" << FormatFixedTrimmed(t.my, 4) << ' ';
      t.line = line.Text();
    }
  });

  const FieldMap<PlaneField> f(table);
  const std::size_t fName = f[PlaneField::Name], fX = f[PlaneField::X], fMx = f[PlaneField::Mx],
                    fY = f[PlaneField::Y], fMy = f[PlaneField::My];
  for (std::size_t i = 0; i < names.size(); ++i) {
    const PlanePoint& p = plane.points[i];
    const PointTexts& t = texts[i];
    const std::size_t row = table.AppendRow();
    table.SetText(row, fName, names[i]);
    // The listing line is the same for both systems; only the form of the table's cells depends on
    // this choice.
    if (stored == StoredAs::Numbers) {
      table.SetNumber(row, fX, p.x);
      table.SetNumber(row, fMx, t.mx);
      table.SetNumber(row, fY, p.y);
      table.SetNumber(row, fMy, t.my);
    } else {
      table.SetText(row, fX, t.x);
      table.SetText(row, fMx, FormatFixed(t.mx, 7, 4));
      table.SetText(row, fY, t.y);
      table.SetText(row, fMy, FormatFixed(t.my, 7, 4));
    }
    PostLine(kBlack, t.line, false, pane);
  }
  // Mp is worked out after all rows are written, from the cells read back, so that it agrees with
  // the mx and my shown beside it. Errors of 0.00304 and 0.00404 are stored as 0.0030 and 0.0040
  // and give 0.0050, where the unrounded values would give 0.0051. A table without an Mp column is
  // left as it is.
  if (stored == StoredAs::ListedTexts && f.Has(PlaneField::Mp)) {
    const std::size_t fMp = f[PlaneField::Mp];
    // Runs over every row the table holds, not just the names listed in this call.
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      const double mx = table.Number(row, fMx);
      const double my = table.Number(row, fMy);
      table.SetText(row, fMp, FormatFixedTrimmed(std::sqrt(mx * mx + my * my), 4));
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
void DiagramAndSides(const AdjustmentResult& run, const std::vector<RunSide>& runSides,
                     const PlaneResult& plane, const PlaneSystem& system, bool showDiagram,
                     const ResultsContext& ctx) {
  // The sink may be null, so the form's wish alone is not enough. The diagram gets its sides from
  // RunSides(run), not from the indexed list that the side listing below uses.
  if (showDiagram && ctx.diagrams) {
    ctx.diagrams->ShowNetworkDiagram(system.diagramCaption, run.pointList, plane.points,
                                     RunSides(run));
  }
  Table& sides = ctx.ensureTable(system.sideTable);
  PostLine(kRed, "", true, ctx.pane);
  PostLine(kBlack, system.sideHeading, false, ctx.pane);
  ListSides(run, runSides, plane, sides, ctx.pane);
}

PlaneResult GaussStage(const AdjustmentResult& run, const std::vector<RunSide>& sides,
                       const GeodeticResult& geo, const ResultsContext& ctx,
                       CoordinateResults& out) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;
  // The form gives kilometres and the projection takes metres, so 500 becomes 500000. With the
  // option off the offset is zero and the text is not parsed.
  const double falseEasting = form.useFalseEasting ? ParseNumber(form.falseEastingKm) * 1000 : 0;
  PlaneResult plane = ComputeGauss(geo, falseEasting);
  // Keeps the parameters this plane was computed with, false easting included; the constrained
  // plane adjustment later receives them as coordinates.gauss.plane.
  out.gauss.plane = {geo.engineeringA, geo.e, geo.centralMeridian, falseEasting};
  out.gauss.pointList = run.pointList;
  out.gauss.points = plane.points;
  // Only the pointer is handed on, so the stored result and the returned plane refer to the same
  // covariance.
  out.gauss.covariance = plane.covariance;

  PostLine(kRed, "", false, pane);
  PostLine(kBlack, "{---------转换到高斯坐标-------------}", false, pane);
  if (form.useFalseEasting) {
    PostLine(kBlack, "高斯横坐标加常数：" + form.falseEastingKm + "km", false, pane);
  }
  ListPlanePoints(run.pointList, plane, StoredAs::Numbers, ctx.ensureTable(TableId::ADOgauscoor),
                  pane);
  DiagramAndSides(run, sides, plane, kGaussSystem, form.showGaussDiagram, ctx);
  // Switched off at the end of each Gauss stage; only an independent stage that runs to its end
  // switches it on again. This is why the Gauss stage has to come before the independent one.
  out.tunnelEnabled = false;
  return plane;
}

void IndependentStage(const AdjustmentResult& run, const std::vector<RunSide>& sides,
                      const PlaneResult& gauss, const ResultsContext& ctx, CoordinateResults& out) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;

  // Point names go in as typed. The azimuth is a number in degrees, minutes and seconds, so it is
  // converted to decimal degrees first and only then to radians.
  IndependentOptions options;
  options.referencePoint = form.customRefPoint;
  options.azimuthFrom = form.customAzimuthFrom;
  options.azimuthTo = form.customAzimuthTo;
  options.x0 = ParseNumber(form.customX);
  options.y0 = ParseNumber(form.customY);
  options.azimuth = DmsNumberToDegrees(ParseNumber(form.customAzimuth)) * kDegToRad;
  std::optional<IndependentResult> result = ComputeIndependent(run.pointList, gauss, options);
  // An empty result means the reference azimuth has no direction, its start and end being the same
  // point. The stage then stops after a red message, with tunnelEnabled still as the Gauss stage
  // left it.
  if (!result) {
    PostLine(kRed, "自定义坐标系中参考方位起终点是同一个点!", true, pane);
    // No independent system for this run: nothing of an earlier run may pass
    // for it, in the tables or for the tunnel estimate.
    out.independent.reset();
    ctx.ensureTable(TableId::ADOconstructcoor);
    ctx.ensureTable(TableId::ADOconstructda);
    return;
  }
  // A reference into the optional, not a copy, so result must stay alive and unchanged to the end
  // of the stage.
  const PlaneResult& plane = result->plane;

  Table& coor = ctx.ensureTable(TableId::ADOconstructcoor);
  PostLine(kBlack, "", false, pane);
  PostLine(kBlack, "{---------转换到自定义坐标-------------}", false, pane);
  // The base point's coordinates are echoed as the form holds them, while the azimuth below is
  // formatted back from the parsed value and so shows what the computation used.
  PostLine(kBlack, "自定义坐标系的参考基点" + form.customRefPoint + "的坐标:", false, pane);
  PostLine(kBlack, "x=" + form.customX + " y=" + form.customY, false, pane);
  PostLine(kBlack,
           "方位基准: " + form.customAzimuthFrom + "～" + form.customAzimuthTo + "方位：" +
               Dms(options.azimuth),
           false, pane);
  ListPlanePoints(run.pointList, plane, StoredAs::ListedTexts, coor, pane);
  DiagramAndSides(run, sides, plane, kIndependentSystem, form.showCustomDiagram, ctx);
  // The tunnel command is enabled with the results it reads, so that a
  // stage that fails half-way never leaves it on an earlier run's.
  out.independent = IndependentCoordinates{run.pointList, plane.points, plane.covariance};
  out.tunnelEnabled = true;
}

}  // namespace

// Computes the geodetic coordinates once and lists them twice: on the reference ellipsoid, then on
// the engineering ellipsoid with errors. Only the second listing goes into a table. The returned
// result is what the Gauss stage projects.
GeodeticResult GeodeticResults(const AdjustmentResult& run, const ResultsContext& ctx) {
  const WorkbookForm& form = ctx.form;
  RichLog& pane = ctx.pane;
  const std::size_t n = run.pointList.size();

  GeodeticOptions options;
  // Without a given meridian the option keeps its default. Later lines read geo.centralMeridian,
  // the value the computation returns, rather than the form's text.
  if (form.useGivenMeridian)
    options.centralMeridian = ParseDashedDms(form.centralMeridian) * kDegToRad;
  // The plane's height is the sum of both form entries, so a projection height of 100 with an
  // anomaly of -12.5 gives 87.5.
  options.heightOfPlane = ParseNumber(form.projectionHeight) + ParseNumber(form.heightAnomaly);
  const GeodeticResult geo = ComputeGeodetic(run, options);

  PostLine(kBlack, "--------------输出WGS-84大地坐标-------------- ", false, pane);
  std::vector<std::string> referenceLines(n);
  ForEachChunk(n, kListingGrain, [&](std::size_t begin, std::size_t end) {
    ListingLine line;
    for (std::size_t i = begin; i < end; ++i) {
      const Geodetic& g = geo.reference[i];
      line.Start(i + 1) << ' ' << run.pointList[i] << ' ' << Dms(g.b) << "  " << Dms(g.l) << ' '
                        << FormatFixed(g.h, 10, 4);
      referenceLines[i] = line.Text();
    }
  });
  // Posting waits until all chunks are done and runs in index order, so the listing follows the
  // point list whatever order the threads finished in.
  for (std::string& text : referenceLines) PostLine(kBlack, text, false, pane);
  // Destroys the posted texts before the second set of texts per point is built, so that a large
  // network does not hold both.
  referenceLines = {};
  PostLine(kBlack, "", false, pane);
  // An index outside the ellipsoid table, negative ones included, gives an empty name instead of
  // reading past the table.
  const std::string ellipsoidName =
      form.ellipsoidIndex >= 0 && form.ellipsoidIndex < static_cast<int>(kEllipsoids.size())
          ? kEllipsoids[static_cast<std::size_t>(form.ellipsoidIndex)].name
          : "";
  PostLine(kGreen, "参考椭球选定的是" + ellipsoidName + "。", false, pane);
  PostLine(kGreen, "测区基准点" + form.datumPoint + "的坐标:", false, pane);
  // Type 1 means the datum was entered as latitude, longitude and height; any other value is
  // listed as X, Y, Z. The texts are shown as typed.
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
  // geo.e is the eccentricity itself, so it is squared here to match the e^2 label.
  PostLine(
      kGreen,
      "a=" + FormatFixed(geo.engineeringA, 14, 3) + "， e^2=" + FormatFixed(geo.e * geo.e, 17, 15),
      false, pane);
  PostLine(kBlack, "投影面和投影带：具有高程抵偿面的任意带高斯正形投影平面直角坐标系。", false,
           pane);
  PostLine(kBlack, "中央子午线经度：" + Dms(geo.centralMeridian), false, pane);

  Table& blh = ctx.ensureTable(TableId::ADOblh);
  const FieldMap<BlhField> f(blh);
  const std::size_t fName = f[BlhField::Name], fB = f[BlhField::B], fL = f[BlhField::L],
                    fH = f[BlhField::H];
  PostLine(kRed, "", true, pane);
  PostLine(kBlack, "{-------输出大地坐标-------}", false, pane);
  struct PointTexts {
    std::string b, l, h, line;
  };
  std::vector<PointTexts> texts(n);
  ForEachChunk(n, kListingGrain, [&](std::size_t begin, std::size_t end) {
    ListingLine line;
    for (std::size_t i = begin; i < end; ++i) {
      PointTexts& t = texts[i];
      const Geodetic& g = geo.engineering[i];
      // The errors of B and L come in radians and are listed in arc seconds: 0.000001 rad reads
      // 0.21.
      const auto [rb, rl] = PointErrors(*geo.covariance, i);
      const double sb = rb * kRadToArcSeconds;
      const double sl = rl * kRadToArcSeconds;
      t.b = Dms(g.b);
      t.l = Dms(g.l);
      t.h = FormatFixed(g.h, 10, 4);
      line.Start(i + 1) << ' ' << run.pointList[i] << ' ' << t.b << " ±"
                        << FormatFixedTrimmed(sb, 2) << ' ' << t.l << " ±"
                        << FormatFixedTrimmed(sl, 2) << ' ' << t.h;
      t.line = line.Text();
    }
  });
  // The table receives only the name and the three coordinates; the errors appear in the listing
  // line alone.
  for (std::size_t i = 0; i < n; ++i) {
    const PointTexts& t = texts[i];
    const std::size_t row = blh.AppendRow();
    blh.SetText(row, fName, run.pointList[i]);
    blh.SetText(row, fB, t.b);
    blh.SetText(row, fL, t.l);
    blh.SetText(row, fH, t.h);
    PostLine(kBlack, t.line, false, pane);
  }
  return geo;
}

// Runs the Gauss stage on its own for a caller that already holds the geodetic result, building
// the side list itself. The returned plane is the input IndependentResults needs.
PlaneResult GaussResults(const AdjustmentResult& run, const GeodeticResult& geo,
                         const ResultsContext& ctx, CoordinateResults& out) {
  return GaussStage(run, RunSidesByIndex(run), geo, ctx, out);
}

// Expects the Gauss plane of the same run, since names from run.pointList and points of the plane
// are matched by index. It has to follow GaussResults, which would otherwise switch the tunnel
// flag off again.
void IndependentResults(const AdjustmentResult& run, const PlaneResult& gauss,
                        const ResultsContext& ctx, CoordinateResults& out) {
  IndependentStage(run, RunSidesByIndex(run), gauss, ctx, out);
}

void ComputeCoordinateResults(const AdjustmentResult& run, const ResultsContext& ctx,
                              CoordinateResults& out) {
  const GeodeticResult geo = GeodeticResults(run, ctx);
  // Stored before the plane stages start, so the reference coordinates are already in out if one
  // of them throws.
  out.reference = geo.reference;
  // Both plane systems list the same sides.
  const std::vector<RunSide> sides = RunSidesByIndex(run);
  const PlaneResult gauss = GaussStage(run, sides, geo, ctx, out);
  if (ctx.form.convertToCustom) IndependentStage(run, sides, gauss, ctx, out);
}

void ComputeCoordinateResults(Workbook& workbook, const AdjustmentResult& run,
                              CoordinateResults& out, NetworkDiagramSink* diagrams) {
  // The lambda spells out its Table& return type, because a deduced one would return a copy and
  // the rows would be lost. It holds the workbook by reference, which is sound as ctx does not
  // outlive this call.
  const ResultsContext ctx{workbook.form, workbook.App().infoPane,
                           [&workbook](TableId id) -> Table& { return workbook.EnsureTable(id); },
                           diagrams};
  ComputeCoordinateResults(run, ctx, out);
}

}  // namespace koral
