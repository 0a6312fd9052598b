/*
 * Converts doubles and integers to text and back, and trims, splits, quotes and case-folds strings
 * byte by byte, without regard to the locale. Formatting lets to_chars do the rounding and then
 * only rearranges or pads its characters. Reading checks the form of the text by hand first, so
 * that from_chars meets nothing but a plain unsigned number; the strict readers return nullopt on
 * bad input, and ParseNumber and ParseInt32 turn that into 0 or an exception. Splitting at blanks
 * goes through SplitBlankFields, whose views point into the caller's line, and SplitFields copies
 * them into strings. Nothing is kept between calls.
 */
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/error.h"

namespace koral {

namespace {

// Takes an unsigned char because, where char is signed, the bytes of multi-byte characters would
// be negative, pass the test and be cut off.
bool IsTrimmed(unsigned char c) {
  return c <= 32;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Checks the grammar of a number after leading blanks; the conversion
// itself is left to from_chars, which knows the rounding.
bool HasNumberForm(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together: "5." and ".5" pass, "." and "+" fail.
  // The words "inf" and "nan", which from_chars would accept, fail here too.
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// The power of ten just above the magnitude of a text of number form
// without its sign ("123" is 3, "0.001" is -2), the exponent included and
// saturated. Only its sign is used: it tells an overflow from an underflow
// however many digits the mantissa has.
long long DecimalOrder(std::string_view s) {
  // Both sums stop near this limit, so neither the next exponent * 10 + digit nor the final
  // addition can overflow a long long.
  constexpr long long kLimit = 1'000'000'000'000LL;
  long long order = 0;
  bool significant = false;
  std::size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    significant = significant || s[i] != '0';
    if (significant && order < kLimit) ++order;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      // Once a nonzero digit has been seen, further decimals cannot change the magnitude; before
      // that, each zero after the point lowers it by one.
      if (significant) continue;
      if (s[i] != '0') {
        significant = true;
      } else if (order > -kLimit) {
        --order;
      }
    }
  }
  long long exponent = 0;
  // The caller has already checked the form, so whatever follows the digits here is an exponent.
  if (i < s.size()) {
    ++i;  // the "e"
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), kLimit);
    if (negative) exponent = -exponent;
  }
  // "1e400" gives 1 + 400 = 401, an overflow; "0.001e-400" gives -2 - 400 = -402, an underflow.
  return order + exponent;
}

}  // namespace

std::string FormatFixed(double x, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  std::string body;
  if (std::isnan(x)) {
    body = "NAN";
  } else if (std::isinf(x)) {
    body = x < 0 ? "-INF" : "INF";
  } else {
    // The longest fixed form of a double has 309 digits before the point.
    // Listings ask for a handful of decimals: a buffer on the stack then,
    // as the bulk of every report is formatted here.
    constexpr std::size_t kStack = 400;
    char stack[kStack];
    std::vector<char> heap;
    char* buffer = stack;
    std::size_t size = kStack;
    // The 330 leaves room for the sign, 309 digits and the point. Up to 70 decimals stay on the
    // stack; 71 go to the heap.
    if (static_cast<std::size_t>(decimals) + 330 > kStack) {
      heap.resize(static_cast<std::size_t>(decimals) + 330);
      buffer = heap.data();
      size = heap.size();
    }
    auto [end, ec] = std::to_chars(buffer, buffer + size, x, std::chars_format::fixed, decimals);
    body.assign(buffer, ec == std::errc() ? end : buffer);
    // Rounding can leave a sign on nothing but zeros: -0.004 with 2 decimals comes out as "-0.00"
    // and becomes "0.00", while "-0.01" keeps its sign.
    if (!body.empty() && body[0] == '-' && body.find_first_not_of("0.", 1) == std::string::npos) {
      body.erase(0, 1);
    }
  }
  if (width > 0 && body.size() < static_cast<std::size_t>(width)) {
    body.insert(0, static_cast<std::size_t>(width) - body.size(), ' ');
  }
  return body;
}

