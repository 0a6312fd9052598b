#include <algorithm>

#include "checks/workbook_checks.h"
#include "core/text.h"

namespace koral {
namespace {

LoopBuilderView Show(Workbook& wb) {
  return {wb.form.loopPointItems, LoopBuilderCaption(wb), {}};
}

void StartOver(Workbook& wb) {
  ResetLoopBuilder(wb);
  wb.form.loopPointItems = SortedNames(wb.pointList);
}

// Index of the first offered point equal to the name without regard to
// letter case.
std::size_t OfferedIndex(const std::vector<std::string>& offered, const std::string& name) {
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (EqualsIgnoringAsciiCase(offered[i], name)) return i;
  }
  return offered.size();
}

}  // namespace

std::string LoopBuilderCaption(const Workbook& wb) {
  if (wb.loopRoute.empty()) return kLoopBuilderCaption;
  std::string caption;
  for (const std::string& item : wb.loopRoute) caption += item + " → ";
  return caption;
}

void ResetLoopBuilder(Workbook& wb) {
  wb.loopRoute.clear();
  wb.loopOfferedPoints.clear();
}

LoopBuilderView CancelLoop(Workbook& wb) {
  StartOver(wb);
  return Show(wb);
}

LoopBuilderView LoopItemDoubleClick(Workbook& wb, const std::string& item) {
  const std::vector<std::string>& shown = wb.form.loopPointItems;
  if (std::find(shown.begin(), shown.end(), item) == shown.end()) return Show(wb);

  std::vector<std::string>& route = wb.loopRoute;
  std::vector<std::string>& offered = wb.loopOfferedPoints;
  std::string p;
  if (route.empty()) {
    // The first item is the start point, whatever characters its name holds.
    p = item;
    route.push_back(item);
    offered.assign(1, item);
  } else {
    const std::size_t bar = item.find('|');
    if (bar == std::string::npos) return Show(wb);
    p = item.substr(bar + 1);
    route.push_back(item);
    offered.push_back(p);
  }

  if (p == route.front() && route.size() > 3) {
    std::string line;
    for (const std::string& r : route) line += r + " ";
    wb.form.loopLines.push_back(line);
    StartOver(wb);
    LoopBuilderView view = Show(wb);
    view.closedLoop = line;
    return view;
  }

  // From the third step on a point is offered once, the start point always;
  // before that the start point is held back so that a loop has three steps.
  std::vector<std::string> steps;
  for (const tvectordata& v : *wb.vectorsInUse) {
    if (v.from != p && v.to != p) continue;
    const std::string& other = v.from == p ? v.to : v.from;
    const std::size_t at = OfferedIndex(offered, other);
    const bool accepted = route.size() >= 3 ? (at == offered.size() || at == 0) : at != 0;
    if (!accepted) continue;
    offered.push_back(other);
    steps.push_back(v.session + "|" + other);
  }
  wb.form.loopPointItems = SortedNames(std::move(steps));
  return Show(wb);
}

}  // namespace koral
