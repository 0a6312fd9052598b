/*
 * Formats the error that locates an unreadable report line, and writes the closing messages of a
 * failed run.
 */
#include "vectors/report_extract.h"

namespace koral {

ReportLineError::ReportLineError(const std::string& path, int line, const std::string& detail)
    : FileError("文件 " + path + " 第" + std::to_string(line) + "行: " + detail), line_(line) {}

void PostExtractionError(RichLog& pane, const std::string& reason) noexcept {
  const Colour before = pane.CurrentColour();
  PostLine(kRed, reason, false, pane);
  // AppendPlain is given no colour, so the saved one is restored first.
  SetPaneColour(pane, before);
  AppendPlain(pane, "提取基线数据出错！");
}

}  // namespace koral
