/*
 * Fits the network's Gauss plane coordinates to known plane points and reports the outcome as a
 * section in the information pane and as rows in two tables. The path is chosen first, then the
 * file is read and checked while the workbook's vectors and point list are rebuilt, and the
 * adjustment later takes the checked points together with the coordinate results. The listing
 * helpers share one result, whose points, kinds and covariance blocks all go by the index of its
 * point list.
 */
#include "results/workbook_plane_adjustment.h"

#include <cmath>
#include <string>

#include "core/angles.h"
#include "core/rich_log.h"
#include "core/text.h"
#include "core/units.h"
#include "project/working_tables.h"

namespace koral {

namespace {

void ListKnownPoints(const PlaneControlFile& known, RichLog& pane) {
  PostLine(kBlack, "已知点:", false, pane);
  for (std::size_t k = 0; k < known.points.size(); ++k) {
    const PlaneKnownPoint& p = known.points[k];
    std::string line = std::to_string(k + 1) + " " + p.name + " " + (p.Held() ? "固定" : "加权") +
                       " " + FormatFixed(p.x, 13, 4) + " " + FormatFixed(p.y, 13, 4);
    // sigmaMm is dereferenced without a check, so it has to be filled wherever Held() is false.
    if (!p.Held()) {
      line += " ±" + FormatFixedTrimmed(p.sigmaMm->first, 1) + "mm ±" +
              FormatFixedTrimmed(p.sigmaMm->second, 1) + "mm";
    }
    PostLine(kBlack, line, false, pane);
  }
}

void ListPoints(const PlaneAdjustmentResult& r, Table& table, RichLog& pane) {
  const FieldMap<PlaneField> f(table);
  for (std::size_t i = 0; i < r.pointList.size(); ++i) {
    const PlanePoint& p = r.points[i];
    const Matrix22 b = r.covariance->Block(i, i);
    // The block's diagonal holds the variances of x and y. fabs keeps a variance that rounding has
    // pushed just below zero from becoming NaN under the root. Mp joins the two errors: 0.003 and
    // 0.004 give 0.005.
    const double mx = std::sqrt(std::fabs(b.m[0][0])), my = std::sqrt(std::fabs(b.m[1][1]));
    const double mp = std::hypot(mx, my);
    const std::size_t row = table.AppendRow();
    table.SetText(row, f[PlaneField::Name], r.pointList[i]);
    table.SetNumber(row, f[PlaneField::X], p.x);
    table.SetNumber(row, f[PlaneField::Mx], mx);
    table.SetNumber(row, f[PlaneField::Y], p.y);
    table.SetNumber(row, f[PlaneField::My], my);
    table.SetNumber(row, f[PlaneField::Mp], mp);
    table.SetText(row, f[PlaneField::PointType], PlanePointKindText(r.kinds[i]));
    PostLine(kBlack,
             std::to_string(i + 1) + " " + r.pointList[i] + " " + FormatFixed(p.x, 13, 4) + " ±" +
                 FormatFixedTrimmed(mx, 4) + "  " + FormatFixed(p.y, 13, 4) + " ±" +
                 FormatFixedTrimmed(my, 4) + " Mp=" + FormatFixedTrimmed(mp, 4),
             false, pane);
  }
}

void ListSides(const PlaneAdjustmentResult& r, Table& table, RichLog& pane) {
  const FieldMap<SideField> f(table);
  for (std::size_t k = 0; k < r.sides.size(); ++k) {
    const PlaneSide& side = r.sides[k];
    const std::string& from = r.pointList[side.from];
    const std::string& to = r.pointList[side.to];
    const std::string distance = FormatFixed(side.distance, 15, 4);
    // The azimuth comes in radians and is brought into the normal range of degrees before it is
    // written as degrees, minutes and seconds.
    const std::string azimuth = DegreesToDashedDms(NormalizeDegrees(side.azimuth * kRadToDeg));
    const std::size_t row = table.AppendRow();
    table.SetText(row, f[SideField::From], from);
    table.SetText(row, f[SideField::To], to);
    table.SetText(row, f[SideField::Distance], distance);
    table.SetText(row, f[SideField::Azimuth], azimuth);
    table.SetText(row, f[SideField::RelativePrecision], PlaneRelativeText(side));
    // No separator is needed before the distance: it is padded to 15 characters, so 1234.5678
    // brings six leading spaces with it.
    std::string line = std::to_string(k + 1) + " " + from + " - " + to + distance;
    // A side without a positive error gets dashes in the listing, and its error cell in the table
    // is left unset rather than filled with zero.
    if (side.distanceSigma > 0) {
      const std::string sd = FormatFixedTrimmed(side.distanceSigma, 4);
      line += " ±" + sd + " ";
      table.SetText(row, f[SideField::DistanceError], sd);
    } else {
      line += " ±---- ";
    }
    line += " " + azimuth;
    // azimuthSigma is printed as it stands with the seconds mark, so it must already be in arc
    // seconds, unlike the azimuth itself.
    if (side.azimuthSigma > 0) {
      const std::string sa = FormatFixedTrimmed(side.azimuthSigma, 2);
      line += " ±" + sa + "'' ";
      table.SetText(row, f[SideField::AzimuthError], sa);
    } else {
      line += " ±------ ";
    }
    line += " " + PlaneRelativeText(side);
    PostLine(kBlack, line, false, pane);
  }
}

void ListCompatibility(const PlaneAdjustmentResult& r, const PlaneControlFile& known,
                       RichLog& pane) {
  if (r.compatibility.empty()) return;
  PostLine(kBlack, "已知点兼容性检验（逐个释放固定点, 计算值－已知值, 毫米）:", false, pane);
  for (const PlaneCompatibility& c : r.compatibility) {
    const std::string& name = known.points[c.known].name;
    // When a point was not released there are no differences to show, so its line says why and the
    // loop goes on.
    if (!c.released) {
      PostLine(kBlack, name + " 其余已知点不足以固定网, 不能释放", false, pane);
      continue;
    }
    // The limit is three times the combined error, turned from metres to millimetres: mx = 0.003
    // and my = 0.004 give 3000 * 0.005 = 15.0.
    const std::string line = name + " Δx=" + FormatFixed(c.dxMm, 8, 1) +
                             " Δy=" + FormatFixed(c.dyMm, 8, 1) +
                             " Δs=" + FormatFixed(c.dsMm, 8, 1) +
                             " 限差=" + FormatFixed(3000 * std::hypot(c.mx, c.my), 8, 1);
    PostLine(c.Exceeds() ? kRed : kBlack, c.Exceeds() ? line + " 超限" : line, c.Exceeds(), pane);
  }
}

}  // namespace

const char* PlanePointKindText(PlanePointKind kind) {
  switch (kind) {
    case PlanePointKind::Held:
      return "固定";
    case PlanePointKind::Weighted:
      return "加权";
    case PlanePointKind::Free:
      // A new point leaves the switch and shares the empty text below with a value outside the
      // enumeration.
      break;
  }
  return "";
}

std::string PlaneRelativeText(const PlaneSide& side) {
  const std::optional<long> n = side.Relative();
  return n ? "1/" + std::to_string(*n) : "-";
}

std::string PlaneControlPath(const Workbook& workbook, const std::string& given) {
  // A path given by the caller is used exactly as it is; only the form's entry is trimmed and
  // looked up, so an entry of blanks counts as no file.
  if (!given.empty()) return given;
  const std::string file = Trim(workbook.form.planeControlFile);
  return file.empty() ? std::string() : workbook.LookUpFile(file);
}

PlaneControlFile CheckedPlaneControl(Workbook& workbook, const std::string& path) {
  // Reading comes first, so a file that cannot be read stops the call before the workbook's
  // vectors and points are rebuilt. The check needs both rebuilt, since it compares the known
  // points with workbook.pointList.
  PlaneControlFile known = ReadPlaneControlPoints(path);
  workbook.BuildVectorsInUse();
  workbook.BuildPointList();
  CheckPlaneControl(known, workbook.pointList, workbook.form.planeScaleRotation);
  return known;
}

PlaneAdjustmentResult PlaneAdjustmentResults(Workbook& workbook, const AdjustmentResult& run,
                                             const CoordinateResults& coordinates,
                                             const PlaneControlFile& known) {
  RichLog& pane = workbook.App().infoPane;
  PlaneAdjustmentOptions options;
  options.scaleRotation = workbook.form.planeScaleRotation;
  // The adjustment runs before anything is posted: if it throws, the pane gets no heading and the
  // two tables are not touched.
  const PlaneAdjustmentResult r = RunPlaneAdjustment(run, coordinates.gauss.plane, known, options);

  PostLine(kBlack, "", false, pane);
  PostLine(kBlack, "{--------二维约束平差--------}", false, pane);
  ListKnownPoints(known, pane);
  if (r.scaleRotation) {
    // Scale is a plain ratio shown in parts per million, so 0.0000123 reads 12.3000ppm; the
    // rotation below goes from radians to arc seconds.
    PostLine(kBlack,
             "尺度参数 m=" + FormatFixed(r.scale * 1e6, 0, 4) + "ppm ±" +
                 FormatFixed(r.scaleSigma * 1e6, 0, 4),
             false, pane);
    PostLine(kBlack,
             "旋转参数 θ=" + FormatFixed(r.rotation * kArcSecondsPerRadian, 0, 4) + "″ ±" +
                 FormatFixed(r.rotationSigma * kArcSecondsPerRadian, 0, 4) + "″",
             false, pane);
  }
  PostLine(kBlack, "单位权中误差 Mo=" + FormatFixedTrimmed(r.mo, 4), false, pane);
  PostLine(kBlack, "自由度 f=" + std::to_string(r.dof), false, pane);
  PostLine(kBlack, "{--------约束平差坐标--------}", false, pane);
  ListPoints(r, workbook.EnsureTable(TableId::ADOplanecoor), pane);
  PostLine(kBlack, "     {---------约束平差边长方位--------}", false, pane);
  ListSides(r, workbook.EnsureTable(TableId::ADOplaneda), pane);
  // weakestSide is an optional index into r.sides; without one the line is left out.
  if (r.weakestSide) {
    const PlaneSide& w = r.sides[*r.weakestSide];
    PostLine(kBlack,
             "最弱边: " + r.pointList[w.from] + " - " + r.pointList[w.to] + " 相对精度 " +
                 PlaneRelativeText(w),
             false, pane);
  }
  ListCompatibility(r, known, pane);
  return r;
}

}  // namespace koral
