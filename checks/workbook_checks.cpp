#include "checks/workbook_checks.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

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
       AssessRepeatedBaselines(*wb.vectorsInUse, wb.capturedA, wb.capturedB)) {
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
  std::vector<std::string> found = FindSynchronousLoops(*wb.vectorsInUse);
  std::vector<std::string>& lines = wb.form.loopLines;
  lines.insert(lines.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
}

namespace {

bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

}  // namespace

CheckCounts ComputeLoopClosures(Workbook& wb) {
  RichLog& page = wb.loopLog;
  RichLog& pane = wb.App().infoPane;
  const bool toPane = wb.form.loopsToInfoPane;
  const PageAndPane post(page, pane, toPane);
  const std::string asterisks = RepeatChar('*', 40);

  page.Clear();
  if (toPane) PostLine(kBlack, " 同步环闭合差检查计算...", false, pane);
  const LoopMeter meter(*wb.vectorsInUse);
  // The boxes are read at the first loop of their kind, so that a bad one
  // fails there and only if such a loop comes.
  std::optional<std::int32_t> syncFactor, independentFactor;
  auto factor = [&](LoopKind kind) {
    std::optional<std::int32_t>& k = kind == LoopKind::Synchronous ? syncFactor : independentFactor;
    if (!k)
      k = LoopFactor(kind == LoopKind::Synchronous ? wb.form.syncLoopFactor
                                                   : wb.form.independentLoopFactor);
    return *k;
  };
  // Every line is formatted here; its room is kept from one line to the next.
  std::string text;
  CheckCounts counts;
  int n = 0;
  for (const std::string& line : wb.form.loopLines) {
    if (IsBlank(line)) continue;
    ++n;
    text.assign(std::to_string(n)).append(" ").append(line).append(":");
    post(kBlack, text);
    const LoopClosure loop = meter.Measure(line);
    if (loop.status == LoopClosure::Status::NoSteps) continue;
    if (loop.status == LoopClosure::Status::Broken) {
      post(kRed, "环路有误！");
      PostLine(kBlack, asterisks, false, page);
      ++counts.broken;
      continue;
    }
    const std::int32_t k = factor(loop.kind);
    const double tolerance = LoopTolerance(loop, wb.capturedA, wb.capturedB, k);
    ++counts.checked;
    bool exceeded = false;
    auto component = [&](const char* name, double w) {
      const bool within = std::abs(w) <= tolerance;
      exceeded = exceeded || !within;
      text.assign(name).append(FormatFixed(w, 10, 4)).append("m");
      post(within ? kGreen : kRed, text);
    };
    component("Wx=", loop.wx);
    component("Wy=", loop.wy);
    component("Wz=", loop.wz);
    post(kBlack, LoopToleranceLine(loop.kind, tolerance, k));
    const double w = std::sqrt(loop.wx * loop.wx + loop.wy * loop.wy + loop.wz * loop.wz);
    const bool within = w <= std::sqrt(3.0) * tolerance;
    if (!within) exceeded = true;
    if (exceeded) ++counts.exceeded;
    text.assign("W=").append(FormatFixed(w, 10, 4)).append("m");
    post(within ? kGreen : kRed, text);
    text.assign("总长度S=")
        .append(FormatFixed(std::sqrt(loop.sumSquaredLengths), 10, 4))
        .append("m");
    post(kBlack, text);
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
