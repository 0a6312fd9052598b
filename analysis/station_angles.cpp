/*
 * Fills the angle/distance table from the Gauss coordinates of the last run, adds rows to it and
 * lists it as text. ComputeStationAngles turns the names of a row into points and hands their
 * coordinates to MeasureStationAngle, which knows nothing of the table; ImportStationRows appends
 * the rows of a chosen file and then has the whole table computed. Backsight and station carry
 * down the table, so the order of the rows decides what a blank cell means.
 */
#include "analysis/workbook_analysis.h"

#include <algorithm>
#include <optional>

#include "adjust/network.h"
#include "core/angles.h"
#include "core/geodesy.h"
#include "core/text.h"

namespace koral {

// AzimuthAndDistance works in place: each pair goes in as the x and y differences from the station
// and comes out as azimuth in radians and distance. With azimuths of 270 degrees to the backsight
// and 30 to the foresight the difference is -240, which is normalized to 120.
std::optional<StationAngle> MeasureStationAngle(PlanePoint backsight, PlanePoint station,
                                                PlanePoint foresight) {
  double backAz = backsight.x - station.x;
  double backDist = backsight.y - station.y;
  if (!AzimuthAndDistance(backAz, backDist)) return std::nullopt;
  double foreAz = foresight.x - station.x;
  double foreDist = foresight.y - station.y;
  AzimuthAndDistance(foreAz, foreDist);  // a zero vector has azimuth 0
  return StationAngle{NormalizeDegrees((foreAz - backAz) * kRadToDeg), foreDist};
}

std::size_t ComputeStationAngles(Workbook& workbook, const CoordinateResults& last) {
  Table& table = workbook.GetTable(TableId::ADODistazim);
  if (!table.IsOpen()) throw TableClosedError();
  const FieldMap<AngleField> f(table);
  const std::size_t fBack = f[AngleField::Backsight], fStation = f[AngleField::Station],
                    fFore = f[AngleField::Foresight], fDist = f[AngleField::Distance],
                    fAngle = f[AngleField::Angle];
  const GaussCoordinates& gauss = last.gauss;
  // A name is looked up only in the list the coordinates belong to.
  const std::size_t known = std::min(gauss.pointList.size(), gauss.points.size());
  const PointIndex index(std::vector<std::string>(
      gauss.pointList.begin(), gauss.pointList.begin() + static_cast<std::ptrdiff_t>(known)));
  const auto lookup = [&index](const std::string& name) -> std::optional<std::size_t> {
    const long i = index.Find(name);
    if (i < 0) return std::nullopt;
    return static_cast<std::size_t>(i);
  };

  std::optional<std::size_t> lastBacksight, lastStation;
  // A blank cell takes the last point found above it. A name that is not found gives nothing for
  // its own row and leaves the kept point alone, so in a column of A, an unknown name and a blank,
  // the third row uses A again.
  const auto carried = [&](std::size_t row, std::size_t field, std::optional<std::size_t>& kept) {
    const std::string name = Trim(table.Text(row, field));
    std::optional<std::size_t> point = name.empty() ? kept : lookup(name);
    if (point) kept = point;
    return point;
  };
  std::size_t filled = 0;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    // Both cells are read before the row can be skipped, so a set-up named beside an unknown
    // foresight still carries down to the rows below.
    const auto backsight = carried(row, fBack, lastBacksight);
    const auto station = carried(row, fStation, lastStation);
    const auto foresight = lookup(Trim(table.Text(row, fFore)));
    if (!backsight || !station || !foresight) continue;
    const auto measured = MeasureStationAngle(gauss.points[*backsight], gauss.points[*station],
                                              gauss.points[*foresight]);
    if (!measured) continue;
    table.SetNumber(row, fDist, measured->distance);
    table.SetText(row, fAngle, DegreesToDashedDms(measured->angle));
    ++filled;
  }
  return filled;
}

void AppendStationRow(Table& distazim, const std::string& backsight, const std::string& station,
                      const std::string& foresight) {
  const std::size_t row = distazim.AppendRow();
  const FieldMap<AngleField> f(distazim);
  distazim.SetText(row, f[AngleField::Backsight], backsight);
  distazim.SetText(row, f[AngleField::Station], station);
  distazim.SetText(row, f[AngleField::Foresight], foresight);
}

void AppendStationRows(Table& distazim, const std::vector<AngleRow>& rows) {
  for (const AngleRow& row : rows)
    AppendStationRow(distazim, row.backsight, row.station, row.foresight);
}

std::optional<std::size_t> ImportStationRows(Workbook& workbook, const CoordinateResults& last,
                                             Prompts& prompts, RichLog& pane) {
  Table& distazim = workbook.GetTable(TableId::ADODistazim);
  if (!distazim.IsOpen()) throw TableClosedError();
  FileDialogRequest request;
  request.title = "读入测站角度文件";
  request.filter = "测站角度文件 (*.txt)|*.txt|所有文件 (*.*)|*.*";
  const std::optional<std::string> path = prompts.FileToOpen(request);
  if (!path) return std::nullopt;
  // The whole file is read before the table takes a row of it.
  const std::vector<AngleRow> rows = ReadAngleRows(*path);
  // The new rows follow those already in the table, so a blank backsight or station in the file's
  // first row carries over from them.
  AppendStationRows(distazim, rows);
  // Computes the earlier rows again as well. The count it returns is not used: the number posted
  // and returned is that of the rows read, including rows that could not be computed.
  ComputeStationAngles(workbook, last);
  PostLine(kGreen, "已从文件" + *path + "读入" + std::to_string(rows.size()) + "个测站", false,
           pane);
  return rows.size();
}

std::vector<std::string> StationAnglesText(const Table& distazim) {
  std::vector<std::string> lines{"  后视    测站   前视   距离    角度"};
  const FieldMap<AngleField> map(distazim);
  // The order of these fields has to match the captions in the header line above.
  const std::size_t fields[5] = {map[AngleField::Backsight], map[AngleField::Station],
                                 map[AngleField::Foresight], map[AngleField::Distance],
                                 map[AngleField::Angle]};
  for (std::size_t row = 0; row < distazim.RowCount(); ++row) {
    std::string line;
    for (std::size_t f : fields) line += distazim.Text(row, f) + "  ";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace koral
