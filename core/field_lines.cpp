/*
 * Turns a small text file into numbered records: the reader yields its lines, the walker passes
 * each record's fields to a callback, and the message builder words a complaint about one.
 */
#include "core/field_lines.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace koral {

std::string FileLineMessage(const std::string& path, int line, const std::string& detail) {
  return "文件 " + path + " 第" + std::to_string(line) + "行: " + detail;
}

std::vector<std::string> ReadGbkOrUtf8Lines(const std::string& path) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const std::string bytes = ReadFileBytes(path);
  std::string_view text = bytes;
  // With the mark, the text reader checks the UTF-8 and drops the mark.
  if (!text.starts_with(kByteOrderMark) && IsValidUtf8(text)) return SplitLines(text);
  return ReadTextLines(path);
}

void ForEachFieldLine(
    const std::vector<std::string>& lines,
    const std::function<void(int line, const std::vector<std::string>& fields)>& take) {
  int number = 0;
  for (const std::string& raw : lines) {
    // Counted before any skip, so a record after two "#" lines is number 3, as in the file.
    ++number;
    std::string line = raw;
    std::replace(line.begin(), line.end(), '\t', ' ');
    line = Trim(line);
    // The empty test must come first, as front() needs a character; a "#" later in the line stays
    // data.
    if (line.empty() || line.front() == '#') continue;
    take(number, SplitFields(line, " "));
  }
}

}  // namespace koral
