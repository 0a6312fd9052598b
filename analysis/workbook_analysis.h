#pragma once
// The analyses as workbook commands: the tunnel estimate and the station
// angles read the settings and the table of the workbook as they stand and
// the coordinates of its last run, and write their labels, table cells and
// lines.

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/angle_rows.h"
#include "analysis/station_angles.h"
#include "analysis/tunnel_estimate.h"
#include "core/prompts.h"
#include "core/rich_log.h"
#include "project/table.h"
#include "project/workbook.h"
#include "results/coordinate_results.h"

namespace koral {

enum class TunnelOutcome {
  Computed,                  // labels written, lines posted when asked
  PointNotFound,             // silent: a route point is not one of the last run
  NoIndependentCoordinates,  // refused: the last run made no independent system
  PortalOnBacksight,         // refused: a portal coincides with its backsight
};

struct TunnelResult {
  TunnelOutcome outcome = TunnelOutcome::PointNotFound;
  std::optional<TunnelEstimate> estimate;  // for Computed
};

// Button2Click (button "贯差预计", menu item "隧道贯通误差估算", a new choice
// in any of the four point lists). Reads the route, the breakthrough point
// (Edit5, Edit6) and the face azimuth (Edit18, d.mmss) from the form as
// they stand; a text that is not a number reads as 0. On success writes
// "My" and "Mx" (FormatFixedTrimmed with 4 decimals and "m") into
// form.tunnelMy and form.tunnelMx and, when form.tunnelToInfoPane is set,
// posts the result lines to `pane` in black, the error ellipse last. The
// two refusals post their message in red with a beep and leave the labels
// as they were. Only the independent coordinates of the last run are used:
// `last.independent` when `last.tunnelEnabled` says that run made them.
TunnelResult EstimateTunnelBreakthrough(Workbook& workbook, const CoordinateResults& last,
                                        RichLog& pane);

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

// The rows after the table's last one, names as given.
void AppendStationRows(Table& distazim, const std::vector<AngleRow>& rows);

// "从测站角度文件读入" (the angle page's pop-up menu): the station-angle file
// chosen through the open dialog, in the form `koral-cli adjust --angles`
// reads, appended to the table and computed as ComputeStationAngles does;
// posts "已从文件PATH读入N个测站" in green. Nothing when the dialog was
// cancelled. A file that cannot be read raises as ReadAngleRows does, with
// the table as it was. Raises TableClosedError before the first adjustment
// command opened the table.
std::optional<std::size_t> ImportStationRows(Workbook& workbook, const CoordinateResults& last,
                                             Prompts& prompts, RichLog& pane);

// The table as text: a header line, then per row backsight, station,
// foresight, distance and angle, each followed by two blanks; the distance
// as plain decimal text of up to 15 significant digits, an empty cell as
// empty text.
std::vector<std::string> StationAnglesText(const Table& distazim);

}  // namespace koral
