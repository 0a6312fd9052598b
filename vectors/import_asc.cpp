// Data Exchange ASCII: sections in square brackets, "key=value" lines, the
// fields of a value split at the separator that [General] names. Each
// "Vector=" line of [GPS] is one baseline; its fields, counted from 0 after
// the "=", hold the ends (2, 3), the components (4-6), the covariance
// terms XX XY XZ YY YZ ZZ (7-12), the observation window (19-22) and the
// solution type (26).

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/text.h"
#include "core/text_file.h"
#include "vectors/import_readers.h"
#include "vectors/report_extract.h"

namespace koral {

namespace {

// The solution type at index 26 is the last field read, so a line needs at least 27 pieces, unread
// ones included. Vector checks this once, and Field relies on it when it indexes the list without
// a bounds test.
constexpr std::size_t kVectorFields = 27;

struct Window {
  double start = 0;  // seconds from 1970-01-01
  double end = 0;
};

// Days from 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(int y, int m, int d) {
  // January and February count with the year before, so a leap day is the last day of the shifted
  // year and needs no special case.
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Day of the shifted year, 0 on 1 March. For 1970-01-01 y is now 1969: era 4, yoe 369, doy 306,
  // doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

class AscReader {
 public:
  explicit AscReader(const std::string& path) : path_(path) {}

  // Makes one pass, and a [General] setting takes effect from its own line on: a Vector line
  // standing before it is still split at ":" and still has "?" as its missing value.
  SourceFile Read() {
    const std::vector<std::string> lines = ReadTextLines(path_);
    SourceFile out;
    std::vector<Window> windows;
    std::string section;
    bool sawSection = false;
    bool sawGps = false;
    char separator = ':';
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int lineNo = static_cast<int>(i) + 1;
      const std::string line = Trim(lines[i]);
      if (line.empty()) continue;
      if (line.front() == '[') {
        // A lone "[" fails here too, so the line holds at least two characters when size() - 2 is
        // taken below.
        if (line.back() != ']') Fail(lineNo, "节名缺少“]”");
        section = AsciiLower(Trim(line.substr(1, line.size() - 2)));
        sawSection = true;
        if (section == "gps") sawGps = true;
        continue;
      }
      // Past this point every non-blank line needs a "=", even in sections whose keys are ignored.
      if (!sawSection) Fail(lineNo, "不是数据交换格式文件：第一行应为[节名]");
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) Fail(lineNo, "无法识别的行，缺少“=”");
      const std::string key = AsciiLower(Trim(line.substr(0, eq)));
      const std::string value = line.substr(eq + 1);
      if (section == "general" && key == "separator") {
        const std::string sep = Trim(value);
        // The value was trimmed first, so a space cannot be named as the separator.
        if (sep.size() != 1) Fail(lineNo, "分隔符“" + sep + "”应为一个字符");
        separator = sep.front();
      } else if (section == "general" && key == "missingvalue") {
        missing_ = Trim(value);
      } else if (section == "gps" && key == "vector") {
        // Vector appends the baseline to out.vectors and returns its window, so windows[k] always
        // belongs to out.vectors[k]. NumberSessions depends on that pairing.
        windows.push_back(Vector(value, separator, lineNo, out));
      }
    }
    // Tested before the missing [GPS] section, so a blank file gets its own message and the line
    // number below is never 0.
    if (lines.empty() || std::all_of(lines.begin(), lines.end(),
                                     [](const std::string& l) { return Trim(l).empty(); })) {
      Fail(1, "文件是空的");
    }
    if (!sawGps) Fail(static_cast<int>(lines.size()), "文件中没有[GPS]节");
    NumberSessions(windows, out);
    return out;
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& detail) const {
    throw ReportLineError(path_, line, detail);
  }

  // Throws on an empty field and on the missing-value mark, so callers get real text or nothing.
  std::string Field(const std::vector<std::string>& f, std::size_t n, const char* what,
                    int line) const {
    const std::string v = Trim(f[n]);
    if (v.empty() || v == missing_)
      Fail(line, "第" + std::to_string(n) + "个字段(" + what + ")缺少数值");
    return v;
  }

  // Infinities and NaN are refused as well, since they would pass unnoticed into the components
  // and covariances.
  double Number(const std::vector<std::string>& f, std::size_t n, const char* what,
                int line) const {
    const std::string v = Field(f, n, what, line);
    const std::optional<double> x = TryParseNumber(v);
    if (!x || !std::isfinite(*x)) {
      Fail(line, "第" + std::to_string(n) + "个字段(" + what + ")“" + v + "”不是数值");
    }
    return *x;
  }

