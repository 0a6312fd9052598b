/*
 * Holds exact expected results for the text helpers: writing numbers with fixed decimals or
 * significant digits, reading numbers and integers, splitting lines into fields, trimming and
 * comparing. Several groups share one pattern: a case struct, a PrintTo that shows its inputs, a
 * parameterised test and one or more lists of cases, so a new case is just a new row. Where a list
 * is not enough, two implementations are compared: NthField with SplitFields, and
 * FormatSignificantTo with SignificantByStrings over thousands of generated values.
 */
#include "core/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "shown.h"

namespace koral {
namespace {

using testing_support::Shown;

using Fields = std::vector<std::string>;

// The width is a minimum that is filled with blanks on the left, and decimals counts the digits
// after the point.
struct FixedCase {
  double x;
  int width;
  int decimals;
  std::string expected;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// namespace as the struct. Without it a failure would show the case as raw bytes.
void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << c.x << " " << c.width << ":" << c.decimals;
}

class FormatFixedCases : public testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedCases, WritesRoundedPlainDecimal) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(FormatFixed(c.x, c.width, c.decimals), c.expected)
      << c.x << " " << c.width << ":" << c.decimals;
}

INSTANTIATE_TEST_SUITE_P(FormatFixed, FormatFixedCases,
                         testing::Values(
                             // The field grows when the number needs more room.
                             FixedCase{12.346, 3, 1, "12.3"}, FixedCase{12.346, 8, 2, "   12.35"},
                             FixedCase{-123.456, 10, 1, "    -123.5"}, FixedCase{5, 3, 0, "  5"},
                             FixedCase{0, 6, 2, "  0.00"},
                             FixedCase{0.5e-9, 15, 9, "    0.000000001"},
                             FixedCase{1e-7, 0, 9, "0.000000100"},
                             // No exponent and no separators, however large.
                             FixedCase{1e21, 0, 2, "1000000000000000000000.00"},
                             FixedCase{-1e21, 24, 0, " -1000000000000000000000"},
                             // The binary value is rounded, not its decimal spelling: 0.15 and
                             // 2.675 lie just below the halfway point.
                             FixedCase{0.15, 0, 1, "0.1"}, FixedCase{2.675, 0, 2, "2.67"},
                             FixedCase{1.005, 0, 2, "1.00"},
                             // Exact ties go to the even digit, as to_chars does.
                             FixedCase{0.125, 0, 2, "0.12"}, FixedCase{0.375, 0, 2, "0.38"},
                             FixedCase{2.5, 0, 0, "2"}, FixedCase{-1.5, 0, 0, "-2"},
                             // A value that rounds to zero carries no minus sign.
                             FixedCase{-0.004, 6, 2, "  0.00"}, FixedCase{-0.0, 0, 3, "0.000"},
                             FixedCase{-0.5, 0, 0, "0"},
                             FixedCase{-0.0000000004, 12, 9, " 0.000000000"},
                             FixedCase{-0.005000001, 0, 2, "-0.01"},
                             // More digits than a double holds are written as the binary value.
                             FixedCase{123456789.123456789, 15, 9, "123456789.123456791"},
                             // Widths and decimals out of range do no harm.
                             FixedCase{1.25, -4, 1, "1.2"}, FixedCase{1.75, 0, -3, "2"},
                             FixedCase{std::numeric_limits<double>::quiet_NaN(), 5, 2, "  NAN"},
                             FixedCase{std::numeric_limits<double>::infinity(), 0, 2, "INF"},
                             FixedCase{-std::numeric_limits<double>::infinity(), 5, 2, " -INF"}));

TEST(FormatFixed, LargestDoubleIsWrittenWhole) {
  const std::string text = FormatFixed(-std::numeric_limits<double>::max(), 0, 3);
  // The largest double is about 1.8e308 and so has 309 digits before the point. With the sign, the
  // point and three decimals the text has 314 characters, and none may be cut off.
  EXPECT_EQ(text.size(), 1u + 309u + 1u + 3u);
  EXPECT_TRUE(text.starts_with("-17976931348623157"));
  EXPECT_TRUE(text.ends_with(".000"));
}

