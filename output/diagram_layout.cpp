/*
 * Turns a network in plane metres into drawing primitives in page centimetres. DrawDiagram runs
 * the whole path: it parses the panel's texts, has ComputeDiagramLayout fix scale and origin, maps
 * the points with PageOf and appends the primitives in painting order. PageOf and PlaneOf are
 * inverses that read the same origin and drawingScale, so the layout must be complete before
 * either is used. DeviceOf, PreviewOf, TextBaseline and EllipseOutline serve the outputs that
 * render the finished list.
 */
#include "output/diagram_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "adjust/network.h"
#include "core/error.h"
#include "core/error_ellipse.h"
#include "core/gbk.h"
#include "core/text.h"

namespace koral {

namespace {

constexpr double kCmPerInch = 2.54;
constexpr double kPointsPerInch = 72;
// A character is taken as this part of its font size wide.
constexpr double kCharWidth = 0.6;
// Gap between the network and the room of the longest label and the title.
constexpr double kGap = 0.3;
// Side of the point triangle, cm.
constexpr double kTriangleSide = 0.3;

// Height of a font of `points` on paper, cm.
double FontHeight(double points) {
  // 72 points make an inch: 10 points are 10 / 72 * 2.54 = 0.353 cm.
  return points / kPointsPerInch * kCmPerInch;
}

// To the nearest whole number, halves to the even neighbour (the default
// floating-point rounding mode).
double RoundEven(double x) {
  return std::nearbyint(x);
}

// Scales x so that the wanted digits stand before the decimal point, rounds, and scales back:
// 1234.5 to 3 digits has p = 10 and gives 1230. x must be positive because of the logarithm.
double RoundSignificant(double x, int digits) {
  const double p = std::pow(10.0, std::floor(std::log10(x)) - (digits - 1));
  return std::round(x / p) * p;
}

double ReadFloat(const std::string& text) {
  if (auto v = TryParseNumber(text)) return *v;
  throw ConversionError("'" + text + "' is not a valid floating point value");
}

DiagramPrimitive Text(DiagramLayer layer, PagePoint at, double points, std::string text) {
  DiagramPrimitive t;
  t.kind = DiagramPrimitive::Kind::Text;
  t.layer = layer;
  t.points = {at};
  t.fontPoints = points;
  t.text = std::move(text);
  return t;
}

// Room under the title for the ellipse factor's line.
bool HasFactorLine(const DiagramNetwork& network, const DiagramSettings& settings) {
  // Asked both when the layout reserves room for the line and when the ellipses are drawn, so the
  // two agree.
  return settings.ellipses && network.covariance != nullptr;
}

}  // namespace

DiagramPage PageFromDevice(int widthPx, int heightPx, int dpiX, int dpiY) {
  // The casts keep the division from being a whole-number one: 4960 px at 600 dpi are 8.267
  // inches, 20.997 cm.
  return {static_cast<double>(widthPx) / dpiX * kCmPerInch,
          static_cast<double>(heightPx) / dpiY * kCmPerInch, dpiX, dpiY};
}

DiagramSettings ReadDiagramForm(const DiagramForm& form) {
  DiagramSettings s;
  s.title = Trim(form.title);
  s.marginLeft = ParseNumber(form.marginLeft);
  s.marginRight = ParseNumber(form.marginRight);
  s.marginTop = ParseNumber(form.marginTop);
  s.marginBottom = ParseNumber(form.marginBottom);
  // In the order the drawing first needs them.
  s.labelFont = ParseInt32(form.labelFont);
  s.titleFont = ParseInt32(form.titleFont);
  s.scale = ParseInt32(form.scale);
  // The same box was read as a margin above; here its text must also be a whole number, or the
  // reading ends with an error.
  s.titleTop = ParseInt32(form.marginTop);
  s.ellipses = form.ellipses;
  // With ellipses off the factor's text is not looked at, so a bad one raises nothing. Zero or a
  // negative number leaves the factor unset, and DrawDiagram then chooses one.
  if (form.ellipses && !Trim(form.ellipseFactor).empty()) {
    const double f = ReadFloat(form.ellipseFactor);
    if (f > 0) s.ellipseFactor = f;
  }
  return s;
}

DiagramLayout ComputeDiagramLayout(const DiagramNetwork& network, const DiagramPage& page,
                                   const DiagramSettings& settings) {
  DiagramLayout l;
  l.page = page;
  for (const std::string& name : network.pointList) {
    l.nameBytes = std::max(l.nameBytes, GbkByteLength(name));
  }
  if (!network.points.empty()) {
    // Seeded from the first point, not from zero: survey coordinates can lie far from the origin,
    // and a zero would stretch the extent. Without points the extent stays 0 by 0.
    l.xMin = l.xMax = network.points.front().x;
    l.yMin = l.yMax = network.points.front().y;
    for (const PlanePoint& p : network.points) {
      l.xMin = std::min(l.xMin, p.x);
      l.xMax = std::max(l.xMax, p.x);
      l.yMin = std::min(l.yMin, p.y);
      l.yMax = std::max(l.yMax, p.y);
    }
  }
  const double fl = settings.labelFont, ft = settings.titleFont;
  const double factorLine = HasFactorLine(network, settings) ? FontHeight(fl) : 0;
  // The longest name gets room beside the network, as a label may stand at its right edge. A4 with
  // 1 cm margins, a 10-point label font and 8 bytes leaves 21 - 2 - 0.3 - 1.693 = 17.007 cm.
  l.width = page.widthCm - settings.marginLeft - settings.marginRight - kGap -
            static_cast<double>(l.nameBytes) * fl * kCharWidth / kPointsPerInch * kCmPerInch;
  l.height = page.heightCm - settings.marginTop - settings.marginBottom - kGap - FontHeight(ft) -
             factorLine;
  // Written as negations so that a NaN margin is refused too.
  if (!(l.width > 0) || !(l.height > 0)) {
    throw KoralError("页面上没有绘制网图的地方，请减小页边距或字体");
  }
  l.originX = settings.marginLeft + kGap / 2;
  l.originY = settings.marginTop + kGap / 2 + FontHeight(fl + ft) + factorLine;

  // East runs across the page, so the width comes from y and the height from x.
  const double wide = l.yMax - l.yMin, high = l.xMax - l.xMin;
  // Extent in centimetres over room in centimetres: 1700 m across 17 cm give 10000. The larger
  // number of the two directions wins, since a larger s draws smaller.
  double s = RoundEven(wide * 100 / l.width);
  if (s < high * 100 / l.height) s = RoundEven(high * 100 / l.height);
  // One point has no extent and would give 0, which the centring below divides by. A NaN passes
  // through std::max and is stopped by the next test.
  s = std::max(s, 1.0);
  // Far beyond any survey; keeps the whole numbers below exact.
  if (!(s < 1e15)) throw KoralError("网形范围过大，无法绘图");
  l.scale = static_cast<std::int64_t>(s);
  // Half of the room left over goes on each side: a network 8.5 cm wide in 17 cm moves right by
  // 4.25 cm.
  l.originX += (l.width - wide * 100 / s) / 2;
  l.originY += (l.height - high * 100 / s) / 2;

  // Capped while still 64 bits wide, since s may exceed what an int32 holds.
  l.scaleControlMinimum =
      static_cast<std::int32_t>(std::min<std::int64_t>(l.scale, kScaleControlMax));
  // The wanted scale can only make the drawing smaller: with s = 5000, a wanted 0 draws at 5000
  // and a wanted 10000 at 10000.
  l.drawingScale = std::max<std::int64_t>(l.scale, settings.scale);
  return l;
}

// The north-west corner of the extent (xMax, yMin) falls on the origin. At 1 : 1000 a point 50 m
// east and 20 m south of it lies 5 cm right and 2 cm down.
PagePoint PageOf(const DiagramLayout& l, const PlanePoint& p) {
  const double s = static_cast<double>(l.drawingScale);
  return {(p.y - l.yMin) * 100 / s + l.originX, (l.xMax - p.x) * 100 / s + l.originY};
}

// Solves PageOf for the plane point. q may lie outside the network: the DXF writer passes the
// page's corners.
PlanePoint PlaneOf(const DiagramLayout& l, const PagePoint& q) {
  const double s = static_cast<double>(l.drawingScale);
  return {l.xMax - (q.v - l.originY) * s / 100, (q.u - l.originX) * s / 100 + l.yMin};
}

DevicePoint DeviceOf(const PagePoint& q, double dpiX, double dpiY) {
  return {static_cast<std::int64_t>(RoundEven(q.u / kCmPerInch * dpiX)),
          static_cast<std::int64_t>(RoundEven(q.v / kCmPerInch * dpiY))};
}

PreviewResolution PreviewOf(const DiagramPage& page, int pictureWidth, int pictureHeight) {
  const double pageWidth = page.widthCm / kCmPerInch * page.dpiX;
  const double pageHeight = page.heightCm / kCmPerInch * page.dpiY;
  PreviewResolution r;
  // The tighter direction decides, so the whole page fits. A4 at 600 dpi is about 4961 by 7016
  // pixels; a picture of 496 by 800 gives a ratio near 0.1 and 60 dpi.
  r.ratio = std::min(pictureWidth / pageWidth, pictureHeight / pageHeight);
  r.dpiX = static_cast<int>(RoundEven(page.dpiX * r.ratio));
  r.dpiY = static_cast<int>(RoundEven(page.dpiY * r.ratio));
  return r;
}

const char* LayerName(DiagramLayer layer) {
  switch (layer) {
    case DiagramLayer::Sides:
      return "SIDES";
    case DiagramLayer::Ellipses:
      return "ELLIPSES";
    case DiagramLayer::Points:
      return "POINTS";
    case DiagramLayer::Names:
      return "NAMES";
    case DiagramLayer::Title:
      return "TITLE";
  }
  // Reached only by a value outside the enumeration; "0" is a layer the DXF writer's table lists
  // in any case.
  return "0";
}

double FontEm(double points) {
  return FontHeight(points);
}

PagePoint TextBaseline(const DiagramPrimitive& t) {
  const PagePoint top = t.points.empty() ? PagePoint{} : t.points.front();
  // For 10 points the baseline lies 0.963 * 0.353 = 0.340 cm below the top.
  return {top.u, top.v + kDiagramFontAscent * FontHeight(t.fontPoints)};
}

std::vector<PagePoint> EllipseOutline(const DiagramPrimitive& e, int vertices) {
  const PagePoint c = e.points.empty() ? PagePoint{} : e.points.front();
  const double t = e.rotation * std::numbers::pi / 180;
  const double cu = std::cos(t), su = std::sin(t);
  // A negative count gives an empty outline. The first point is not repeated at the end, so
  // callers must close the curve themselves.
  std::vector<PagePoint> out(static_cast<std::size_t>(std::max(vertices, 0)));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double a =
        2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(out.size());
    const double du = e.radius * std::cos(a), dv = e.minorRadius * std::sin(a);
    // The point on the unrotated ellipse, turned about the centre. As v points down, a rotation of
    // 90 puts the first point straight below the centre.
    out[i] = {c.u + du * cu - dv * su, c.v + du * su + dv * cu};
  }
  return out;
}

