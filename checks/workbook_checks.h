#pragma once
// The checks as workbook commands: each reads the workbook's vectors in use
// (all of them, whatever their rejected flags), the captured a and b and the
// form as it stands, runs the computations of repeated_baselines.h and
// loops.h, and posts to its page log and, as the page's check box says, to
// the information pane.

#include <optional>
#include <string>
#include <vector>

#include "checks/loops.h"
#include "checks/repeated_baselines.h"
#include "core/prompts.h"
#include "project/workbook.h"

namespace koral {

// What a check found, for the summary of a run.
struct CheckCounts {
  int checked = 0;   // groups of repeated baselines, or loops judged
  int exceeded = 0;  // of those, beyond a tolerance
  int broken = 0;    // loops that could not be walked ("环路有误！")
};

// --- repeated baselines ------------------------------------------------------

// Runs the check over wb.vectorsInUse as they were last loaded, with the
// captured a and b. Clears wb.repeatedLog, then for each exceeded group
// posts a header (page log only), one line per member (red for a length
// beyond tolerance, else magenta for a component beyond, else black), the
// tolerance line and the mean length; those three kinds also go to the
// information pane while form.repeatedToInfoPane (CheckBox9) is set. Ends
// with "重复向量有超限测边!" in red in the information pane when anything was
// reported. The check has no failure of its own.
CheckCounts CheckRepeatedBaselines(Workbook& wb);

// --- loop builder ----------------------------------------------------------

inline constexpr const char* kLoopBuilderCaption = "双击选择点名";

// What the window shows after a builder event: the items of ListBox1 (also
// left in wb.form.loopPointItems), the caption of Label2, and the loop line
// the event closed, already appended to wb.form.loopLines.
struct LoopBuilderView {
  std::vector<std::string> items;
  std::string caption;
  std::optional<std::string> closedLoop;
};

// ListBox1DblClick. The first item of a loop is a plain point name (the
// start); later items are the offered steps session + "|" + point. After
// each click the list offers the steps from the point reached: every vector
// in use touching it, in table order, leads to its other end unless that end
// was already offered (from the third step on, letter case ignored) or is
// the start point (in the first two steps), so a loop has at least three
// steps. A step reaching the start point closes the loop: its line (every
// item followed by one blank) joins the loop list and the builder starts
// over. An item that is not in the list, or a point name where a step is
// expected, changes nothing.
LoopBuilderView LoopItemDoubleClick(Workbook& wb, const std::string& item);

// Button1Click, "取消": abandons the loop being built; the list offers all
// point names again.
LoopBuilderView CancelLoop(Workbook& wb);

// Empties the route and the offered points, as the adjustment command does
// before its search; the list box items are left to the caller.
void ResetLoopBuilder(Workbook& wb);

// Label2 for the route being built: "双击选择点名" before the first click,
// then every item clicked so far followed by " → ".
std::string LoopBuilderCaption(const Workbook& wb);

// --- synchronous loop search -----------------------------------------------

// BitBtn2Click, "&S搜索同步环": appends FindSynchronousLoops(wb.vectorsInUse)
// to the loop list, keeping what it holds; a second search appends the same
// loops again.
void SearchSynchronousLoops(Workbook& wb);

// --- closures --------------------------------------------------------------

// BitBtn1Click, "&A求闭合差": clears wb.loopLog and judges every non-blank
// line of the loop list, numbered from 1, with the captured a and b:
//   n + " " + line + ":"                         black
//   "Wx=" / "Wy=" / "Wz=" + value (10:4) + "m"    green within Δ, else red
//   the tolerance line                           black
//   "W=" + value + "m"                           green within √3·Δ, else red
//   "总长度S=" + √Q + "m"                         black
//   40 asterisks                                 black
// A broken loop gives "环路有误！" in red and the asterisks instead, a start
// point alone nothing more. While form.loopsToInfoPane (CheckBox8) is set,
// " 同步环闭合差检查计算..." opens the information pane's share and every
// line goes there too, except the asterisks after "环路有误！". Raises the
// error of LoopFactor at the first loop to be judged with a bad factor; the
// lines posted before it stay.
CheckCounts ComputeLoopClosures(Workbook& wb);

// --- loop files ------------------------------------------------------------

// MenuItem1Click, "既有闭合差文件": the open dialog titled "打开闭合差文件:";
// the chosen file's lines replace the loop list. Nothing happens when the
// dialog is cancelled; a file that cannot be read raises FileError and the
// loop list keeps its lines. The path read, if any.
std::optional<std::string> OpenLoopFile(Workbook& wb, Prompts& prompts);

// MenuItem2Click, "另存为文件": the loop list saved through the save dialog
// titled "闭合差路线保存到文件", GBK with CR LF. The path written, or nothing
// when cancelled; raises FileError or KoralError (a character GBK lacks)
// with the old file untouched.
std::optional<std::string> SaveLoopFile(const Workbook& wb, Prompts& prompts);

}  // namespace koral
