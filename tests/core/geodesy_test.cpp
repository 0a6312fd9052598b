/*
 * Checks the conversions between Cartesian and geodetic coordinates, the Gauss projection, and the
 * helpers for plane rotation, azimuths and transition curves. GeographicLib is the independent
 * reference within stated tolerances, and a plain bisection written here has to be matched bit for
 * bit. Tests on OnEachEllipsoid run once for each index 0 to 3 into kEllipsoids; the others use
 * fixed numbers, symmetries and edge cases. GeographicLib works in degrees and the tested
 * functions in radians, so angles are converted at each crossing. CartesianToGeodetic and
 * GaussForward take the eccentricity e, but GeodeticToCartesian takes its square.
 */
#include "core/geodesy.h"

#include <gtest/gtest.h>
#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/TransverseMercatorExact.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/ellipsoid.h"

namespace koral {
namespace {

constexpr double kPiD = 3.141592653589793;
constexpr double kHalfPi = kPiD / 2;

// The eccentricity as the adjustment hands it over: the square root of the
// extended-precision e^2.
double Eccentricity(const Ellipsoid& el) {
  // The root is taken before the value is rounded to double, so it is rounded once for the type
  // and not twice.
  return static_cast<double>(std::sqrt(el.e2));
}

// A measured error for the test report, in scientific notation.
std::string Measured(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", value);
  return text;
}

double Flattening(const Ellipsoid& el) {
  // From e^2 = 2f - f^2 follows f = 1 - sqrt(1 - e^2); 0.00669438 gives about 0.00335281, or
  // 1/298.257. The difference of two numbers close to 1 loses leading digits, so it is formed in
  // extended precision before the cast.
  return static_cast<double>(1.0L - std::sqrt(1.0L - el.e2));
}

struct GridPoint {
  double lat, lon, h;  // degrees, metres
};

// Latitudes up to maxLat on either side, longitudes all round (both signs of
// Y), heights from below the geoid to low orbit.
std::vector<GridPoint> Grid(double maxLat) {
  std::vector<GridPoint> grid;
  // Steps of a 53rd of maxLat give 107 latitudes. The margin of 1e-9 keeps the last one from being
  // dropped when the repeated additions overshoot by a rounding error.
  for (double lat = -maxLat; lat <= maxLat + 1e-9; lat += maxLat / 53) {
    for (double lon = -180; lon < 180; lon += 13.75) {
      for (double h : {-430.0, 0.0, 636.39, 8848.86, 100000.0}) grid.push_back({lat, lon, h});
    }
  }
  return grid;
}

class OnEachEllipsoid : public testing::TestWithParam<int> {
 protected:
  // The test parameter is an index into kEllipsoids, so the order of that table decides which
  // ellipsoid a test name stands for.
  const Ellipsoid& el() const { return kEllipsoids[static_cast<std::size_t>(GetParam())]; }
  GeographicLib::Geocentric Oracle() const { return {el().a, Flattening(el())}; }
};

TEST_P(OnEachEllipsoid, CartesianToGeodeticAgreesWithGeographicLib) {
  const auto oracle = Oracle();
  const double e = Eccentricity(el());
  double worstAngle = 0, worstHeight = 0;
  for (const GridPoint& g : Grid(79.9)) {
    double x, y, z;
    oracle.Forward(g.lat, g.lon, g.h, x, y, z);
    double lat, lon, h;
    // The expected values come from the library's own inversion of the same rounded x, y, z, not
    // from the grid point, so the rounding of the forward step does not count as an error.
    oracle.Reverse(x, y, z, lat, lon, h);
    const Geodetic r = CartesianToGeodetic(x, y, z, e, el().a);
    // The signed longitude: west of Greenwich negative (lon = +-180 is pi).
    const double dB = std::fabs(r.b - lat * kDegToRad);
    const double dL = std::fabs(r.l - (lon == -180 ? 180 : lon) * kDegToRad);
    const double dH = std::fabs(r.h - h);
    // The largest errors are kept for the test report, which shows how much of the tolerance is
    // used up.
    worstAngle = std::fmax(worstAngle, std::fmax(dB, dL));
    worstHeight = std::fmax(worstHeight, dH);
    // 1e-9 rad is about 6 mm on the Earth's surface.
    ASSERT_LT(dB, 1e-9) << g.lat << " " << g.lon << " " << g.h;
    ASSERT_LT(dL, 1e-9) << g.lat << " " << g.lon << " " << g.h;
    ASSERT_LT(dH, 1e-4) << g.lat << " " << g.lon << " " << g.h;
  }
  RecordProperty("worst_angle_rad", Measured(worstAngle));
  RecordProperty("worst_height_m", Measured(worstHeight));
}

// The latitude by the plain bisection, every step evaluated: the routine in
// use lets a closed-form guide answer the steps far from the root and must
// end on the very same bits.
Geodetic PlainBisection(double x, double y, double z, double e, double a) {
  const double e2 = e * e;
  const double p = std::sqrt(x * x + y * y);
  Geodetic g;
  // On the axis the longitude is undefined and set to 0, and z / p would divide by zero. The
  // latitude is the pole on the side of z, with the centre counted as north, and the height is
  // measured from the end of the semi-minor axis a * sqrt(1 - e2).
  if (p == 0) {
    g.l = 0;
    g.b = z >= 0 ? kPiD / 2 : -kPiD / 2;
    g.h = std::fabs(z) - a * std::sqrt(1 - e2);
    return g;
  }
  // A y of -0 is replaced by +0, because atan2 would answer -pi for -0 with a negative x.
  g.l = std::atan2(y == 0 ? 0.0 : y, x);
  double lower = -1.5707963267948966;
  double upper = 1.5707963267948966;
  // The first trial is the geocentric latitude and not the middle of the bracket; from the second
  // step on the trials are midpoints. A different start would lead through other brackets and end
  // on other bits.
  double b = std::atan(z / p);
  do {
    const double s = std::sin(b);
    const double w = std::sqrt(1 - e2 * s * s);
    // The latitude satisfies tan B = z / p + a e2 sin B / (p W), with W = sqrt(1 - e2 sin^2 B); f
    // is the right side minus the left. A value of zero or more puts the root at b or above it, so
    // the lower bound moves up.
    const double f = z / p + a * e2 * s / (p * w) - std::tan(b);
    if (f >= 0) {
      lower = b;
    } else {
      upper = b;
    }
    b = (lower + upper) / 2;
  } while ((upper - lower) * 100000 >= 4.848132257047972e-6);
  g.b = b;
  const double s = std::sin(b);
  const double c = std::cos(b);
  // This form has no division by cos B. Its derivative with respect to b is p cos b times f, which
  // vanishes at the root, so the small error left by the bisection enters the height only in
  // second order.
  g.h = p * c + z * s - a * std::sqrt(1 - e2 * s * s);
  return g;
}

// Unlike ==, this tells -0 from +0 and accepts two NaNs of the same bits.
bool SameBits(double u, double v) {
  return std::memcmp(&u, &v, sizeof u) == 0;
}

TEST_P(OnEachEllipsoid, GuidedBisectionEndsOnThePlainBisectionsBits) {
  const auto oracle = Oracle();
  const double e = Eccentricity(el());
  // The engineering ellipsoid of a compensation plane differs in a alone.
  std::vector<double> axes = {el().a, el().a + 2000.0, el().a - 600.0};
  std::vector<std::array<double, 3>> points;
  // Every latitude to the pole, so that the guide's limits are crossed,
  // heights from the Dead Sea to far out in space.
  for (double lat = -90; lat <= 90; lat += 0.37) {
    for (double lon : {-179.9, -77.0, 0.0, 13.4, 104.06, 180.0}) {
      for (double h : {-430.0, 0.0, 541.35, 8848.86, 1e5, 2e7, -6e6}) {
        double x, y, z;
        oracle.Forward(lat, lon, h, x, y, z);
        points.push_back({x, y, z});
      }
    }
  }
  // Points near the centre and near the axis, where the guide gives up.
  for (double p : {1.0, 1e3, 4e4, 9e4, 1e5, 3e5}) {
    for (double z : {-6.4e6, -1e3, 0.0, 2.5, 6.4e6}) points.push_back({p, 0.0, z});
  }
  // A spread of latitudes with neighbours a few ulps apart: a wrong
  // comparison at any step would move B by that step's bracket.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int k = 0; k < 20000; ++k) {
    // One xorshift step. The fixed seed gives the same points on each run, and the state must not
    // be zero, since zero would stay zero.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The upper 53 bits times 2^-53 give a u in [0, 1) that a double holds exactly.
    const double u = static_cast<double>(state >> 11) * 0x1.0p-53;
    double x, y, z;
    // One u drives all three coordinates: u = 0.5 is latitude 0, longitude 0 and height 1000 m.
    oracle.Forward(-89.0 + 178.0 * u, 360.0 * u - 180.0, 3000.0 * u - 500.0, x, y, z);
    points.push_back({x, y, z});
    // The same point with z moved up by one unit in the last place.
    points.push_back({x, y, std::nextafter(z, 1e300)});
  }
  // The points were made with the ellipsoid's own a and serve the other axes unchanged, because
  // two routines are compared here and not a result with a known answer.
  for (const double a : axes) {
    for (const auto& [x, y, z] : points) {
      const Geodetic guided = CartesianToGeodetic(x, y, z, e, a);
      const Geodetic plain = PlainBisection(x, y, z, e, a);
      // Agreement within a tolerance would hide a wrong turn in a late step. On failure hexfloat
      // prints the input exactly, so that it can be put back in.
      ASSERT_TRUE(SameBits(guided.b, plain.b) && SameBits(guided.l, plain.l) &&
                  SameBits(guided.h, plain.h))
          << std::hexfloat << x << " " << y << " " << z << " a=" << a;
    }
  }
}

TEST_P(OnEachEllipsoid, HeightStaysExactCloseToThePoles) {
  // Near the poles P / cos B - N would turn the bisection's last 1e-11 rad
  // into centimetres of height.
  const auto oracle = Oracle();
  const double e = Eccentricity(el());
  for (double lat : {80.0, 85.0, 88.0, 89.5, 89.9, 89.99, -89.9}) {
    for (double h : {0.0, 1000.0}) {
      double x, y, z;
      oracle.Forward(lat, 37.0, h, x, y, z);
      const Geodetic r = CartesianToGeodetic(x, y, z, e, el().a);
      EXPECT_NEAR(r.b, lat * kDegToRad, 1e-9) << lat;
      // At 89.9 degrees tan B is about 573, so 2.4e-11 rad in B would move P / cos B by up to 9
      // cm. A tolerance of 0.1 mm rules that form out.
      EXPECT_NEAR(r.h, h, 1e-4) << lat;
    }
  }
}

TEST_P(OnEachEllipsoid, LongitudeIsExactNextToTheMeridiansOfZeroAnd180) {
  // Where X / P is next to +-1 an arccos of it would be off by up to 1.5e-8.
  const auto oracle = Oracle();
  const double e = Eccentricity(el());
  for (double lon : {1e-9, 3e-7, 1e-5, -2e-6, 180 - 1e-7, -180 + 4e-6, 0.0, 180.0}) {
    double x, y, z;
    oracle.Forward(31.0, lon, 500.0, x, y, z);
    const Geodetic r = CartesianToGeodetic(x, y, z, e, el().a);
    // Doubles near pi are 4.4e-16 apart, so the tolerance allows about two steps there.
    EXPECT_NEAR(r.l, lon * kDegToRad, 1e-15) << lon;
  }
}

TEST_P(OnEachEllipsoid, PointOnTheAxisIsAPole) {
  const auto oracle = Oracle();
  const double e = Eccentricity(el());
  // A z of 1 is a point one metre from the centre. It still counts as the north pole, with a
  // height of about -6356751 m on WGS-84.
  for (double z : {6400000.0, -6300000.0, 1.0}) {
    double lat, lon, h;
    oracle.Reverse(0, 0, z, lat, lon, h);
    const Geodetic r = CartesianToGeodetic(0, 0, z, e, el().a);
    // Latitude and longitude have to be exact here, since they are set for this case and not
    // approached by the bisection.
    EXPECT_EQ(r.b, z > 0 ? kPiD / 2 : -kPiD / 2);
    EXPECT_EQ(r.l, 0);
    EXPECT_NEAR(r.h, h, 1e-6) << z;
  }
}

TEST_P(OnEachEllipsoid, GeodeticToCartesianAgreesWithGeographicLib) {
  const auto oracle = Oracle();
  const double e2 = static_cast<double>(el().e2);
  for (const GridPoint& g : Grid(89.9)) {
    double x, y, z;
    oracle.Forward(g.lat, g.lon, g.h, x, y, z);
    // The arguments are a, e^2, latitude, longitude and height. This direction needs no iteration,
    // hence a tolerance ten times tighter than for the heights of the inverse.
    const Cartesian c = GeodeticToCartesian(el().a, e2, g.lat * kDegToRad, g.lon * kDegToRad, g.h);
    ASSERT_NEAR(c.x, x, 1e-5) << g.lat << " " << g.lon;
    ASSERT_NEAR(c.y, y, 1e-5) << g.lat << " " << g.lon;
    ASSERT_NEAR(c.z, z, 1e-5) << g.lat << " " << g.lon;
  }
}

TEST_P(OnEachEllipsoid, RoundTripsBothWays) {
  const double e = Eccentricity(el());
  const double e2 = static_cast<double>(el().e2);
  for (const GridPoint& g : Grid(79.9)) {
    // The absolute value maps the grid's -180 degrees to +180. That meridian comes back as +pi, so
    // comparing with -pi would fail by a full turn.
    const double b = g.lat * kDegToRad, l = std::fabs(g.lon) * kDegToRad;
    const Cartesian c = GeodeticToCartesian(el().a, e2, b, l, g.h);
    const Geodetic r = CartesianToGeodetic(c.x, c.y, c.z, e, el().a);
    ASSERT_NEAR(r.b, b, 1e-9) << g.lat << " " << g.lon;
    ASSERT_NEAR(r.l, l, 1e-9) << g.lat << " " << g.lon;
    ASSERT_NEAR(r.h, g.h, 1e-4) << g.lat << " " << g.lon;
    // The bisection stops within 2.4e-11 rad of the latitude: 0.16 mm
    // along the meridian.
    const Cartesian back = GeodeticToCartesian(el().a, e2, r.b, r.l, r.h);
    ASSERT_LT(std::hypot(back.x - c.x, back.y - c.y, back.z - c.z), 2e-4)
        << g.lat << " " << g.lon << " " << g.h;
  }
}

TEST_P(OnEachEllipsoid, GaussForwardAgreesWithTransverseMercator) {
  // The last argument is the scale on the central meridian. The Gauss projection leaves that
  // meridian at true length, so it is 1 and not the 0.9996 of UTM.
  const GeographicLib::TransverseMercatorExact oracle(el().a, Flattening(el()), 1.0);
  const double e = Eccentricity(el());
  double worst = 0;
  // A zone on the 180th meridian: longitudes on both sides as the
  // conversion gives them, in (-180, 180].
  for (double l0 : {0.0, 105.0, 117.0, -75.0, 180.0, -179.5}) {
    for (double lat = -79.5; lat <= 79.5; lat += 1.5) {
      for (double dl = -3; dl <= 3; dl += 0.25) {
        double east, north;
        oracle.Forward(l0, lat, l0 + dl, east, north);
        // Brings the sum back into (-180, 180]. Central meridian 180 with dl = 3 gives 183 and so
        // -177; -179.5 with dl = -0.5 gives -180 and so 180. GaussForward then has to find the
        // small difference from l0 across the jump.
        double l = l0 + dl;
        if (l > 180) l -= 360;
        if (l <= -180) l += 360;
        const PlanePoint p =
            GaussForward(lat * kDegToRad, l * kDegToRad, l0 * kDegToRad, e, el().a);
        // x points north and y east, the reverse of the library's order of results, and y carries
        // no false easting.
        const double d = std::hypot(p.x - north, p.y - east);
        worst = std::fmax(worst, d);
        ASSERT_LT(d, 1e-3) << "B " << lat << " l " << dl << " L0 " << l0;
      }
    }
  }
  RecordProperty("worst_m", Measured(worst));
}

// The names repeat the order of kEllipsoids. A new ellipsoid needs its index in the values and a
// branch among the names, or it would be called CGCS2000.
INSTANTIATE_TEST_SUITE_P(Ellipsoids, OnEachEllipsoid, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(p.param == 0   ? "WGS84"
                                              : p.param == 1 ? "Beijing54"
                                              : p.param == 2 ? "Xian80"
                                                             : "CGCS2000");
                         });

