#pragma once
// The workbook's adapter of the two-dimensional constrained adjustment
// (adjust/plane_adjustment.h): finds the known points file the settings or
// the command line name, refuses one that cannot serve before anything
// runs, and after the coordinate results lists the section and fills
// ADOplanecoor and ADOplaneda.

#include <optional>
#include <string>

#include "adjust/plane_adjustment.h"
#include "project/workbook.h"
#include "results/coordinate_results.h"

namespace koral {

// The known points file of a run: `given` (a path from the process's
// folder) when not empty, else the form's planeControlFile taken in the
// project's directory as the control-point file is; empty for none.
// "固定", "加权", or nothing for a new point, as the tables and reports show
// a point's kind.
const char* PlanePointKindText(PlanePointKind kind);
// A side's relative precision "1/N", "-" where it has no error.
std::string PlaneRelativeText(const PlaneSide& side);

std::string PlaneControlPath(const Workbook& workbook, const std::string& given);

// Reads the file and checks it against the points of the vectors in use
// (built here), with the scale and rotation as the form asks. Raises
// FileError for a line it cannot read and InputError for a refusal.
PlaneControlFile CheckedPlaneControl(Workbook& workbook, const std::string& path);

// Runs the adjustment on the Gauss plane of the run, posts its section to
// the information pane and fills the two tables.
PlaneAdjustmentResult PlaneAdjustmentResults(Workbook& workbook, const AdjustmentResult& run,
                                             const CoordinateResults& coordinates,
                                             const PlaneControlFile& known);

}  // namespace koral
