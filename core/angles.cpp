#include "core/angles.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/error.h"
#include "core/text.h"

namespace koral {

double DmsNumberToDegrees(double dms) {
  const double sign = dms < 0 ? -1.0 : 1.0;
  const std::string text = FormatFixed(std::fabs(dms), 12, 9);
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return 0;  // NaN or infinity: nothing to read
  const std::string decimals = text.substr(point + 1);
  const double d = ParseNumber(text.substr(0, point));
  const double m = ParseNumber(decimals.substr(0, 2));
  const double s = ParseNumber(decimals.substr(2, 2) + "." + decimals.substr(4));
  return sign * (d + m / 60.0 + s / 3600.0);
}

double DegreesToDmsNumber(double degrees) {
  const double sign = degrees < 0 ? -1.0 : 1.0;
  const double x = std::fabs(degrees);
  if (!(x < 2147483648.0)) throw RangeError("Range check error");
  const double d = std::trunc(x);
  const double m = std::trunc((x - d) * 60.0);
  return sign * (d + m / 100.0 + (x - d - m / 60.0) * 3600.0 / 10000.0);
}

std::string DegreesToDashedDms(double degrees) {
  const std::string text = FormatFixed(degrees, 15, 9);
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  std::string d = text.substr(0, point);
  const double f1 = ParseNumber("0." + text.substr(point + 1));
  const std::string minutesText = FormatFixed(f1 * 60.0, 12, 9);
  const std::size_t mPoint = minutesText.find('.');
  int minutes = static_cast<int>(ParseNumber(minutesText.substr(0, mPoint)));
  const double f2 = ParseNumber("0." + minutesText.substr(mPoint + 1));
  std::string seconds = FormatFixedTrimmed(f2 * 60.0, 2);
  if (seconds == "60.00") {
    seconds = "00.00";
    if (++minutes == 60) {
      minutes = 0;
      const bool negative = d.find('-') != std::string::npos;
      const double whole = std::fabs(ParseNumber(Trim(d))) + 1;
      d = (negative ? "-" : "") + FormatFixedTrimmed(whole, 0);
      if (d.size() < 5) d.insert(0, 5 - d.size(), ' ');
    }
  }
  return d + "-" + std::to_string(minutes) + "-" + seconds;
}

double ParseDashedDms(std::string_view text) {
  // The sign is that of the first character that is not a blank, so that the
  // right-aligned text this system writes ("  -30-30-0.00") reads back.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  const bool negative = text[first] == '-';
  std::vector<std::string> fields = SplitFields(text.substr(first), "-");
  if (negative && !fields.empty()) fields.erase(fields.begin());
  double sum = 0;
  double unit = 1;
  for (const std::string& field : fields) {
    sum += ParseNumber(field) / unit;
    unit *= 60.0;
  }
  return negative ? -sum : sum;
}

double ParseDottedDms(std::string_view text) {
  const std::vector<std::string> fields = SplitFields(text, ".");
  const std::size_t n = fields.size();
  double sum = 0;
  double unit = 1;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    sum += ParseInt32(TrimLeft(fields[i])) / unit;
    unit *= 60.0;
  }
  if (n == 4) sum += ParseNumber("0." + fields[3]) / 3600.0;
  return sum;
}

double NormalizeDegrees(double degrees) {
  const double r = degrees - 360.0 * std::floor(degrees / 360.0);
  // A tiny negative input rounds to exactly 360; that is the same as 0.
  return r >= 360.0 ? 0.0 : r;
}

}  // namespace koral
