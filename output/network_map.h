#pragma once
// The network map: what the desktop's zoomable map of a run shows, taken
// from the run's results in one plane system. Points with their kind,
// precision and standard ellipse; the lines of the network, one per pair of
// points however often the pair was observed, each with its vectors (their
// sessions, residuals and, when the statistics ran, w and r) and, for an
// accepted line, the relative ellipse of its two ends. Also the thinning of
// names that would overlap on screen and the texts the map shows for a
// point or a line. Nothing here draws: the window paints this.
//
// Plane coordinates have x north and y east.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "command/adjustment_command.h"
#include "core/error_ellipse.h"

namespace koral {

class Table;

enum class MapSystem { Gauss, Independent, Plane };

// The caption of the system in the map's choice.
const char* MapSystemCaption(MapSystem system);

// The systems the results hold, in the order the map offers them: Gauss
// always after a completed run, the independent and the plane-constrained
// ones when they were computed. Empty before a completed run.
std::vector<MapSystem> MapSystemsOf(const WorkbookResults& results);

enum class MapPointKind : unsigned char { Free, Datum, Held, Weighted };

struct MapPoint {
  std::string name;
  double x = 0;  // m, north
  double y = 0;  // m, east
  MapPointKind kind = MapPointKind::Free;
  double mx = 0;  // m
  double my = 0;
  ErrorEllipse ellipse;  // standard, m
};

struct MapVector {
  std::size_t vector = 0;  // position among the vectors in use
  std::string from;        // as the vector names them
  std::string to;
  std::string session;
  bool rejected = false;
  std::array<double, 3> v{};  // residuals, m (none for a rejected vector)
  // Of an accepted vector, when the statistics ran.
  std::optional<std::array<double, 3>> w;
  std::optional<std::array<double, 3>> r;
};

struct MapLine {
  std::size_t from = 0;  // into the points
  std::size_t to = 0;
  std::vector<MapVector> vectors;  // table order
  // Every vector of the pair was rejected: the line is drawn as rejected.
  bool rejected = false;
  // Of an accepted line: the ellipse of the difference of its ends.
  std::optional<ErrorEllipse> relative;
};

struct NetworkMap {
  MapSystem system = MapSystem::Gauss;
  std::vector<MapPoint> points;
  std::vector<MapLine> lines;
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // extent of the points, m
  double largestPoint = 0;                        // semi-major axes, m
  double largestRelative = 0;
  bool tested = false;  // the statistics ran
};

// The map of one system of the last completed run. Raises KoralError when
// the results do not hold that system.
NetworkMap BuildNetworkMap(const WorkbookResults& results, MapSystem system);

// The point of that name (letter case of Latin letters ignored), and the
// line between two points in either direction.
std::optional<std::size_t> FindMapPoint(const NetworkMap& map, const std::string& name);
std::optional<std::size_t> FindMapLine(const NetworkMap& map, const std::string& from,
                                       const std::string& to);
// The line that holds the vector in use.
std::optional<std::size_t> LineOfVector(const NetworkMap& map, std::size_t vector);

// What the map tells of a clicked point and line, a line of text each.
std::vector<std::string> MapPointText(const NetworkMap& map, std::size_t point);
std::vector<std::string> MapLineText(const NetworkMap& map, std::size_t line);

// The rows of the vector table that hold the vectors in use, by position:
// every row but those marked "*", as the run took them.
std::vector<std::size_t> VectorRowsInUse(const Table& vectorTable);

// A name's box on screen, pixels.
struct LabelBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// Which names are shown, in the order given (which is their priority): a
// box is kept when it overlaps no box kept before it. Linear in the number
// of boxes for names of about the same size.
std::vector<char> ThinLabels(const std::vector<LabelBox>& boxes);

// The exaggeration that makes the largest of the ellipses `screenMetres`
// long (semi-major axis) at `pixelsPerMetre` on a screen of `pixelsPerMm`;
// nothing when there is no ellipse of any size.
std::optional<double> DefaultEllipseFactor(double largestSemiMajor, double pixelsPerMetre,
                                           double pixelsPerMm, double screenMm = 5.0);

// A round length for a scale bar of about `pixels` at `pixelsPerMetre`:
// 1, 2 or 5 times a power of ten metres.
double ScaleBarLength(double pixelsPerMetre, double pixels);

}  // namespace koral
