#pragma once
// The checks as workbook commands: each reads the workbook's vectors in use
// (all of them, whatever their rejected flags), the captured a and b and the
// form as it stands, runs the computations of repeated_baselines.h and
// loops.h, and posts to its page log and, as the page's check box says, to
// the information pane.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checks/loops.h"
#include "checks/repeated_baselines.h"
#include "core/prompts.h"
#include "core/rich_log.h"
#include "project/workbook.h"

namespace koral {

// What a check found, for the summary of a run.
struct CheckCounts {
  int checked = 0;   // groups of repeated baselines, or loops judged
  int exceeded = 0;  // of those, beyond a tolerance
  int broken = 0;    // loops that could not be walked ("环路有误！")
};

// --- the checks apart from the workbook ---------------------------------------
// The repeated-baseline check and the loop closures below are each a
// computation over what they read, which may run on any thread, giving
// their lines to a CheckLines: one that posts them as they come, as the
// workbook commands do, or one that holds them for the workbook's thread.
// The adjustment command computes the checks beside the adjustment and
// posts them before the run's first line.

// A check's lines in the order it gives them, each to its page log, to the
// information pane, or to both; posted without a beep.
class CheckLines {
 public:
  enum Target : std::uint8_t { kPage = 1, kPane = 2, kPageAndPane = kPage | kPane };

  // Lines held until MoveTo.
  CheckLines() = default;
  // Lines posted as they come.
  CheckLines(RichLog& page, RichLog& pane) : page_(&page), pane_(&pane) {}

  void Add(Target target, Colour colour, std::string_view text);
  // The lines of `later` after these (posted now, when these are posted as
  // they come); `later` is left empty.
  void Append(CheckLines&& later);
  // Appends the held lines to the page, their texts moved there rather than
  // copied (told as a Reset), then posts those for the pane in order; none
  // are held after.
  void MoveTo(RichLog& page, RichLog& pane);

 private:
  // A line for the pane alone, posted before the held page line `before`.
  struct PaneLine {
    std::size_t before;
    Colour colour;
    std::string text;
  };
  // The held lines for the pane, in order, those of the page read from
  // `pageLines` (the held page lines, wherever they lie now); and to `page`,
  // when given, the page lines too.
  void Post(const LogLines& pageLines, std::size_t first, RichLog* page, RichLog& pane) const;

  RichLog* page_ = nullptr;
  RichLog* pane_ = nullptr;
  std::unique_ptr<RichLog> held_;  // the page's lines
  std::vector<char> toPane_;       // of each held page line: the pane's too
  std::vector<PaneLine> paneOnly_;
};

// The repeated-baseline check over these vectors with a, b and CheckBox9,
// as CheckRepeatedBaselines gives it, the page not cleared.
CheckCounts AssessRepeatedCheck(const std::vector<tvectordata>& vectors, std::int32_t a,
                                std::int32_t b, bool toPane, CheckLines& lines);

// What the loop closures read; the vectors and the loop lines are referred
// to, and must stay as they are until the closures have been judged.
struct LoopClosuresInput {
  const std::vector<tvectordata>& vectors;
  // The loop list, then the loops about to join it (a search's).
  std::span<const std::string> lines;
  std::span<const std::string> more;
  std::int32_t a = 0, b = 0;
  std::string syncFactor;         // Edit7
  std::string independentFactor;  // Edit8
  bool toPane = true;             // CheckBox8
};

// The input of ComputeLoopClosures as the workbook stands, `more` after its
// loop list.
LoopClosuresInput LoopClosuresOf(const Workbook& wb, std::span<const std::string> more = {});

// The loop closures as ComputeLoopClosures gives them, the page not cleared,
// raising its error after the lines before it. With more than one thread
// the loops are judged in parts on the pool and given in loop order.
CheckCounts JudgeLoopClosures(const LoopClosuresInput& input, CheckLines& lines);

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
