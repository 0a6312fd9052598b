#pragma once
// The network diagram as a page drawing: the layout of an adjusted network
// on a printed page (drawing area, origin, scale, centring) and the list of
// primitives that draw it, in page centimetres measured from the page's
// top-left corner with v downwards. Every output is made from the same list:
// the Qt painter of render/ (screen, bitmap, printer, PDF), the SVG and the
// DXF writers of this folder.
//
// A scale number s means 1 : s, so d metres are d * 100 / s cm on paper.
// Plane points have x north and y east; the page shows north up.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "results/coordinate_results.h"
#include "results/plane_covariance.h"

namespace koral {

// The captions the run gives its two diagrams.
inline constexpr const char* kGaussDiagramCaption = "高斯坐标系网形";
inline constexpr const char* kIndependentDiagramCaption = "独立坐标系网形";

// The up-down control of the wanted scale ("设定输出比例为1:") runs from 0 to
// this in steps of kScaleControlStep. A computed scale above it is still
// drawn; only the control's lower limit stops here.
inline constexpr std::int32_t kScaleControlMax = 32000;
inline constexpr std::int32_t kScaleControlStep = 50;

// Typeface of every text of the diagram; it holds the Chinese characters.
inline constexpr const char* kDiagramFontFamily = "WenQuanYi Zen Hei";
// Its ascent per em. A text's position is its top-left corner; every output
// puts the baseline this far below it, whatever metrics the font a viewer
// substitutes has, so names sit alike beside their points everywhere.
inline constexpr double kDiagramFontAscent = 0.963;
// Pen width of the lines, cm on paper.
inline constexpr double kDiagramLineWidth = 0.01;

// The largest error ellipse is this long (semi-major axis, cm on paper)
// unless the user sets the exaggeration factor.
inline constexpr double kDefaultEllipseSize = 0.5;

// The printable page of the device the diagram is laid out for.
struct DiagramPage {
  double widthCm = 21.0;
  double heightCm = 29.7;
  int dpiX = 600;  // device pixels per inch
  int dpiY = 600;
};

// Without a printer: A4 portrait at 600 dpi.
inline constexpr DiagramPage kA4Portrait600{};

// A printer's page as it reports it: its size in pixels and its resolution.
DiagramPage PageFromDevice(int widthPx, int heightPx, int dpiX, int dpiY);

// The texts of the diagram window's right-hand panel, as typed; defaults as
// the window opens.
struct DiagramForm {
  std::string title = "GPS 控制网";  // Edit7, "控制网图名:"
  std::string marginLeft = "1";      // Edit1, cm
  std::string marginRight = "1";     // Edit2
  std::string marginTop = "1";       // Edit3
  std::string marginBottom = "1";    // Edit4
  std::string titleFont = "16";      // Edit5, points
  std::string labelFont = "10";      // Edit6, points
  std::string scale = "0";           // Edit8, the wanted scale number
  bool ellipses = false;             // "误差椭圆"
  // Exaggeration of the error ellipses; empty (or not positive) chooses
  // the factor that makes the largest ellipse kDefaultEllipseSize long.
  std::string ellipseFactor;
};

// The panel read: margins leniently as numbers, the boxes that must hold a
// whole number strictly.
struct DiagramSettings {
  std::string title;  // trimmed
  double marginLeft = 1, marginRight = 1, marginTop = 1, marginBottom = 1;
  // The top margin once more, read as a whole number: the title's line is
  // placed with it.
  std::int32_t titleTop = 1;
  std::int32_t titleFont = 16;
  std::int32_t labelFont = 10;
  std::int32_t scale = 0;
  bool ellipses = false;
  std::optional<double> ellipseFactor;
};

// Raises ConversionError "'TEXT' is not a valid integer value" for the first
// of 点名注记, 图名标题, the wanted scale and the top margin (in that order)
// that holds no whole number, and "'TEXT' is not a valid floating point
// value" for an ellipse factor that is not a number.
DiagramSettings ReadDiagramForm(const DiagramForm& form);

// What a diagram shows: the run's points in point-list order and its sides.
struct DiagramNetwork {
  std::vector<std::string> pointList;
  std::vector<PlanePoint> points;  // metres, in the order of the names
  SideList sides;                  // names, looked up without regard to case
  // The plane covariance of the points (m^2, scaled by the unit-weight
  // error as the listings' errors are), for the error ellipses; may be empty.
  std::shared_ptr<const PlaneCovariance> covariance;
};

struct DiagramLayout {
  DiagramPage page;
  double width = 0;                               // W, cm: room for the network
  double height = 0;                              // H
  double originX = 0;                             // OX after centring, cm
  double originY = 0;                             // OY
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // extent of the points, m
  std::size_t nameBytes = 8;                      // k: the longest name in GBK bytes, at least 8
  // s: the smallest scale at which the network fits both ways, at least 1
  // (a network without extent, one point, still gets a scale).
  std::int64_t scale = 1;
  // The wanted-scale control's lower limit: s, held at kScaleControlMax.
  std::int32_t scaleControlMinimum = 1;
  // The scale drawn: the wanted scale when it is greater than s, else s.
  // The origin stays where s put it.
  std::int64_t drawingScale = 1;
};

// Raises KoralError when the margins and fonts leave no room on the page.
DiagramLayout ComputeDiagramLayout(const DiagramNetwork& network, const DiagramPage& page,
                                   const DiagramSettings& settings);

// A position on the page, cm from the top-left corner, v downwards.
struct PagePoint {
  double u = 0;
  double v = 0;
};

// Where the plane point lies on the page at the drawing scale, and back.
PagePoint PageOf(const DiagramLayout& layout, const PlanePoint& p);
PlanePoint PlaneOf(const DiagramLayout& layout, const PagePoint& q);

// A page position in device pixels at the resolution, rounded to the nearest
// pixel (halves to even).
struct DevicePoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
};
DevicePoint DeviceOf(const PagePoint& q, double dpiX, double dpiY);

