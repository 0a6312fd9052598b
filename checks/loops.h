#pragma once
// Loops of baselines on the workbook's loop page: the loop list
// (form.loopLines, Memo1), the loop builder driven by double-clicks on the
// point list box (ListBox1, caption Label2), the synchronous loop search, the
// closure computation and loop files.
//
// A loop line: fields separated by runs of blanks; field 1 is the start
// point, every later field a step written session + "|" + the point it
// reaches, the last step reaching the start point again:
//   P1 S1|P2 S1|P3 S1|P1
// Point names and sessions therefore hold neither blanks nor "|".
//
// Every function reads wb.vectorsInUse as they stand (all of them, whatever
// their rejected flags) and compares names and sessions exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/prompts.h"
#include "project/workbook.h"
#include "vectors/vector_file.h"

namespace koral {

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

// Up to three triangles per session, from the first four points the
// session's vectors touch (in table order, from-point before to-point,
// letter case ignored): P1-P2-P3, then with a fourth point P1-P2-P4 and
// P2-P3-P4. Sessions are taken in order of first appearance, spellings that
// differ only in letter case counting as the first one seen; a session with
// fewer than three vectors or three points gives none. Whether the vectors
// of a triangle exist is left to the closure computation.
std::vector<std::string> FindSynchronousLoops(const std::vector<tvectordata>& vectors);

// BitBtn2Click, "&S搜索同步环": appends FindSynchronousLoops(wb.vectorsInUse)
// to the loop list, keeping what it holds; a second search appends the same
// loops again.
void SearchSynchronousLoops(Workbook& wb);

// --- closures --------------------------------------------------------------

// A loop is synchronous when all its steps name one session, and is judged
// with K of Edit7 (form.syncLoopFactor):
//   Δ = sqrt(N*(a/1000)^2 + (b/1e6)^2 * Q) / K
// A loop whose steps use more than one session joins independent
// observations and is judged with K of Edit8 (form.independentLoopFactor):
//   Δ = sqrt(N*(a/1000)^2 + (b/1e6)^2 * Q) * K
// N is the number of steps, Q the sum of the squared vector lengths (m^2),
// a and b the captured fixed (mm) and proportional (ppm) errors.
enum class LoopKind { Synchronous, Independent };

struct LoopClosure {
  enum class Status {
    NoSteps,  // a start point alone: nothing to judge
    // A field that is no step, a step without its vector, or a loop that
    // does not end at its start point.
    Broken,
    Closed,
  };
  Status status = Status::NoSteps;
  LoopKind kind = LoopKind::Synchronous;
  int steps = 0;  // N
  double wx = 0, wy = 0, wz = 0;
  double sumSquaredLengths = 0;  // Q
};

// Walks one loop line over the vectors. Each step takes the first vector in
// table order of the step's session joining the two points in either
// direction, with the sign of the direction walked.
LoopClosure MeasureLoop(const std::vector<tvectordata>& vectors, std::string_view line);

// The tolerance Δ in metres of a measured loop for the factor K of its kind.
double LoopTolerance(const LoopClosure& loop, std::int32_t a, std::int32_t b, std::int32_t k);

// The tolerance line, which names the formula that judged the loop:
//   "限差Δ=    0.0039m （同步环限差：Δ=(√N)×σ÷K，K=5）"
//   "限差Δ=    0.0387m （独立边闭合环限差：Δ=(√N)×σ×K，K=2）"
std::string LoopToleranceLine(LoopKind kind, double tolerance, std::int32_t k);

// The tolerance factor K of a box's text: a positive integer, blanks around
// it allowed. Raises ConversionError for a text that is not an integer and
// KoralError for zero or less.
std::int32_t LoopFactor(const std::string& text);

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
void ComputeLoopClosures(Workbook& wb);

// --- loop files ------------------------------------------------------------

// The lines of a loop file (GBK, any line end). Raises FileError naming the
// file and the line for a file that cannot be read, a line that is not GBK
// text or a line holding a control character.
std::vector<std::string> ReadLoopFile(const std::string& path);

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
