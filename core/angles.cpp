#include "core/angles.h"

#include <bit>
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

// Exact integers beyond 64 bits, for the decimal digits of a double.
__extension__ using Uint128 = unsigned __int128;

constexpr double kTwoTo53 = 9007199254740992.0;

// x (0 <= x < 2^53) times 10^decimals, rounded to an integer half to even:
// the digits that to_chars writes for x in fixed form with that many
// decimals, as it rounds the exact binary value. x is m 2^-k exactly, and
// m 10^decimals fits 128 bits for up to nine decimals.
Uint128 ScaledDigits(double x, int decimals) {
  static constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<int>(bits >> 52);  // x >= 0: no sign bit
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (biased != 0 ? std::uint64_t{1} << 52 : 0);
  const int k = biased != 0 ? 1075 - biased : 1074;
  // Below 2^-67 the value is far under half a unit of the ninth decimal.
  if (m == 0 || k >= 120) return 0;
  const Uint128 n = static_cast<Uint128>(m) * kPow10[decimals];
  // From 2^52 on x is a whole number: nothing to round, and no shift by -1.
  if (k <= 0) return n << -k;
  Uint128 q = n >> k;
  const Uint128 rest = n - (q << k);
  const Uint128 half = static_cast<Uint128>(1) << (k - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return q;
}

// The whole units and the rest of a scaled value; whole units below 2^53.
struct Split {
  std::uint64_t whole;
  std::uint64_t rest;
};
Split SplitAt(Uint128 scaled, std::uint64_t unit) {
  // Angles of a listing fit 64 bits, where division is cheap.
  if ((scaled >> 64) == 0) {
    const auto v = static_cast<std::uint64_t>(scaled);
    return {v / unit, v % unit};
  }
  return {static_cast<std::uint64_t>(scaled / unit), static_cast<std::uint64_t>(scaled % unit)};
}

void AppendInteger(std::string& out, std::uint64_t v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

}  // namespace

std::string DegreesToDashedDms(double degrees) {
  // The listing's definition works on texts: the degrees written to nine
  // decimals, their fraction read back and times 60 written to nine
  // decimals again, that fraction read back and times 60 written to two.
  // The same digits are computed here as integers, as every line of the
  // large listings has two of these. A fraction of nine decimal digits reads
  // back as their integer divided by 10^9: both are exact, and the one
  // correctly rounded division gives the double nearest to the decimal.
  if (!std::isfinite(degrees)) return FormatFixed(degrees, 15, 9);
  const double magnitude = std::fabs(degrees);
  // The whole degrees as text: the longest fixed form of a double has 309
  // digits before the point.
  char whole[330];
  char* wholeEnd = whole;
  std::uint64_t wholeDegrees = 0;
  std::uint64_t degreeFraction = 0;
  bool negative = degrees < 0;
  if (magnitude < kTwoTo53) {
    const Split split = SplitAt(ScaledDigits(magnitude, 9), 1000000000);
    wholeDegrees = split.whole;
    degreeFraction = split.rest;
    // A value that rounds to zero is written without its minus sign.
    negative = negative && (wholeDegrees != 0 || degreeFraction != 0);
  } else {
    // A whole number, written out in full.
    wholeEnd =
        std::to_chars(whole, whole + sizeof whole, magnitude, std::chars_format::fixed, 0).ptr;
  }

  // Below 60 each: minutes and seconds fit 64 bits.
  const auto minutesScaled =
      static_cast<std::uint64_t>(ScaledDigits(static_cast<double>(degreeFraction) / 1e9 * 60.0, 9));
  int minutes = static_cast<int>(minutesScaled / 1000000000);
  const std::uint64_t minuteFraction = minutesScaled % 1000000000;
  auto hundredths =
      static_cast<std::uint64_t>(ScaledDigits(static_cast<double>(minuteFraction) / 1e9 * 60.0, 2));
  // Seconds that round to 60.00 carry into the minutes, and on into the
  // degrees; a fraction was there, so the degrees are below 2^53.
  bool carried = false;
  if (hundredths == 6000) {
    hundredths = 0;
    carried = true;
    if (++minutes == 60) {
      minutes = 0;
      ++wholeDegrees;
    }
  }
  if (magnitude < kTwoTo53) wholeEnd = std::to_chars(whole, whole + sizeof whole, wholeDegrees).ptr;

  // Degrees right-aligned in five characters, sign included. Listings'
  // angles fit the short string's own buffer.
  std::string out;
  const auto wholeWidth = static_cast<std::size_t>(wholeEnd - whole) + (negative ? 1 : 0);
  if (wholeWidth < 5) out.append(5 - wholeWidth, ' ');
  if (negative) out += '-';
  out.append(whole, wholeEnd);
  out += '-';
  AppendInteger(out, static_cast<std::uint64_t>(minutes));
  out += '-';
  if (carried) out += '0';  // "00.00", as the carry has always been written
  AppendInteger(out, hundredths / 100);
  out += '.';
  out += static_cast<char>('0' + hundredths % 100 / 10);
  out += static_cast<char>('0' + hundredths % 10);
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