// The screen picture shows the printer page reduced to fit a picture of this
// many pixels: the ratio r and the resolutions dpi * r, rounded.
struct PreviewResolution {
  double ratio = 1;
  int dpiX = 0;
  int dpiY = 0;
};
PreviewResolution PreviewOf(const DiagramPage& page, int pictureWidth, int pictureHeight);

// What a primitive belongs to; the DXF writes each as a layer of that name.
enum class DiagramLayer { Sides, Ellipses, Points, Names, Title };
const char* LayerName(DiagramLayer layer);

struct DiagramPrimitive {
  enum class Kind { Line, Polyline, Circle, Ellipse, Text };
  Kind kind = Kind::Line;
  DiagramLayer layer = DiagramLayer::Sides;
  // Line: its two ends. Polyline: its vertices in order. Circle, ellipse:
  // the centre. Text: the top-left corner of its first character.
  std::vector<PagePoint> points;
  bool closed = false;     // polyline: back to the first vertex
  double radius = 0;       // circle; ellipse: the semi-major axis, cm
  double minorRadius = 0;  // ellipse: the semi-minor axis, cm
  // Ellipse: direction of the major axis, degrees from +u turning towards
  // +v (clockwise as the page is seen).
  double rotation = 0;
  double fontPoints = 0;  // text: its size in points (1/72 inch)
  std::string text;       // UTF-8
};

// The em of a font of this many points, cm on paper.
double FontEm(double points);
// Where the baseline of a text primitive starts on the page.
PagePoint TextBaseline(const DiagramPrimitive& text);

struct Diagram {
  DiagramLayout layout;
  std::string title;  // as drawn, for the documents' metadata
  // In painting order: sides, error ellipses, point symbols (triangle and
  // inscribed circle, the circle filled white), names, title lines.
  std::vector<DiagramPrimitive> primitives;
  // The exaggeration the ellipses were drawn with, when they were.
  std::optional<double> ellipseFactor;
};

// The outline of an ellipse primitive as `vertices` page points, starting
// at one end of the major axis: for devices and formats without a rotated
// ellipse of their own.
std::vector<PagePoint> EllipseOutline(const DiagramPrimitive& ellipse, int vertices);

// The caption of the factor line under the title.
std::string EllipseFactorText(double factor);

// The layout and the drawing in one: reads the panel (ConversionError as
// ReadDiagramForm), lays the network out on the page and lists every
// primitive. Texts whose font size is not positive are left out; a side
// whose ends are not both points of the network is not drawn.
Diagram DrawDiagram(const DiagramNetwork& network, const DiagramForm& form,
                    const DiagramPage& page);

// Keeps the networks a run hands to its diagrams, by caption, for the
// outputs that are made without a window.
class DiagramCollector : public NetworkDiagramSink {
 public:
  void ShowNetworkDiagram(const std::string& caption, const std::vector<std::string>& pointList,
                          const std::vector<PlanePoint>& points, const SideList& sides) override;

  std::optional<DiagramNetwork> gauss;
  std::optional<DiagramNetwork> independent;
};

}  // namespace koral
