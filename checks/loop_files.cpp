#include "checks/loops.h"
#include "core/error.h"
#include "core/text_file.h"

namespace koral {

std::vector<std::string> ReadLoopFile(const std::string& path) {
  std::vector<std::string> lines = ReadTextLines(path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (unsigned char c : lines[i]) {
      // A binary file can decode as GBK; its control bytes give it away.
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        throw FileError("文件 " + path + " 第" + std::to_string(i + 1) + "行不是闭合环路线");
      }
    }
  }
  return lines;
}

std::optional<std::string> OpenLoopFile(Workbook& wb, Prompts& prompts) {
  std::optional<std::string> path = ChooseFileToOpen(prompts, "打开闭合差文件:", "");
  if (!path) return std::nullopt;
  wb.form.loopLines = ReadLoopFile(*path);
  return path;
}

std::optional<std::string> SaveLoopFile(const Workbook& wb, Prompts& prompts) {
  return SaveMemoAs(prompts, "闭合差路线保存到文件", "", wb.form.loopLines);
}

}  // namespace koral
