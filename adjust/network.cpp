#include "adjust/network.h"

#include <cmath>
#include <utility>

#include "core/angles.h"
#include "core/error.h"
#include "core/geodesy.h"
#include "core/text.h"

namespace koral {

PointIndex::PointIndex(const std::vector<std::string>& names) {
  index_.reserve(names.size() * 2);
  for (std::size_t i = 0; i < names.size(); ++i) {
    index_.emplace(AsciiLower(names[i]), static_cast<long>(i));  // first spelling wins
  }
}

long PointIndex::Find(std::string_view name) const {
  const auto it = index_.find(AsciiLower(name));
  return it == index_.end() ? -1 : it->second;
}

namespace {

// A datum coordinate as its box holds it, within what a point near the
// earth can have.
double DatumValue(const std::string& text, const char* field, double limit) {
  const double v = ParseNumber(text);
  if (!std::isfinite(v) || std::fabs(v) > limit) {
    throw InputError(std::string("起算点坐标 ") + field + " 超出范围");
  }
  return v;
}

}  // namespace

Xyz DatumCoordinates(const NetworkDatum& datum, double a, double e) {
  if (datum.coordType == 1) {
    const double b =
        DmsNumberToDegrees(DatumValue(datum.x, "datumX", kDatumLatitudeLimit)) * kDegToRad;
    const double l =
        DmsNumberToDegrees(DatumValue(datum.y, "datumY", kDatumLongitudeLimit)) * kDegToRad;
    const Cartesian c =
        GeodeticToCartesian(a, e * e, b, l, DatumValue(datum.z, "datumZ", kDatumMetresLimit));
    return {c.x, c.y, c.z};
  }
  return {DatumValue(datum.x, "datumX", kDatumMetresLimit),
          DatumValue(datum.y, "datumY", kDatumMetresLimit),
          DatumValue(datum.z, "datumZ", kDatumMetresLimit)};
}

std::size_t ConstructNetwork(const std::vector<tvectordata>& vectors,
                             std::vector<std::string>& pointList, const NetworkDatum& datum,
                             double a, double e, std::vector<Xyz>& coords, VectorEnds* endsOut,
                             const std::vector<KnownPoint>& known) {
  const long datumIndex = PointIndex(pointList).Find(datum.point);
  if (datumIndex < 0 || pointList.empty()) {
    throw KoralError("起算点" + datum.point + "不是采用的基线向量中的点");
  }
  std::swap(pointList[static_cast<std::size_t>(datumIndex)], pointList.back());
  const std::size_t n = pointList.size();
  coords.assign(n, Xyz{0, 0, 0});
  coords[n - 1] = DatumCoordinates(datum, a, e);

  const PointIndex index(pointList);
  // Given points are never overwritten; a known point counts as known
  // whatever its X, the datum (when not among them) only when its X is not
  // zero.
  std::vector<char> fixed(n, 0), given(n, 0);
  fixed[n - 1] = 1;
  std::size_t count = 1;
  for (const KnownPoint& k : known) {
    const long at = index.Find(k.name);
    if (at < 0) throw KoralError("约束点" + k.name + "不是采用的基线向量中的点");
    const std::size_t p = static_cast<std::size_t>(at);
    coords[p] = k.xyz;
    if (!fixed[p]) ++count;
    fixed[p] = given[p] = 1;
  }

  VectorEnds ends;
  ends.reserve(vectors.size());
  for (const tvectordata& v : vectors) ends.emplace_back(index.Find(v.from), index.Find(v.to));

  // A point without coordinates holds X = 0; once a vector has placed it,
  // it counts as placed even where it landed on X = 0, or the sweep would
  // place it again and again.
  std::vector<char> placed(n, 0);
  for (std::size_t p = 0; p < n; ++p) placed[p] = given[p] || coords[p][0] != 0;
  const auto hasCoords = [&](std::size_t p) { return placed[p] != 0; };
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t r = 0; r < vectors.size(); ++r) {
      const auto [f, t] = ends[r];
      if (f < 0 || t < 0) continue;
      const std::size_t fi = static_cast<std::size_t>(f), ti = static_cast<std::size_t>(t);
      Xyz& cf = coords[fi];
      Xyz& ct = coords[ti];
      const tvectordata& v = vectors[r];
      if (hasCoords(fi) && !hasCoords(ti) && !fixed[ti]) {
        ct = {cf[0] + v.dx, cf[1] + v.dy, cf[2] + v.dz};
        placed[ti] = 1;
        ++count;
        changed = true;
      } else if (!hasCoords(fi) && hasCoords(ti) && !fixed[fi]) {
        cf = {ct[0] - v.dx, ct[1] - v.dy, ct[2] - v.dz};
        placed[fi] = 1;
        ++count;
        changed = true;
      }
    }
  }
  if (endsOut) *endsOut = std::move(ends);
  return n - count;
}

std::string FindBranchPoint(const std::vector<tvectordata>& vectors,
                            const std::vector<char>& rejected,
                            const std::vector<std::string>& pointList) {
  // Each point's neighbours, gathered in one pass over the vectors: a point
  // needs only two distinct ones, so at most two are kept (lower-cased).
  std::unordered_map<std::string, std::size_t> slot;
  slot.reserve(pointList.size() * 2);
  for (std::size_t i = 0; i < pointList.size(); ++i) slot.emplace(pointList[i], i);
  std::vector<std::array<std::string, 2>> seen(pointList.size());
  std::vector<int> count(pointList.size(), 0);
  auto add = [&](std::size_t p, const std::string& other) {
    if (count[p] >= 2) return;
    const std::string key = AsciiLower(other);
    for (int k = 0; k < count[p]; ++k) {
      if (seen[p][static_cast<std::size_t>(k)] == key) return;
    }
    seen[p][static_cast<std::size_t>(count[p]++)] = key;
  };
  for (std::size_t r = 0; r < vectors.size(); ++r) {
    if (r < rejected.size() && rejected[r]) continue;
    const tvectordata& v = vectors[r];
    // A point P takes the to-name of a vector that starts at P, or else the
    // from-name of one that ends at P; for a vector from P to P both are the
    // same name, so one look at each distinct end suffices.
    const auto f = slot.find(v.from);
    const auto t = slot.find(v.to);
    if (f != slot.end()) add(f->second, v.to);
    if (t != slot.end() && (f == slot.end() || t->second != f->second)) add(t->second, v.from);
  }
  for (std::size_t i = 0; i < pointList.size(); ++i) {
    if (count[i] < 2) return pointList[i];
  }
  return "";
}

}  // namespace koral
