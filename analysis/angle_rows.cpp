/*
 * Reads an angle file line by line into backsight, station and foresight names, padding short
 * lines with blanks.
 */
#include "analysis/angle_rows.h"

#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

std::vector<AngleRow> ReadAngleRows(const std::string& path) {
  std::vector<AngleRow> rows;
  int number = 0;
  for (const std::string& raw : ReadTextLines(path)) {
    // Counted before blank lines are skipped, so the number in the error message is the line's
    // place in the file.
    ++number;
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    std::vector<std::string> f = SplitFields(line, line.find(',') != std::string::npos ? "," : " ");
    if (f.size() > 3) {
      throw FileError("文件 " + path + " 第" + std::to_string(number) +
                      "行: 应为 后视 测站 前视 三个点名");
    }
    // Fewer names are the last ones: the set-up carries over from above.
    while (f.size() < 3) f.insert(f.begin(), "");
    rows.push_back({Trim(f[0]), Trim(f[1]), Trim(f[2])});
  }
  return rows;
}

}  // namespace koral