TEST(FormatFixedTrimmed, DropsThePadding) {
  EXPECT_EQ(FormatFixedTrimmed(12.346, 2), "12.35");
  EXPECT_EQ(FormatFixedTrimmed(-0.001, 2), "0.00");
  EXPECT_EQ(FormatFixedTrimmed(-7, 0), "-7");
}

// An expected 0 can mean a real zero, an empty text or a malformed one; ParseNumber does not tell
// them apart, TryParseNumber does.
struct NumberCase {
  std::string text;
  double expected;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << Shown(c.text);
}

class ParseNumberCases : public testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberCases, ReadsTheWholeText) {
  const NumberCase& c = GetParam();
  // The comparison is exact, so the parser has to give the same double as the literal in the
  // table. A negative zero passes as 0, since the two compare equal.
  EXPECT_EQ(ParseNumber(c.text), c.expected) << "[" << c.text << "]";
}

// Blanks are skipped in front of the number only; the malformed list has "1 " with a blank behind
// it. The exponent with twenty digits fits no built-in integer, so it must not be read into one
// unchecked.
INSTANTIATE_TEST_SUITE_P(
    ParseNumberValid, ParseNumberCases,
    testing::Values(NumberCase{"  -1.5e2", -150}, NumberCase{"", 0}, NumberCase{"    ", 0},
                    NumberCase{"42", 42}, NumberCase{"+7", 7}, NumberCase{".5", 0.5},
                    NumberCase{"-.25", -0.25}, NumberCase{"5.", 5}, NumberCase{"1E3", 1000},
                    NumberCase{"1e+3", 1000}, NumberCase{"-2.5E-2", -0.025}, NumberCase{"0.1", 0.1},
                    NumberCase{"-1334998.9", -1334998.9}, NumberCase{"0006378137", 6378137},
                    // Too small for a double is zero, not an error.
                    NumberCase{"1e-400", 0}, NumberCase{"-1e-99999999999999999999", 0}));

// Malformed text gives 0, never an error and never a guess at the number.
INSTANTIATE_TEST_SUITE_P(
    ParseNumberMalformed, ParseNumberCases,
    testing::Values(NumberCase{"1 ", 0}, NumberCase{"1,5", 0}, NumberCase{"1.2.3", 0},
                    NumberCase{"12abc", 0}, NumberCase{"abc", 0}, NumberCase{"1 2", 0},
                    NumberCase{"+", 0}, NumberCase{"-", 0}, NumberCase{".", 0}, NumberCase{"-.", 0},
                    NumberCase{"--1", 0}, NumberCase{"+-1", 0}, NumberCase{"e5", 0},
                    NumberCase{"1e", 0}, NumberCase{"1e+", 0}, NumberCase{"1e5.0", 0},
                    NumberCase{"0x10", 0}, NumberCase{"inf", 0}, NumberCase{"nan", 0},
                    NumberCase{"\t1", 0}, NumberCase{"1\r", 0}, NumberCase{"１", 0},
                    NumberCase{"1e400", 0}, NumberCase{"-1e400", 0},
                    NumberCase{std::string("1\0", 2), 0}));

TEST(TryParseNumber, TellsMalformedFromZero) {
  EXPECT_EQ(TryParseNumber("0"), 0.0);
  EXPECT_EQ(TryParseNumber("  -0.0e0"), 0.0);
  EXPECT_EQ(TryParseNumber("1e-400"), 0.0);
  // Empty and blank texts count as no number here, although ParseNumber gives 0 for them without
  // complaint.
  for (const char* bad : {"", "   ", "1 ", "1,5", "x", "1e400", "-"}) {
    EXPECT_EQ(TryParseNumber(bad), std::nullopt) << "[" << bad << "]";
  }
}

TEST(TryParseNumber, LongMantissaWithNegativeExponentCanStillOverflow) {
  // 10^400 * 10^-5 is far too large, though the exponent is negative.
  EXPECT_EQ(TryParseNumber("1" + std::string(400, '0') + "e-5"), std::nullopt);
  // And a long run of leading zeros can still make a small number.
  const auto small = TryParseNumber("0." + std::string(400, '0') + "1e395");
  // The 1 is the 401st decimal, so the value is 10^-401 * 10^395 = 10^-6. Neither the exponent nor
  // the length of the digits alone tells whether a number is too large or too small; only both
  // together do.
  ASSERT_TRUE(small.has_value());
  EXPECT_DOUBLE_EQ(*small, 1e-6);
  EXPECT_DOUBLE_EQ(ParseNumber(std::string(300, '0') + "12.5"), 12.5);
}

