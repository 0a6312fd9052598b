/*
 * Turns the results of the repeated-baseline and loop computations into coloured log lines and
 * counts. The judging functions hand their lines to a CheckLines that either posts them at once or
 * holds them, so the same judging serves the workbook commands and work on another thread. Held
 * page lines and pane-only lines are kept apart and woven together again when Append or MoveTo
 * passes them on. Many loops are split over the pool, with one holding CheckLines to a part, and
 * joined in loop order. The two check commands clear their page log before they judge.
 */
#include "checks/workbook_checks.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "core/error.h"
#include "core/rich_log.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/thread_pool.h"

namespace koral {

void CheckLines::Add(Target target, Colour colour, std::string_view text) {
  if (page_) {
    if (target & kPage) PostLine(colour, text, false, *page_);
    if (target & kPane) PostLine(colour, text, false, *pane_);
    return;
  }
  // Created for a pane-only line too: Append and MoveTo take a null held_ to mean that nothing is
  // held.
  if (!held_) held_ = std::make_unique<RichLog>();
  if (!(target & kPage)) {
    paneOnly_.push_back({held_->Lines().size(), colour, std::string(text)});
    return;
  }
  held_->SetColour(colour);
  held_->Append(text);
  // Post looks this up by page line number, so it must grow by one entry with each line appended
  // to held_.
  toPane_.push_back((target & kPane) != 0);
}

void CheckLines::Append(CheckLines&& later) {
  if (page_) {
    if (later.held_) later.Post(later.held_->Lines(), 0, page_, *pane_);
  } else if (later.held_) {
    if (!held_) held_ = std::make_unique<RichLog>();
    const std::size_t offset = held_->Lines().size();
    for (PaneLine& line : later.paneOnly_) {
      line.before += offset;
      paneOnly_.push_back(std::move(line));
    }
    toPane_.insert(toPane_.end(), later.toPane_.begin(), later.toPane_.end());
    held_->TakeLines(*later.held_);
  }
  later = CheckLines();
}

void CheckLines::MoveTo(RichLog& page, RichLog& pane) {
  if (held_) {
    // The page may already have lines, so the moved ones start at this index; held_ has given its
    // lines away, and Post reads them from the page instead.
    const std::size_t first = page.Lines().size();
    page.TakeLines(*held_);
    Post(page.Lines(), first, nullptr, pane);
  }
  *this = CheckLines();
}

void CheckLines::Post(const LogLines& pageLines, std::size_t first, RichLog* page,
                      RichLog& pane) const {
  auto only = paneOnly_.begin();
  // Runs one step past the last page line so that pane-only lines added after it are posted too.
  // With two page lines and pane-only lines at 0 and 2, the pane gets the first pane-only line,
  // its share of the page lines, then the second. One pass is enough because paneOnly_ is in
  // ascending order of `before`.
  for (std::size_t i = 0; i <= toPane_.size(); ++i) {
    for (; only != paneOnly_.end() && only->before == i; ++only) {
      PostLine(only->colour, only->text, false, pane);
    }
    if (i == toPane_.size()) break;
    const LogLineView line = pageLines.View(first + i);
    if (page) PostLine(line.colour, line.text, false, *page);
    if (toPane_[i]) PostLine(line.colour, line.text, false, pane);
  }
}

CheckCounts AssessRepeatedCheck(const std::vector<tvectordata>& vectors, std::int32_t a,
                                std::int32_t b, bool toPane, CheckLines& lines) {
  const CheckLines::Target both = toPane ? CheckLines::kPageAndPane : CheckLines::kPage;
  CheckCounts counts;
  for (const RepeatedGroup& g : AssessRepeatedBaselines(vectors, a, b)) {
    ++counts.checked;
    if (!g.Exceeded()) continue;
    ++counts.exceeded;
    lines.Add(CheckLines::kPage, kBlack, "******以下是超限重复测边******************************");
    for (const RepeatedMember& m : g.members) {
      // A member beyond both limits shows red, as length is tested first; members within tolerance
      // are listed too, in black.
      const Colour colour = m.lengthExceeded ? kRed : m.componentExceeded ? kMagenta : kBlack;
      lines.Add(both, colour,
                g.from + " " + g.to + " " + " " + FormatFixed(m.dx, 12, 4) + " " +
                    FormatFixed(m.dy, 12, 4) + " " + FormatFixed(m.dz, 12, 4) + " " + m.session);
    }
    // These are the full T, while members are judged against half of it: with a = 10, b = 5 and a
    // mean length of 1000 m, Δs shows 0.0316 but a deviation above about 0.0158 already exceeds.
    lines.Add(both, kBlack,
              "限差：Δx=" + FormatFixed(g.tolerance[0], 10, 4) + " " +
                  "Δy=" + FormatFixed(g.tolerance[1], 10, 4) + " " +
                  "Δz=" + FormatFixed(g.tolerance[2], 10, 4) + " " +
                  "Δs=" + FormatFixed(g.tolerance[3], 10, 4) + " ");
    lines.Add(both, kBlack, "长度S=" + FormatFixed(g.meanLength, 12, 4) + "m");
  }
  // Goes to the pane even when toPane is false.
  if (counts.exceeded > 0) lines.Add(CheckLines::kPane, kRed, "重复向量有超限测边!");
  return counts;
}

CheckCounts CheckRepeatedBaselines(Workbook& wb) {
  wb.repeatedLog.Clear();
  CheckLines lines(wb.repeatedLog, wb.App().infoPane);
  return AssessRepeatedCheck(*wb.vectorsInUse, wb.capturedA, wb.capturedB,
                             wb.form.repeatedToInfoPane, lines);
}

void SearchSynchronousLoops(Workbook& wb) {
  std::vector<std::string> found = FindSynchronousLoops(*wb.vectorsInUse);
  std::vector<std::string>& lines = wb.form.loopLines;
  lines.insert(lines.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
}

namespace {

bool IsBlank(std::string_view line) {
  // An empty line counts as blank. The cast keeps bytes above 127, as in Chinese text, from
  // turning negative where char is signed and passing as blank.
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Loops to a part of the pool's work, at least; a part formats a few
// thousand lines.
constexpr std::size_t kLoopsPerPart = 2048;

// Judges the loops [begin, end) of `loops`, loop k numbered k + 1.
void JudgeLoops(const LoopClosuresInput& in, const LoopMeter& meter,
                const std::vector<const std::string*>& loops, std::size_t begin, std::size_t end,
                CheckLines& lines, CheckCounts& counts) {
  const CheckLines::Target both = in.toPane ? CheckLines::kPageAndPane : CheckLines::kPage;
  const std::string asterisks = RepeatChar('*', 40);
  // The boxes are read at the first loop of their kind, so that a bad one
  // fails there and only if such a loop comes.
  std::optional<std::int32_t> syncFactor, independentFactor;
  auto factor = [&](LoopKind kind) {
    std::optional<std::int32_t>& k = kind == LoopKind::Synchronous ? syncFactor : independentFactor;
    if (!k) k = LoopFactor(kind == LoopKind::Synchronous ? in.syncFactor : in.independentFactor);
    return *k;
  };
  // Every line is formatted here; its room is kept from one line to the next.
  std::string text;
  for (std::size_t n = begin; n < end; ++n) {
    const std::string& line = *loops[n];
    // n indexes the whole loop list, so the numbers run on across parts.
    text.assign(std::to_string(n + 1)).append(" ").append(line).append(":");
    lines.Add(both, kBlack, text);
    const LoopClosure loop = meter.Measure(line);
    if (loop.status == LoopClosure::Status::NoSteps) continue;
    if (loop.status == LoopClosure::Status::Broken) {
      lines.Add(both, kRed, "环路有误！");
      lines.Add(CheckLines::kPage, kBlack, asterisks);
      ++counts.broken;
      continue;
    }
    // Read only after the NoSteps and Broken exits, so those loops never raise a bad factor. When
    // it does raise, the loop's numbered line has been given but the loop is not yet counted.
    const std::int32_t k = factor(loop.kind);
    const double tolerance = LoopTolerance(loop, in.a, in.b, k);
    ++counts.checked;
    bool exceeded = false;
    auto component = [&](const char* name, double w) {
      const bool within = std::abs(w) <= tolerance;
      exceeded = exceeded || !within;
      text.assign(name).append(FormatFixed(w, 10, 4)).append("m");
      lines.Add(both, within ? kGreen : kRed, text);
    };
    component("Wx=", loop.wx);
    component("Wy=", loop.wy);
    component("Wz=", loop.wz);
    lines.Add(both, kBlack, LoopToleranceLine(loop.kind, tolerance, k));
    const double w = std::sqrt(loop.wx * loop.wx + loop.wy * loop.wy + loop.wz * loop.wz);
    // Three components each exactly at the tolerance give √3 times it. The loop counts as exceeded
    // once if any test fails: with a tolerance of 0.02 and closures 0.03, 0, 0, Wx is red and W =
    // 0.03 is green, under 0.0346.
    const bool within = w <= std::sqrt(3.0) * tolerance;
    if (!within) exceeded = true;
    if (exceeded) ++counts.exceeded;
    text.assign("W=").append(FormatFixed(w, 10, 4)).append("m");
    lines.Add(both, within ? kGreen : kRed, text);
    text.assign("总长度S=")
        .append(FormatFixed(std::sqrt(loop.sumSquaredLengths), 10, 4))
        .append("m");
    lines.Add(both, kBlack, text);
    lines.Add(both, kBlack, asterisks);
  }
}

}  // namespace

// The vectors and loop lines are only referred to, so a caller on another thread must keep the
// vectors alive and add nothing to form.loopLines until judging ends; the factor texts are copied.
LoopClosuresInput LoopClosuresOf(const Workbook& wb, std::span<const std::string> more) {
  return {.vectors = *wb.vectorsInUse,
          .lines = wb.form.loopLines,
          .more = more,
          .a = wb.capturedA,
          .b = wb.capturedB,
          .syncFactor = wb.form.syncLoopFactor,
          .independentFactor = wb.form.independentLoopFactor,
          .toPane = wb.form.loopsToInfoPane};
}

CheckCounts JudgeLoopClosures(const LoopClosuresInput& in, CheckLines& lines) {
  if (in.toPane) lines.Add(CheckLines::kPane, kBlack, " 同步环闭合差检查计算...");
  // The non-blank lines are the loops, numbered in turn.
  std::vector<const std::string*> loops;
  loops.reserve(in.lines.size() + in.more.size());
  for (const std::span<const std::string> list : {in.lines, in.more}) {
    for (const std::string& line : list) {
      if (!IsBlank(line)) loops.push_back(&line);
    }
  }
  const LoopMeter meter(in.vectors);
  CheckCounts counts;
  const std::size_t threads = WorkerThreads();
  // With 8 threads, 1000 loops stay in one part and 10000 make 4 parts of 2500; the cap would be
  // 32.
  const std::size_t parts =
      threads <= 1 ? 1 : std::clamp<std::size_t>(loops.size() / kLoopsPerPart, 1, 4 * threads);
  if (parts == 1) {
    JudgeLoops(in, meter, loops, 0, loops.size(), lines, counts);
    return counts;
  }
  // Each part holds its lines and the failure it stopped at; given in order
  // up to the first that failed, they are the lines of a judging from the
  // top.
  struct Part {
    CheckLines lines;
    CheckCounts counts;
    std::exception_ptr failure;
  };
  std::vector<Part> judged(parts);
  const std::size_t size = (loops.size() + parts - 1) / parts;
  ForEach(parts, [&](std::size_t p) {
    const std::size_t begin = std::min(loops.size(), p * size);
    // Each part writes only its own judged[p], so no lock is needed. Its exception is kept so that
    // the failure raised is the first in loop order, not the first in time.
    try {
      JudgeLoops(in, meter, loops, begin, std::min(loops.size(), begin + size), judged[p].lines,
                 judged[p].counts);
    } catch (...) {
      judged[p].failure = std::current_exception();
    }
  });
  for (Part& part : judged) {
    // Appended before the failure is looked at, so the lines up to the bad loop come out; the
    // parts after it are dropped.
    lines.Append(std::move(part.lines));
    counts.checked += part.counts.checked;
    counts.exceeded += part.counts.exceeded;
    counts.broken += part.counts.broken;
    if (part.failure) std::rethrow_exception(part.failure);
  }
  return counts;
}

CheckCounts ComputeLoopClosures(Workbook& wb) {
  wb.loopLog.Clear();
  CheckLines lines(wb.loopLog, wb.App().infoPane);
  return JudgeLoopClosures(LoopClosuresOf(wb), lines);
}

std::optional<std::string> OpenLoopFile(Workbook& wb, Prompts& prompts) {
  std::optional<std::string> path = ChooseFileToOpen(prompts, "打开闭合差文件:", "");
  if (!path) return std::nullopt;
  // The file is read before the assignment, so a throw leaves the old list in place.
  wb.form.loopLines = ReadLoopFile(*path);
  return path;
}

std::optional<std::string> SaveLoopFile(const Workbook& wb, Prompts& prompts) {
  return SaveMemoAs(prompts, "闭合差路线保存到文件", "", wb.form.loopLines);
}

}  // namespace koral
