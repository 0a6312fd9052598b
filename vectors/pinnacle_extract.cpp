// Pinnacle vector reports: a header line, then one block of twelve lines per
// baseline. Fields are counted from 0, blank-separated unless split at ":".

#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "core/angles.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/units.h"
#include "vectors/report_extract.h"
#include "vectors/vector_file.h"

namespace koral {

namespace {

constexpr std::size_t kBlockLines = 12;

// The lines of one report with readers that name the line they could not
// read. A missing field or a number that is not one ends the run: a zero in
// its place would be a wrong baseline or a passed check.
class Report {
 public:
  Report(std::string path, std::vector<std::string> lines)
      : path_(std::move(path)), lines_(std::move(lines)) {}

  std::size_t Size() const { return lines_.size(); }
  const std::string& Line(std::size_t i) const { return lines_[i]; }

  std::string Field(std::size_t i, std::size_t k) const {
    const std::vector<std::string> fields = SplitFields(lines_[i], " ");
    // A blank line splits into one empty field, which is no field at all.
    if (k >= fields.size() || fields[k].empty()) {
      throw Error(i, "少于" + std::to_string(k + 1) + "个字段");
    }
    return fields[k];
  }

  std::string ColonField(std::size_t i, std::size_t k) const {
    const std::vector<std::string> fields = SplitFields(lines_[i], ":");
    if (k >= fields.size()) {
      throw Error(i, "以\":\"分隔少于" + std::to_string(k + 1) + "个字段");
    }
    return fields[k];
  }

  double Number(std::size_t i, const std::string& text) const {
    if (auto v = TryParseNumber(Trim(text))) return *v;
    throw Error(i, "'" + text + "' is not a valid floating point value");
  }

  double Angle(std::size_t i, const std::string& text) const {
    try {
      return ParseDottedDms(text);
    } catch (const ConversionError& e) {
      throw Error(i, e.what());
    }
  }

  ReportLineError Error(std::size_t i, const std::string& detail) const {
    return ReportLineError(path_, static_cast<int>(i) + 1, detail);
  }

 private:
  std::string path_;
  std::vector<std::string> lines_;
};

struct Station {
  std::string key;  // the name with Latin letters in lower case
  double firstAngle = 0;
  double secondAngle = 0;
  double height = 0;
};

struct Run {
  const PinnacleChecks& checks;
  std::vector<std::string>& resultText;
  RichLog& pane;
  std::vector<Station> stations;         // in order of first appearance
  std::unordered_set<std::string> seen;  // their keys, so a lookup is not a search
};

// Takes the station of a block line into the run statistics at its first
// appearance; returns its name.
std::string NoteStation(const Report& report, std::size_t i, Run& run) {
  std::string name = report.Field(i, 0);
  const std::string key = AsciiLower(name);
  if (run.seen.count(key) != 0) return name;
  Station s;
  s.key = key;
  s.firstAngle = report.Angle(i, report.Field(i, 1));
  s.secondAngle = report.Angle(i, report.Field(i, 2));
  s.height = ParseNumber(report.Field(i, 3));
  run.seen.insert(key);
  run.stations.push_back(std::move(s));
  return name;
}

// A receiver precision box; only whole numbers are accepted.
int BoxInteger(const std::string& text, const char* hint) {
  if (auto v = TryParseInt32(TrimLeft(text))) return *v;
  throw ConversionError(std::string(hint) + ": '" + text + "' is not a valid integer value");
}

void ExtractBlock(const Report& report, std::size_t g, const std::string& session, Run& run) {
  const PinnacleChecks& checks = run.checks;
  bool failed = false;
  tvectordata v;
  v.from = NoteStation(report, g + 1, run);
  v.to = NoteStation(report, g + 2, run);
  v.session = session;

  if (checks.fixed && AsciiLower(report.Line(g + 4)).find("partial") != std::string::npos) {
    failed = true;
  }
  const double sigma = report.Number(g + 6, report.Field(g + 6, 5)) / 1000.0;
  if (checks.rdop && !(report.Number(g + 7, report.ColonField(g + 7, 2)) < 0.4)) failed = true;
  if (checks.ratio && !(report.Number(g + 8, report.ColonField(g + 8, 1)) > 90)) failed = true;

  v.dx = report.Number(g + 9, report.Field(g + 9, 1));
  v.dy = report.Number(g + 10, report.Field(g + 10, 1));
  v.dz = report.Number(g + 11, report.Field(g + 11, 1));
  const long double variance = static_cast<long double>(sigma) * sigma;
  const auto covariance = [&](std::size_t i, std::size_t k) {
    const std::string text = report.Field(i, k);
    const long double value = report.Number(i, text) * variance;
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
      throw report.Error(i, "'" + text + "' is out of range for a covariance term");
    }
    return static_cast<float>(value);
  };
  v.dxx = covariance(g + 9, 2);
  v.dxy = covariance(g + 10, 2);
  v.dyy = covariance(g + 10, 3);
  v.dxz = covariance(g + 11, 2);
  v.dyz = covariance(g + 11, 3);
  v.dzz = covariance(g + 11, 4);