TEST(TryParseNumber, HugeTextIsRejectedWithoutHarm) {
  EXPECT_EQ(TryParseNumber(std::string(100000, '9')), std::nullopt);
  EXPECT_EQ(ParseNumber(std::string(100000, '9') + "e-200000"), 0.0);
  // A hundred thousand nines are almost 10^100000, and times 10^-99999 that leaves 10. The digits
  // alone would overflow, so the exponent has to be taken into account before the range is judged.
  EXPECT_DOUBLE_EQ(ParseNumber(std::string(100000, '9') + "e-99999"), 10.0);
}

TEST(ParseInt32, AcceptsExactlyTheThirtyTwoBitIntegers) {
  EXPECT_EQ(ParseInt32("0"), 0);
  EXPECT_EQ(ParseInt32("+5"), 5);
  EXPECT_EQ(ParseInt32("-17"), -17);
  EXPECT_EQ(ParseInt32("007"), 7);
  EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
  // Written as a difference because 2147483648 does not fit an int, and the minus sign would be
  // applied only after the literal.
  EXPECT_EQ(ParseInt32("-2147483648"), -2147483647 - 1);
  // Stricter than ParseNumber: even a leading blank is refused. The values one past either limit
  // make sure that an overflow is reported and does not wrap round.
  for (const char* bad : {"", "-", "+", "2147483648", "-2147483649", "99999999999999999999999",
                          "1.0", "1e3", " 1", "1 ", "1x", "0x1F", "--1"}) {
    EXPECT_EQ(TryParseInt32(bad), std::nullopt) << "[" << bad << "]";
  }
}

TEST(ParseInt32, ErrorNamesTheText) {
  try {
    ParseInt32("3x");
    // Reached only if nothing was thrown; without it the test would pass when the bad text is
    // accepted.
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'3x' is not a valid integer value");
  }
}

struct SplitCase {
  std::string line;
  std::string separator;
  Fields expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << Shown(c.line) << " by " << Shown(c.separator);
}

class SplitFieldsCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsCases, CutsAsTheSeparatorSays) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(SplitFields(c.line, c.separator), c.expected)
      << "[" << c.line << "] by [" << c.separator << "]";
}

// The separator is trimmed and compared without regard to case, so "  SpAcE " means the blank. A
// run of blanks separates once and blanks at the ends make no fields, but a line with nothing in
// it still gives one empty field.
INSTANTIATE_TEST_SUITE_P(SplitFieldsBlank, SplitFieldsCases,
                         testing::Values(SplitCase{"   a   b  c   ", "SPACE", {"a", "b", "c"}},
                                         SplitCase{"a b", "space", {"a", "b"}},
                                         SplitCase{"a  b", "  SpAcE ", {"a", "b"}},
                                         SplitCase{"a  b", " ", {"a", "b"}},
                                         // A tab trims to nothing and therefore means the blank.
                                         SplitCase{"a  b", "\t", {"a", "b"}},
                                         // Only blanks separate; a tab inside a field stays in it,
                                         // while tabs and line ends at the ends are trimmed away.
                                         SplitCase{"\t a\tb  c\r\n", " ", {"a\tb", "c"}},
                                         SplitCase{"", " ", {""}},
                                         SplitCase{"     ", "SPACE", {""}},
                                         SplitCase{"点1   点2", " ", {"点1", "点2"}}));

// With a character, every occurrence separates, so there is always one field more than separators:
// the three commas in "a,,b," give four fields, two of them empty. From " :; " the trimmed text is
// ":;" and only the colon is used, which leaves "y;z" whole.
INSTANTIATE_TEST_SUITE_P(SplitFieldsCharacter, SplitFieldsCases,
                         testing::Values(SplitCase{"a,,b,", ",", {"a", "", "b", ""}},
                                         SplitCase{",a", ",", {"", "a"}}, SplitCase{"", ",", {""}},
                                         SplitCase{",", ",", {"", ""}},
                                         // Lines are not trimmed with a character separator.
                                         SplitCase{" a , b ", ",", {" a ", " b "}},
                                         // The first character of the trimmed separator counts.
                                         SplitCase{"x:y;z", " :; ", {"x", "y;z"}},
                                         SplitCase{"104-30-15.25", "-", {"104", "30", "15.25"}},
                                         // "SPACE" is recognised whole only.
                                         SplitCase{"aSPb", "SP", {"a", "Pb"}}));

