#include "checks/repeated_baselines.h"

#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

#include "checks/network_grade.h"
#include "core/rich_log.h"
#include "core/text.h"

namespace koral {
namespace {

struct DirectedPair {
  std::string from;
  std::string to;
  bool operator==(const DirectedPair&) const = default;
};

struct DirectedPairHash {
  std::size_t operator()(const DirectedPair& p) const {
    const std::size_t h = std::hash<std::string>{}(p.from);
    return h ^ (std::hash<std::string>{}(p.to) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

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
  // Each group is found by its directed pair, so that grouping stays linear
  // on large networks; a later observation joins the group of its own
  // direction first, then that of the opposite one.
  std::vector<RepeatedGroup> groups;
  std::unordered_map<DirectedPair, std::size_t, DirectedPairHash> byPair;
  for (const tvectordata& v : vectors) {
    RepeatedMember m;
    m.session = v.session;
    auto same = byPair.find(DirectedPair{v.from, v.to});
    std::size_t index;
    double sign = 1;
    if (same != byPair.end()) {
      index = same->second;
    } else if (auto opposite = byPair.find(DirectedPair{v.to, v.from}); opposite != byPair.end()) {
      index = opposite->second;
      sign = -1;
    } else {
      index = groups.size();
      groups.push_back(RepeatedGroup{v.from, v.to, {}, 0, 0, 0, 0, {}});
      byPair.emplace(DirectedPair{v.from, v.to}, index);
    }
    m.dx = sign * v.dx;
    m.dy = sign * v.dy;
    m.dz = sign * v.dz;
    m.length = std::sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
    groups[index].members.push_back(std::move(m));
  }

  std::vector<RepeatedGroup> repeated;
  for (RepeatedGroup& g : groups) {
    if (g.members.size() < 2) continue;
    Judge(g, a, b);
    repeated.push_back(std::move(g));
  }
  return repeated;
}

}  // namespace koral
