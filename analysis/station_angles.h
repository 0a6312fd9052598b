#pragma once
// Station angles and distances over the angle/distance table: at each
// station the clockwise horizontal angle from the backsight to the
// foresight and the distance to the foresight, from the Gauss plane
// coordinates of the last run. A blank backsight or station repeats the one
// of the row above, so that several foresights can be taken from one set-up.

#include <cstddef>
#include <string>
#include <vector>

#include "project/table.h"
#include "project/workbook.h"
#include "results/coordinate_results.h"

namespace koral {

// N27Click (menu items "计算边长和方位" and "计算边长方位"). Fills "distance"
// and "angle" (dashed d-m-s, 0 up to 360) of every row whose three points
// are points of the last run and whose backsight is not at the station;
// other rows are left as they are. Returns the number of rows filled.
// Raises TableClosedError before the first adjustment command opened the
// table.
std::size_t ComputeStationAngles(Workbook& workbook, const CoordinateResults& last);

// A new last row of the table with the three names as given (blank to
// carry over); the results stay empty until computed.
void AppendStationRow(Table& distazim, const std::string& backsight, const std::string& station,
                      const std::string& foresight);

// The table as text: a header line, then per row backsight, station,
// foresight, distance and angle, each followed by two blanks; the distance
// as plain decimal text of up to 15 significant digits, an empty cell as
// empty text.
std::vector<std::string> StationAnglesText(const Table& distazim);

}  // namespace koral