  if (checks.sigma && !failed) {
    const int a = BoxInteger(checks.a, "接收机标称精度固定误差mm");
    const int b = BoxInteger(checks.b, "接收机标称精度比例误差ppm");
    const double length = report.Number(g + 10, report.Field(g + 10, 5));
    if (!(a / kMillimetresPerMetre + b / kPartsPerMillion * length > sigma)) failed = true;
  }

  std::string line = v.from + " " + v.to + " ";
  for (double x : {v.dx, v.dy, v.dz}) line += FormatFixed(x, 10, 4) + " ";
  for (float x : {v.dxx, v.dyy, v.dzz, v.dxy, v.dxz, v.dyz}) line += FormatFixed(x, 16, 13) + " ";
  line += " " + v.session;
  run.resultText.push_back(std::move(line));

  if (failed) {
    PostLine(kRed, "基线向量数据中有超指标数据！", false, run.pane);
    for (std::size_t i = g; i < g + kBlockLines; ++i) AppendPlain(run.pane, report.Line(i));
  }
}

}  // namespace

bool ExtractPinnacle(const std::vector<std::string>& fileList, std::vector<std::string>& resultText,
                     RichLog& pane, Prompts& prompts, const PinnacleChecks& checks) {
  PostLine(kBlack, "提取由Pinnacle报表中的基线向量数据......", false, pane);
  Run run{checks, resultText, pane, {}, {}};
  try {
    for (std::size_t n = 0; n < fileList.size(); ++n) {
      const std::string& path = fileList[n];
      if (Trim(path).empty()) {
        throw KoralError("文件列表第" + std::to_string(n + 1) + "行没有文件名");
      }
      if (!FileExists(path)) throw FileError("文件不存在：" + path);
      const Report report(path, ReadTextLines(path));
      const std::string session =
          prompts.InputText("输入数据文件所对应的时段号:对应于文件", Trim(path), "A").value_or("A");
      // Line 0 is a header; a group cut short at the end is not a block.
      for (std::size_t g = 1; g + kBlockLines <= report.Size(); g += kBlockLines) {
        ExtractBlock(report, g, session, run);
      }
    }
    const std::size_t count = run.stations.size();
    PostLine(kBlack, "根据" + std::to_string(count) + "个点计算:", false, pane);
    if (count == 0) throw KoralError("没有读到任何测站，无法计算平均值");
    double first = 0, second = 0, height = 0;
    for (const Station& s : run.stations) {
      first += s.firstAngle;
      second += s.secondAngle;
      height += s.height;
    }
    const double n = static_cast<double>(count);
    PostLine(kBlack,
             "平均经度:" + DegreesToDashedDms(first / n) +
                 "平均经度:" + DegreesToDashedDms(second / n) +
                 " 平均大地高 :" + FormatFixed(height / n, 10, 4) + "m",
             false, pane);
    return true;
  } catch (const std::exception& e) {
    PostExtractionError(pane, e.what());
    return false;
  }
}

}  // namespace koral
