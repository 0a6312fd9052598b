/*
 * Turns parsed baseline records into report lines for display. VectorFileListing first scans the
 * records for the name column width, the excluded rows and the distinct sessions, because the
 * summary line prints those totals ahead of the table. The points come from the caller and are
 * listed as given, not derived from the records.
 */
#include "vectors/vector_listing.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "core/gbk.h"
#include "core/text.h"

namespace koral {

std::string PadRight(const std::string& text, std::size_t width) {
  const std::size_t len = GbkByteLength(text);
  // Text already at or over the width comes back whole, never cut, so an overlong value pushes
  // later columns right.
  return len >= width ? text : text + std::string(width - len, ' ');
}

std::vector<std::string> CollectSessions(const std::vector<VectorRecord>& records) {
  std::vector<std::string> sessions;
  // The views point into records, not into sessions, whose strings may move when the vector grows.
  std::unordered_set<std::string_view> seen;
  for (const VectorRecord& r : records) {
    if (seen.insert(r.vector.session).second) sessions.push_back(r.vector.session);
  }
  return sessions;
}

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    // Tests the output, not the position, so empty names at the front add no space.
    if (!out.empty()) out += " ";
    out += n;
  }
  return out;
}

}  // namespace

std::vector<std::string> VectorFileListing(const std::string& path,
                                           const std::vector<VectorRecord>& records,
                                           const std::vector<std::string>& points) {
  // Starts at 4, the GBK width of the headings 起点 and 终点. With a longest name of 6 bytes the
  // column becomes 7, leaving one blank.
  std::size_t nameWidth = 4;
  for (const VectorRecord& r : records) {
    nameWidth = std::max({nameWidth, GbkByteLength(r.vector.from), GbkByteLength(r.vector.to)});
  }
  nameWidth += 1;
  // Pointers into records, usable only while the caller's vector is unchanged.
  std::vector<const VectorRecord*> excluded;
  for (const VectorRecord& r : records) {
    if (IsExcludedStatus(r.status)) excluded.push_back(&r);
  }
  const std::vector<std::string> sessions = CollectSessions(records);

  std::vector<std::string> out;
  out.push_back("基线向量文件: " + path);
  out.push_back("基线 " + std::to_string(records.size()) + " 条, 采用 " +
                std::to_string(records.size() - excluded.size()) + " 条, 剔除 " +
                std::to_string(excluded.size()) + " 条; 点 " + std::to_string(points.size()) +
                " 个; 时段 " + std::to_string(sessions.size()) + " 个");
  out.push_back("");
  // Heading widths mirror the row below: 7 columns before the names, 14 per component, then 2
  // blanks and 9 for the session.
  out.push_back("  序号 " + PadRight("起点", nameWidth) + PadRight("终点", nameWidth) +
                "            DX            DY            DZ  观测时段 数据状态");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const VectorRecord& r = records[i];
    const tvectordata& v = r.vector;
    std::string row = FormatFixed(static_cast<double>(i + 1), 6, 0) + " " +
                      PadRight(v.from, nameWidth) + PadRight(v.to, nameWidth) +
                      FormatFixed(v.dx, 14, 4) + FormatFixed(v.dy, 14, 4) +
                      FormatFixed(v.dz, 14, 4) + "  " + PadRight(v.session, 9) + r.status;
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out.push_back(std::move(row));
  }
  out.push_back("");
  out.push_back("点名 (" + std::to_string(points.size()) + "): " + JoinNames(points));
  out.push_back("时段 (" + std::to_string(sessions.size()) + "): " + JoinNames(sessions));
  out.push_back("剔除的基线 (" + std::to_string(excluded.size()) + "):");
  for (const VectorRecord* r : excluded) {
    out.push_back("  " + r->vector.from + " - " + r->vector.to + "  时段 " + r->vector.session +
                  "  第" + std::to_string(r->line) + "行");
  }
  return out;
}

}  // namespace koral
