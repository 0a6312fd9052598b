/*
 * Turns the results of an adjustment into a drawable network map, answers lookups on it, and
 * supplies text and sizing for its display. BuildNetworkMap places the points of one coordinate
 * system, merges the baseline vectors between two points into one line, and attaches residuals,
 * test values and error ellipses. Lines refer to points by index and vectors keep their position
 * in the run's vector list, so lookups and text builders rely on both orders staying as built. The
 * remaining functions choose vector table rows, thin out overlapping labels, and scale the
 * ellipses and scale bar; they work without a map.
 */
#include "output/network_map.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "adjust/network.h"
#include "core/error.h"
#include "core/text.h"
#include "project/working_tables.h"

namespace koral {

namespace {

constexpr double kMm = 1000.0;

std::string Mm(double metres, int decimals = 1) {
  return FormatFixedTrimmed(metres * kMm, decimals);
}

const char* KindCaption(MapPointKind kind) {
  switch (kind) {
    case MapPointKind::Datum:
      return "基准点";
    case MapPointKind::Held:
      return "固定点";
    case MapPointKind::Weighted:
      return "加权约束点";
    case MapPointKind::Free:
      break;
  }
  return "待定点";
}

MapPointKind KindOf(PointHold hold) {
  switch (hold) {
    case PointHold::Datum:
      return MapPointKind::Datum;
    case PointHold::Held:
      return MapPointKind::Held;
    case PointHold::Weighted:
      return MapPointKind::Weighted;
    case PointHold::Free:
      break;
  }
  return MapPointKind::Free;
}

MapPointKind KindOf(PlanePointKind kind) {
  switch (kind) {
    case PlanePointKind::Held:
      return MapPointKind::Held;
    case PlanePointKind::Weighted:
      return MapPointKind::Weighted;
    case PlanePointKind::Free:
      break;
  }
  return MapPointKind::Free;
}

// The smaller index goes in the high half, so both directions of a baseline share one key: (5, 2)
// and (2, 5) both give 2 << 32 | 5. Indices must fit in 32 bits, or different pairs could share a
// key.
std::uint64_t PairKey(std::size_t a, std::size_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint64_t>(b);
}

// The unit multiplies each value before formatting: kMm for residuals held in metres, 1 for values
// printed as they are.
std::string Triple(const std::array<double, 3>& values, double unit, int decimals) {
  std::string text;
  for (double value : values) {
    if (!text.empty()) text += " ";
    text += FormatFixedTrimmed(value * unit, decimals);
  }
  return text;
}

}  // namespace

const char* MapSystemCaption(MapSystem system) {
  switch (system) {
    case MapSystem::Gauss:
      return "高斯坐标";
    case MapSystem::Independent:
      return "独立坐标";
    case MapSystem::Plane:
      break;
  }
  return "二维约束平差坐标";
}

// Gauss coordinates are the precondition for the other two: without an adjustment or any Gauss
// points the list is empty, even if plane results exist.
std::vector<MapSystem> MapSystemsOf(const WorkbookResults& results) {
  std::vector<MapSystem> systems;
  if (!results.adjustment || results.coordinates.gauss.points.empty()) return systems;
  systems.push_back(MapSystem::Gauss);
  if (results.coordinates.independent) systems.push_back(MapSystem::Independent);
  if (results.plane) systems.push_back(MapSystem::Plane);
  return systems;
}

// Throws KoralError when the system has no results. That check comes first because the
// dereferences of the adjustment, the independent coordinates and the plane results below depend
// on it.
NetworkMap BuildNetworkMap(const WorkbookResults& results, MapSystem system) {
  const std::vector<MapSystem> systems = MapSystemsOf(results);
  if (std::find(systems.begin(), systems.end(), system) == systems.end()) {
    throw KoralError(std::string("没有") + MapSystemCaption(system) + "的平差结果");
  }
  const AdjustmentResult& run = *results.adjustment;
  const CoordinateResults& coordinates = results.coordinates;
  const std::vector<std::string>* names = &coordinates.gauss.pointList;
  const std::vector<PlanePoint>* points = &coordinates.gauss.points;
  const PlaneCovariance* covariance = coordinates.gauss.covariance.get();
  if (system == MapSystem::Independent) {
    names = &coordinates.independent->pointList;
    points = &coordinates.independent->points;
    covariance = coordinates.independent->covariance.get();
  } else if (system == MapSystem::Plane) {
    names = &results.plane->pointList;
    points = &results.plane->points;
    covariance = results.plane->covariance.get();
  }

  NetworkMap map;
  map.system = system;
  // Names, coordinates, kinds and covariance blocks are parallel by index. The shorter of the
  // first two sets the point count; kinds and covariance are bounds-checked separately, so a point
  // beyond them keeps its defaults.
  const std::size_t n = std::min(names->size(), points->size());
  map.points.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    MapPoint& p = map.points[i];
    p.name = (*names)[i];
    p.x = (*points)[i].x;
    p.y = (*points)[i].y;
    // The plane adjustment has its own constraints, so its kinds come from there; the other
    // systems show how the run held each point.
    if (system == MapSystem::Plane) {
      if (i < results.plane->kinds.size()) p.kind = KindOf(results.plane->kinds[i]);
    } else if (i < run.holds.size()) {
      p.kind = KindOf(run.holds[i]);
    }
    if (covariance && i < covariance->PointCount()) {
      const Matrix22 block = covariance->Block(i, i);
      // The absolute value keeps a diagonal term that rounding has pushed slightly below zero from
      // becoming NaN.
      p.mx = std::sqrt(std::abs(block(0, 0)));
      p.my = std::sqrt(std::abs(block(1, 1)));
      p.ellipse = ErrorEllipseOf(block);
      map.largestPoint = std::max(map.largestPoint, p.ellipse.semiMajor);
    }
  }
  // With no points minmax_element returns the end iterator, which must not be dereferenced.
  if (n > 0) {
    const auto [xLow, xHigh] =
        std::minmax_element(map.points.begin(), map.points.end(),
                            [](const MapPoint& a, const MapPoint& b) { return a.x < b.x; });
    const auto [yLow, yHigh] =
        std::minmax_element(map.points.begin(), map.points.end(),
                            [](const MapPoint& a, const MapPoint& b) { return a.y < b.y; });
    map.xMin = xLow->x;
    map.xMax = xHigh->x;
    map.yMin = yLow->y;
    map.yMax = yHigh->y;
  }

