/*
 * Sorts the vectors into groups, sums each group's redundancy and v^T P v after a solve, and turns
 * those sums into the factors for the next solve. The numbers GroupVectors hands out index the
 * VceGroup list directly, so that list needs one element per label, in label order, before
 * SumGroups runs. NextFactors reads the sums left there and therefore has to follow SumGroups for
 * the same solve.
 */
#include "adjust/variance_components.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "adjust/control_points.h"
#include "core/error.h"
#include "core/field_lines.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

VceGroupsFile ReadVceGroupsFile(const std::string& path) {
  VceGroupsFile file;
  file.path = path;
  std::unordered_map<std::string, int> firstLine;
  ForEachFieldLine(ReadTextLines(path), [&](int number, const std::vector<std::string>& f) {
    const auto fail = [&](const std::string& detail) {
      throw FileError(ControlLineMessage(path, number, detail));
    };
    if (f.size() != 2) fail("应为 观测时段 分组名");
    // For a repeated session emplace keeps the earlier entry, so at->second is the line number of
    // the first occurrence.
    const auto [at, fresh] = firstLine.emplace(f[0], number);
    if (!fresh) fail("观测时段" + f[0] + "与第" + std::to_string(at->second) + "行重复");
    file.sessions.push_back({f[0], f[1], number});
  });
  return file;
}

VceGrouping GroupVectors(const std::vector<tvectordata>& vectors, const VceGroupsFile& file) {
  std::unordered_map<std::string, std::string> groupOfSession;
  for (const VceGroupEntry& e : file.sessions) groupOfSession.emplace(e.session, e.group);
  VceGrouping g;
  g.groupOf.reserve(vectors.size());
  std::unordered_map<std::string, std::size_t> number;
  for (const tvectordata& v : vectors) {
    const auto it = groupOfSession.find(v.session);
    const std::string& label = it == groupOfSession.end() ? v.session : it->second;
    // The size is taken before the push below, so a new label gets the next free number. With S1
    // and S2 both filed under A, vectors of sessions S2, S3, S1 give labels {A, S3} and groupOf
    // {0, 1, 0}.
    const auto [at, fresh] = number.emplace(label, g.labels.size());
    if (fresh) g.labels.push_back(label);
    g.groupOf.push_back(at->second);
  }
  return g;
}

void SumGroups(const VceGrouping& grouping, const std::vector<ResidualTest>& tests,
               std::vector<VceGroup>& groups) {
  // Only the sums are cleared; label, factor and estimable carry over between solves.
  for (VceGroup& g : groups) {
    g.vectors = 0;
    g.redundancy = 0;
    g.vtpv = 0;
  }
  for (const ResidualTest& t : tests) {
    VceGroup& g = groups[grouping.groupOf[t.vector]];
    ++g.vectors;
    for (double r : t.r) g.redundancy += r;
    g.vtpv += t.vtpv;
  }
}

void SumGroups(const VceGrouping& grouping, const std::vector<tvectordata>& vectors,
               const std::vector<char>& rejected, const VectorEnds& ends,
               const std::vector<Xyz>& coordinates, const EndCofactors& cofactors,
               const std::vector<Matrix33>& covariances, const std::vector<Matrix33>& weights,
               std::vector<VceGroup>& groups) {
  for (VceGroup& g : groups) {
    g.vectors = 0;
    g.redundancy = 0;
    g.vtpv = 0;
  }
  Matrix33 ff, tt, tf;
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    if (rejected[k]) continue;
    const auto f = static_cast<std::size_t>(ends[k].first);
    const auto t = static_cast<std::size_t>(ends[k].second);
    const std::array<double, 3> v = AdjustedResidual(vectors[k], coordinates[f], coordinates[t]);
    cofactors.Read(k, ff, tt, tf);
    std::array<double, 3> r{};
    double vtpv = 0;
    AddRedundancies(ResidualCofactor(covariances[k], ff, tt, tf), weights[k], v, r, vtpv);
    VceGroup& g = groups[grouping.groupOf[k]];
    ++g.vectors;
    for (double x : r) g.redundancy += x;
    g.vtpv += vtpv;
  }
}

double NextFactors(std::vector<VceGroup>& groups, std::vector<double>& factors) {
  factors.resize(groups.size());
  double largest = 0;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    VceGroup& g = groups[k];
    // A redundancy of zero gives infinity or NaN here, which the test below turns into "not
    // estimable".
    const double ratio = g.vtpv / g.redundancy;
    // A group that fits exactly has nothing to scale by: a factor 0 would
    // leave its vectors without a covariance to invert.
    g.estimable = g.redundancy >= kVceMinRedundancy && ratio > 0 && std::isfinite(ratio);
    if (!g.estimable) {
      factors[k] = 1;
      continue;
    }
    largest = std::max(largest, std::fabs(ratio - 1));
    // With factor 2, v^T P v 6 and redundancy 4 the ratio is 1.5: deviation 0.5, next factor 3.
    // g.factor itself stays as the solve used it.
    factors[k] = g.factor * ratio;
  }
  return largest;
}

}  // namespace koral
