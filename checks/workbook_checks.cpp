#include "checks/workbook_checks.h"

#include <cmath>

#include "core/error.h"
#include "core/rich_log.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

CheckCounts CheckRepeatedBaselines(Workbook& wb) {
  RichLog& page = wb.repeatedLog;
  RichLog& pane = wb.App().infoPane;
  const PageAndPane post(page, pane, wb.form.repeatedToInfoPane);

  page.Clear();
  CheckCounts counts;
  for (const RepeatedGroup& g :
       AssessRepeatedBaselines(wb.vectorsInUse, wb.capturedA, wb.capturedB)) {
    ++counts.checked;
    if (!g.Exceeded()) continue;
    ++counts.exceeded;
    PostLine(kBlack, "******以下是超限重复测边******************************", false, page);
    for (const RepeatedMember& m : g.members) {
      const Colour colour = m.lengthExceeded ? kRed : m.componentExceeded ? kMagenta : kBlack;
      post(colour, g.from + " " + g.to + " " + " " + FormatFixed(m.dx, 12, 4) + " " +
                       FormatFixed(m.dy, 12, 4) + " " + FormatFixed(m.dz, 12, 4) + " " + m.session);
    }
    post(kBlack, "限差：Δx=" + FormatFixed(g.tolerance[0], 10, 4) + " " +
                     "Δy=" + FormatFixed(g.tolerance[1], 10, 4) + " " +
                     "Δz=" + FormatFixed(g.tolerance[2], 10, 4) + " " +
                     "Δs=" + FormatFixed(g.tolerance[3], 10, 4) + " ");
    post(kBlack, "长度S=" + FormatFixed(g.meanLength, 12, 4) + "m");
  }
  if (!page.Lines().empty()) PostLine(kRed, "重复向量有超限测边!", false, pane);
  return counts;
}

void SearchSynchronousLoops(Workbook& wb) {
  for (std::string& line : FindSynchronousLoops(wb.vectorsInUse))
    wb.form.loopLines.push_back(std::move(line));
}

CheckCounts ComputeLoopClosures(Workbook& wb) {
  RichLog& page = wb.loopLog;
  RichLog& pane = wb.App().infoPane;
  const bool toPane = wb.form.loopsToInfoPane;
  const PageAndPane post(page, pane, toPane);
  const std::string asterisks = RepeatChar('*', 40);

  page.Clear();
  if (toPane) PostLine(kBlack, " 同步环闭合差检查计算...", false, pane);
  const LoopMeter meter(wb.vectorsInUse);
  CheckCounts counts;
  int n = 0;
  for (const std::string& line : wb.form.loopLines) {
    if (Trim(line).empty()) continue;
    ++n;
    post(kBlack, std::to_string(n) + " " + line + ":");
    const LoopClosure loop = meter.Measure(line);
    if (loop.status == LoopClosure::Status::NoSteps) continue;
    if (loop.status == LoopClosure::Status::Broken) {
      post(kRed, "环路有误！");
      PostLine(kBlack, asterisks, false, page);
      ++counts.broken;
      continue;
    }
    const std::int32_t k =
        LoopFactor(loop.kind == LoopKind::Synchronous ? wb.form.syncLoopFactor
                                                      : wb.form.independentLoopFactor);
    const double tolerance = LoopTolerance(loop, wb.capturedA, wb.capturedB, k);
    ++counts.checked;
    bool exceeded = false;
    auto component = [&](const char* name, double w) {
      exceeded = exceeded || !(std::abs(w) <= tolerance);
      post(std::abs(w) <= tolerance ? kGreen : kRed, name + FormatFixed(w, 10, 4) + "m");
    };
    component("Wx=", loop.wx);
    component("Wy=", loop.wy);
    component("Wz=", loop.wz);
    post(kBlack, LoopToleranceLine(loop.kind, tolerance, k));
    const double w = std::sqrt(loop.wx * loop.wx + loop.wy * loop.wy + loop.wz * loop.wz);
    if (!(w <= std::sqrt(3.0) * tolerance)) exceeded = true;
    if (exceeded) ++counts.exceeded;
    post(w <= std::sqrt(3.0) * tolerance ? kGreen : kRed, "W=" + FormatFixed(w, 10, 4) + "m");
    post(kBlack, "总长度S=" + FormatFixed(std::sqrt(loop.sumSquaredLengths), 10, 4) + "m");
    post(kBlack, asterisks);
  }
  return counts;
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