  // w and r by vector, when the statistics ran.
  std::vector<const ResidualTest*> tests(run.vectors->size(), nullptr);
  if (results.statistics) {
    map.tested = true;
    for (const ResidualTest& t : results.statistics->run.vectors) {
      // Tests are filed by the vector number they carry, not by their position in the list; a
      // vector without a test keeps its null pointer.
      if (t.vector < tests.size()) tests[t.vector] = &t;
    }
  }

  const PointIndex index(*names);
  std::unordered_map<std::uint64_t, std::size_t> lineOfPair;
  lineOfPair.reserve(run.vectors->size());
  for (std::size_t k = 0; k < run.vectors->size(); ++k) {
    const tvectordata& v = (*run.vectors)[k];
    const long f = index.Find(v.from);
    const long t = index.Find(v.to);
    // A vector is left off the map when an end is not among the names, when both ends are the same
    // point, or when an end has no coordinates.
    if (f < 0 || t < 0 || f == t || static_cast<std::size_t>(f) >= n ||
        static_cast<std::size_t>(t) >= n) {
      continue;
    }
    // The value offered is the index the new line will get, so it must be read before the
    // push_back below. Indices stay valid when map.lines reallocates, where pointers would not.
    const auto [at, added] = lineOfPair.try_emplace(
        PairKey(static_cast<std::size_t>(f), static_cast<std::size_t>(t)), map.lines.size());
    if (added) {
      MapLine line;
      line.from = static_cast<std::size_t>(f);
      line.to = static_cast<std::size_t>(t);
      // Starts true and is ANDed with each vector's flag, so one accepted vector makes the line
      // accepted: flags true, false, true give false.
      line.rejected = true;
      map.lines.push_back(std::move(line));
    }
    // Taken after the possible push_back, which could have invalidated an earlier reference. The
    // line keeps the direction of its first vector; each vector keeps its own.
    MapLine& line = map.lines[at->second];
    MapVector mv;
    mv.vector = k;
    mv.from = v.from;
    mv.to = v.to;
    mv.session = v.session;
    mv.rejected = k < run.rejected.size() && run.rejected[k];
    // Residuals lie three to a vector: vector 2 reads entries 6, 7 and 8 and so needs at least
    // nine.
    if (!mv.rejected && 3 * k + 2 < run.residuals.size()) {
      mv.v = {run.residuals[3 * k], run.residuals[3 * k + 1], run.residuals[3 * k + 2]};
    }
    if (const ResidualTest* test = tests[k]; test && !mv.rejected) {
      mv.w = test->w;
      mv.r = test->r;
    }
    line.rejected = line.rejected && mv.rejected;
    line.vectors.push_back(std::move(mv));
  }