// An empty separator makes a field of each byte, blanks included. Here an empty line gives no
// fields at all, unlike the one empty field of the other modes.
INSTANTIATE_TEST_SUITE_P(SplitFieldsBytes, SplitFieldsCases,
                         testing::Values(SplitCase{"abc", "", {"a", "b", "c"}},
                                         SplitCase{"", "", {}},
                                         SplitCase{"a b", "", {"a", " ", "b"}}));

TEST(SplitFields, CharacterModeSplitsChineseIntoItsBytes) {
  // Inside, text is UTF-8: one Chinese character is three bytes.
  const Fields fields = SplitFields("点a", "");
  // Three bytes for the Chinese character and one for the letter make four fields. A single one of
  // the first three is not valid UTF-8; only joined in order do they give the character back.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0] + fields[1] + fields[2], "点");
  EXPECT_EQ(fields[3], "a");
}

struct NthCase {
  std::string line;
  char separator;
  int n;
  std::string expected;
};

// The separator may be '\0'. Building the string with a length of 1 keeps that byte, and Shown
// then prints it escaped.
void PrintTo(const NthCase& c, std::ostream* os) {
  *os << Shown(c.line) << " " << Shown(std::string(1, c.separator)) << " " << c.n;
}

class NthFieldCases : public testing::TestWithParam<NthCase> {};

TEST_P(NthFieldCases, PicksFieldCountedFromOne) {
  const NthCase& c = GetParam();
  EXPECT_EQ(NthField(c.line, c.separator, c.n), c.expected)
      << "[" << c.line << "] '" << c.separator << "' " << c.n;
}

// An n below 1 or a separator of '\0' gives the error text, while an n past the last field gives
// an empty one. An empty result can therefore mean an empty field or none: "a,,b" gives it for
// field 2, "xyz" split at the colon also for field 2.
INSTANTIATE_TEST_SUITE_P(
    NthField, NthFieldCases,
    testing::Values(NthCase{"a b c", ' ', 3, "c"}, NthCase{"a b c", ' ', 4, ""},
                    NthCase{"a b c", ' ', 0, "错误!"}, NthCase{"a b c", ' ', -5, "错误!"},
                    NthCase{"a b c", '\0', 1, "错误!"}, NthCase{"x:y:z", ':', 2, "y"},
                    NthCase{"xyz", ':', 1, "xyz"}, NthCase{"xyz", ':', 2, ""},
                    NthCase{"xyz", ':', 3, ""}, NthCase{"   a    b  ", ' ', 1, "a"},
                    NthCase{"   a    b  ", ' ', 2, "b"}, NthCase{"a,,b", ',', 2, ""},
                    NthCase{"a,,b", ',', 3, "b"}, NthCase{"a,b,", ',', 3, ""},
                    NthCase{"", ' ', 1, ""}, NthCase{"", ',', 2, ""},
                    NthCase{"点名 X", ' ', 1, "点名"}));

TEST(NthField, AgreesWithSplitFields) {
  const std::vector<std::string> lines = {"",         " ",      "a",          "a b c",
                                          "  a  b  ", "a,,b,",  ",x,",        "x:y:z",
                                          ":::",      "a\tb c", "点 名,1:2 ", "a b,c:d e"};
  for (const std::string& line : lines) {
    for (char c : {' ', ',', ':'}) {
      const Fields fields = SplitFields(line, std::string(1, c));
      // Starts at 1 because smaller numbers give the error text, and goes two past the last field
      // to cover the empty answers behind it.
      for (int n = 1; n <= static_cast<int>(fields.size()) + 2; ++n) {
        const std::string expected =
            n <= static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(n - 1)] : "";
        EXPECT_EQ(NthField(line, c, n), expected) << "[" << line << "] '" << c << "' " << n;
      }
    }
  }
}

TEST(RepeatChar, CountsBelowOneGiveNothing) {
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('=', 1), "=");
  // A negative count must be caught before it turns into an unsigned length, where -2 would become
  // a huge number.
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar('-', -2), "");
}