TEST(Ellipsoids, ConstantsOfTheChoice) {
  EXPECT_EQ(kEllipsoids[0].a, 6378137.0);
  // The L suffix matters: a double literal would be rounded first and would not equal the extended
  // constant.
  EXPECT_EQ(kEllipsoids[0].e2, 0.00669437999013L);
  EXPECT_STREQ(kEllipsoids[0].name, "WGS-84椭球");
  EXPECT_STREQ(kEllipsoids[0].caption, "a=6378137 α=1/298.257223563");
  EXPECT_EQ(kEllipsoids[1].a, 6378245.0);
  EXPECT_EQ(kEllipsoids[1].e2, 0.006693421622966L);
  EXPECT_STREQ(kEllipsoids[1].name, "国家54椭球");
  EXPECT_STREQ(kEllipsoids[1].caption, "a=6378245 α=1/298.3");
  EXPECT_EQ(kEllipsoids[2].a, 6378140.0);
  EXPECT_EQ(kEllipsoids[2].e2, 0.006694384999588L);
  EXPECT_STREQ(kEllipsoids[2].name, "国家80椭球");
  EXPECT_STREQ(kEllipsoids[2].caption, "a=6378140 α=1/298.257");
  EXPECT_EQ(kEllipsoids[3].a, 6378137.0);
  EXPECT_EQ(kEllipsoids[3].e2, 0.00669438002290L);
  EXPECT_STREQ(kEllipsoids[3].name, "CGCS2000椭球");
  EXPECT_STREQ(kEllipsoids[3].caption, "a=6378137 α=1/298.257222101");
  // This caption is a text of its own and not that of the first ellipsoid: it has two blanks after
  // the axis and one digit less.
  EXPECT_STREQ(kInitialEllipsoidCaption, "a=6378137  α=1/298.25722356");
  // Extended precision: the constant is not the nearest double.
  EXPECT_NE(kEllipsoids[1].e2, static_cast<long double>(static_cast<double>(kEllipsoids[1].e2)));
}