  if (covariance) {
    for (MapLine& line : map.lines) {
      if (line.rejected) continue;
      const std::size_t f = line.from, t = line.to;
      if (f >= covariance->PointCount() || t >= covariance->PointCount()) continue;
      const Matrix22 tt = covariance->Block(t, t), tf = covariance->Block(t, f),
                     ft = covariance->Block(f, t), ff = covariance->Block(f, f);
      // Covariance of the coordinate difference t - f. The cross blocks matter: variances of 4 at
      // both ends with a covariance of 3 leave 4 - 3 - 3 + 4 = 2, well below the 8 of independent
      // points.
      Matrix22 d{};
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) d(r, c) = tt(r, c) - tf(r, c) - ft(r, c) + ff(r, c);
      }
      line.relative = ErrorEllipseOf(d);
      map.largestRelative = std::max(map.largestRelative, line.relative->semiMajor);
    }
  }
  return map;
}

// Ignores surrounding blanks and ASCII case; if several names match, the first point wins.
std::optional<std::size_t> FindMapPoint(const NetworkMap& map, const std::string& name) {
  const std::string wanted = Trim(name);
  for (std::size_t i = 0; i < map.points.size(); ++i) {
    if (EqualsIgnoringAsciiCase(Trim(map.points[i].name), wanted)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindMapLine(const NetworkMap& map, const std::string& from,
                                       const std::string& to) {
  const std::optional<std::size_t> f = FindMapPoint(map, from);
  const std::optional<std::size_t> t = FindMapPoint(map, to);
  if (!f || !t) return std::nullopt;
  for (std::size_t k = 0; k < map.lines.size(); ++k) {
    const MapLine& line = map.lines[k];
    if ((line.from == *f && line.to == *t) || (line.from == *t && line.to == *f)) return k;
  }
  return std::nullopt;
}

// Rejected vectors are found too, since they stay listed on their line. Those left off the map
// give nullopt.
std::optional<std::size_t> LineOfVector(const NetworkMap& map, std::size_t vector) {
  for (std::size_t k = 0; k < map.lines.size(); ++k) {
    for (const MapVector& v : map.lines[k].vectors) {
      if (v.vector == vector) return k;
    }
  }
  return std::nullopt;
}

// Throws std::out_of_range for a bad index. Mp combines both axes: Mx 3 and My 4 give 5.
std::vector<std::string> MapPointText(const NetworkMap& map, std::size_t point) {
  const MapPoint& p = map.points.at(point);
  const double mp = std::hypot(p.mx, p.my);
  return {
      "点名: " + p.name + " (" + KindCaption(p.kind) + ")",
      std::string(MapSystemCaption(map.system)),
      "x = " + FormatFixedTrimmed(p.x, 4) + " m",
      "y = " + FormatFixedTrimmed(p.y, 4) + " m",
      "Mx = " + Mm(p.mx) + " mm  My = " + Mm(p.my) + " mm  Mp = " + Mm(mp) + " mm",
      "误差椭圆: A = " + Mm(p.ellipse.semiMajor) + " mm  B = " + Mm(p.ellipse.semiMinor) +
          " mm  方位 = " + FormatFixedTrimmed(p.ellipse.majorAzimuth, 2) + "°",
  };
}

std::vector<std::string> MapLineText(const NetworkMap& map, std::size_t line) {
  const MapLine& l = map.lines.at(line);
  const MapPoint& f = map.points[l.from];
  const MapPoint& t = map.points[l.to];
  std::vector<std::string> text;
  text.push_back("边: " + f.name + " - " + t.name);
  text.push_back("平距 = " + FormatFixedTrimmed(std::hypot(t.x - f.x, t.y - f.y), 4) + " m");
  if (l.relative) {
    text.push_back("相对误差椭圆: A = " + Mm(l.relative->semiMajor) +
                   " mm  B = " + Mm(l.relative->semiMinor) +
                   " mm  方位 = " + FormatFixedTrimmed(l.relative->majorAzimuth, 2) + "°");
  }
  text.push_back("基线向量 " + std::to_string(l.vectors.size()) + " 条:");
  for (const MapVector& v : l.vectors) {
    text.push_back(v.from + " -> " + v.to + "  时段 " + v.session + (v.rejected ? "  已剔除" : ""));
    // A rejected vector has no residuals or test values filled in, so its heading is all that is
    // printed.
    if (v.rejected) continue;
    text.push_back("  V(mm) = " + Triple(v.v, kMm, 1));
    if (v.w) text.push_back("  w = " + Triple(*v.w, 1, 2));
    if (v.r) text.push_back("  r = " + Triple(*v.r, 1, 2));
  }
  if (!map.tested) text.push_back("(没有进行统计检验, 无 w 和 r)");
  return text;
}

// Entry k is the table row of the k-th vector not marked "*", in table order. The fields are
// looked up after the open check, so a closed table gives an empty list.
std::vector<std::size_t> VectorRowsInUse(const Table& vectorTable) {
  std::vector<std::size_t> rows;
  if (!vectorTable.IsOpen()) return rows;
  const FieldMap<VectorField> f(vectorTable);
  const std::size_t status = f[VectorField::Status];
  for (std::size_t row = 0; row < vectorTable.RowCount(); ++row) {
    if (Trim(vectorTable.Text(row, status)) != "*") rows.push_back(row);
  }
  return rows;
}

// Greedy in the order given: a box is kept if it overlaps no box kept before it, so callers put
// the more important labels first. Entry k of the result is 1 when box k is kept.
std::vector<char> ThinLabels(const std::vector<LabelBox>& boxes) {
  std::vector<char> kept(boxes.size(), 0);
  if (boxes.empty()) return kept;
  // A grid of cells the size of the largest box: a kept box is entered in
  // every cell it touches, so a new box looks at a few cells only.
  double cell = 1;
  for (const LabelBox& b : boxes) cell = std::max({cell, b.width, b.height});
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> grid;
  grid.reserve(boxes.size());
  // Going through 32 bits stops a negative j from sign-extending over the half that holds i. Cells
  // sharing a key would merely add candidates, since overlap compares the real boxes.
  const auto key = [](long i, long j) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) |
           static_cast<std::uint32_t>(j);
  };
  // Strict comparisons, so boxes that merely share an edge may both stay.
  const auto overlap = [](const LabelBox& a, const LabelBox& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
  };
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const LabelBox& b = boxes[k];
    const long i0 = static_cast<long>(std::floor(b.left / cell));
    const long i1 = static_cast<long>(std::floor((b.left + b.width) / cell));
    const long j0 = static_cast<long>(std::floor(b.top / cell));
    const long j1 = static_cast<long>(std::floor((b.top + b.height) / cell));
    bool free = true;
    for (long i = i0; i <= i1 && free; ++i) {
      for (long j = j0; j <= j1 && free; ++j) {
        const auto at = grid.find(key(i, j));
        if (at == grid.end()) continue;
        for (std::size_t other : at->second) {
          if (overlap(b, boxes[other])) {
            free = false;
            break;
          }
        }
      }
    }
    if (!free) continue;
    kept[k] = 1;
    for (long i = i0; i <= i1; ++i) {
      for (long j = j0; j <= j1; ++j) grid[key(i, j)].push_back(k);
    }
  }
  return kept;
}

// The factor that draws the largest ellipse's semi-major axis screenMm long. For 0.01 m at 2
// pixels per metre, 4 pixels per mm and 10 mm wanted: 40 / 0.02 = 2000. The negated tests also
// turn away NaN.
std::optional<double> DefaultEllipseFactor(double largestSemiMajor, double pixelsPerMetre,
                                           double pixelsPerMm, double screenMm) {
  if (!(largestSemiMajor > 0) || !(pixelsPerMetre > 0)) return std::nullopt;
  return screenMm * pixelsPerMm / (largestSemiMajor * pixelsPerMetre);
}

double ScaleBarLength(double pixelsPerMetre, double pixels) {
  if (!(pixelsPerMetre > 0)) return 1;
  const double metres = pixels / pixelsPerMetre;
  const double power = std::pow(10.0, std::floor(std::log10(metres)));
  double length = power;
  for (double step : {2.0, 5.0, 10.0}) {
    if (step * power <= metres) length = step * power;
  }
  return length;
}

}  // namespace koral