  // Date "dd mm yyyy" and time "hh mm ss.s" as seconds.
  double Time(const std::vector<std::string>& f, std::size_t n, const char* what, int line) const {
    const std::vector<std::string> date = SplitFields(Field(f, n, what, line), " ");
    const std::vector<std::string> time = SplitFields(Field(f, n + 1, what, line), " ");
    // Ends in Fail, which throws, so the optionals below are dereferenced only once all of them
    // hold a value.
    auto bad = [&]() {
      Fail(line, std::string(what) + "“" + Trim(f[n]) + " " + Trim(f[n + 1]) +
                     "”不是“日 月 年”“时 分 秒”形式");
    };
    if (date.size() != 3 || time.size() != 3) bad();
    const auto d = TryParseInt32(date[0]), m = TryParseInt32(date[1]), y = TryParseInt32(date[2]);
    const auto hh = TryParseInt32(time[0]), mm = TryParseInt32(time[1]);
    const auto ss = TryParseNumber(time[2]);
    if (!d || !m || !y || !hh || !mm || !ss) bad();
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is range-checked before it indexes kDays; the order of these tests matters. 29
    // February passes in 2024 (28 + 1) and fails in 2023. Seconds may reach just under 61 to admit
    // a leap second, and the negated form also rejects NaN.
    if (*y < 1900 || *y > 9999 || *m < 1 || *m > 12 || *d < 1 ||
        *d > kDays[*m - 1] + (*m == 2 && IsLeap(*y) ? 1 : 0) || *hh < 0 || *hh > 23 || *mm < 0 ||
        *mm > 59 || !(*ss >= 0 && *ss < 61)) {
      bad();
    }
    return static_cast<double>(DaysFromCivil(*y, *m, *d)) * 86400.0 + *hh * 3600.0 + *mm * 60.0 +
           *ss;
  }

  Window Vector(const std::string& value, char separator, int line, SourceFile& out) const {
    std::vector<std::string> f;
    std::size_t start = 0;
    // Empty pieces are kept, "a::b" giving "a", "" and "b", because fields are found by position
    // and a dropped blank would shift those after it.
    for (;;) {
      const std::size_t at = value.find(separator, start);
      f.push_back(value.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
    if (f.size() < kVectorFields) {
      Fail(line, "Vector行只有" + std::to_string(f.size()) + "个字段，至少应有" +
                     std::to_string(kVectorFields) + "个");
    }
    SourceVector v;
    v.line = line;
    v.from = Field(f, 2, "起点", line);
    v.to = Field(f, 3, "终点", line);
    v.dx = Number(f, 4, "DX", line);
    v.dy = Number(f, 5, "DY", line);
    v.dz = Number(f, 6, "DZ", line);
    static constexpr const char* kCov[] = {"XX", "XY", "XZ", "YY", "YZ", "ZZ"};
    for (std::size_t k = 0; k < 6; ++k) v.cov[k] = Number(f, 7 + k, kCov[k], line);
    Window w;
    // Time reads a date and the field after it, so this takes 19 and 20 and the next call 21 and
    // 22.
    w.start = Time(f, 19, "开始时间", line);
    w.end = Time(f, 21, "结束时间", line);
    if (w.end < w.start) Fail(line, "观测结束时间早于开始时间");
    const std::string solution = Trim(f[26]);
    // Any type but Fixed, an empty one included, keeps the baseline but marks it excluded. The
    // field is read without Field, so a blank does not stop the import.
    if (!EqualsIgnoringAsciiCase(solution, "Fixed")) {
      v.excluded = true;
      out.summary.markedList.push_back(v.from + "-" + v.to + " 第" + std::to_string(line) +
                                       "行: 解类型 " + (solution.empty() ? "(空)" : solution));
    }
    out.vectors.push_back(std::move(v));
    return w;
  }

  // Baselines whose windows overlap were observed together: merge the
  // windows sorted by start and number the groups in that order.
  static void NumberSessions(const std::vector<Window>& windows, SourceFile& out) {
    // Indices are sorted instead of the baselines, which stay in file order.
    std::vector<std::size_t> order(windows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return windows[a].start < windows[b].start;
    });
    int session = 0;
    double end = 0;
    for (std::size_t k : order) {
      // Windows 0-100, 50-200, 150-250 and 250-300 give sessions 1, 1, 1, 2: the third joins
      // through the second, and one that starts just as the group ends opens a new session.
      if (session == 0 || windows[k].start >= end) {
        ++session;
        end = windows[k].end;
      } else {
        // A short window inside a long one must not pull the end of the group back.
        end = std::max(end, windows[k].end);
      }
      out.vectors[k].session = session;
    }
    out.sessions = session;
  }

  const std::string& path_;
  std::string missing_ = "?";  // the value [General] names for a missing field
};

}  // namespace

// Covariances leave here as the file gives them; ImportBaselines applies the variance factor to
// all formats alike.
SourceFile ReadAscFile(const std::string& path, const ImportOptions& /*options*/) {
  return AscReader(path).Read();
}

}  // namespace koral
