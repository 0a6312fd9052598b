#include "core/angles.h"

#include <algorithm>
#include <charconv>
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

namespace {

// Nine decimal digits as the double nearest to 0.ddddddddd: both operands
// are exact, so the one correctly rounded division gives what reading the
// digits as a decimal fraction gives.
double NineDecimals(const char* digits) {
  std::uint32_t v = 0;
  for (int i = 0; i < 9; ++i) v = v * 10 + static_cast<std::uint32_t>(digits[i] - '0');
  return static_cast<double>(v) / 1e9;
}

// Adds one to the whole degrees, kept as the decimal text of the listing
// (an optional "-", then digits).
void IncrementWholeDegrees(std::string& whole) {
  const std::size_t first = !whole.empty() && whole[0] == '-' ? 1 : 0;
  std::size_t i = whole.size();
  while (i > first) {
    --i;
    if (whole[i] != '9') {
      ++whole[i];
      return;
    }
    whole[i] = '0';
  }
  whole.insert(first, 1, '1');
}

}  // namespace

std::string DegreesToDashedDms(double degrees) {
  // The listing's definition works on texts: the degrees written to nine
  // decimals, the fraction read back and times 60 written to nine decimals
  // again, that fraction times 60 to two. The same digits are taken here
  // from to_chars, without the intermediate strings, as every line of the
  // large listings has two of these.
  if (!std::isfinite(degrees)) return FormatFixed(degrees, 15, 9);
  // The longest fixed form of a double has 309 digits before the point.
  char text[330];
  const char* end =
      std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed, 9).ptr;
  const char* point = end - 10;  // nine decimals always follow the point
  const char* begin = text;
  // A value that rounds to zero is written without its minus sign.
  if (*begin == '-' && std::all_of(begin + 1, end, [](char c) { return c == '0' || c == '.'; })) {
    ++begin;
  }
  std::string whole(begin, point);

  char minutesText[24];
  const char* minutesEnd =
      std::to_chars(minutesText, minutesText + sizeof minutesText, NineDecimals(point + 1) * 60.0,
                    std::chars_format::fixed, 9)
          .ptr;
  const char* minutesPoint = minutesEnd - 10;
  int minutes = 0;
  for (const char* c = minutesText; c < minutesPoint; ++c) minutes = minutes * 10 + (*c - '0');

  char seconds[24];
  const char* secondsEnd =
      std::to_chars(seconds, seconds + sizeof seconds, NineDecimals(minutesPoint + 1) * 60.0,
                    std::chars_format::fixed, 2)
          .ptr;
  std::string_view secondsText(seconds, static_cast<std::size_t>(secondsEnd - seconds));
  if (secondsText == "60.00") {
    secondsText = "00.00";
    if (++minutes == 60) {
      minutes = 0;
      IncrementWholeDegrees(whole);
    }
  }

  std::string out;
  out.reserve(24);
  if (whole.size() < 5) out.append(5 - whole.size(), ' ');
  out += whole;
  out += '-';
  char minutesDigits[4];
  out.append(minutesDigits,
             std::to_chars(minutesDigits, minutesDigits + sizeof minutesDigits, minutes).ptr);
  out += '-';
  out += secondsText;
  return out;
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