TEST(CartesianToGeodetic, SichuanPointOnWgs84) {
  const Ellipsoid& wgs = kEllipsoids[0];
  const double x = -1334998.9, y = 5328512.4, z = 3231580.0;
  const Geodetic g = CartesianToGeodetic(x, y, z, Eccentricity(wgs), wgs.a);
  // The tolerances are half a unit of the last digit given: 5e-5 for four decimals, 5e-3 for the
  // height with two.
  EXPECT_NEAR(g.b * kRadToDeg, 30.6362, 5e-5);
  EXPECT_NEAR(g.l * kRadToDeg, 104.0653, 5e-5);
  EXPECT_NEAR(g.h, 636.39, 5e-3);
  const Cartesian c = GeodeticToCartesian(wgs.a, static_cast<double>(wgs.e2), g.b, g.l, g.h);
  // The way back is bound by the accuracy of the bisected latitude, so the limit is the same 0.2
  // mm as in the round trips above.
  EXPECT_NEAR(c.x, x, 2e-4);
  EXPECT_NEAR(c.y, y, 2e-4);
  EXPECT_NEAR(c.z, z, 2e-4);
}

TEST(CartesianToGeodetic, NegativeYGivesAWesternLongitude) {
  const Ellipsoid& wgs = kEllipsoids[0];
  const double e = Eccentricity(wgs);
  const Geodetic east = CartesianToGeodetic(-1334998.9, 5328512.4, 3231580.0, e, wgs.a);
  const Geodetic west = CartesianToGeodetic(-1334998.9, -5328512.4, 3231580.0, e, wgs.a);
  EXPECT_LT(west.l, 0);
  // Mirroring Y has to flip the sign of the longitude and leave latitude and height alone, to the
  // last bit.
  EXPECT_EQ(west.l, -east.l);
  EXPECT_EQ(west.b, east.b);
  EXPECT_EQ(west.h, east.h);
  // One millimetre west of Greenwich on the equator, about -1.6e-10 rad. The result must not be
  // rounded to zero or moved up by a full turn.
  EXPECT_NEAR(CartesianToGeodetic(6378137, -1e-3, 0, e, wgs.a).l, -1e-3 / 6378137, 1e-15);
  // A Y of -0 is no western point.
  EXPECT_EQ(std::signbit(CartesianToGeodetic(6378137, -0.0, 0, e, wgs.a).l), false);
  // On the far side a plain atan2 would turn the -0 into -pi, which lies outside (-pi, pi].
  EXPECT_EQ(CartesianToGeodetic(-6378137, -0.0, 0, e, wgs.a).l, static_cast<double>(kPi));
}