// Width 0 turns the padding off. Trailing zeros stay: 1.5 with 3 decimals is "1.500".
std::string FormatFixedTrimmed(double x, int decimals) {
  return FormatFixed(x, 0, decimals);
}

char* FormatSignificantTo(char* out, double x, int digits) {
  auto put = [&out](std::string_view s) {
    for (char c : s) *out++ = c;
    return out;
  };
  if (std::isnan(x)) return put("NAN");
  if (std::isinf(x)) return put(x < 0 ? "-INF" : "INF");
  // Negative zero compares equal to 0 as well, so it is written without a sign.
  if (x == 0) return put("0");
  // The upper bound of 17 is also the size of the mantissa array below.
  digits = std::clamp(digits, 1, 17);
  // to_chars rounds the binary value correctly to `digits` places and
  // writes [-]d[.ddd]e(+|-)dd[d]; the rest only moves those digits.
  char sci[40];
  const char* const end =
      std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, digits - 1).ptr;
  const char* p = sci;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char mantissa[17];
  int count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') mantissa[count++] = *p;
  }
  ++p;  // the "e"
  const bool negativeExponent = *p++ == '-';
  int exponent = 0;
  for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;
  while (count > 1 && mantissa[count - 1] == '0') --count;

  auto putDigits = [&out, &mantissa](int from, int to) {
    for (int i = from; i < to; ++i) *out++ = mantissa[i];
  };
  // The exponent is taken after rounding, which can raise it: 9999.6 with 4 digits becomes
  // 1.000e+04, and as 4 is not below 4 it is written "1E+4".
  if (exponent >= -5 && exponent < digits) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      // 0.00125 has exponent -3, so two zeros follow the point before the digits 125.
      for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
      putDigits(0, count);
    } else {
      const int intDigits = exponent + 1;
      // Zeros stripped from the mantissa are put back where they hold a place: 1200 is left with
      // the digits 12 and exponent 3, needs 4 integer digits and so gets two zeros.
      if (count <= intDigits) {
        putDigits(0, count);
        for (int i = count; i < intDigits; ++i) *out++ = '0';
      } else {
        putDigits(0, intDigits);
        *out++ = '.';
        putDigits(intDigits, count);
      }
    }
  } else {
    putDigits(0, 1);
    if (count > 1) {
      *out++ = '.';
      putDigits(1, count);
    }
    put(exponent < 0 ? "E-" : "E+");
    // Three characters suffice, as the decimal exponent of a double is at most 324 in magnitude.
    // Writing it as an int drops the leading zero of "e-06".
    out = std::to_chars(out, out + 3, std::abs(exponent)).ptr;
  }
  return out;
}

std::string FormatSignificant(double x, int digits) {
  char buffer[kSignificantChars];
  // No terminating NUL is written, so the string is built from the start and the returned end.
  return std::string(buffer, FormatSignificantTo(buffer, x, digits));
}

std::optional<double> TryParseNumber(std::string_view text) {
  // Just code 32 is skipped: a leading tab, or a blank after the number, makes the text fail.
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view s = text.substr(start);
  if (!HasNumberForm(s)) return std::nullopt;
  bool negative = false;
  // from_chars does not accept a leading "+", and DecimalOrder expects no sign, so the sign is
  // taken off here and applied at the end.
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses both overflow and underflow; an underflow is a
    // perfectly good zero, an overflow is no number.
    if (DecimalOrder(s) >= 0) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  // Negating last keeps the sign of a zero: "-0" and "-1e-400" both give -0.0.
  return negative ? -value : value;
}

double ParseNumber(std::string_view text) {
  if (text.find_first_not_of(' ') == std::string_view::npos) return 0;
  // An overflow ends as 0 too: "1e400" reads as 0, not as infinity.
  return TryParseNumber(text).value_or(0.0);
}

