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

}  // namespace koral