TEST(Longitudes, WrapAndMeanOnTheCircle) {
  const double d = kDegToRad;
  struct Case {
    double angle, wrapped;
  };
  // The range is open at -180 and closed at 180, so -180 becomes 180 and 540 does as well. 725
  // loses two full turns and leaves 5.
  for (const Case c :
       {Case{0, 0}, Case{179 * d, 179 * d}, Case{181 * d, -179 * d}, Case{-181 * d, 179 * d},
        Case{540 * d, 180 * d}, Case{-180 * d, 180 * d}, Case{725 * d, 5 * d}}) {
    EXPECT_NEAR(WrapRadians(c.angle), c.wrapped, 1e-12) << c.angle / d;
    EXPECT_GT(WrapRadians(c.angle), -static_cast<double>(kPi));
  }
  // Inside the range nothing moves, to the last bit.
  EXPECT_EQ(WrapRadians(1.2345678901234567), 1.2345678901234567);

  // The plain average of 179.9 and -179.9 is 0, on the opposite side of the Earth; the mean on the
  // circle is 180.
  EXPECT_NEAR(MeanLongitude({179.9 * d, -179.9 * d}), 180 * d, 1e-12);
  // Counted past the meridian, 179.9 is -180.1, and the mean of -179.9, -180.1 and -179.7 is
  // -179.9.
  EXPECT_NEAR(MeanLongitude({-179.9 * d, 179.9 * d, -179.7 * d}), -179.9 * d, 1e-12);
  EXPECT_NEAR(MeanLongitude({-75.1 * d, -74.9 * d}), -75 * d, 1e-12);
  // Away from the 180th meridian the mean is the plain average, bit for bit.
  const std::vector<double> china{104.07 * d, 104.11 * d, 103.98 * d};
  EXPECT_EQ(MeanLongitude(china), (china[0] + china[1] + china[2]) / 3);
}

