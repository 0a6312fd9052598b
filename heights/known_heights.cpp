/*
 * Turns the bytes of a benchmark list into named heights and refuses the whole file at its first
 * bad line. The reader checks the path and loads the bytes, then the parser settles the encoding
 * once and takes each line through decoding, comment removal, splitting and checks. Line numbers
 * travel with the points so that later messages can name them.
 */
#include "heights/known_heights.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace koral {

namespace {

// The line without its comment: "#" at its start or after a blank.
std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A "#" inside a word stays part of it: "P#1 12.5" is kept whole, while "P1,12.5,#x" is cut
    // after its last comma.
    if (line[i] != '#') continue;
    if (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t' || line[i - 1] == ',') {
      return line.substr(0, i);
    }
  }
  return line;
}

// A run of separators counts as one, so no field is ever empty: "A,,5" gives two fields, and a
// value left out moves the later ones to the left.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(std::move(field));
  return fields;
}

}  // namespace

std::string KnownHeightsLineMessage(const std::string& path, int line, const std::string& detail) {
  return "文件 " + path + " 第" + std::to_string(line) + "行: " + detail;
}

KnownHeightsFile ParseKnownHeights(std::string_view bytes, const std::string& path) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Judged over the whole file, so a single invalid sequence makes every line decode as GBK; the
  // two encodings are not mixed.
  const bool utf8 = IsValidUtf8(bytes);
  KnownHeightsFile file;
  file.path = path;
  std::unordered_map<std::string, int> firstLine;
  int number = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    // A last line without a line end finds nothing, and the minimum then ends it at the last byte.
    const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
    const std::string_view raw = bytes.substr(start, end - start);
    // CR LF, LF and CR each end a line.
    start = end + 1;
    if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') {
      ++start;
    }
    ++number;
    // Always throws, so the code after a failed check can rely on its fields and values.
    const auto fail = [&](const std::string& detail) {
      throw FileError(KnownHeightsLineMessage(path, number, detail));
    };
    std::string text;
    if (utf8) {
      text = std::string(raw);
    } else if (std::optional<std::string> decoded = GbkToUtf8(raw)) {
      text = std::move(*decoded);
    } else {
      fail("既不是UTF-8也不是GBK文本");
    }
    const std::vector<std::string> f = Fields(WithoutComment(text));
    if (f.empty()) continue;
    if (f.size() != 2 && f.size() != 3) fail("应为 点名 正常高H (米), 检核点再加 check 或 检核");
    const std::optional<double> h = TryParseNumber(f[1]);
    if (!h || !std::isfinite(*h)) fail("高程不是数: " + f[1]);
    const bool check = f.size() == 3;
    if (check && !EqualsIgnoringAsciiCase(f[2], "check") && f[2] != "检核") {
      fail("第3列应为 check 或 检核: " + f[2]);
    }
    const auto [at, fresh] = firstLine.emplace(AsciiLower(f[0]), number);
    if (!fresh) fail("点名" + f[0] + "与第" + std::to_string(at->second) + "行重复");
    file.points.push_back({f[0], *h, check, number});
  }
  return file;
}

KnownHeightsFile ReadKnownHeights(const std::string& path) {
  // With the error code these calls do not throw on a file system error; a path that cannot be
  // examined is reported as absent.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw FileError("已知高程文件 " + path + " 不存在");
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw FileError("已知高程文件 " + path + " 不是普通文件");
  }
  std::string bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const KoralError&) {
    throw FileError("无法读取已知高程文件 " + path);
  }
  return ParseKnownHeights(bytes, path);
}

}  // namespace koral
