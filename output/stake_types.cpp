/*
 * Supplies the starting list of point types from the table schema and extends a caller's list from
 * a text file the user picks. Each outcome handled here, success, cancel or unreadable file, is
 * posted to the pane.
 */
#include "output/stake_types.h"

#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "project/working_tables.h"

namespace koral {

std::vector<std::string> DefaultStakeTypes() {
  for (const GridColumn& c : SchemaOf(TableId::ADOconstructcoor).columns) {
    if (c.field == "点类型") return c.pickList;
  }
  return {};
}

bool ImportStakeTypes(Workbook& workbook, Prompts& prompts, RichLog& pane,
                      std::vector<std::string>& pickList) {
  FileDialogRequest request;
  request.title = "选择需要导入的桩点类型列表文本文件";
  if (!Trim(workbook.App().workingDirectory).empty()) {
    request.initialDir = workbook.App().workingDirectory;
  }
  request.filter = "All files (*.*)|*.*";
  const auto path = prompts.FileToOpen(request);
  if (!path) {
    PostLine(kRed, "导入桩点类型失败！" + prompts.OpenDialogFileName(), true, pane);
    return false;
  }
  std::vector<std::string> lines;
  // Lines are read into a local list first, so a failed read leaves pickList untouched. Only
  // FileError is handled; other exceptions pass to the caller.
  try {
    lines = ReadTextLines(*path);
  } catch (const FileError& e) {
    PostLine(kRed, "导入桩点类型失败！" + *path, true, pane);
    PostLine(kRed, e.what(), false, pane);
    return false;
  }
  pickList.insert(pickList.end(), lines.begin(), lines.end());
  PostLine(kGreen, "导入桩点类型成功！" + *path, true, pane);
  return true;
}

}  // namespace koral