TEST(CartesianToGeodetic, NonFiniteInputEndsTheBisection) {
  const Ellipsoid& wgs = kEllipsoids[0];
  const double nan = std::nan("");
  const Geodetic g = CartesianToGeodetic(nan, 1, 1, Eccentricity(wgs), wgs.a);
  // Comparisons with NaN are false, which could keep a loop from ending. The main point is that
  // the call above returns; the longitude then passes the NaN on, so the bad input stays visible.
  EXPECT_TRUE(std::isnan(g.l));
}

// Every finite point ends with a latitude in [-pi/2, pi/2], a longitude in
// (-pi, pi] and a height: on the axes, at the centre, at the poles and far
// beyond the Earth, where the squares of the coordinates overflow.
TEST(CartesianToGeodetic, EveryFinitePointEnds) {
  const double big = std::numeric_limits<double>::max();
  // The square of the smallest positive double is 0, so a point close to the axis can get P = 0
  // although its x is not zero.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double a = 6378137.0;
  struct Case {
    double x, y, z;
  };
  const Case cases[] = {
      {0, 5328512.4, 3231580}, {-1334998.9, 0, 3231580}, {0, 0, 0},     {0, 0, 6356752.3},
      {0, 0, -6356752.3},      {1, 0, 0},                {tiny, 0, 0},  {tiny, tiny, tiny},
      {1e50, -1e50, 1e50},     {1e200, 1e200, -1e200},   {big, big, big}, {-big, 0, 1},
      {1e-300, 1e-300, 1e300}, {a, 0, 0},                {-a, -0.0, 0}, {1, 1, big},
  };
  for (const Ellipsoid& el : kEllipsoids) {
    for (const Case& c : cases) {
      const Geodetic g = CartesianToGeodetic(c.x, c.y, c.z, Eccentricity(el), el.a);
      EXPECT_TRUE(g.b >= -kHalfPi && g.b <= kHalfPi) << c.x << " " << c.y << " " << c.z;
      EXPECT_TRUE(g.l > -kPiD && g.l <= kPiD) << c.x << " " << c.y << " " << c.z;
      EXPECT_FALSE(std::isnan(g.h)) << c.x << " " << c.y << " " << c.z;
      // Beyond this size the distance itself can exceed the range of a double: three coordinates
      // of the largest double lie sqrt(3) times that far out. An infinite height is then accepted,
      // a NaN is not.
      if (std::fabs(c.x) <= 1e200 && std::fabs(c.y) <= 1e200 && std::fabs(c.z) <= 1e200) {
        EXPECT_TRUE(std::isfinite(g.h)) << c.x << " " << c.y << " " << c.z;
      }
    }
  }
}

