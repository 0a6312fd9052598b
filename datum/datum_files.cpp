/*
 * Turns text into the points and parameters of the datum transformation. Both point readers pass
 * their column names and a callback to one template, which checks a line completely before the
 * callback appends it, so points keep the file's order and a bad line ends the read by an
 * exception. The parameter text goes its own way and reports a bad value by an empty optional.
 */
#include "datum/datum_files.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/error.h"
#include "core/field_lines.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

namespace {

// The numbered fields of every line after its name, checked as the
// control-point reader checks them: the count, each a finite number, the
// name given once (letter case does not count).
template <typename Take>
void ReadLines(const std::string& path, const std::vector<const char*>& fieldNames,
               const char* layout, Take take) {
  std::unordered_map<std::string, int> firstLine;
  // One buffer serves all lines and the next line overwrites it, so `take` has to copy the numbers
  // out, as both callbacks do.
  std::vector<double> values(fieldNames.size());
  ForEachFieldLine(ReadTextLines(path), [&](int number, const std::vector<std::string>& f) {
    const auto fail = [&](const std::string& detail) {
      throw FileError(FileLineMessage(path, number, detail));
    };
    // The extra field is the name: common points need exactly 7 fields, and an eighth is refused
    // like a missing one.
    if (f.size() != fieldNames.size() + 1) fail(std::string("应为 ") + layout);
    for (std::size_t k = 1; k < f.size(); ++k) {
      const std::optional<double> v = TryParseNumber(f[k]);
      if (!v || !std::isfinite(*v)) fail(std::string(fieldNames[k - 1]) + "不是数: " + f[k]);
      values[k - 1] = *v;
    }
    const auto [at, fresh] = firstLine.emplace(AsciiLower(f[0]), number);
    if (!fresh) fail("点名" + f[0] + "与第" + std::to_string(at->second) + "行重复");
    take(f[0], values, number);
  });
}

}  // namespace

std::vector<CommonPoint> ReadCommonPoints(const std::string& path) {
  std::vector<CommonPoint> points;
  ReadLines(path, {"Xs", "Ys", "Zs", "Xt", "Yt", "Zt"}, "点名 Xs Ys Zs Xt Yt Zt (米)",
            [&](const std::string& name, const std::vector<double>& v, int) {
              points.push_back({name, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}});
            });
  return points;
}

std::vector<NamedPoint> ReadPointList(const std::string& path) {
  std::vector<NamedPoint> points;
  ReadLines(path, {"X", "Y", "Z"}, "点名 X Y Z (米)",
            [&](const std::string& name, const std::vector<double>& v, int line) {
              points.push_back({name, {v[0], v[1], v[2]}, line});
            });
  return points;
}

std::optional<SevenParameters> ParseSevenParameters(const std::string& text) {
  const std::vector<std::string> f = SplitFields(text, ",");
  if (f.size() != 7) return std::nullopt;
  double v[7];
  for (std::size_t k = 0; k < 7; ++k) {
    const std::optional<double> x = TryParseNumber(Trim(f[k]));
    if (!x || !std::isfinite(*x)) return std::nullopt;
    v[k] = *x;
  }
  return SevenParameters{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, v[6]};
}

}  // namespace koral
