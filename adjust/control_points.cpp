/*
 * Parses known points in one pass: a line's fields are validated, then its name, and only then is
 * a record appended. The first bad line throws, so no partial list is returned. Path and line
 * number stay with the points because the adjustment run later builds its own messages from them.
 */
#include "adjust/control_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "core/error.h"
#include "core/field_lines.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

namespace {

// Indexed by field position minus one, in step with `values`.
constexpr std::array<const char*, 6> kFieldNames = {"X",         "Y",         "Z",
                                                    "X的中误差", "Y的中误差", "Z的中误差"};

}  // namespace

std::string ControlLineMessage(const std::string& path, int line, const std::string& detail) {
  return FileLineMessage(path, line, detail);
}

ControlPointFile ReadControlPoints(const std::string& path) {
  ControlPointFile file;
  file.path = path;
  std::unordered_map<std::string, int> firstLine;
  ForEachFieldLine(ReadTextLines(path), [&](int number, const std::vector<std::string>& f) {
    const auto fail = [&](const std::string& detail) {
      throw FileError(ControlLineMessage(path, number, detail));
    };
    // Must come first: it keeps k - 1 within the six slots below.
    if (f.size() != 4 && f.size() != 7) {
      fail("应为 点名 X Y Z (米), 或再加 X Y Z 的中误差 (毫米)");
    }
    std::array<double, 6> values{};
    for (std::size_t k = 1; k < f.size(); ++k) {
      const std::optional<double> v = TryParseNumber(f[k]);
      if (!v || !std::isfinite(*v)) fail(std::string(kFieldNames[k - 1]) + "不是数: " + f[k]);
      values[k - 1] = *v;
      // Zero would make the weight 1 / sigma^2 infinite.
      if (k >= 4 && !(*v > 0)) fail(std::string(kFieldNames[k - 1]) + "应大于0: " + f[k]);
      // Within what the datum may have: a point near the Earth.
      if (k < 4 && !(std::fabs(*v) <= kDatumMetresLimit)) {
        fail(std::string(kFieldNames[k - 1]) + "超出范围(绝对值不超过10000 km): " + f[k]);
      }
    }
    // emplace leaves an existing entry alone, so a third repeat still cites the first line.
    const auto [at, fresh] = firstLine.emplace(AsciiLower(f[0]), number);
    if (!fresh) fail("点名" + f[0] + "与第" + std::to_string(at->second) + "行重复");

    ControlPoint p;
    p.name = f[0];
    p.xyz = {values[0], values[1], values[2]};
    if (f.size() == 7) p.sigmaMm = Xyz{values[3], values[4], values[5]};
    p.line = number;
    file.points.push_back(std::move(p));
  });
  return file;
}

}  // namespace koral