TEST(GaussForward, CentralMeridianGivesTheMeridianArc) {
  const Ellipsoid& wgs = kEllipsoids[0];
  const double e = Eccentricity(wgs);
  const PlanePoint p = GaussForward(30 * kDegToRad, 117 * kDegToRad, 117 * kDegToRad, e, wgs.a);
  // On the central meridian the easting has to be exactly zero, and the northing is the length of
  // the meridian from the equator to 30 degrees.
  EXPECT_EQ(p.y, 0);
  EXPECT_NEAR(p.x, 3320113.398, 5e-4);
  const PlanePoint equator = GaussForward(0, 0.01, 0, e, wgs.a);
  EXPECT_EQ(equator.x, 0);
  // West of the central meridian is the mirror image of east.
  const PlanePoint east = GaussForward(0.5, 0.04, 0, e, wgs.a);
  const PlanePoint west = GaussForward(0.5, -0.04, 0, e, wgs.a);
  // The northing is an even function of the longitude difference and the easting an odd one, so
  // both comparisons are exact.
  EXPECT_EQ(west.x, east.x);
  EXPECT_EQ(west.y, -east.y);
}

TEST(RotateTranslatePoint, EqualAzimuthsOnlyTranslate) {
  // The arguments are the reference point, its target, the azimuth before and after, and the point
  // to move. It lies 30 and -20 from the reference, which gives 5030 and 6980.
  const PlanePoint p = RotateTranslatePoint(100, 200, 5000, 7000, 1.2, 1.2, 130, 180);
  EXPECT_NEAR(p.x, 5030, 1e-9);
  EXPECT_NEAR(p.y, 6980, 1e-9);
}

