#pragma once
// The station rows of an angle file, as koral-cli takes them and the desktop
// can load them into the angle/distance table: one row per line,
// "BACKSIGHT STATION FORESIGHT" separated by blanks, or by commas where a
// name is left blank to carry over from the row above (",,D"). A line of one
// or two blank-separated names gives the last ones, so "D" alone is another
// foresight from the same set-up. Blank lines are skipped.

#include <string>
#include <vector>

namespace koral {

// Names trimmed; a blank one carries over (see AppendStationRow).
struct AngleRow {
  std::string backsight;
  std::string station;
  std::string foresight;
};

// The rows of the GBK text file at `path`, in file order. Raises FileError
// "文件 PATH 第N行: 应为 后视 测站 前视 三个点名" for a line of more than three
// names, and as ReadTextLines does for a file that cannot be read or a line
// that is not GBK.
std::vector<AngleRow> ReadAngleRows(const std::string& path);

}  // namespace koral
