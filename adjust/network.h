#pragma once
// Network construction: approximate coordinates carried from the datum point
// along the vectors, and the branch-point test.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vectors/vector_file.h"

namespace koral {

using Xyz = std::array<double, 3>;

// Finds names in a point list without regard to the case of Latin letters.
class PointIndex {
 public:
  explicit PointIndex(const std::vector<std::string>& names);
  // The index of the name, or -1.
  long Find(std::string_view name) const;

 private:
  std::unordered_map<std::string, long> index_;
};

struct NetworkDatum {
  std::string point;
  int coordType = 0;  // 0 geocentric X Y Z, 1 geodetic B L (d.mmss) H
  std::string x, y, z;
};

// The point-list positions of each vector's from- and to-point, -1 for a
// name that is not in the list.
using VectorEnds = std::vector<std::pair<long, long>>;

// The datum's geocentric coordinates from its texts: X Y Z as they stand, or
// B L (d.mmss) H through the ellipsoid of semi-major axis a and first
// eccentricity e.
// Limits of the datum's boxes: geocentric metres (and a height) within
// 10 000 km of the centre, d.mmss latitudes to 90 and longitudes to 360.
inline constexpr double kDatumMetresLimit = 1e7;
inline constexpr double kDatumLatitudeLimit = 90;
inline constexpr double kDatumLongitudeLimit = 360;

// The datum's geocentric coordinates. Raises InputError "起算点坐标 datumX
// 超出范围" (naming the box's setting) for a value beyond its limit.
Xyz DatumCoordinates(const NetworkDatum& datum, double a, double e);

// A point whose coordinates are given beside the datum's (a control point).
struct KnownPoint {
  std::string name;
  Xyz xyz{};
};

// Moves the datum to the end of the point list (KoralError when it is not
// in the list), sets its coordinates from the datum texts, then those of the
// known points (the datum's too, when it is one of them; KoralError for a
// name not in the list), and carries coordinates along the vectors from all
// of them, sweep after sweep, until nothing changes. Apart from the known
// points, a point counts as known exactly when its X is not zero; neither
// the datum nor a known point is ever overwritten. Returns the number of
// points left without coordinates; `ends`, when given, receives the ends of
// every vector in the reordered list.
std::size_t ConstructNetwork(const std::vector<tvectordata>& vectors,
                             std::vector<std::string>& pointList, const NetworkDatum& datum,
                             double a, double e, std::vector<Xyz>& coords,
                             VectorEnds* ends = nullptr, const std::vector<KnownPoint>& known = {});

// The first point of the list joined by accepted vectors to fewer than two
// distinct other points, or the empty text. A vector's end matches a point
// only when spelled exactly as in the list; neighbours are told apart
// without regard to case.
std::string FindBranchPoint(const std::vector<tvectordata>& vectors,
                            const std::vector<char>& rejected,
                            const std::vector<std::string>& pointList);

}  // namespace koral
