#pragma once
// The text inputs of the datum transformation: GBK, one point a line, fields
// separated by blanks or tabs; blank lines and lines whose first non-blank
// character is "#" are skipped.
//   common points: NAME Xs Ys Zs Xt Yt Zt   (metres, source then target)
//   point list:    NAME X Y Z               (metres)
// A line that cannot be read raises FileError "文件 PATH 第N行: ...".

#include <optional>
#include <string>
#include <vector>

#include "datum/bursa_wolf.h"

namespace koral {

struct NamedPoint {
  std::string name;
  Xyz3 xyz{};
  int line = 0;  // of its file, counted from 1
};

std::vector<CommonPoint> ReadCommonPoints(const std::string& path);
std::vector<NamedPoint> ReadPointList(const std::string& path);

// "tx,ty,tz,rx,ry,rz,s" (m, ″, ppm): the seven numbers, or nothing when the
// text is not seven finite numbers separated by commas.
std::optional<SevenParameters> ParseSevenParameters(const std::string& text);

}  // namespace koral
