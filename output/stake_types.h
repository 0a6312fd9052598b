#pragma once
// The pick list of point types offered in the coordinate grid: the built-in
// types followed by any imported from text files, one type a line. The list
// belongs to the window and is not stored with the project.

#include <string>
#include <vector>

#include "core/prompts.h"
#include "core/rich_log.h"
#include "project/workbook.h"

namespace koral {

// "木桩", "砼铁心", "砼桩", "刻十", "刻石": the list a window starts with.
std::vector<std::string> DefaultStakeTypes();

// N10Click (menu items "导入桩点类型下拉表" and "导入桩点类型列表"): the open
// dialog titled "选择需要导入的桩点类型列表文本文件" in the global working
// directory. The chosen file's lines are appended to `pickList` in file
// order, duplicates kept, and "导入桩点类型成功！" + the file name is posted
// in green with a beep. A cancelled dialog posts "导入桩点类型失败！" + the
// dialog's file name in red with a beep. A file that cannot be read (or a
// line that is not GBK) adds nothing and posts the failure line with the
// file name, then the reader's message naming the file and the line, in
// red. True when the types were added.
bool ImportStakeTypes(Workbook& workbook, Prompts& prompts, RichLog& pane,
                      std::vector<std::string>& pickList);

}  // namespace koral
