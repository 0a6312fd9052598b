#pragma once
// The adjustment report as one self-contained HTML file: the summary, the
// verdicts of the repeated baselines and of the loops, the coordinates of
// every system with their precisions, the two-dimensional constrained
// adjustment when it ran, the residuals, the height fit and the network
// diagrams, with its styles inline and no scripts. It is also well-formed
// XML (XHTML syntax), so that any XML tool reads it; printed, each section
// starts a page.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command/adjustment_command.h"
#include "core/rich_log.h"
#include "output/diagram_layout.h"
#include "project/workbook.h"
#include "statistics/workbook_statistics.h"

namespace koral {

struct HtmlTable {
  std::string heading;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> numeric;  // columns set right-aligned
  std::vector<bool> flagged;         // rows shown in red; may be shorter than rows
};

// The height fit's section: what it was fitted with and how well, the
// warnings, and one row per point.
struct HtmlHeights {
  std::vector<std::pair<std::string, std::string>> facts;  // label, value
  std::vector<std::string> warnings;
  HtmlTable points;
};

// The section of the two-dimensional constrained adjustment: its figures as
// label and value, then its tables (the known points, the coordinates, the
// sides, the known points' compatibility with exceeding rows flagged).
struct HtmlPlaneSection {
  std::vector<std::pair<std::string, std::string>> figures;
  std::vector<HtmlTable> tables;
};

struct HtmlReportData {
  std::string project;  // the project file's name
  AdjustmentSummary summary;
  std::vector<LogLine> repeated;  // the repeated-baseline page, in its colours
  std::vector<LogLine> loops;     // the loop page
  std::vector<HtmlTable> coordinates;
  std::optional<HtmlPlaneSection> plane;
  HtmlTable residuals;
  std::optional<HtmlHeights> heights;  // when the command fitted heights
  // Caption and SVG document of each diagram.
  std::vector<std::pair<std::string, std::string>> diagrams;
};

std::string HtmlReport(const HtmlReportData& data);

// Written atomically; FileError when the file cannot be written.
void WriteHtmlReport(const std::string& path, const HtmlReportData& data);

// The report of the workbook's last adjustment command, which completed:
// the WGS-84 coordinates with their errors from the run, the geodetic
// coordinates, the Gauss and (when computed) the independent coordinates
// with theirs and their sides, the constrained adjustment when it ran, the
// residuals of every vector of the vector table with the rejected ones
// marked, the height fit when there was one, and the diagrams given with
// their captions.
HtmlReportData GatherHtmlReport(const Workbook& wb, const WorkbookResults& results,
                                const AdjustmentSummary& summary, const std::string& project,
                                const std::vector<std::pair<std::string, Diagram>>& diagrams);

}  // namespace koral