TEST(RotateTranslatePoint, ReferencePointMapsOntoItsTarget) {
  for (double theta : {0.0, 0.3, 2.0, -1.0, 6.0}) {
    const PlanePoint p = RotateTranslatePoint(3512345.6, 512345.6, 1000, 2000, 0.7, 0.7 + theta,
                                              3512345.6, 512345.6);
    // The offset from the reference is zero, so no rotation may add a rounding error, even with
    // coordinates of millions of metres.
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 2000);
  }
}

TEST(RotateTranslatePoint, DirectionsTurnByTheAzimuthDifference) {
  const double x0 = 3000, y0 = 4000, bigX0 = 10, bigY0 = -20;
  const double aS = 0.4, aT = 1.9;
  const PlanePoint ref = {x0, y0};
  for (const PlanePoint q :
       {PlanePoint{3100, 4000}, PlanePoint{2950, 4020}, PlanePoint{3000, 3900}}) {
    double dx = q.x - ref.x, dy = q.y - ref.y;
    // AzimuthAndDistance overwrites its arguments: from here on dx is the azimuth and dy the
    // distance. The same happens to tdx and tdy below.
    ASSERT_TRUE(AzimuthAndDistance(dx, dy));
    const PlanePoint t = RotateTranslatePoint(x0, y0, bigX0, bigY0, aS, aT, q.x, q.y);
    double tdx = t.x - bigX0, tdy = t.y - bigY0;
    ASSERT_TRUE(AzimuthAndDistance(tdx, tdy));
    // The directions turn by 1.9 - 0.4 = 1.5 rad. The remainder folds the difference into -pi to
    // pi, so an azimuth that passed 2 pi does not count as an error.
    EXPECT_NEAR(std::remainder(tdx - (dx + aT - aS), 2 * kPiD), 0, 1e-12);
    EXPECT_NEAR(tdy, dy, 1e-9);  // no change of scale
  }
}

// dx points north and dy east; the expected azimuth runs clockwise from 0 up to 2 pi. ok is false
// where there is no direction.
struct AzimuthCase {
  double dx, dy;
  bool ok;
  double azimuth, distance;
};

void PrintTo(const AzimuthCase& c, std::ostream* os) {
  *os << c.dx << ", " << c.dy;
}

class AzimuthAndDistanceCases : public testing::TestWithParam<AzimuthCase> {};

TEST_P(AzimuthAndDistanceCases, ClockwiseFromNorth) {
  const AzimuthCase& c = GetParam();
  double dx = c.dx, dy = c.dy;
  EXPECT_EQ(AzimuthAndDistance(dx, dy), c.ok);
  EXPECT_NEAR(dx, c.azimuth, 1e-15);
  EXPECT_NEAR(dy, c.distance, 1e-15);
}

