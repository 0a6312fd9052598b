/*
 * Turns the texts of a calculation's boxes into numbers, passes them to the angle, geodesy and
 * ellipsoid routines, and formats the results as text again. Angles enter as d.mmss, are computed
 * in radians, and go back through degrees to d.mmss. Single calculations check their results with
 * RequireFinite or ToDmsNumber before the texts are returned. No state is kept between calls:
 * boxes come in by value or const reference, so an exception cannot leave the caller's texts half
 * rewritten.
 */
#include "core/toolbox.h"

#include <cmath>
#include <initializer_list>

#include "core/angles.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/text.h"

namespace koral {

namespace {

// The platform stopped such a calculation with an arithmetic fault; here it
// is a message, and nothing is written.
void RequireFinite(std::initializer_list<double> values) {
  for (double v : values) {
    // isfinite is false for NaN as well as for both infinities, so one test covers overflow, a
    // division by zero and the square root of a negative number.
    if (!std::isfinite(v)) throw ToolboxError(kCalculationFailed);
  }
}

// Whole degrees beyond 32 bits have no d.mmss form.
double ToDmsNumber(double degrees) {
  // Checked first so that DegreesToDmsNumber never receives NaN or an infinity; its RangeError
  // then becomes the same message.
  RequireFinite({degrees});
  try {
    return DegreesToDmsNumber(degrees);
  } catch (const RangeError&) {
    throw ToolboxError(kCalculationFailed);
  }
}

// A box of 30.3 means 30 degrees 30 minutes, so 30.5 degrees, about 0.5323 radians. Scaling the
// box's number directly would read the minutes as a decimal fraction.
double DmsToRadians(const std::string& box) {
  return DmsNumberToDegrees(ParseNumber(box)) * kDegToRad;
}

}  // namespace

AngleTexts ConvertAngle(AngleBox left, AngleTexts boxes) {
  switch (left) {
    case AngleBox::DmsNumber: {
      const double d = DmsNumberToDegrees(ParseNumber(boxes.dmsNumber));
      RequireFinite({d, d * kDegToRad});
      boxes.degrees = FormatFixedTrimmed(d, 10);
      boxes.radians = FormatFixedTrimmed(d * kDegToRad, 10);
      break;
    }
    case AngleBox::Degrees: {
      const double d = ParseNumber(boxes.degrees);
      const double dms = ToDmsNumber(d);
      RequireFinite({d * kDegToRad});
      boxes.dmsNumber = FormatFixedTrimmed(dms, 10);
      boxes.radians = FormatFixedTrimmed(d * kDegToRad, 16);
      break;
    }
    case AngleBox::Radians: {
      // Degrees are the common form between the boxes. ToDmsNumber below also checks d, so the
      // degrees text needs no check of its own.
      const double d = ParseNumber(boxes.radians) * kRadToDeg;
      const double dms = ToDmsNumber(d);
      boxes.dmsNumber = FormatFixedTrimmed(dms, 10);
      boxes.degrees = FormatFixedTrimmed(d, 10);
      break;
    }
  }
  return boxes;
}

CurveCaptions CurveElements(const CurveTexts& boxes) {
  const double alpha = DmsToRadians(boxes.deflection);
  // Tested before the curve formulas run, so that an empty deflection box, read as 0, gets its own
  // message.
  if (alpha == 0) throw ToolboxError(kZeroDeflection);
  TransitionCurve c;
  if (!TransitionCurveElements(alpha, ParseNumber(boxes.radius), ParseNumber(boxes.transition1),
                               ParseNumber(boxes.transition2), c)) {
    throw ToolboxError(kCalculationFailed);
  }
  // All the results are checked before the first caption is built; c is read only after a
  // successful return.
  RequireFinite({c.t1, c.p1, c.m1, c.t2, c.p2, c.m2, c.length});
  const auto caption = [](const char* name, double v) {
    return std::string(name) + Trim(FormatFixed(v, 12, 4));
  };
  // The order must follow the members of CurveCaptions, since the values are assigned by position.
  return {caption("T1=", c.t1), caption("p1=", c.p1), caption("m1=", c.m1),   caption("T2=", c.t2),
          caption("p2=", c.p2), caption("m2=", c.m2), caption("L=", c.length)};
}

TraverseTexts InverseTraverse(TraverseTexts boxes) {
  // Both variables start as coordinate differences, x in `azimuth` and y in `distance`;
  // AzimuthAndDistance replaces them in place. Differences of 3 and 4 end as a distance of 5.0000.
  double azimuth = ParseNumber(boxes.x2) - ParseNumber(boxes.x1);
  double distance = ParseNumber(boxes.y2) - ParseNumber(boxes.y1);
  AzimuthAndDistance(azimuth, distance);
  RequireFinite({azimuth, distance});
  boxes.azimuth = Trim(FormatFixed(ToDmsNumber(azimuth * kRadToDeg), 15, 10));
  boxes.distance = Trim(FormatFixed(distance, 15, 4));
  return boxes;
}

TraverseTexts ForwardTraverse(TraverseTexts boxes, bool chain) {
  const double alpha = DmsToRadians(boxes.azimuth);
  const double s = ParseNumber(boxes.distance);
  // The azimuth counts from the x axis towards y, so 90.0000 with a distance of 100 moves only y,
  // by 100.
  const double dx = s * std::cos(alpha);
  const double dy = s * std::sin(alpha);
  TraverseTexts out = boxes;
  // The sums below read the start point from `out`, so this must come first. With x2 at 10 and dx
  // at 5, chaining gives x1 = 10 and x2 = 15.0000.
  if (chain) {
    out.x1 = boxes.x2;
    out.y1 = boxes.y2;
  }
  const double x = ParseNumber(out.x1) + dx;
  const double y = ParseNumber(out.y1) + dy;
  RequireFinite({x, y});
  out.x2 = Trim(FormatFixed(x, 12, 4));
  out.y2 = Trim(FormatFixed(y, 12, 4));
  return out;
}

std::vector<std::string> TransformCoordinateLines(const PlaneTransformTexts& p,
                                                  const std::vector<std::string>& lines) {
  const double x0 = ParseNumber(p.x0), y0 = ParseNumber(p.y0);
  const double bigX0 = ParseNumber(p.bigX0), bigY0 = ParseNumber(p.bigY0);
  const double azimuthOld = DmsToRadians(p.azimuthOld);
  const double azimuthNew = DmsToRadians(p.azimuthNew);
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    // Chosen line by line, so one list may mix both forms; a comma anywhere in the line wins over
    // spaces.
    const std::string separator = line.find(',') != std::string::npos ? "," : " ";
    const std::vector<std::string> fields = SplitFields(line, separator);
    if (fields.size() < 3) {
      // The empty entry keeps output line k matched to input line k.
      out.emplace_back();
      continue;
    }
    const PlanePoint q = RotateTranslatePoint(x0, y0, bigX0, bigY0, azimuthOld, azimuthNew,
                                              ParseNumber(fields[1]), ParseNumber(fields[2]));
    const std::string gap = " " + separator + " ";
    out.push_back(fields[0] + gap + FormatFixed(q.x, 12, 4) + gap + FormatFixed(q.y, 12, 4));
  }
  return out;
}

