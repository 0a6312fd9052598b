/*
 * Builds the adjustment report as a single HTML page with its style sheet and drawings inside it.
 * The work has two stages: GatherHtmlReport reads the workbook tables and run results and turns
 * them into formatted text in an HtmlReportData, and HtmlReport writes that data out as markup
 * without going back to the workbook. Cell texts stay unescaped in the data and are escaped only
 * when written, so they must not be escaped while gathering. Tables pass between the stages as
 * HtmlTable, whose rows may be shorter than its header.
 */
#include "output/html_report.h"
#include "output/xml_text.h"

#include <algorithm>
#include <cmath>

#include "core/angles.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/units.h"
#include "output/diagram_svg.h"
#include "results/workbook_plane_adjustment.h"

namespace koral {

namespace {

// Print: A4, each section on a page of its own. Screen: a readable column;
// long logs scroll inside their box.
constexpr const char* kStyle = R"(
body { font-family: "WenQuanYi Zen Hei", "Microsoft YaHei", SimHei, SimSun, sans-serif;
       margin: 2em auto; max-width: 60em; padding: 0 1em; color: #000; line-height: 1.4; }
h1 { font-size: 1.6em; text-align: center; margin-bottom: 0.2em; }
p.project { text-align: center; color: #444; margin-top: 0; }
h2 { font-size: 1.25em; border-bottom: 2px solid #000; padding-bottom: 0.2em; }
h3 { font-size: 1.05em; margin: 1.2em 0 0.4em; }
table { border-collapse: collapse; margin: 0.4em 0 1em; font-size: 0.9em; }
th, td { border: 1px solid #666; padding: 0.15em 0.5em; }
th { background: #e8e8e8; font-weight: bold; }
td.n { text-align: right; font-family: "DejaVu Sans Mono", Consolas, monospace; }
tr.flagged td { color: #c00000; }
table.summary th { text-align: left; font-weight: normal; background: #f2f2f2; }
table.summary td { text-align: right; min-width: 8em; }
.pass { color: #008000; }
.warn { color: #b88600; }
.fail { color: #c00000; font-weight: bold; }
pre.log { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 0.85em;
          border: 1px solid #999; padding: 0.5em; max-height: 30em; overflow: auto;
          white-space: pre-wrap; }
figure { margin: 1em 0; text-align: center; }
figure svg { width: 100%; max-width: 40em; height: auto; border: 1px solid #ccc; }
figcaption { font-weight: bold; margin-top: 0.3em; }
@page { size: A4; margin: 1.5cm; }
@media print {
  body { margin: 0; max-width: none; }
  section { break-before: page; page-break-before: always; }
  section.first { break-before: auto; page-break-before: auto; }
  pre.log { max-height: none; overflow: visible; border: none; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
}
)";

// Log lines keep their tabs, which the pre element of the log shows as such.
void AppendEscaped(std::string& out, const std::string& text) {
  AppendXmlEscaped(out, text, XmlTabs::Keep);
}

// For use inside a concatenation; longer texts are appended directly to spare the temporary
// string.
std::string Escaped(const std::string& text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// The log colours (0x00BBGGRR) as CSS colours.
std::string CssColour(Colour c) {
  static const char* hex = "0123456789abcdef";
  const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  std::string s = "#";
  for (unsigned v : {r, g, b}) {
    s += hex[v >> 4];
    s += hex[v & 0xF];
  }
  return s;
}

// The header decides the shape: each row gets one cell per column, short rows are filled up with
// empty cells and surplus texts are dropped. Callers rely on this when a point has no errors to
// show and simply end the row early.
void AppendTable(std::string& out, const HtmlTable& table) {
  if (!table.heading.empty()) out += "<h3>" + Escaped(table.heading) + "</h3>\n";
  out += "<table><thead><tr>";
  std::vector<bool> numeric;
  for (const std::string& c : table.columns) {
    out += "<th>" + Escaped(c) + "</th>";
    // Right alignment is chosen by caption, not by position, so a name in the numeric list must be
    // spelt exactly as in the columns or the column silently stays left-aligned.
    numeric.push_back(std::find(table.numeric.begin(), table.numeric.end(), c) !=
                      table.numeric.end());
  }
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    // The flags may be fewer than the rows, or absent altogether; a row without a flag is shown as
    // normal.
    const bool flagged = r < table.flagged.size() && table.flagged[r];
    out += flagged ? "<tr class=\"flagged\">" : "<tr>";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      out += c < numeric.size() && numeric[c] ? "<td class=\"n\">" : "<td>";
      if (c < table.rows[r].size()) AppendEscaped(out, table.rows[r][c]);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody></table>\n";
}

// Black lines get no span because black is already the colour of the page. The line feed after
// each text makes the line break, since the box preserves white space.
void AppendLog(std::string& out, const std::vector<LogLine>& lines) {
  out += "<pre class=\"log\">";
  for (const LogLine& line : lines) {
    if (line.colour == kBlack) {
      AppendEscaped(out, line.text);
    } else {
      out += "<span style=\"color:" + CssColour(line.colour) + "\">";
      AppendEscaped(out, line.text);
      out += "</span>";
    }
    out += '\n';
  }
  out += "</pre>\n";
}

// Coordinates and their errors share this one format, so a change here keeps them consistent
// across the tables.
std::string Metres(double x) {
  return FormatFixed(x, 0, 4);
}

// Label and value are escaped here, so callers pass plain text. The class is written as it stands
// and should be one the style sheet defines, such as pass or fail; null leaves the attribute out.
void SummaryRow(std::string& out, const std::string& label, const std::string& value,
                const char* cls = nullptr) {
  out += "<tr><th>" + Escaped(label) + "</th><td";
  if (cls) out += std::string(" class=\"") + cls + "\"";
  out += ">" + Escaped(value) + "</td></tr>\n";
}

std::string TallyText(const CheckTally& t) {
  return "检查 " + std::to_string(t.checked) + " 个, 超限 " + std::to_string(t.exceeded) + " 个";
}

// Colour carries the verdict: any rejected vector, any loop or repeated baseline over its limit
// and a failed global test are marked fail. When nothing was rejected the count stays uncoloured,
// while the two tallies turn green at zero exceeded.
void AppendSummary(std::string& out, const AdjustmentSummary& s) {
  out += "<table class=\"summary\"><tbody>\n";
  SummaryRow(out, "点数", std::to_string(s.points));
  SummaryRow(out, "参与平差的向量", std::to_string(s.vectorsInUse));
  SummaryRow(out, "剔除的向量", std::to_string(s.rejected.size()),
             s.rejected.empty() ? nullptr : "fail");
  SummaryRow(out, "采用的向量", std::to_string(s.accepted));
  SummaryRow(out, "多余观测数(自由度)", std::to_string(s.dof));
  SummaryRow(out, "单位权中误差 Mo", FormatFixed(s.mo, 0, 4) + " m");
  // Without degrees of freedom there is no chi-square test to report, so both of its rows are left
  // out.
  if (s.global.dof > 0) {
    SummaryRow(out, "VᵀPV", FormatFixedTrimmed(s.global.vtpv, 4));
    SummaryRow(out, "全局检验(χ², α=5%)",
               (s.global.passed ? "通过 [" : "未通过 [") + FormatFixedTrimmed(s.global.lower, 2) +
                   ", " + FormatFixedTrimmed(s.global.upper, 2) + "]",
               s.global.passed ? "pass" : "fail");
  }
  SummaryRow(out, "粗差检验方法", RejectionText(s));
  SummaryRow(out, "闭合环", TallyText(s.loops), s.loops.exceeded > 0 ? "fail" : "pass");
  SummaryRow(out, "重复基线", TallyText(s.repeated), s.repeated.exceeded > 0 ? "fail" : "pass");
  out += "</tbody></table>\n";
}

// The SVG document without its XML declaration, to sit inside the page.
std::string InlineSvg(const std::string& svg) {
  // Everything before the root element is dropped, because an XML declaration is not allowed in
  // the middle of an HTML page. A text without an svg element yields an empty string, leaving the
  // figure with only its caption.
  const std::size_t start = svg.find("<svg");
  return start == std::string::npos ? std::string() : svg.substr(start);
}

// Copies the named fields of a workbook table, with the field names serving as column captions
// too. A table that is not open gives the header alone, so the report still shows that the listing
// exists but is empty.
HtmlTable TableOf(const Table& table, const std::string& heading,
                  const std::vector<std::string>& fields, const std::vector<std::string>& numeric) {
  HtmlTable out{heading, fields, {}, numeric, {}};
  if (!table.IsOpen()) return out;
  std::vector<std::size_t> index;
  // Field positions are looked up once, before the rows, and are then used in the order of the
  // captions.
  for (const std::string& f : fields) index.push_back(table.FieldIndex(f));
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    std::vector<std::string> cells;
    for (std::size_t k : index) cells.push_back(Trim(table.Text(row, k)));
    out.rows.push_back(std::move(cells));
  }
  return out;
}

// Works for any result that has a point list, points and a covariance that can be tested like a
// pointer, such as the Gauss and the independent coordinates.
template <class Plane>
HtmlTable PlaneTable(const std::string& heading, const Plane& plane) {
  HtmlTable out{
      heading, {"点名", "x", "y", "Mx", "My", "Mp"}, {}, {"x", "y", "Mx", "My", "Mp"}, {}};
  // Names and points are matched by index, and the loop ends with the shorter list.
  for (std::size_t i = 0; i < plane.pointList.size() && i < plane.points.size(); ++i) {
    std::vector<std::string> row{plane.pointList[i], Metres(plane.points[i].x),
                                 Metres(plane.points[i].y)};
    // A point beyond the covariance keeps only its name and coordinates; the table writer fills in
    // the three error cells.
    if (plane.covariance && i < plane.covariance->PointCount()) {
      const auto [mx, my] = PointErrors(*plane.covariance, i);
      row.push_back(Metres(mx));
      row.push_back(Metres(my));
      // The point error combines both axes: errors of 0.003 and 0.004 give 0.005.
      row.push_back(Metres(std::hypot(mx, my)));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// An accuracy that could not be given is shown as a word, not as zero, which would read as a
// perfect fit.
std::string Mm(const std::optional<double>& mm) {
  return mm ? "±" + FormatFixedTrimmed(*mm, 1) + " mm" : std::string("无");
}

// Splits the fit into three parts for the page: facts as label and value, warnings as paragraphs,
// and one table row per point. Labels, units and number formats are settled here, so the writer
// only has to place them.
HtmlHeights HeightsForHtml(const HeightsSection& section) {
  const HeightFit& fit = section.fit;
  HtmlHeights h;
  h.facts.emplace_back("已知高程文件", section.file);
  std::string model =
      std::string(HeightModelCaption(fit.model)) + " (" + HeightModelWord(fit.model) + ")";
  // The parameter δ belongs to the multiquadric model alone and is added to the caption only for
  // it.
  if (fit.model == HeightModel::Multiquadric) {
    model += ", δ=" + FormatSignificant(fit.deltaKm, 6) + " km";
  }
  h.facts.emplace_back("拟合模型", model);
  h.facts.emplace_back("大地水准面模型", section.geoidName.empty() ? "无" : section.geoidName);
  h.facts.emplace_back("拟合点", std::to_string(fit.fittingPoints) + " 个");
  h.facts.emplace_back("内符合精度", Mm(fit.internalMm));
  h.facts.emplace_back("检核点", std::to_string(fit.checkPoints) + " 个, 超限 " +
                                     std::to_string(fit.checksExceeded) + " 个");
  h.facts.emplace_back("外符合精度", Mm(fit.externalMm));
  h.warnings = fit.warnings;
  h.points = {
      "各点高程",
      {"点名", "大地高h", "差距N", "高程异常ζ", "正常高H", "类型", "残差/较差(mm)", "限差(mm)"},
      {},
      {"大地高h", "差距N", "高程异常ζ", "正常高H", "残差/较差(mm)", "限差(mm)"},
      {}};
  for (const HeightRow& r : fit.rows) {
    std::vector<std::string> row{r.name,
                                 Metres(r.h),
                                 Metres(r.n),
                                 Metres(r.zeta),
                                 Metres(r.normalHeight),
                                 HeightKindText(r.kind)};
    // A point of unknown height has nothing to compare with, so its difference is blank. A limit
    // applies only to check points; for fitting points the cell shows the residual without one.
    row.push_back(r.kind == HeightKind::Unknown ? "" : FormatFixed(r.differenceMm, 0, 1));
    row.push_back(r.kind == HeightKind::Check ? FormatFixed(r.limitMm, 0, 1) : "");
    h.points.rows.push_back(std::move(row));
    // Pushed together with each row, because the flags are matched to the rows by index.
    h.points.flagged.push_back(r.exceeded);
  }
  return h;
}

// Builds the section of the constrained plane adjustment: key figures first, then the tables of
// known points, coordinates, sides and, if present, the compatibility check. The control file must
// be the one the adjustment was run with, since the result refers to its points by index.
HtmlPlaneSection PlaneSection(const PlaneAdjustmentResult& r, const PlaneControlFile& known) {
  HtmlPlaneSection out;
  auto& f = out.figures;
  f.emplace_back("已知点", "固定 " + std::to_string(r.knownHeld) + " 个, 加权 " +
                               std::to_string(r.knownWeighted) + " 个");
  if (r.scaleRotation) {
    // The scale is a small ratio shown in parts per million: 0.0000012 appears as 1.2 ppm. Its
    // error is scaled alike.
    f.emplace_back("尺度参数 m", FormatFixed(r.scale * 1e6, 0, 4) + " ppm ±" +
                                     FormatFixed(r.scaleSigma * 1e6, 0, 4));
    // The rotation is held in radians and shown in arc seconds: 0.00001 rad is about 2.06″.
    f.emplace_back("旋转参数 θ", FormatFixed(r.rotation * kArcSecondsPerRadian, 0, 4) + "″ ±" +
                                     FormatFixed(r.rotationSigma * kArcSecondsPerRadian, 0, 4) +
                                     "″");
  } else {
    f.emplace_back("尺度和旋转参数", "未估计");
  }
  f.emplace_back("单位权中误差 Mo", FormatFixed(r.mo, 0, 4) + " m");
  f.emplace_back("自由度 f", std::to_string(r.dof));
  // The weakest side is an optional index into the sides, and a side in turn holds indices of its
  // ends in the point list, so three lookups lead to the names.
  if (r.weakestSide) {
    const PlaneSide& w = r.sides[*r.weakestSide];
    f.emplace_back("最弱边",
                   r.pointList[w.from] + " - " + r.pointList[w.to] + " " + PlaneRelativeText(w));
  }

  HtmlTable given{"已知点", {"点名", "类型", "x", "y", "σx(mm)", "σy(mm)"}, {}, {"x", "y"}, {}};
  for (const PlaneKnownPoint& p : known.points) {
    std::vector<std::string> row{p.name, p.Held() ? "固定" : "加权", Metres(p.x), Metres(p.y)};
    // Standard deviations are read only for weighted points; a held point's row ends after its
    // coordinates and the two cells stay empty.
    if (!p.Held()) {
      row.push_back(FormatFixedTrimmed(p.sigmaMm->first, 1));
      row.push_back(FormatFixedTrimmed(p.sigmaMm->second, 1));
    }
    given.rows.push_back(std::move(row));
  }
  out.tables.push_back(std::move(given));

  HtmlTable points{"约束平差坐标",
                   {"点名", "点类型", "x", "y", "Mx", "My", "Mp"},
                   {},
                   {"x", "y", "Mx", "My", "Mp"},
                   {}};
  // The kinds may be fewer than the points, in which case the type is left blank and the row keeps
  // its column order.
  for (std::size_t i = 0; i < r.pointList.size() && i < r.points.size(); ++i) {
    std::vector<std::string> row{r.pointList[i],
                                 i < r.kinds.size() ? PlanePointKindText(r.kinds[i]) : "",
                                 Metres(r.points[i].x), Metres(r.points[i].y)};
    if (r.covariance && i < r.covariance->PointCount()) {
      const Matrix22 b = r.covariance->Block(i, i);
      // The diagonal of the point's own block holds the variances in x and y. The absolute value
      // keeps a tiny negative number left by rounding from turning into NaN under the root.
      const double mx = std::sqrt(std::abs(b.m[0][0])), my = std::sqrt(std::abs(b.m[1][1]));
      row.push_back(Metres(mx));
      row.push_back(Metres(my));
      row.push_back(Metres(std::hypot(mx, my)));
    }
    points.rows.push_back(std::move(row));
  }
  out.tables.push_back(std::move(points));

  HtmlTable sides{"约束平差边长方位",
                  {"起点", "终点", "距离", "距离误差", "相对精度", "方位", "方位误差(″)"},
                  {},
                  {"距离", "距离误差", "方位误差(″)"},
                  {}};
  for (const PlaneSide& s : r.sides) {
    // The azimuth goes from radians to degrees and is normalized before it is written in degrees,
    // minutes and seconds. A sigma that is not positive is shown as a dash instead of a zero
    // error.
    sides.rows.push_back({r.pointList[s.from], r.pointList[s.to], Metres(s.distance),
                          s.distanceSigma > 0 ? Metres(s.distanceSigma) : "-", PlaneRelativeText(s),
                          DegreesToDashedDms(NormalizeDegrees(s.azimuth * kRadToDeg)),
                          s.azimuthSigma > 0 ? FormatFixed(s.azimuthSigma, 0, 2) : "-"});
  }
  out.tables.push_back(std::move(sides));

  // The table appears only when the check produced entries, so a run without it has no empty
  // heading.
  if (!r.compatibility.empty()) {
    HtmlTable check{"已知点兼容性检验(逐个释放固定点, 计算值－已知值)",
                    {"点名", "Δx(mm)", "Δy(mm)", "Δs(mm)", "限差(mm)", "结论"},
                    {},
                    {"Δx(mm)", "Δy(mm)", "Δs(mm)", "限差(mm)"},
                    {}};
    for (const PlaneCompatibility& c : r.compatibility) {
      // Each entry names its point by position in the control file, not by name.
      const std::string& name = known.points[c.known].name;
      // When the remaining known points cannot hold the network there are no differences to show.
      // The row explains this in its last column, and a flag is still pushed so that later flags
      // stay beside their own rows.
      if (!c.released) {
        check.rows.push_back({name, "", "", "", "", "其余已知点不足以固定网"});
        check.flagged.push_back(false);
        continue;
      }
      // The limit is three times the combined point error, and the further factor of 1000 turns
      // metres into millimetres: 0.003 and 0.004 give 3000 * 0.005 = 15. The verdict comes from
      // Exceeds() and not from the printed figures, so rounding in the table cannot change it.
      check.rows.push_back(
          {name, FormatFixed(c.dxMm, 0, 1), FormatFixed(c.dyMm, 0, 1), FormatFixed(c.dsMm, 0, 1),
           FormatFixed(3000 * std::hypot(c.mx, c.my), 0, 1), c.Exceeds() ? "超限" : "合格"});
      check.flagged.push_back(c.Exceeds());
    }
    out.tables.push_back(std::move(check));
  }
  return out;
}

}  // namespace

// Puts the page together from top to bottom in reading order. Plane adjustment, heights and
// diagrams are optional and vanish with their headings when the data lacks them; the other
// sections are always written. Apart from the style sheet and the drawings, text from the data is
// escaped on the way in.
std::string HtmlReport(const HtmlReportData& data) {
  std::string out;
  // Room for 64 KiB at the start saves many small reallocations; a larger report simply grows
  // beyond it.
  out.reserve(1 << 16);
  out +=
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"zh-CN\" "
      "xml:lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>GPS控制网平差报告 ";
  AppendEscaped(out, data.project);
  out += "</title>\n<style>";
  // The style sheet goes in unescaped, because HTML does not decode entities inside a style
  // element and an escaped quote would spoil the font names.
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<h1>GPS控制网平差报告</h1>\n<p class=\"project\">";
  AppendEscaped(out, data.project);
  out += "</p>\n";

  // The class keeps the first section on the sheet with the title; in print each other section
  // starts a new page.
  out += "<section class=\"first\" id=\"summary\">\n<h2>平差概要</h2>\n";
  AppendSummary(out, data.summary);
  out += "</section>\n";

  out += "<section id=\"repeated\">\n<h2>重复基线检查</h2>\n<p>" +
         Escaped(TallyText(data.summary.repeated)) + "</p>\n";
  // The tally above is always given; an empty log is replaced by a sentence so that the section
  // does not end in an empty box.
  if (data.repeated.empty()) {
    out += "<p class=\"pass\">重复基线均未超限。</p>\n";
  } else {
    AppendLog(out, data.repeated);
  }
  out += "</section>\n";

  out += "<section id=\"loops\">\n<h2>环闭合差检查</h2>\n<p>" +
         Escaped(TallyText(data.summary.loops)) + "</p>\n";
  if (data.loops.empty()) {
    out += "<p>没有检查环。</p>\n";
  } else {
    AppendLog(out, data.loops);
  }
  out += "</section>\n";

  out += "<section id=\"coordinates\">\n<h2>平差坐标及其精度</h2>\n";
  // The tables appear in the order in which they were gathered.
  for (const HtmlTable& t : data.coordinates) AppendTable(out, t);
  out += "</section>\n";

  if (data.plane) {
    out += "<section id=\"plane\">\n<h2>二维约束平差</h2>\n<table class=\"summary\"><tbody>\n";
    for (const auto& [label, value] : data.plane->figures) SummaryRow(out, label, value);
    out += "</tbody></table>\n";
    for (const HtmlTable& t : data.plane->tables) AppendTable(out, t);
    out += "</section>\n";
  }

  out += "<section id=\"residuals\">\n<h2>观测值改正数</h2>\n";
  AppendTable(out, data.residuals);
  out += "</section>\n";

  if (data.heights) {
    const HtmlHeights& h = *data.heights;
    out += "<section id=\"heights\">\n<h2>高程拟合</h2>\n<table class=\"summary\"><tbody>\n";
    for (const auto& [label, value] : h.facts) SummaryRow(out, label, value);
    out += "</tbody></table>\n";
    for (const std::string& w : h.warnings) out += "<p class=\"warn\">" + Escaped(w) + "</p>\n";
    AppendTable(out, h.points);
    out += "</section>\n";
  }

  // The heading is held back when there are no diagrams, which also avoids a blank printed page
  // for the section.
  if (!data.diagrams.empty()) {
    out += "<section id=\"diagrams\">\n<h2>网形图</h2>\n";
    for (const auto& [caption, svg] : data.diagrams) {
      // The drawing is markup and must go in unescaped, whereas its caption is plain text and is
      // escaped.
      out += "<figure>\n" + InlineSvg(svg) + "\n<figcaption>" + Escaped(caption) +
             "</figcaption>\n</figure>\n";
    }
    out += "</section>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

// The page is complete in memory before writing starts, so an exception while building it does not
// disturb an existing file.
void WriteHtmlReport(const std::string& path, const HtmlReportData& data) {
  WriteFileAtomic(path, HtmlReport(data));
}

// Collects everything the page shows, so it has to be called after the run has filled the logs,
// the tables and the results. Coordinates come partly from the results, where the covariance gives
// the errors, and partly from the workbook tables. The order of the push_back calls is the order
// on the page.
HtmlReportData GatherHtmlReport(const Workbook& wb, const WorkbookResults& results,
                                const AdjustmentSummary& summary, const std::string& project,
                                const std::vector<std::pair<std::string, Diagram>>& diagrams) {
  HtmlReportData data;
  data.project = project;
  data.summary = summary;
  data.repeated = wb.repeatedLog.Lines();
  data.loops = wb.loopLog.Lines();

  if (results.adjustment) {
    const AdjustmentResult& run = *results.adjustment;
    HtmlTable xyz{"WGS-84地心坐标",
                  {"点名", "X", "Y", "Z", "MX", "MY", "MZ"},
                  {},
                  {"X", "Y", "Z", "MX", "MY", "MZ"},
                  {}};
    // Ends with the shorter of the two lists, so names without coordinates are not listed.
    for (std::size_t i = 0; i < run.pointList.size() && i < run.adjustedXyz.size(); ++i) {
      const Xyz& p = run.adjustedXyz[i];
      std::vector<std::string> row{run.pointList[i], Metres(p[0]), Metres(p[1]), Metres(p[2])};
      if (run.covariance && i < run.covariance->PointCount()) {
        const auto block = run.covariance->Block(i, i);
        // The errors in X, Y and Z are the roots of the three diagonal terms of the point's block;
        // covariances between the axes are not shown.
        for (int k = 0; k < 3; ++k) row.push_back(Metres(std::sqrt(std::abs(block(k, k)))));
      }
      xyz.rows.push_back(std::move(row));
    }
    data.coordinates.push_back(std::move(xyz));
  }
  // The local coordinates, when the run was held to a local datum's points.
  if (const Table& local = wb.GetTable(TableId::ADOlocalxyz);
      local.IsOpen() && local.RowCount() > 0) {
    data.coordinates.push_back(TableOf(local, "三维约束平差地方坐标",
                                       {"点名", "X", "Y", "Z", "MX", "MY", "MZ"},
                                       {"X", "Y", "Z", "MX", "MY", "MZ"}));
  }
  data.coordinates.push_back(
      TableOf(wb.GetTable(TableId::ADOblh), "大地坐标", {"点名", "B", "L", "h"}, {"B", "L", "h"}));
  data.coordinates.push_back(PlaneTable("高斯坐标", results.coordinates.gauss));
  const std::vector<std::string> sideFields{"起点", "终点", "距离", "距离误差", "方位", "方位误差"};
  const std::vector<std::string> sideNumbers{"距离", "距离误差", "方位", "方位误差"};
  data.coordinates.push_back(
      TableOf(wb.GetTable(TableId::ADOgausda), "高斯坐标系边长方位", sideFields, sideNumbers));
  // The independent system is optional; its coordinates and its sides are shown together or not at
  // all.
  if (results.coordinates.independent) {
    data.coordinates.push_back(PlaneTable("独立坐标", *results.coordinates.independent));
    data.coordinates.push_back(TableOf(wb.GetTable(TableId::ADOconstructda), "独立坐标系距离方位",
                                       sideFields, sideNumbers));
  }

  // Both are needed: the result alone holds only indices of the known points, not their names or
  // given coordinates.
  if (results.plane && results.planeControl) {
    data.plane = PlaneSection(*results.plane, *results.planeControl);
  }

  // The vectors in use are the rows of the vector table not marked "*", in
  // table order; the run's rejected flags follow them.
  HtmlTable& res = data.residuals;
  res.columns = {"序号", "起点", "终点", "时段", "Vdx", "Vdy", "Vdz", "状态"};
  res.numeric = {"序号", "Vdx", "Vdy", "Vdz"};
  const Table& vectors = wb.GetTable(TableId::ADOvector);
  if (vectors.IsOpen()) {
    using V = VectorField;
    const std::size_t from = vectors.FieldIndex(FieldName(V::From)),
                      to = vectors.FieldIndex(FieldName(V::To)),
                      session = vectors.FieldIndex(FieldName(V::Session)),
                      status = vectors.FieldIndex(FieldName(V::Status));
    // The three components are kept in one array so that the row loop below treats them alike, in
    // the order of the columns.
    const std::size_t v[3] = {vectors.FieldIndex(FieldName(V::Vdx)),
                              vectors.FieldIndex(FieldName(V::Vdy)),
                              vectors.FieldIndex(FieldName(V::Vdz))};
    // Counts the vectors in use met so far and thereby indexes the rejected flags, which have no
    // entry for excluded rows. With the states blank, "*", blank and the flags false, true, the
    // third row reads flag 1 and is shown as rejected.
    std::size_t inUse = 0;
    for (std::size_t row = 0; row < vectors.RowCount(); ++row) {
      const bool excluded = Trim(vectors.Text(row, status)) == "*";
      const bool rejected = !excluded && results.adjustment &&
                            inUse < results.adjustment->rejected.size() &&
                            results.adjustment->rejected[inUse];
      // Advanced only after the flag has been read, and for rejected vectors as well, since they
      // too hold a place among the flags.
      if (!excluded) ++inUse;
      // The number shown is the row's place in the vector table, excluded rows counted, so it can
      // be used to find the vector there.
      std::vector<std::string> cells{std::to_string(row + 1), Trim(vectors.Text(row, from)),
                                     Trim(vectors.Text(row, to)), Trim(vectors.Text(row, session))};
      for (std::size_t k : v) {
        const std::optional<double> x = vectors.NumberOrEmpty(row, k);
        // A missing residual leaves the cell empty, which keeps it apart from a residual of zero.
        cells.push_back(x ? Metres(*x) : std::string());
      }
      // The two states exclude each other, as a row marked "*" is never tested for rejection; only
      // the rejected rows are coloured.
      cells.push_back(excluded ? "未用" : rejected ? "粗差剔除" : "");
      res.rows.push_back(std::move(cells));
      res.flagged.push_back(rejected);
    }
  }

  if (results.heights) data.heights = HeightsForHtml(*results.heights);

  // The drawings are turned into SVG text at this point, so the gathered data no longer needs the
  // diagrams.
  for (const auto& [caption, d] : diagrams) data.diagrams.emplace_back(caption, DiagramSvg(d));
  return data;
}

}  // namespace koral