// Due west is 3 pi / 2 and not -pi / 2. The pair 3, 4 gives distance 5 and the angle whose cosine
// is 3 / 5. Two equal points have no azimuth: the result is false and both values are 0, also for
// a negative zero.
INSTANTIATE_TEST_SUITE_P(AzimuthAndDistance, AzimuthAndDistanceCases,
                         testing::Values(AzimuthCase{0, 5, true, kPiD / 2, 5},
                                         AzimuthCase{-3, 0, true, kPiD, 3},
                                         AzimuthCase{0, -2, true, 6.283185307179586 - kPiD / 2, 2},
                                         AzimuthCase{7, 0, true, 0, 7},
                                         AzimuthCase{1, 1, true, kPiD / 4, std::sqrt(2.0)},
                                         AzimuthCase{-1, -1, true, 5 * kPiD / 4, std::sqrt(2.0)},
                                         AzimuthCase{1, -1, true, 7 * kPiD / 4, std::sqrt(2.0)},
                                         AzimuthCase{3, 4, true, std::acos(0.6), 5},
                                         AzimuthCase{0, 0, false, 0, 0},
                                         AzimuthCase{-0.0, 0.0, false, 0, 0}));

TEST(TransitionCurveElements, EqualTransitionsAreSymmetric) {
  TransitionCurve c;
  ASSERT_TRUE(TransitionCurveElements(30 * kDegToRad, 500, 100, 100, c));
  EXPECT_EQ(c.p1, c.p2);
  EXPECT_EQ(c.m1, c.m2);
  EXPECT_EQ(c.t1, c.t2);
  // The shift is l^2 / (24 R) - l^4 / (2688 R^3): 10000 / 12000 = 0.8333333 less 0.0002976. The
  // next value is l / 2 - l^3 / (240 R^2) = 50 - 0.0166667.
  EXPECT_NEAR(c.p1, 0.8330357142857, 1e-12);
  EXPECT_NEAR(c.m1, 49.9833333333333, 1e-12);
  EXPECT_NEAR(c.t1, (500 + c.p1) * std::tan(15 * kDegToRad) + c.m1, 1e-12);
  EXPECT_NEAR(c.t1, 184.1811407958, 1e-9);
  // The deflection times the radius plus half of each transition: 0.5235988 * 500 + 50 + 50 =
  // 361.7994.
  EXPECT_NEAR(c.length, 361.7993877991, 1e-9);
}

TEST(TransitionCurveElements, UnequalTransitionsShiftTheTangents) {
  TransitionCurve c;
  ASSERT_TRUE(TransitionCurveElements(-30 * kDegToRad, 500, 120, 80, c));  // sign ignored
  EXPECT_NEAR(c.p1, 1.199382857142857, 1e-12);
  EXPECT_NEAR(c.p2, 0.5332114285714286, 1e-12);
  EXPECT_NEAR(c.m1, 59.9712, 1e-12);
  EXPECT_NEAR(c.m2, 39.99146666666667, 1e-12);
  // Each tangent starts from (R + p) tan(15 degrees) + m, here 194.26717 and 174.10894. The
  // difference of the shifts over the sine of the deflection, 0.6661714 / 0.5 = 1.3323429, is then
  // taken off the first and added to the second.
  EXPECT_NEAR(c.t1, 192.93482702640566, 1e-9);
  EXPECT_NEAR(c.t2, 175.44127931105163, 1e-9);
  // The same length as with two transitions of 100, since 120 and 80 have the same sum.
  EXPECT_NEAR(c.length, 361.79938779914943, 1e-9);
}

TEST(TransitionCurveElements, ZeroRadiusOrDeflectionFailsAndWritesNothing) {
  for (const auto& [alpha, radius] :
       {std::pair{0.5, 0.0}, std::pair{0.0, 500.0}, std::pair{0.0, 0.0}}) {
    TransitionCurve c;
    // A mark that a failed call must not touch; the length has to keep the 0 of a fresh curve.
    c.t1 = 42;
    EXPECT_FALSE(TransitionCurveElements(alpha, radius, 100, 100, c)) << alpha << " " << radius;
    EXPECT_EQ(c.t1, 42);
    EXPECT_EQ(c.length, 0);
  }
}

}  // namespace
}  // namespace koral
