#pragma once
// The known points of the client's plane grid that the two-dimensional
// constrained adjustment holds the network to. Text, GBK or UTF-8, one point
// a line, fields separated by blanks or tabs:
//   NAME x y [SX SY]
// x north and y east in metres; SX, SY their standard deviations in
// millimetres. A point without deviations is held fixed; one with them is
// observed, weighted by the inverse of their variances. Blank lines and
// lines whose first non-blank character is "#" are skipped.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace koral {

struct PlaneKnownPoint {
  std::string name;
  double x = 0;  // metres, north
  double y = 0;  // metres, east
  // Standard deviations of x and y in millimetres; none: held fixed.
  std::optional<std::pair<double, double>> sigmaMm;
  int line = 0;  // of its file, counted from 1

  bool Held() const { return !sigmaMm.has_value(); }
};

struct PlaneControlFile {
  std::string path;                     // names the file in messages; empty when there is none
  std::vector<PlaneKnownPoint> points;  // in file order
};

// Reads the file at `path`, as UTF-8 when its bytes are UTF-8 (a byte-order
// mark is passed over) and as GBK otherwise. Raises FileError "文件 PATH
// 第N行: ..." for a line of other than 3 or 5 fields, a field that is not a
// number, a deviation that is not above zero, or a name given twice (letter
// case does not count, as in the point list); and as ReadTextLines does for
// a file that cannot be read or a line that is not GBK.
PlaneControlFile ReadPlaneControlPoints(const std::string& path);

// The refusals that need only the file and the network's point names, made
// before anything is computed: no held point ("二维约束平差至少需要一个固定
// 的已知点"), fewer than two known points when the scale and the rotation are
// estimated ("估计尺度和旋转参数至少需要两个已知点"), a known point that is
// no point of the network (its file and line named). InputError.
void CheckPlaneControl(const PlaneControlFile& file, const std::vector<std::string>& pointNames,
                       bool scaleRotation);

}  // namespace koral
