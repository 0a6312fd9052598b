// O-file reports: one processed baseline per report. Everything is found by
// marker lines after the solution heading; fields are blank-separated and
// counted from 1.

#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>

#include "core/angles.h"
#include "core/text.h"
#include "core/text_file.h"
#include "vectors/report_extract.h"

namespace koral {

namespace {

constexpr std::string_view kSolutionHeading = "THE FIXED DOUBLE DIFFERENCE SOLUTION (L1)";
constexpr std::string_view kLongitudeMarker = "E-Long  :";
constexpr std::string_view kStationMarker = "Station1: FIXED STATION";
constexpr std::string_view kVectorMarker = "Baseline vector:";
constexpr std::string_view kSigmaMarker = "Sigmax (m):";
constexpr std::string_view kKnownStationMarker = "Known-station parameters";
constexpr double kFullTurnDegrees = 360;

using Lines = std::vector<std::string>;

// The line that equals the marker as a whole, ignoring the case of Latin
// letters.
std::optional<std::size_t> FindMarkerLine(const Lines& lines, std::string_view marker) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (EqualsIgnoringAsciiCase(lines[i], marker)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindContaining(const Lines& lines, std::size_t from,
                                          std::string_view marker) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].find(marker) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::string Field(std::string_view line, int n) {
  return NthField(line, ' ', n);
}

// Lenient, as every number of these reports: a malformed field reads as 0.
// Blanks around the field are not part of the number.
double Number(std::string_view text) {
  return ParseNumber(Trim(text));
}

int LineNumber(std::size_t index) {
  return static_cast<int>(index) + 1;
}

// The report encloses station names in a pair of delimiters; drop the first
// and the last character (whole UTF-8 characters, so that a wide delimiter
// leaves no half character behind).
std::string StripDelimiters(const std::string& text) {
  if (text.empty()) return text;
  std::size_t begin = 1;
  while (begin < text.size() && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) ++begin;
  std::size_t end = text.size() - 1;
  while (end > begin && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end > begin ? text.substr(begin, end - begin) : std::string();
}

struct Totals {
  int longitudeLines = 0;
  double longitudeSum = 0;
  double heightSum = 0;
};

void Skip(RichLog& pane, const std::string& message, const std::string& path) {
  PostLine(kRed, message + path, true, pane);
}

// Appends the report's line to the result text, or names the report in red
// when it has no usable baseline. Raises on a report that cannot be read.
void ExtractReport(const std::string& path, Lines& resultText, RichLog& pane, Totals& totals) {
  if (!FileExists(path)) return Skip(pane, "文件不存在：", path);
  const Lines lines = ReadTextLines(path);

  const auto s = FindMarkerLine(lines, kSolutionHeading);
  if (!s) return Skip(pane, "没有找到双差解！", path);

  for (std::size_t k = *s; k < lines.size(); ++k) {
    if (lines[k].find(kLongitudeMarker) == std::string::npos) continue;
    if (k + 2 >= lines.size()) {
      throw ReportLineError(path, LineNumber(k), "\"E-Long  :\"之后缺少高程行");
    }
    ++totals.longitudeLines;
    // The mean is written in degrees, minutes and seconds, whole degrees as
    // an integer: a longitude beyond a full turn is no station's.
    for (const int n : {3, 7}) {
      const double longitude = Number(Field(lines[k], n));
      if (!(std::fabs(longitude) <= kFullTurnDegrees)) {
        throw ReportLineError(path, LineNumber(k),
                              "经度 " + Trim(Field(lines[k], n)) + " 超出范围(-360至360度)");
      }
      totals.longitudeSum += longitude;
    }
    const std::string& heights = lines[k + 2];
    totals.heightSum += Number(Field(NthField(heights, ':', 2), 1)) + Number(Field(heights, 2));
  }

  // Without names or components the line would lose columns; without the
  // whole precision block it would carry made-up numbers. Such a report is
  // named and skipped like one without the precision block.
  const auto station = FindContaining(lines, *s, kStationMarker);
  if (!station) return Skip(pane, "没有找到测站名！", path);
  if (*station + 1 >= lines.size()) {
    throw ReportLineError(path, LineNumber(*station),
                          "\"Station1: FIXED STATION\"之后缺少测站名行");
  }
  const std::string from = StripDelimiters(Trim(Field(lines[*station + 1], 2)));
  const std::string to = StripDelimiters(Trim(Field(lines[*station + 1], 4)));
  if (from.empty() || to.empty()) return Skip(pane, "没有找到测站名！", path);

  const auto vector = FindContaining(lines, *s, kVectorMarker);
  if (!vector) return Skip(pane, "没有找到基线向量！", path);
  const std::string dx = Field(lines[*vector], 3);
  const std::string dy = Field(lines[*vector], 4);
  const std::string dz = Field(lines[*vector], 5);
  if (dx.empty() || dy.empty() || dz.empty()) return Skip(pane, "没有找到基线向量！", path);

  const auto l = FindContaining(lines, *s, kSigmaMarker);
  if (!l || *l + 6 >= lines.size()) return Skip(pane, "没提取到协因素阵!", path);
  const std::string sx = Field(lines[*l], 3);
  const std::string sy = Field(lines[*l + 1], 3);
  const std::string sz = Field(lines[*l + 2], 3);
  if (sx.empty() || sy.empty() || sz.empty()) return Skip(pane, "没提取到协因素阵!", path);
  const std::string rowY = Trim(lines[*l + 5]);
  const std::string rowZ = Trim(lines[*l + 6]);
  const double dxy = Number(sy) * Number(NthField(rowY, 'y', 2));
  const double dxz = Number(sz) * Number(NthField(rowZ, 'z', 2));
  const double dyz = Number(sz) * Number(NthField(rowZ, 'z', 3));

  std::string line = from + " " + to + " " + dx + " " + dy + " " + dz;
  line += " " + sx + " " + sy + " " + sz;
  line +=
      " " + FormatFixed(dxy, 10, 8) + " " + FormatFixed(dxz, 10, 8) + " " + FormatFixed(dyz, 10, 8);
  const auto e = FindMarkerLine(lines, kKnownStationMarker);
  if (e && *e > 3) line += " " + Field(lines[*e - 3], 1);
  resultText.push_back(std::move(line));
}

}  // namespace

bool ExtractOFile(const std::vector<std::string>& fileList, std::vector<std::string>& resultText,
                  RichLog& pane) {
  AppendPlain(pane, "提取O-file数据...");
  resultText.clear();
  try {
    Totals totals;
    for (const std::string& entry : fileList) {
      if (Trim(entry).empty()) continue;
      ExtractReport(entry, resultText, pane, totals);
    }
    resultText.push_back(" ");
    if (totals.longitudeLines > 0) {
      // Every longitude line holds both stations of its baseline.
      const double longitude = totals.longitudeSum / totals.longitudeLines / 2;
      const double height = totals.heightSum / totals.longitudeLines / 2;
      PostLine(kBlack,
               "平均经度: " + FormatFixed(longitude, 10, 8) + "度(" +
                   DegreesToDashedDms(longitude) + ")," +
                   " 平均正高: " + FormatFixed(height, 7, 3) + "m",
               false, pane);
    }
    PostLine(kBlack, "OK!", false, pane);
    return true;
  } catch (const std::exception& e) {
    PostExtractionError(pane, e.what());
    return false;
  }
}

}  // namespace koral
