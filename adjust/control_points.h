#pragma once
// The control-point file: the known points the adjustment is held to beside
// the datum. GBK text, one point a line, fields separated by blanks or tabs:
//   NAME X Y Z [SX SY SZ]
// X, Y, Z WGS-84 Cartesian in metres; SX, SY, SZ their standard deviations
// in millimetres. A point without deviations is held fixed; one with them
// enters as an observation of its three coordinates, weighted by the inverse
// of their variances (uncorrelated). Blank lines and lines whose first
// non-blank character is "#" are skipped.

#include <optional>
#include <string>
#include <vector>

#include "adjust/network.h"

namespace koral {

struct ControlPoint {
  std::string name;
  Xyz xyz{};                   // metres
  std::optional<Xyz> sigmaMm;  // none: held fixed
  int line = 0;                // of its file, counted from 1

  bool Held() const { return !sigmaMm.has_value(); }
};

struct ControlPointFile {
  std::string path;                  // names the file in messages; empty when there is none
  std::vector<ControlPoint> points;  // in file order
};

// Reads the file at `path`. Raises FileError "文件 PATH 第N行: ..." for a
// line of other than 4 or 7 fields, a field that is not a number, a
// coordinate beyond 10 000 km (as the datum's), a deviation that is not
// above zero, or a name given twice (letter case does
// not count, as in the point list); and as ReadTextLines does for a file
// that cannot be read or a line that is not GBK.
ControlPointFile ReadControlPoints(const std::string& path);

// "文件 PATH 第N行: " + detail, the form every message about a line of the
// file takes.
std::string ControlLineMessage(const std::string& path, int line, const std::string& detail);

}  // namespace koral