// The string-building form FormatSignificantTo replaced, kept as the oracle:
// every text must stay byte for byte what it was.
std::string SignificantByStrings(double x, int digits) {
  // These values are dealt with first because the steps below rely on a text with digits and an
  // 'e'. The test for zero also matches -0.0, which so loses its sign.
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  if (x == 0) return "0";
  // Keeps the precision digits - 1 passed below from going negative. Seventeen significant digits
  // are enough to tell any two doubles apart.
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  char buf[64];
  // Scientific form gives one digit before the point and digits - 1 behind it, already rounded:
  // 1234.5 with 2 digits becomes "1.2e+03". The longest text, with sign, 17 digits, point and a
  // three-digit exponent, has 24 characters and fits the buffer.
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits - 1);
  if (ec != std::errc()) return "0";
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const bool negative = text[0] == '-';
  const std::size_t ePos = text.find('e');
  // Collects the digits without the point, so "1.2e+03" gives "12". The point is put back further
  // down, where the form is known.
  std::string mantissa;
  for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
    if (text[i] != '.') mantissa.push_back(text[i]);
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a plus has to be stepped over or the exponent
  // would stay 0.
  const std::size_t expStart = ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0);
  std::from_chars(text.data() + expStart, text.data() + text.size(), exponent);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  std::string out = negative ? "-" : "";
  // The exponent is the one after rounding, so a number rounded up to the next power of ten is
  // judged by its new size. With 15 digits 1e15 has exponent 15, no longer below 15, and is
  // written "1E+15".
  if (exponent >= -5 && exponent < digits) {
    if (exponent < 0) {
      out += "0.";
      // For 1e-5 the exponent is -5, which puts four zeros between the point and the 1: "0.00001".
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += mantissa;
    } else {
      const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
      if (mantissa.size() <= intDigits) {
        out += mantissa;
        // Puts back zeros that were stripped from the mantissa but belong to the whole number: 120
        // has the digits "12" and exponent 2, so three places are needed and one zero is added.
        out.append(intDigits - mantissa.size(), '0');
      } else {
        out += mantissa.substr(0, intDigits) + "." + mantissa.substr(intDigits);
      }
    }
  } else {
    out += mantissa.substr(0, 1);
    if (mantissa.size() > 1) out += "." + mantissa.substr(1);
    out += exponent < 0 ? "E-" : "E+";
    // Writing the number afresh drops the padding to_chars uses: "e+03" becomes "E+3".
    out += std::to_string(std::abs(exponent));
  }
  return out;
}

