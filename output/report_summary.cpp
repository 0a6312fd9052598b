/*
 * Counts what the loop and repeated-baseline checks judged, and turns a finished run into a
 * summary or JSON text. The tallies are worked out again from the workbook, and
 * SummariseAdjustment feeds them to the statistics when the results carry none. Both summary
 * functions throw when there is no finished adjustment.
 */
#include "output/report_summary.h"

#include "adjust/workbook_adjustment.h"
#include "checks/repeated_baselines.h"
#include "core/error.h"
#include "core/text.h"

namespace koral {

namespace {

bool StartsWith(std::string_view text, const char* prefix) {
  return text.starts_with(prefix);
}

}  // namespace

CheckTally RepeatedBaselineTally(const Workbook& wb) {
  CheckTally tally;
  for (const RepeatedGroup& g :
       AssessRepeatedBaselines(*wb.vectorsInUse, wb.capturedA, wb.capturedB)) {
    ++tally.checked;
    if (g.Exceeded()) ++tally.exceeded;
  }
  return tally;
}

namespace {

// Over the log's own lines or those a view reads of them.
template <class Lines>
CheckTally LoopTallyOf(const Lines& loopLines) {
  CheckTally tally;
  bool exceeded = false;
  for (std::size_t i = 0; i < loopLines.size(); ++i) {
    const LogLineView line = loopLines.View(i);
    // A Wx line starts a new loop, so a red mark left by the loop before is dropped here. A red Wx
    // followed by plain Wy, Wz and W lines gives checked 1, exceeded 1.
    if (StartsWith(line.text, "Wx=")) exceeded = false;
    const bool verdict = StartsWith(line.text, "Wx=") || StartsWith(line.text, "Wy=") ||
                         StartsWith(line.text, "Wz=") || StartsWith(line.text, "W=");
    if (verdict && line.colour == kRed) exceeded = true;
    // The W line closes the loop, so it is counted after its own colour was taken in above. "W="
    // does not match "Wx=".
    if (StartsWith(line.text, "W=")) {
      ++tally.checked;
      if (exceeded) ++tally.exceeded;
    }
  }
  return tally;
}

}  // namespace

CheckTally LoopClosureTally(const RichLog& loopLog) {
  return LoopTallyOf(loopLog.Lines());
}

CheckTally LoopClosureTally(const LogLinesReading& loopLines) {
  return LoopTallyOf(loopLines);
}

AdjustmentSummary SummariseAdjustment(const Workbook& wb, const WorkbookResults& results) {
  if (!results.adjustment) throw KoralError("没有完成的平差");
  // The command computes the statistics only when the project asks for them.
  if (results.statistics) return results.statistics->summary;
  // The tallies are read from wb as it stands now, so it must still hold this run's loop page and
  // vectors.
  return ComputeStatisticsSection(*results.adjustment, results.coordinates, RejectionOf(wb.form),
                                  LoopClosureTally(wb.loopLog), RepeatedBaselineTally(wb))
      .summary;
}

std::string SummaryJsonOf(const WorkbookResults& results) {
  if (!results.adjustment || !results.summary) throw KoralError("没有完成的平差");
  nlohmann::ordered_json j = SummaryObject(*results.summary, *results.adjustment);
  // The stages after the results, each under its key when it ran.
  if (results.plane) j["plane"] = PlaneSummaryJson(*results.plane);
  if (results.local) j["local"] = LocalSummaryJson(*results.local);
  // Parsed so that the stage nests as JSON instead of one quoted string.
  if (results.heights) j["heights"] = nlohmann::ordered_json::parse(HeightsSummaryJson(*results.heights));
  return j.dump(2);
}

}  // namespace koral