std::string EllipseFactorText(double factor) {
  return "误差椭圆放大倍数：" + FormatSignificant(factor, 6);
}

Diagram DrawDiagram(const DiagramNetwork& network, const DiagramForm& form,
                    const DiagramPage& page) {
  const DiagramSettings settings = ReadDiagramForm(form);
  Diagram d;
  d.layout = ComputeDiagramLayout(network, page, settings);
  d.title = settings.title;
  const DiagramLayout& l = d.layout;
  const std::size_t n = network.points.size();
  std::vector<PagePoint> at(n);
  for (std::size_t i = 0; i < n; ++i) at[i] = PageOf(l, network.points[i]);
  auto& out = d.primitives;
  // Per point a triangle, a circle and a name. This is only a reservation; ellipses may grow the
  // list further.
  out.reserve(network.sides.size() + 3 * n + 3);

  const PointIndex index(network.pointList);
  for (const auto& [fromName, toName] : network.sides) {
    const long f = index.Find(fromName), t = index.Find(toName);
    // Find gives a position in the name list, while `at` is as long as the point list. With 4
    // names and 3 points, a side to the fourth name is skipped.
    if (f < 0 || t < 0 || static_cast<std::size_t>(f) >= n || static_cast<std::size_t>(t) >= n) {
      continue;
    }
    DiagramPrimitive line;
    line.kind = DiagramPrimitive::Kind::Line;
    line.layer = DiagramLayer::Sides;
    line.points = {at[static_cast<std::size_t>(f)], at[static_cast<std::size_t>(t)]};
    out.push_back(std::move(line));
  }

  const double s = static_cast<double>(l.drawingScale);
  if (HasFactorLine(network, settings)) {
    // The covariance may cover a different number of points than the network; the smaller count
    // keeps both indexes valid.
    const std::size_t count = std::min(n, network.covariance->PointCount());
    std::vector<ErrorEllipse> ellipses(count);
    double largest = 0;
    // A pass of its own, because the one factor for all ellipses depends on the largest before any
    // is drawn.
    for (std::size_t i = 0; i < count; ++i) {
      ellipses[i] = ErrorEllipseOf(network.covariance->Block(i, i));
      largest = std::max(largest, ellipses[i].semiMajor);
    }
    // At 1 : 10000 with a largest semi-major axis of 0.0123 m, 0.5 * 10000 / 1.23 = 4065 is
    // rounded to 4070, which draws 0.501 cm. If no axis is positive and no factor is set, it stays
    // 1.
    double factor = 1;
    if (settings.ellipseFactor) {
      factor = *settings.ellipseFactor;
    } else if (largest > 0) {
      // A round number, so that the factor printed is the one drawn.
      factor = RoundSignificant(kDefaultEllipseSize * s / (100 * largest), 3);
    }
    d.ellipseFactor = factor;
    for (std::size_t i = 0; i < count; ++i) {
      if (!(ellipses[i].semiMajor > 0)) continue;
      DiagramPrimitive e;
      e.kind = DiagramPrimitive::Kind::Ellipse;
      e.layer = DiagramLayer::Ellipses;
      e.points = {at[i]};
      // Metres, exaggerated, to centimetres on paper. An azimuth of 90 (east) becomes rotation 0
      // along +u, and 0 (north) becomes -90, up the page.
      e.radius = ellipses[i].semiMajor * factor * 100 / s;
      e.minorRadius = ellipses[i].semiMinor * factor * 100 / s;
      // North is -v on the page, east +u.
      e.rotation = ellipses[i].majorAzimuth - 90;
      out.push_back(std::move(e));
    }
  }

  const double half = kTriangleSide / 2;
  // The triangle is equilateral with the point at its centre: 0.087 cm down to the base, 0.173 cm
  // up to the apex.
  const double low = kTriangleSide * std::numbers::sqrt3 / 6;   // centre to a side
  const double high = kTriangleSide * std::numbers::sqrt3 / 3;  // centre to the apex
  for (std::size_t i = 0; i < n; ++i) {
    const PagePoint p = at[i];
    DiagramPrimitive triangle;
    triangle.kind = DiagramPrimitive::Kind::Polyline;
    triangle.layer = DiagramLayer::Points;
    triangle.points = {{p.u - half, p.v + low}, {p.u, p.v - high}, {p.u + half, p.v + low}};
    triangle.closed = true;
    out.push_back(std::move(triangle));
    DiagramPrimitive circle;
    circle.kind = DiagramPrimitive::Kind::Circle;
    circle.layer = DiagramLayer::Points;
    circle.points = {p};
    // The centre's distance to a side is the inscribed circle's radius, so the circle touches all
    // three sides.
    circle.radius = low;
    out.push_back(std::move(circle));
  }

  if (settings.labelFont > 0) {
    // Bounded by both lists, since names and points may differ in number.
    for (std::size_t i = 0; i < n && i < network.pointList.size(); ++i) {
      out.push_back(Text(DiagramLayer::Names, {at[i].u + half, at[i].v - half}, settings.labelFont,
                         network.pointList[i]));
    }
  }

  // Centred by its width in bytes, from the origin the network was centred
  // with; the line starts one font height below the top margin.
  auto centred = [&](const std::string& text, double points) {
    // A Chinese character is two bytes in GBK and counts 1.2 font heights. A 10-byte title at 16
    // points is 10 * 0.6 * 0.564 = 3.39 cm wide.
    const double w = static_cast<double>(GbkByteLength(text)) * kCharWidth * FontHeight(points);
    return (l.width - w) / 2 + l.originX;
  };
  const double titleV = settings.titleTop + FontHeight(settings.titleFont);
  if (settings.titleFont > 0 && !settings.title.empty()) {
    out.push_back(Text(DiagramLayer::Title, {centred(settings.title, settings.titleFont), titleV},
                       settings.titleFont, settings.title));
  }
  // Placed one title font height below the title's position even when the title is empty.
  if (d.ellipseFactor && settings.labelFont > 0) {
    const std::string text = EllipseFactorText(*d.ellipseFactor);
    out.push_back(Text(DiagramLayer::Title,
                       {centred(text, settings.labelFont), titleV + FontHeight(settings.titleFont)},
                       settings.labelFont, text));
  }
  return d;
}

void DiagramCollector::ShowNetworkDiagram(const std::string& caption,
                                          const std::vector<std::string>& pointList,
                                          const std::vector<PlanePoint>& points,
                                          const SideList& sides) {
  // The sink is handed no covariance, so a collected network draws no ellipses unless its holder
  // adds one.
  DiagramNetwork network{pointList, points, sides, nullptr};
  // A second network with the same caption replaces the first; other captions are ignored.
  if (caption == kGaussDiagramCaption) {
    gauss = std::move(network);
  } else if (caption == kIndependentDiagramCaption) {
    independent = std::move(network);
  }
}

}  // namespace koral
