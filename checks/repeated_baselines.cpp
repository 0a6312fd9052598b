#include "checks/repeated_baselines.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "checks/network_grade.h"
#include "core/rich_log.h"
#include "core/text.h"

namespace koral {
namespace {

void Judge(RepeatedGroup& g, std::int32_t a, std::int32_t b) {
  const double k = static_cast<double>(g.members.size());
  double sx = 0, sy = 0, sz = 0, ss = 0;
  for (const RepeatedMember& m : g.members) {
    sx += m.dx;
    sy += m.dy;
    sz += m.dz;
    ss += m.length;
  }
  g.meanDx = sx / k;
  g.meanDy = sy / k;
  g.meanDz = sz / k;
  g.meanLength = ss / k;
  const double factor = 2 * std::sqrt(2.0);
  g.tolerance = {
      factor * GradeSigma(a, b, std::abs(g.meanDx)), factor * GradeSigma(a, b, std::abs(g.meanDy)),
      factor * GradeSigma(a, b, std::abs(g.meanDz)), factor * GradeSigma(a, b, g.meanLength)};
  for (RepeatedMember& m : g.members) {
    m.lengthExceeded = std::abs(m.length - g.meanLength) > g.tolerance[3] / 2;
    m.componentExceeded = std::abs(m.dx - g.meanDx) > g.tolerance[0] / 2 ||
                          std::abs(m.dy - g.meanDy) > g.tolerance[1] / 2 ||
                          std::abs(m.dz - g.meanDz) > g.tolerance[2] / 2;
  }
}

}  // namespace

bool RepeatedGroup::Exceeded() const {
  for (const RepeatedMember& m : members) {
    if (m.lengthExceeded || m.componentExceeded) return true;
  }
  return false;
}

std::vector<RepeatedGroup> AssessRepeatedBaselines(const std::vector<tvectordata>& vectors,
                                                   std::int32_t a, std::int32_t b) {
  // Every observation of a pair, whichever way it runs, joins the group of
  // the pair's first one. With the point names numbered once, sorting the
  // unordered pairs as integers, then by table order, puts each group in one
  // run with its first observation ahead; no name is copied, and the sort
  // compares no text.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(vectors.size());
  auto id = [&ids](const std::string& name) {
    return ids.try_emplace(name, static_cast<std::uint32_t>(ids.size())).first->second;
  };
  struct Observation {
    std::uint64_t pair;  // lower id in the high half
    std::size_t vector;
  };
  std::vector<Observation> byPair;
  byPair.reserve(vectors.size());
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const std::uint32_t from = id(vectors[i].from), to = id(vectors[i].to);
    const std::uint64_t low = std::min(from, to), high = std::max(from, to);
    byPair.push_back({low << 32 | high, i});
  }
  std::sort(byPair.begin(), byPair.end(), [](const Observation& x, const Observation& y) {
    return std::tie(x.pair, x.vector) < std::tie(y.pair, y.vector);
  });

  // The runs of two or more, put back in the order of their first observation.
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [begin, end) in byPair
  for (std::size_t begin = 0, end = 0; begin < byPair.size(); begin = end) {
    end = begin + 1;
    while (end < byPair.size() && byPair[end].pair == byPair[begin].pair) ++end;
    if (end - begin >= 2) runs.emplace_back(begin, end);
  }
  std::sort(runs.begin(), runs.end(), [&](const auto& x, const auto& y) {
    return byPair[x.first].vector < byPair[y.first].vector;
  });

  std::vector<RepeatedGroup> repeated;
  repeated.reserve(runs.size());
  for (const auto& [begin, end] : runs) {
    const tvectordata& first = vectors[byPair[begin].vector];
    RepeatedGroup& g = repeated.emplace_back();
    g.from = first.from;
    g.to = first.to;
    g.members.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) {
      const tvectordata& v = vectors[byPair[k].vector];
      // Either the group's own direction or the opposite one: a vector from
      // a point to itself runs the group's way.
      const double sign = v.from == g.from ? 1 : -1;
      RepeatedMember& m = g.members.emplace_back();
      m.session = v.session;
      m.dx = sign * v.dx;
      m.dy = sign * v.dy;
      m.dz = sign * v.dz;
      m.length = std::sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
    }
    Judge(g, a, b);
  }
  return repeated;
}

}  // namespace koral
