#pragma once
// Station angles and distances over the angle/distance table: at each
// station the clockwise horizontal angle from the backsight to the
// foresight and the distance to the foresight, from the Gauss plane
// coordinates of the last run. A blank backsight or station repeats the one
// of the row above, so that several foresights can be taken from one set-up.
// The workbook's command over its table is in analysis/workbook_analysis.h.

#include <optional>
#include <string>
#include <vector>

#include "core/geodesy.h"

namespace koral {

struct StationAngle {
  double angle = 0;     // clockwise from the backsight to the foresight, degrees, 0 up to 360
  double distance = 0;  // from the station to the foresight, m
};

// The angle and distance at a station from plane coordinates; nothing when
// the backsight is at the station (no direction to start from). A
// foresight at the station gives distance 0 and the azimuth 0.
std::optional<StationAngle> MeasureStationAngle(PlanePoint backsight, PlanePoint station,
                                                PlanePoint foresight);

}  // namespace koral
