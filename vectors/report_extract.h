#pragma once
// Extraction of baselines from the reports of baseline processing software
// into lines of the baseline vector file:
//   O-file reports   one baseline per report, located by marker lines;
//   Pinnacle reports many baselines, in blocks of twelve lines after a
//                    header line, each checked against quality criteria.
// Both work on the lines of the extraction window: the file list (one report
// path per line) and the result text, and report to the information pane.
// A run either completes, or stops at the first error with the reason (file
// and line where there is one) in red and then "提取基线数据出错！"; the
// result text then keeps the lines produced before the error.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/prompts.h"
#include "core/rich_log.h"

namespace koral {

// A line of a report that could not be read. The text names the file and the
// line, counted from 1.
class ReportLineError : public FileError {
 public:
  ReportLineError(const std::string& path, int line, const std::string& detail);
  int Line() const { return line_; }

 private:
  int line_;
};

// Empties the result text and appends one line per usable report, then a
// line holding one blank; reports that are missing or lack a part needed for
// the line are named in red and skipped. Posts the mean longitude and height
// of the stations and "OK!". False when the run stopped on an error.
bool ExtractOFile(const std::vector<std::string>& fileList, std::vector<std::string>& resultText,
                  RichLog& pane);

// The quality criteria of the Pinnacle extraction, as the window's check
// boxes and boxes hold them. A baseline that fails one is still written, and
// shown in red with its block.
struct PinnacleChecks {
  bool fixed = true;    // "固定解(Fixed)": the solution is not partial
  bool sigma = true;    // "基线标准差": sigma below a mm + b ppm of the length
  bool rdop = true;     // "RDOP <0.4"
  bool ratio = true;    // "Ratio >90%"
  std::string a = "3";  // fixed part of the receiver precision, mm (box text)
  std::string b = "1";  // proportional part, ppm (box text)
};

// Appends one line per block of every report to the result text, asking the
// session label of each report (the default "A" when cancelled). Posts the
// number of distinct stations and their mean position. False when the run
// stopped on an error.
bool ExtractPinnacle(const std::vector<std::string>& fileList, std::vector<std::string>& resultText,
                     RichLog& pane, Prompts& prompts, const PinnacleChecks& checks);

// Ends a run: the reason in red, then "提取基线数据出错！" in the colour that
// was current before.
void PostExtractionError(RichLog& pane, const std::string& reason) noexcept;

}  // namespace koral
