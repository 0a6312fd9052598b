#include "core/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "shown.h"

namespace koral {
namespace {

using testing_support::Shown;

struct ValueCase {
  double input;
  double expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.input;
}

class DmsNumberToDegreesCases : public testing::TestWithParam<ValueCase> {};

TEST_P(DmsNumberToDegreesCases, ReadsDigitsByPosition) {
  const ValueCase& c = GetParam();
  EXPECT_NEAR(DmsNumberToDegrees(c.input), c.expected, 1e-12) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    DmsNumberToDegrees, DmsNumberToDegreesCases,
    testing::Values(ValueCase{0, 0}, ValueCase{0.01, 1.0 / 60}, ValueCase{0.0001, 1.0 / 3600},
                    // Digits by position from the 12:9 text: seconds "00" and
                    // fraction "10000".
                    ValueCase{0.00001, 0.1 / 3600},
                    ValueCase{104.301525, 104 + 30.0 / 60 + 15.25 / 3600}, ValueCase{-0.3, -0.5},
                    ValueCase{-104.301525, -(104 + 30.0 / 60 + 15.25 / 3600)},
                    // Minutes and seconds are not limited to below 60.
                    ValueCase{30.75, 31.25}, ValueCase{0.0075, 75.0 / 3600},
                    // Rounding to nine decimals comes first.
                    ValueCase{0.0000000004, 0}, ValueCase{0.0000000006, 0.00001 / 3600},
                    ValueCase{1.5959999999, 2.0}));

TEST(DegreesToDmsNumber, KeepsEveryDigitOfTheSeconds) {
  const double dms = DegreesToDmsNumber(104.5042361111);
  EXPECT_NEAR(dms, 104.3015250, 1e-9);
  EXPECT_NEAR(DmsNumberToDegrees(dms), 104.5042361111, 1e-9);
  EXPECT_NEAR(DegreesToDmsNumber(-0.5), -0.3, 1e-15);
  EXPECT_EQ(DegreesToDmsNumber(0), 0);
  EXPECT_NEAR(DegreesToDmsNumber(2147483647.25), 2147483647.15, 1e-6);
  // No rounding to any number of decimals: a trace of a second survives.
  EXPECT_GT(DegreesToDmsNumber(0.5 + 1e-12), 0.3);
}

TEST(DegreesToDmsNumber, WholeDegreesBeyondThirtyTwoBitsAreARangeError) {
  for (double x : {2147483648.0, -2147483648.5, 1e300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(DegreesToDmsNumber(x), RangeError) << x;
  }
}

TEST(DegreesToDmsNumber, RoundTripsThroughTheTypedForm) {
  // The d.mmss form is read back to nine decimals, 1e-5 second, so the
  // round trip is good to half of that.
  for (double x = -359.99; x <= 360; x += 0.737) {
    EXPECT_NEAR(DmsNumberToDegrees(DegreesToDmsNumber(x)), x, 1.4e-9) << x;
  }
}

struct DashedCase {
  double degrees;
  std::string text;
};

void PrintTo(const DashedCase& c, std::ostream* os) {
  *os << c.degrees;
}

class DegreesToDashedDmsCases : public testing::TestWithParam<DashedCase> {};

TEST_P(DegreesToDashedDmsCases, WritesRightAlignedDegrees) {
  const DashedCase& c = GetParam();
  EXPECT_EQ(DegreesToDashedDms(c.degrees), c.text) << c.degrees;
}

INSTANTIATE_TEST_SUITE_P(
    DegreesToDashedDms, DegreesToDashedDmsCases,
    testing::Values(
        DashedCase{104.5042361111, "  104-30-15.25"}, DashedCase{30.5, "   30-30-0.00"},
        DashedCase{-30.5, "  -30-30-0.00"}, DashedCase{0, "    0-0-0.00"},
        DashedCase{1.0014722222, "    1-0-5.30"}, DashedCase{10.1, "   10-6-0.00"},
        DashedCase{10.0 + 1.0 / 60, "   10-1-0.00"},
        DashedCase{0.5 / 3600 * 119.98, "    0-0-59.99"},
        // Below one degree the sign still shows.
        DashedCase{-0.5, "   -0-30-0.00"},
        // Seconds that round to 60.00 carry into the minutes and on
        // into the degrees, the sign kept.
        DashedCase{104.99999999, "  105-0-00.00"}, DashedCase{59.99999999, "   60-0-00.00"},
        DashedCase{-59.99999999, "  -60-0-00.00"}, DashedCase{-0.99999999, "   -1-0-00.00"},
        DashedCase{9999.99999999, "10000-0-00.00"},
        DashedCase{1.0 + 29.999999 / 60, "    1-30-00.00"}, DashedCase{12345.5, "12345-30-0.00"},
        // Whole numbers from 2^52 on, where the digits need no rounding.
        DashedCase{4503599627370496.0, "4503599627370496-0-0.00"},
        DashedCase{-9007199254740991.0, "-9007199254740991-0-0.00"},
        DashedCase{9007199254740992.0, "9007199254740992-0-0.00"}));

TEST(DegreesToDashedDms, ReadsBackThroughParseDashedDms) {
  // Two decimals of a second are 1.4e-6 degree at most.
  for (double x = -400; x <= 400; x += 0.3791) {
    EXPECT_NEAR(ParseDashedDms(DegreesToDashedDms(x)), x, 0.005 / 3600 + 1e-12) << x;
  }
}

// The dashed form as first written, on the texts themselves: each step
// formats, cuts at the point and reads the digits back. The routine in use
// takes the same digits without the strings and must agree to the byte.
std::string DashedDmsThroughTexts(double degrees) {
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

TEST(DegreesToDashedDms, AgreesWithTheTextStepsOverManyValues) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1e-10,
                                -1e-10,
                                -4e-10,
                                -6e-10,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                1e20,
                                -1e300,
                                9007199254740993.0,
                                4503599627370495.5,
                                1073741824.0 - std::ldexp(1.0, -22),
                                -(1073741824.0 - std::ldexp(1.0, -22)),
                                99999.99999999,
                                -99999.99999999,
                                360.0,
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // Every second and hundredth of a second that rounds up or down at the
  // last place: seconds near s.ss5 (halves of the last digit) and near
  // 59.995 (carry into the minutes, and at 59 minutes into the degrees),
  // with their neighbours a few ulps away, for both signs.
  for (int d : {0, 1, 29, 89, 104, 179, 359, 12345}) {
    for (int m : {0, 1, 30, 58, 59}) {
      for (double s : {0.0, 0.004, 0.005, 0.015, 0.125, 0.995, 15.245, 15.255, 29.995, 59.985,
                       59.994999, 59.995, 59.995001, 59.9999, 59.99999999}) {
        const double x = d + m / 60.0 + s / 3600.0;
        double up = x, down = x;
        for (int k = 0; k < 4; ++k) {
          for (double v : {x, up, down}) {
            values.push_back(v);
            values.push_back(-v);
          }
          up = std::nextafter(up, 1e300);
          down = std::nextafter(down, -1e300);
        }
      }
    }
  }
  // Exact halves of the ninth decimal of the degrees: odd multiples of
  // 1/1024, which to_chars rounds to even.
  for (int j = 1; j < 2048; j += 2) {
    for (double d : {0.0, 1.0, 104.0, 359.0}) {
      values.push_back(d + j / 1024.0);
      values.push_back(-(d + j / 1024.0));
    }
  }
  // Exact halves of the hundredths of a second (an odd multiple of 1/8 of a
  // second) can only come from minute digits of 6250000 t; search the degree
  // digits around each for those that land on one.
  int secondTies = 0;
  for (int t = 1; t < 160; t += 2) {
    for (int m : {0, 17, 59}) {
      const double minutesWanted = m + 6250000.0 * t / 1e9;
      const auto center = static_cast<long>(minutesWanted / 60 * 1e9);
      for (long digits = center - 40; digits <= center + 40; ++digits) {
        const double minutes = static_cast<double>(digits) / 1e9 * 60.0;
        const std::string text = FormatFixed(minutes, 0, 9);
        const double seconds = ParseNumber("0." + text.substr(text.find('.') + 1)) * 60.0;
        if (std::fmod(seconds * 8, 2) != 1) continue;
        ++secondTies;
        for (double d : {3.0, 104.0}) {
          values.push_back(d + static_cast<double>(digits) / 1e9);
          values.push_back(-(d + static_cast<double>(digits) / 1e9));
        }
      }
    }
  }
  EXPECT_GT(secondTies, 20);
  // Nine-decimal halves of the degrees and of the minutes.
  for (int k = 0; k < 2000; ++k) {
    values.push_back((k + 0.5) * 1e-9);
    values.push_back(12.0 + (2 * k + 1) * 5e-10);
    values.push_back(30.0 + ((k % 60) + (k + 0.5) * 1e-9) / 60.0);
  }
  // A spread of plain values over the magnitudes angles take, and beyond.
  std::uint64_t state = 88172645463325252ULL;
  for (int k = 0; k < 200000; ++k) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double unit = static_cast<double>(state >> 11) * 0x1.0p-53;
    const double scale = k % 4 == 0 ? 1e7 : (k % 4 == 1 ? 1.0 : 720.0);
    values.push_back((unit - 0.5) * scale);
  }
  for (double x : values) {
    ASSERT_EQ(DegreesToDashedDms(x), DashedDmsThroughTexts(x)) << std::hexfloat << x;
  }
}

struct TextCase {
  std::string text;
  double expected;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << Shown(c.text);
}

class ParseDashedDmsCases : public testing::TestWithParam<TextCase> {};

TEST_P(ParseDashedDmsCases, SumsSexagesimalFields) {
  const TextCase& c = GetParam();
  EXPECT_NEAR(ParseDashedDms(c.text), c.expected, 1e-12) << "[" << c.text << "]";
}

INSTANTIATE_TEST_SUITE_P(
    ParseDashedDms, ParseDashedDmsCases,
    testing::Values(TextCase{"104", 104}, TextCase{"104.5", 104.5}, TextCase{"-0-30", -0.5},
                    TextCase{"104-30", 104.5},
                    TextCase{"  104-30-15.25", 104 + 30.0 / 60 + 15.25 / 3600},
                    // The sign is that of the first character that is not a
                    // blank, so that the text written for -30.5 reads back.
                    TextCase{"  -30-30-0.00", -30.5}, TextCase{"   -0-30-0.00", -0.5},
                    TextCase{"-10-30-36", -10.51}, TextCase{"1-75", 2.25}, TextCase{"0-0-3600", 1},
                    TextCase{"1-2-3-60", 1 + 2.0 / 60 + 4.0 / 3600},
                    // Fields that are not numbers count as 0.
                    TextCase{"", 0}, TextCase{"   ", 0}, TextCase{"-", 0}, TextCase{"abc", 0},
                    TextCase{"10-x-36", 10.01}, TextCase{"10--36", 10.01}));

TEST(ParseDottedDms, FourthFieldIsTheDecimalsOfTheSeconds) {
  EXPECT_NEAR(ParseDottedDms("30.39.43.64531"), 30 + 39.0 / 60 + 43.0 / 3600 + 0.64531 / 3600,
              1e-13);
  EXPECT_NEAR(ParseDottedDms("104.03.07.5"), 104 + 3.0 / 60 + 7.5 / 3600, 1e-13);
  EXPECT_NEAR(ParseDottedDms(" 30.39.43.64531"), 30 + 39.0 / 60 + 43.0 / 3600 + 0.64531 / 3600,
              1e-13);
  EXPECT_NEAR(ParseDottedDms("30.39.43."), 30 + 39.0 / 60 + 43.0 / 3600, 1e-13);
}

TEST(ParseDottedDms, OtherFieldCountsUseOnlyTheFieldsBeforeTheLast) {
  EXPECT_DOUBLE_EQ(ParseDottedDms("30.39.43"), 30.65);
  EXPECT_DOUBLE_EQ(ParseDottedDms("30.39"), 30);
  EXPECT_DOUBLE_EQ(ParseDottedDms("30"), 0);
  EXPECT_DOUBLE_EQ(ParseDottedDms(""), 0);
  // Five fields: the fourth is a fourth sexagesimal unit, the fifth is not read.
  EXPECT_NEAR(ParseDottedDms("30.39.43.30.99x"), 30 + 39.0 / 60 + 43.0 / 3600 + 30.0 / 216000,
              1e-13);
}

TEST(ParseDottedDms, FieldThatIsNotAWholeNumberIsAConversionError) {
  for (const char* bad : {"30.3x.43.1", "a.b", ".39.43.5", "30..43.5", "30.39.4 3.1",
                          "99999999999.0.0.0", "30,5.39.43.1"}) {
    EXPECT_THROW(ParseDottedDms(bad), ConversionError) << bad;
  }
  try {
    ParseDottedDms("30.3x.43.1");
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'3x' is not a valid integer value");
  }
}

class NormalizeDegreesCases : public testing::TestWithParam<ValueCase> {};

TEST_P(NormalizeDegreesCases, LandsInZeroUpToBelow360) {
  const ValueCase& c = GetParam();
  const double r = NormalizeDegrees(c.input);
  EXPECT_NEAR(r, c.expected, 1e-12) << c.input;
  EXPECT_GE(r, 0);
  EXPECT_LT(r, 360);
}

INSTANTIATE_TEST_SUITE_P(NormalizeDegrees, NormalizeDegreesCases,
                         testing::Values(ValueCase{360, 0}, ValueCase{-30, 330}, ValueCase{725, 5},
                                         ValueCase{-395, 325}, ValueCase{0, 0},
                                         ValueCase{359.5, 359.5}, ValueCase{720, 0},
                                         ValueCase{-720, 0},
                                         // A tiny negative angle would round to 360.
                                         ValueCase{-1e-20, 0}));

TEST(AngleConstants, RadiansAndSecondsOfArc) {
  EXPECT_DOUBLE_EQ(180 * kDegToRad, 3.141592653589793);
  EXPECT_DOUBLE_EQ(kDegToRad * kRadToDeg, 1.0);
  EXPECT_EQ(kRho, 206265.0);
}

}  // namespace
}  // namespace koral
