#include "analysis/station_angles.h"

#include <algorithm>
#include <optional>

#include "adjust/network.h"
#include "core/angles.h"
#include "core/geodesy.h"
#include "core/text.h"

namespace koral {

std::size_t ComputeStationAngles(Workbook& workbook, const CoordinateResults& last) {
  Table& table = workbook.GetTable(TableId::ADODistazim);
  if (!table.IsOpen()) throw TableClosedError();
  const std::size_t fBack = table.FieldIndex("backsight"), fStation = table.FieldIndex("station"),
                    fFore = table.FieldIndex("foresight"), fDist = table.FieldIndex("distance"),
                    fAngle = table.FieldIndex("angle");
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
  const auto carried = [&](std::size_t row, std::size_t field, std::optional<std::size_t>& kept) {
    const std::string name = Trim(table.Text(row, field));
    std::optional<std::size_t> point = name.empty() ? kept : lookup(name);
    if (point) kept = point;
    return point;
  };
  std::size_t filled = 0;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    const auto backsight = carried(row, fBack, lastBacksight);
    const auto station = carried(row, fStation, lastStation);
    const auto foresight = lookup(Trim(table.Text(row, fFore)));
    if (!backsight || !station || !foresight) continue;
    const PlanePoint& s = gauss.points[*station];
    double backAz = gauss.points[*backsight].x - s.x;
    double backDist = gauss.points[*backsight].y - s.y;
    if (!AzimuthAndDistance(backAz, backDist)) continue;
    double foreAz = gauss.points[*foresight].x - s.x;
    double foreDist = gauss.points[*foresight].y - s.y;
    AzimuthAndDistance(foreAz, foreDist);  // a zero vector has azimuth 0
    table.SetNumber(row, fDist, foreDist);
    table.SetText(row, fAngle, DegreesToDashedDms(NormalizeDegrees((foreAz - backAz) * kRadToDeg)));
    ++filled;
  }
  return filled;
}

void AppendStationRow(Table& distazim, const std::string& backsight, const std::string& station,
                      const std::string& foresight) {
  const std::size_t row = distazim.AppendRow();
  distazim.SetText(row, "backsight", backsight);
  distazim.SetText(row, "station", station);
  distazim.SetText(row, "foresight", foresight);
}

std::vector<std::string> StationAnglesText(const Table& distazim) {
  std::vector<std::string> lines{"  后视    测站   前视   距离    角度"};
  const std::size_t fields[5] = {distazim.FieldIndex("backsight"), distazim.FieldIndex("station"),
                                 distazim.FieldIndex("foresight"), distazim.FieldIndex("distance"),
                                 distazim.FieldIndex("angle")};
  for (std::size_t row = 0; row < distazim.RowCount(); ++row) {
    std::string line;
    for (std::size_t f : fields) line += distazim.Text(row, f) + "  ";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace koral
