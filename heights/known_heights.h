#pragma once
// The known heights file: the benchmarks a height fit is tied to. One point
// a line, fields separated by blanks, tabs or commas:
//   NAME H [check]
// H the normal (or orthometric) height in metres; the word "check" (any
// letter case) or "检核" marks a check point, which proves the fit and is
// not fitted. Blank lines are skipped, and "#" starts a comment that runs to
// the end of its line (at the start of a line or after a blank). The file
// is UTF-8 (a byte-order mark allowed) or, when it is not, GBK.

#include <string>
#include <string_view>
#include <vector>

namespace koral {

struct KnownHeight {
  std::string name;
  double height = 0;  // metres
  bool check = false;
  int line = 0;  // of its file, counted from 1
};

struct KnownHeightsFile {
  std::string path;                 // names the file in messages
  std::vector<KnownHeight> points;  // in file order
};

// Reads the file at `path`. Raises FileError "文件 PATH 第N行: ..." for a line
// of other than 2 or 3 fields, a height that is not a number, a third field
// that is neither "check" nor "检核", a name given twice (letter case does
// not count, as in the point list) or a line that is neither UTF-8 nor
// GBK; FileError naming the file when it cannot be read.
KnownHeightsFile ReadKnownHeights(const std::string& path);

// The same from the file's bytes, `path` naming it in messages.
KnownHeightsFile ParseKnownHeights(std::string_view bytes, const std::string& path);

// "文件 PATH 第N行: " + detail.
std::string KnownHeightsLineMessage(const std::string& path, int line, const std::string& detail);

}  // namespace koral
