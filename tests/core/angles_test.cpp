#include "core/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/error.h"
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
        DashedCase{1.0 + 29.999999 / 60, "    1-30-00.00"}, DashedCase{12345.5, "12345-30-0.00"}));

TEST(DegreesToDashedDms, ReadsBackThroughParseDashedDms) {
  // Two decimals of a second are 1.4e-6 degree at most.
  for (double x = -400; x <= 400; x += 0.3791) {
    EXPECT_NEAR(ParseDashedDms(DegreesToDashedDms(x)), x, 0.005 / 3600 + 1e-12) << x;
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