std::optional<std::int32_t> TryParseInt32(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : s) {
    value = value * 10 + (c - '0');
    // Stopping here keeps the 64-bit value from overflowing on long input. The bound is one above
    // the largest int32, because the sign is not applied yet and "-2147483648" must pass.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  // Refuses "2147483648" without a minus sign, which the loop let through.
  if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int32_t ParseInt32(std::string_view text) {
  if (auto v = TryParseInt32(text)) return *v;
  throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsTrimmed(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && IsTrimmed(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

std::string TrimLeft(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && IsTrimmed(static_cast<unsigned char>(text[b]))) ++b;
  return std::string(text.substr(b));
}

std::string CollapseBlanks(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string out;
  out.reserve(trimmed.size());
  for (char c : trimmed) {
    // Compares with code 32 alone, so a tab inside the text is kept and separates two runs of
    // blanks.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> SplitFields(std::string_view line, std::string_view separator) {
  std::vector<std::string> fields;
  if (separator.empty()) {
    // An empty line gives no fields in this mode; the other modes give one empty field.
    for (char c : line) fields.emplace_back(1, c);
    return fields;
  }
  // A separator of a single tab trims to nothing and therefore selects the blank.
  const std::string sep = Trim(separator);
  char c = ' ';
  if (!sep.empty() && !EqualsIgnoringAsciiCase(sep, "SPACE")) c = sep[0];
  if (c == ' ') {
    std::vector<std::string_view> views;
    SplitBlankFields(line, views);
    fields.assign(views.begin(), views.end());
    return fields;
  }
  const std::string_view work = line;
  std::size_t start = 0;
  // The line is not trimmed here, and the text after the last separator is always a field: "a,,b"
  // gives "a", "", "b", and "a," gives "a", "".
  for (;;) {
    const std::size_t pos = work.find(c, start);
    if (pos == std::string_view::npos) {
      fields.emplace_back(work.substr(start));
      return fields;
    }
    fields.emplace_back(work.substr(start, pos - start));
    start = pos + 1;
  }
}

// The views stay valid only as long as the characters behind the line do. A blank line gives one
// empty field.
void SplitBlankFields(std::string_view line, std::vector<std::string_view>& fields) {
  // The fields of the collapsed text (CollapseBlanks), read straight off
  // the trimmed line: every run of blanks inside it separates two fields.
  fields.clear();
  std::size_t b = 0, e = line.size();
  while (b < e && IsTrimmed(static_cast<unsigned char>(line[b]))) ++b;
  while (e > b && IsTrimmed(static_cast<unsigned char>(line[e - 1]))) --e;
  const std::string_view work = line.substr(b, e - b);
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = work.find(' ', start);
    if (pos == std::string_view::npos) {
      fields.push_back(work.substr(start));
      return;
    }
    fields.push_back(work.substr(start, pos - start));
    // Always finds a character, since the trimmed text cannot end in a blank.
    start = work.find_first_not_of(' ', pos);
  }
}

std::string NthField(std::string_view line, char separator, int n) {
  if (n < 1 || separator == '\0') return "错误!";
  std::string work = separator == ' ' ? CollapseBlanks(line) : std::string(line);
  std::size_t start = 0;
  // Passes n - 1 separators: for field 3 of "a,b,c" it skips the commas at 1 and 3 and leaves
  // start at 4.
  for (int i = 1; i < n; ++i) {
    const std::size_t pos = work.find(separator, start);
    if (pos == std::string::npos) {
      // Only the first skip empties the line; a later one ends at once.
      if (i == 1) {
        start = work.size();
        continue;
      }
      return "";
    }
    start = pos + 1;
  }
  // When the line ends in a separator, start may equal the length; substr allows that and gives
  // the empty text.
  const std::size_t end = work.find(separator, start);
  return work.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // With the append that follows, a quote goes out twice: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string RepeatChar(char c, int count) {
  // Without the test, a negative count would turn into a huge size in the cast.
  return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Equal lengths are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace koral