GeodeticTexts ToGeodetic(const GeocentricTexts& point, const EllipsoidTexts& ellipsoid) {
  const double x = ParseNumber(point.x), y = ParseNumber(point.y), z = ParseNumber(point.z);
  if (x == 0 && y == 0) throw ToolboxError(kPointOnMinorAxis);
  const double a = ParseNumber(ellipsoid.a);
  // CartesianToGeodetic takes the eccentricity itself, while the box holds its square;
  // ToGeocentric passes the square on unchanged.
  const double e = std::sqrt(ParseNumber(ellipsoid.e2));
  const Geodetic g = CartesianToGeodetic(x, y, z, e, a);
  RequireFinite({g.b, g.l, g.h});
  return {Trim(FormatFixed(ToDmsNumber(g.b * kRadToDeg), 16, 10)),
          Trim(FormatFixed(ToDmsNumber(g.l * kRadToDeg), 16, 10)), FormatFixed(g.h, 12, 6)};
}

GeocentricTexts ToGeocentric(const GeodeticTexts& point, const EllipsoidTexts& ellipsoid) {
  const Cartesian c =
      GeodeticToCartesian(ParseNumber(ellipsoid.a), ParseNumber(ellipsoid.e2),
                          DmsToRadians(point.b), DmsToRadians(point.l), ParseNumber(point.h));
  RequireFinite({c.x, c.y, c.z});
  return {FormatFixed(c.x, 16, 4), FormatFixed(c.y, 16, 4), FormatFixed(c.z, 16, 4)};
}

EllipsoidTexts ToolboxEllipsoidTexts(int item) {
  // The list runs 1954, 1975, WGS-84, CGCS2000; the system's own order is
  // WGS-84, 1954, 1980 (the 1975 figures), CGCS2000.
  static constexpr std::array<std::size_t, kToolboxEllipsoidItems.size()> kSystemIndex = {1, 2, 0,
                                                                                          3};
  // Must precede the cast below, where a negative item would become a huge index. Item 0 then
  // reads kEllipsoids[1], and the default item 2 reads kEllipsoids[0].
  if (item < 0 || item >= static_cast<int>(kSystemIndex.size())) item = kDefaultToolboxEllipsoid;
  const Ellipsoid& el = kEllipsoids[kSystemIndex[static_cast<std::size_t>(item)]];
  return {FormatFixedTrimmed(el.a, 0), FormatFixed(static_cast<double>(el.e2), 16, 14)};
}

}  // namespace koral