double FromText(const std::string& s) {
  // from_chars leaves v alone when the number is out of range, so texts too large or too small for
  // a double give 0 instead of an undefined value.
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Values where a digit count is most likely to go wrong: the limits of the
// type, every power of ten (where plain turns to exponent form and the
// exponent gains a digit), decimal halves and runs of nines at every digit
// count with the doubles either side of them, and bit patterns drawn at
// random over the whole range.
std::vector<double> SignificantEdgeValues() {
  using L = std::numeric_limits<double>;
  std::vector<double> base = {0.0,        -0.0,     L::quiet_NaN(),  L::infinity(), -L::infinity(),
                              L::max(),   L::min(), L::denorm_min(), 0.1 + 0.2,     1334998.9,
                              -5328512.4, 2.5E-6};
  for (int e = -324; e <= 308; ++e) base.push_back(FromText("1e" + std::to_string(e)));
  for (int n = 1; n <= 18; ++n) {
    // The exponents from -7 to -4 surround the change of form at -5, and those from 14 to 16
    // surround the one at 15 digits.
    for (int e : {-7, -6, -5, -4, -1, 0, 3, 14, 15, 16, 300}) {
      const std::string exp = "e" + std::to_string(e);
      // Runs of nines make rounding carry through every digit, as when 9.99 becomes 10.0 and the
      // exponent grows by one.
      base.push_back(FromText(std::string(static_cast<std::size_t>(n), '9') + exp));
      base.push_back(FromText("1." + std::string(static_cast<std::size_t>(n), '0') + "5" + exp));
      base.push_back(FromText("2." + std::string(static_cast<std::size_t>(n), '4') + "5" + exp));
      base.push_back(FromText("0." + std::string(static_cast<std::size_t>(n), '9') + "5" + exp));
    }
  }
  std::vector<double> values;
  for (double x : base) {
    // The neighbouring doubles lie just above and just below each value, so a rounding decision
    // that is off by the smallest step shows up. Both signs are added for each.
    for (double v : {x, std::nextafter(x, L::infinity()), std::nextafter(x, -L::infinity())}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // The fixed start value gives the same numbers on every run, so a failure can be repeated.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    double x = 0;
    // The shift mixes high bits into the low ones, which vary least in a generator of this kind.
    // The result is used twice: as the raw pattern of a double, NaN included, and, after the
    // remainder, as a number from -1000000 to 999999.9999.
    const std::uint64_t bits = state ^ (state >> 29);
    std::memcpy(&x, &bits, sizeof x);
    values.push_back(x);
    // Survey-sized numbers with a few decimals, the bulk of every table.
    values.push_back(
        static_cast<double>(static_cast<std::int64_t>(bits % 20000000000ull) - 10000000000ll) /
        10000.0);
  }
  return values;
}

TEST(FormatSignificant, WritesWhatTheStringFormWrote) {
  const std::vector<double> values = SignificantEdgeValues();
  // Runs one past each end of the range 1 to 17, so the limiting of the digit count is compared
  // too.
  for (int digits = 0; digits <= 18; ++digits) {
    int failures = 0;
    for (double x : values) {
      const std::string expected = SignificantByStrings(x, digits);
      char buffer[kSignificantChars];
      // The function returns the end of what it wrote, so the length comes from the pointers and
      // the text needs no closing zero byte.
      const std::size_t length =
          static_cast<std::size_t>(FormatSignificantTo(buffer, x, digits) - buffer);
      ASSERT_LE(length, kSignificantChars);
      const std::string got(buffer, length);
      // Reports at most five differences for each digit count, so that one mistake does not flood
      // the output. The hexfloat form shows the exact double, which a rounded decimal could hide.
      if (got != expected && ++failures <= 5) {
        ADD_FAILURE() << std::hexfloat << x << " digits " << digits << ": " << got << " instead of "
                      << expected;
      }
      if (digits == 15) {
        EXPECT_EQ(FormatSignificant(x, digits), expected);
      }
    }
  }
}

TEST(FormatSignificant, Forms) {
  struct Case {
    double x;
    int digits;
    const char* text;
  };
  // At 15 digits the sum of 0.1 and 0.2 rounds to 0.3 and the zeros behind it are dropped; at 17
  // the binary remainder becomes visible.
  const Case cases[] = {
      {-0.0, 15, "0"},
      {0.1 + 0.2, 15, "0.3"},
      {0.1 + 0.2, 17, "0.30000000000000004"},
      {1e15, 15, "1E+15"},
      {999999999999999.0, 15, "999999999999999"},
      {1e-5, 15, "0.00001"},
      {9.99999e-6, 15, "9.99999E-6"},
      // Exact binary halves go to the even digit.
      {2.5, 1, "2"},
      {3.5, 1, "4"},
      {-1.5e-300, 3, "-1.5E-300"},
      {5e-324, 15, "4.94065645841247E-324"},
      {1234.5, 2, "1.2E+3"},
      {120.0, 3, "120"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSignificant(c.x, c.digits), c.text) << c.x;
}

TEST(Trim, RemovesEveryControlAndBlankAtTheEnds) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01\x1f"), "a b");
  // The delete character lies above the blank and is not trimmed, although it is a control
  // character too.
  EXPECT_EQ(Trim("\x7f"), "\x7f");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(" \t "), "");
  // The bytes of a UTF-8 character are 0x80 or more and negative in a signed char, so the trimming
  // has to compare them as unsigned or it would eat the character.
  EXPECT_EQ(Trim(" 点 "), "点");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  // Only runs of blanks shrink to one; the two tabs stay as they are.
  EXPECT_EQ(CollapseBlanks("  a   b\t\tc  "), "a b\t\tc");
}

TEST(EqualsIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Pt01", "PT01"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("Pt01", "Pt1"));
  // These two characters differ only in the bit 0x20, the same one that separates upper from lower
  // case letters. Folding by that bit without checking for a letter would make them equal.
  EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));
  EXPECT_EQ(AsciiLower("AbC点Z"), "abc点z");
}

}  // namespace
}  // namespace koral
