/*
 * Puts the core calculations that take box texts and give texts back through fixed cases: angles,
 * road curves, traverses, plane transforms and geodetic coordinates. Results are mostly compared
 * as strings, so the number of decimals, the rounding and the padding are held as firmly as the
 * values. Where a result goes back in as input, the tests also show how much the rounding to text
 * costs. Calculations that must fail go through one helper that turns the error into its message,
 * so each refusal is checked by its wording.
 */
#include "core/toolbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/text.h"

namespace koral {
namespace {

// The message a calculation refused with; empty when it gave a result.
template <typename F>
std::string Refusal(F&& calculation) {
  // Only ToolboxError becomes a message. An exception of another type passes through and fails the
  // test, and a calculation that succeeds gives an empty text, which cannot match an expected
  // message.
  try {
    calculation();
  } catch (const ToolboxError& e) {
    return e.what();
  }
  return {};
}

// The left box comes back exactly as typed, even when it is empty or "abc". The "x" and "y" in the
// other boxes are junk that must be gone afterwards.
TEST(ToolboxAngles, TheBoxLeftRewritesTheOtherTwo) {
  struct Case {
    AngleBox left;
    AngleTexts boxes;
    AngleTexts expected;
  };
  // Worked case for d.mmss: -104.5042361111 degrees is 104 degrees and 30.2541667 minutes, that is
  // 30 minutes 15.25 seconds, written -104.3015250000 with the sign over the whole number. Radians
  // have ten decimals when they come from the d.mmss box and sixteen from degrees.
  const Case cases[] = {
      {AngleBox::DmsNumber, {"30.3", "x", "y"}, {"30.3", "30.5000000000", "0.5323254219"}},
      // Radians from degrees keep sixteen decimals.
      {AngleBox::Degrees, {"x", "30.5", "y"}, {"30.3000000000", "30.5", "0.5323254218582705"}},
      {AngleBox::Radians,
       {"x", "y", "0.5323254218582705"},
       {"30.3000000000", "30.5000000000", "0.5323254218582705"}},
      // An empty or malformed box reads as 0.
      {AngleBox::DmsNumber, {"", "x", "y"}, {"", "0.0000000000", "0.0000000000"}},
      {AngleBox::Degrees, {"x", "abc", "y"}, {"0.0000000000", "abc", "0.0000000000000000"}},
      {AngleBox::Degrees,
       {"x", "-104.5042361111", "y"},
       {"-104.3015250000", "-104.5042361111", "-1.8239430024202496"}},
  };
  for (const Case& c : cases) {
    const AngleTexts got = ConvertAngle(c.left, c.boxes);
    EXPECT_EQ(got.dmsNumber, c.expected.dmsNumber) << c.boxes.dmsNumber << c.boxes.degrees;
    EXPECT_EQ(got.degrees, c.expected.degrees) << c.boxes.dmsNumber << c.boxes.degrees;
    EXPECT_EQ(got.radians, c.expected.radians) << c.boxes.dmsNumber << c.boxes.degrees;
  }
}

TEST(ToolboxAngles, DegreesWithoutADmsFormAreAMessage) {
  // Whole degrees beyond 32 bits have no d.mmss number.
  EXPECT_EQ(Refusal([] { ConvertAngle(AngleBox::Degrees, {"", "1e10", ""}); }), kCalculationFailed);
  // 1e308 radians is a finite double, but times 180/pi it is about 5.7e309, past the largest
  // double, so the refusal has to cover overflow on the way to degrees as well.
  EXPECT_EQ(Refusal([] {
              ConvertAngle(AngleBox::Radians, {"", "", "1e308"});
            }),
            kCalculationFailed);
}

TEST(ToolboxCurve, ElementsOfTheDefaultCurveAndItsRefusals) {
  // The boxes are deflection, radius and the two transition lengths. The captions fit p = l²/24R =
  // 10000/19200 = 0.5208, T = (R + p)·tan 15° + m = 214.4989 + 49.9935 = 264.4924, and L = 800 ·
  // 0.5236 + 100 = 518.8790.
  const CurveCaptions c = CurveElements({"30", "800", "100", "100"});
  EXPECT_EQ(c.p1, "p1=0.5208");
  EXPECT_EQ(c.p2, "p2=0.5208");
  EXPECT_EQ(c.m1, "m1=49.9935");
  EXPECT_EQ(c.m2, "m2=49.9935");
  EXPECT_EQ(c.t1, "T1=264.4924");
  EXPECT_EQ(c.t2, "T2=264.4924");
  EXPECT_EQ(c.length, "L=518.8790");

  // Unequal transitions move the difference of the shifts between the
  // tangents; a negative deflection counts as its size.
  const CurveCaptions u = CurveElements({"-30", "800", "100", ""});
  EXPECT_EQ(u.p2, "p2=0.0000");
  EXPECT_EQ(u.m2, "m2=0.0000");
  // The shift difference 0.5208 divided by sin 30° is 1.0415. It comes off the first tangent,
  // 264.4924 - 1.0415, and goes onto the second, 214.3594 + 1.0415.
  EXPECT_EQ(u.t1, "T1=263.4509");
  EXPECT_EQ(u.t2, "T2=215.4009");
  EXPECT_EQ(u.length, "L=468.8790");

  struct Refused {
    CurveTexts boxes;
    const char* message;
  };
  // An empty box counts as 0 here too, but a zero deflection has its own message while a bad
  // radius gets the general one. The radius 1e-320 is not zero, yet 100² divided by it overflows,
  // so a test for zero alone would let it through.
  for (const Refused& r : {Refused{{"0", "800", "100", "100"}, kZeroDeflection},
                           Refused{{"", "800", "100", "100"}, kZeroDeflection},
                           Refused{{"30", "0", "100", "100"}, kCalculationFailed},
                           Refused{{"30", "", "100", "100"}, kCalculationFailed},
                           Refused{{"30", "1e-320", "100", "100"}, kCalculationFailed}}) {
    EXPECT_EQ(Refusal([&] { CurveElements(r.boxes); }), r.message)
        << r.boxes.deflection << " " << r.boxes.radius;
  }
}

TEST(ToolboxTraverse, InverseGivesDistanceAndAzimuth) {
  struct Case {
    const char *x1, *y1, *x2, *y2;
    const char *distance, *azimuth;
  };
  // Azimuths run from the x axis towards y and stay in 0 to 360: a step of -50 in y gives 270, not
  // -90. Two equal points have no direction and give 0 rather than a refusal.
  for (const Case& c : {Case{"0", "0", "100", "100", "141.4214", "45.0000000000"},
                        Case{"0", "0", "0", "-50", "50.0000", "270.0000000000"},
                        Case{"", "", "-3", "0", "3.0000", "180.0000000000"},
                        Case{"10", "20", "10", "20", "0.0000", "0.0000000000"},
                        // Ten seconds of arc: d.mmss 0.0010.
                        Case{"0", "0", "100", "0.0048481368", "100.0000", "0.0010000000"}}) {
    const TraverseTexts got = InverseTraverse({c.x1, c.y1, c.x2, c.y2, "x", "y"});
    EXPECT_EQ(got.distance, c.distance) << c.x2 << "," << c.y2;
    EXPECT_EQ(got.azimuth, c.azimuth) << c.x2 << "," << c.y2;
    EXPECT_EQ(got.x1, c.x1);
    EXPECT_EQ(got.x2, c.x2);
  }
  // Both coordinates are finite, but their difference of 2e308 is not.
  EXPECT_EQ(Refusal([] {
              InverseTraverse({"-1e308", "0", "1e308", "0", "", ""});
            }),
            kCalculationFailed);
}

TEST(ToolboxTraverse, ForwardRunsLegByLegWhenChained) {
  TraverseTexts boxes{"0", "0", "0", "0", "100", "45"};
  // The state between legs lives only in the texts, so each result must be fed back in. On this
  // first chained call the old end point is 0,0, the same as the start, so the leg still begins at
  // the origin.
  boxes = ForwardTraverse(boxes, true);
  EXPECT_EQ(boxes.x2, "70.7107");
  EXPECT_EQ(boxes.y2, "70.7107");
  boxes = ForwardTraverse(boxes, true);
  // The start point is the last end point as it was written.
  EXPECT_EQ(boxes.x1, "70.7107");
  EXPECT_EQ(boxes.y1, "70.7107");
  EXPECT_EQ(boxes.x2, "141.4214");
  EXPECT_EQ(boxes.y2, "141.4214");

  // Not chained, the start point stays.
  TraverseTexts still{"10", "20", "70", "80", "50", "270"};
  still = ForwardTraverse(still, false);
  // The start keeps its typed form "10", while a computed value has four decimals. The old end
  // point 70,80 has no influence: 50 along azimuth 270 leads from y 20 to -30.
  EXPECT_EQ(still.x1, "10");
  EXPECT_EQ(still.x2, "10.0000");
  EXPECT_EQ(still.y2, "-30.0000");
  // The azimuth is d.mmss: 90.3 is ninety and a half degrees.
  const TraverseTexts half = ForwardTraverse({"0", "0", "", "", "100", "90.3"}, false);
  // 100 · cos 90.5° is -0.8727. Read as decimal degrees, 90.3 would give -0.5236.
  EXPECT_EQ(half.x2, "-0.8727");
  EXPECT_EQ(half.y2, "99.9962");
}

TEST(ToolboxPlaneTransform, EachLineKeepsItsSeparator) {
  const PlaneTransformTexts p{"0", "0", "1000", "2000", "0", "90"};
  // With these parameters (100, 200) turns by 90 degrees into (-200, 100), and the new common
  // point 1000, 2000 is added: 800, 2100. Fields after the second coordinate are dropped, and a
  // line with too few fields gives an empty text, so output and input lines keep the same index.
  const std::vector<std::string> got = TransformCoordinateLines(
      p, {"A1,100,200", "  B2   100  200  ", "C3,100,200,5.5,x", "D4 100", "", ",1,2", "E5,,"});
  const std::vector<std::string> expected = {
      "A1 ,     800.0000 ,    2100.0000",
      "B2       800.0000      2100.0000",
      "C3 ,     800.0000 ,    2100.0000",
      "",
      "",
      " ,     998.0000 ,    2001.0000",
      // Empty fields read as 0: the common point itself.
      "E5 ,    1000.0000 ,    2000.0000",
  };
  EXPECT_EQ(got, expected);

  // The common point maps onto its new coordinates whatever the rotation.
  const std::vector<std::string> common = TransformCoordinateLines(
      {"3001.5", "-20.25", "10", "20", "12.3015", "301.1530"}, {"K 3001.5 -20.25"});
  EXPECT_EQ(common, std::vector<std::string>{"K        10.0000        20.0000"});
}

TEST(ToolboxGeodetic, BothWaysOnTheListedEllipsoids) {
  const EllipsoidTexts wgs = ToolboxEllipsoidTexts(kDefaultToolboxEllipsoid);
  const GeocentricTexts origin = ToGeocentric({"0", "0", "0"}, wgs);
  // On the equator at longitude 0 and height 0, X is the semi-major axis itself. The texts are
  // padded on the left to sixteen characters.
  EXPECT_EQ(origin.x, "    6378137.0000");
  EXPECT_EQ(origin.y, "          0.0000");
  EXPECT_EQ(origin.z, "          0.0000");

  const GeocentricTexts point{"-1334998.9", "5328512.4", "3231580"};
  const GeodeticTexts g = ToGeodetic(point, wgs);
  // B and L are d.mmss texts, so .6362 of a degree shows as 38 minutes. Only degrees and minutes
  // are compared here; the way back below checks the remaining digits.
  EXPECT_EQ(g.b.substr(0, 5), "30.38");   // 30.6362 degrees
  EXPECT_EQ(g.l.substr(0, 6), "104.03");  // 104.0653 degrees
  EXPECT_EQ(g.h.size(), 12u);
  EXPECT_NEAR(ParseNumber(g.h), 636.39, 0.01);
  // Back through the texts, to a fraction of a millimetre.
  const GeocentricTexts back = ToGeocentric(g, wgs);
  EXPECT_NEAR(ParseNumber(back.x), -1334998.9, 2e-4);
  EXPECT_NEAR(ParseNumber(back.y), 5328512.4, 2e-4);
  EXPECT_NEAR(ParseNumber(back.z), 3231580.0, 2e-4);
}

// On the minor axis x and y are both 0, so no longitude exists; empty boxes read as 0 and land
// there as well. In the last check 1 - e²·sin²B is 1 - 2 · 0.75 = -0.5, which has no real square
// root.
TEST(ToolboxGeodetic, RefusalsLeaveNoNumberBehind) {
  const EllipsoidTexts wgs = ToolboxEllipsoidTexts(kDefaultToolboxEllipsoid);
  struct Case {
    const char* name;
    GeocentricTexts point;
    EllipsoidTexts ellipsoid;
    const char* message;
  };
  for (const Case& c :
       {Case{"on the minor axis", {"0", "0", "6356752.3"}, wgs, kPointOnMinorAxis},
        Case{"the centre", {"", "", ""}, wgs, kPointOnMinorAxis},
        Case{"negative e2", {"1", "2", "3"}, {"6378137", "-0.1"}, kCalculationFailed}}) {
    EXPECT_EQ(Refusal([&] { ToGeodetic(c.point, c.ellipsoid); }), c.message) << c.name;
  }
  // e^2 of 2 leaves no radius of curvature at 60 degrees.
  EXPECT_EQ(Refusal([] { ToGeocentric({"60", "0", "0"}, {"6378137", "2"}); }), kCalculationFailed);
}

TEST(ToolboxGeodetic, TheEllipsoidListWritesAAndE2) {
  struct Case {
    int item;
    const char* a;
    const char* e2;
  };
  // Items 2 and 3 share their a and differ only in e2, so both texts must be compared. Numbers
  // outside the list, 4 and -1, give the texts of item 2 instead of failing.
  for (const Case& c :
       {Case{0, "6378245", "0.00669342162297"}, Case{1, "6378140", "0.00669438499959"},
        Case{2, "6378137", "0.00669437999013"}, Case{3, "6378137", "0.00669438002290"},
        Case{4, "6378137", "0.00669437999013"}, Case{-1, "6378137", "0.00669437999013"}}) {
    const EllipsoidTexts t = ToolboxEllipsoidTexts(c.item);
    EXPECT_EQ(t.a, c.a) << c.item;
    EXPECT_EQ(t.e2, c.e2) << c.item;
  }
}

}  // namespace
}  // namespace koral
