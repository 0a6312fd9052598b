#pragma once
// The single calculations of the surveying toolbox, from the texts of its
// boxes to the texts it writes back: angle conversion, circular curves with
// transition curves, plane inverse and forward computation, the translation
// and rotation of a coordinate list, and geocentric to geodetic coordinates
// and back. Boxes are read with ParseNumber (an empty or malformed box is 0)
// and written with FormatFixed in the widths and decimals each box keeps.
//
// A calculation that cannot give a result raises ToolboxError with the text
// of its message box and returns nothing, so the boxes stay as they were;
// no box ever shows NaN or an infinity.

#include <array>
#include <string>
#include <vector>

#include "core/error.h"

namespace koral {

inline constexpr const char* kZeroDeflection = "偏角不能为0！";
inline constexpr const char* kCalculationFailed = "计算出错！请确认参数是否正确！";
// X = Y = 0 lies on the ellipsoid's minor axis, where the longitude has no
// value.
inline constexpr const char* kPointOnMinorAxis =
    "X和Y同时为0，该点的经度无法确定！请确认坐标是否正确！";

class ToolboxError : public KoralError {
 public:
  using KoralError::KoralError;
};

// --- angle conversion -------------------------------------------------------

enum class AngleBox { DmsNumber, Degrees, Radians };

struct AngleTexts {
  std::string dmsNumber;  // d.mmss
  std::string degrees;
  std::string radians;
};

// Leaving the box `left`: the other two rewritten from its value, its own
// text kept. Radians from degrees keep sixteen decimals, every other result
// ten, all trimmed.
AngleTexts ConvertAngle(AngleBox left, AngleTexts boxes);

// --- curve elements ---------------------------------------------------------

struct CurveTexts {
  std::string deflection;  // d.mmss
  std::string radius;
  std::string transition1;
  std::string transition2;
};

// The result captions, each "T1=" and so on followed by the value written
// 12:4 and trimmed.
struct CurveCaptions {
  std::string t1, p1, m1, t2, p2, m2, length;
};

// kZeroDeflection for a deflection of 0, kCalculationFailed for a radius of
// 0 or a result that is not a number.
CurveCaptions CurveElements(const CurveTexts& boxes);

// --- azimuth and distance ---------------------------------------------------

struct TraverseTexts {
  std::string x1, y1;  // the start point
  std::string x2, y2;  // the end point
  std::string distance;
  std::string azimuth;  // d.mmss
};

// The distance (15:4) and the azimuth (d.mmss, 15:10) from the start to the
// end point, trimmed; coincident points give 0 and 0.
TraverseTexts InverseTraverse(TraverseTexts boxes);

// The end point (12:4, trimmed) from the start point, the distance and the
// azimuth. With `chain` the end point's texts become the start point first,
// so that a traverse runs leg by leg.
TraverseTexts ForwardTraverse(TraverseTexts boxes, bool chain);

// --- translation and rotation of a coordinate list --------------------------

struct PlaneTransformTexts {
  std::string x0, y0;        // the common point in the old system
  std::string bigX0, bigY0;  // the same point in the new system
  std::string azimuthOld;    // d.mmss, the common side in the old system
  std::string azimuthNew;    // d.mmss, the same side in the new system
};

// Each line "name x y" or "name,x,y" (further fields ignored) becomes
// "name , x' , y'" with the separator it had and the coordinates written
// 12:4, untrimmed; a line of fewer than three fields becomes an empty line.
std::vector<std::string> TransformCoordinateLines(const PlaneTransformTexts& parameters,
                                                  const std::vector<std::string>& lines);

// --- geocentric and geodetic coordinates ------------------------------------

struct GeocentricTexts {
  std::string x, y, z;
};

struct GeodeticTexts {
  std::string b, l;  // d.mmss
  std::string h;
};

struct EllipsoidTexts {
  std::string a;   // semi-major axis
  std::string e2;  // first eccentricity squared
};

// B and L as d.mmss (16:10, trimmed), h 12:6 untrimmed. kPointOnMinorAxis
// when X and Y are both 0, kCalculationFailed when the ellipsoid gives no
// number (a negative e^2).
GeodeticTexts ToGeodetic(const GeocentricTexts& point, const EllipsoidTexts& ellipsoid);

// X, Y, Z written 16:4, untrimmed; kCalculationFailed when the ellipsoid
// gives no number (e^2 of 1 or more).
GeocentricTexts ToGeocentric(const GeodeticTexts& point, const EllipsoidTexts& ellipsoid);

// The toolbox's ellipsoid list. The items are labels only: choosing one
// writes its a and its e^2 (16:14) into the boxes the computation reads.
inline constexpr std::array<const char*, 4> kToolboxEllipsoidItems = {
    "克拉索夫斯基椭球:a54=6378245,e254=0.006693421622966",
    "1975年国际椭球体:a75=6378140,e275=0.006694384999588",
    "WGS-84椭球:a84=6378137,e284=0.0066943799013 ",
    "CGCS2000椭球:a=6378137,e2=0.00669438002290",
};
inline constexpr int kDefaultToolboxEllipsoid = 2;

// Out of range: the default item's texts.
EllipsoidTexts ToolboxEllipsoidTexts(int item);

}  // namespace koral
