/*
 * Reads the known plane points from a text file and checks them against the network before an
 * adjustment. Reading tests each line's fields and its name against earlier lines, throwing
 * FileError at the first bad one. Checking needs the network's point names and the choice of
 * parameters, and throws InputError; the line number kept with each point lets it still name the
 * place.
 */
#include "adjust/plane_control_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "adjust/control_points.h"
#include "adjust/network.h"
#include "core/error.h"
#include "core/field_lines.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace koral {

namespace {

constexpr std::array<const char*, 4> kFieldNames = {"x", "y", "x的中误差", "y的中误差"};

}  // namespace

PlaneControlFile ReadPlaneControlPoints(const std::string& path) {
  PlaneControlFile file;
  file.path = path;
  std::unordered_map<std::string, int> firstLine;
  ForEachFieldLine(ReadGbkOrUtf8Lines(path), [&](int number, const std::vector<std::string>& f) {
    const auto fail = [&](const std::string& detail) {
      throw FileError(ControlLineMessage(path, number, detail));
    };
    if (f.size() != 3 && f.size() != 5) {
      fail("应为 点名 x y (米), 或再加 x y 的中误差 (毫米)");
    }
    std::array<double, 4> values{};
    for (std::size_t k = 1; k < f.size(); ++k) {
      const std::optional<double> v = TryParseNumber(f[k]);
      if (!v || !std::isfinite(*v)) fail(std::string(kFieldNames[k - 1]) + "不是数: " + f[k]);
      values[k - 1] = *v;
      // Fields 3 and 4 are sigmas: zero is refused because the weight is 1 / sigma^2.
      if (k >= 3 && !(*v > 0)) fail(std::string(kFieldNames[k - 1]) + "应大于0: " + f[k]);
    }
    // emplace keeps an existing entry, so a repeat reports the first line; a1 and A1 count as
    // duplicates.
    const auto [at, fresh] = firstLine.emplace(AsciiLower(f[0]), number);
    if (!fresh) fail("点名" + f[0] + "与第" + std::to_string(at->second) + "行重复");

    PlaneKnownPoint p;
    p.name = f[0];
    p.x = values[0];
    p.y = values[1];
    if (f.size() == 5) p.sigmaMm = std::pair{values[2], values[3]};
    p.line = number;
    file.points.push_back(std::move(p));
  });
  return file;
}

void CheckPlaneControl(const PlaneControlFile& file, const std::vector<std::string>& pointNames,
                       bool scaleRotation) {
  const PointIndex index(pointNames);
  for (const PlaneKnownPoint& p : file.points) {
    if (index.Find(p.name) < 0) {
      throw InputError(ControlLineMessage(file.path, p.line, "点" + p.name + "不是网中的点"));
    }
  }
  const bool anyHeld = std::any_of(file.points.begin(), file.points.end(),
                                   [](const PlaneKnownPoint& p) { return p.Held(); });
  if (!anyHeld) throw InputError("二维约束平差至少需要一个固定的已知点");
  // One point fixes only the two translations; scale and rotation make four unknowns, matched by
  // two points' x and y. Weighted points count too.
  if (scaleRotation && file.points.size() < 2) {
    throw InputError("估计尺度和旋转参数至少需要两个已知点");
  }
}

}  // namespace koral
