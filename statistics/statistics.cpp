/*
 * Turns a finished adjustment into test figures and error ellipses. ComputeRunStatistics resolves
 * the ends of the vectors to positions in the point list, has TestResiduals work out the residual
 * tests from cofactors, sums V^T P V from the residuals and passes it with f to
 * GlobalVarianceTest. The ellipse functions need no run: they take a plane covariance whose blocks
 * are numbered as pointList is, so the two must keep the same order.
 */
#include "statistics/statistics.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <unordered_set>

#include "adjust/network.h"
#include "core/error.h"

namespace koral {

// The bounds are inclusive, and a V^T P V that is too small fails as well: at f = 10 and alpha =
// 0.05 it must lie from about 3.25 to 20.48.
GlobalTest GlobalVarianceTest(double vtpv, long dof, double alpha) {
  if (dof < 1) throw KoralError("统计检验需要多余观测（自由度f=" + std::to_string(dof) + "）");
  const boost::math::chi_squared chi2(static_cast<double>(dof));
  GlobalTest t;
  t.vtpv = vtpv;
  t.dof = dof;
  t.lower = boost::math::quantile(chi2, alpha / 2);
  t.upper = boost::math::quantile(chi2, 1 - alpha / 2);
  t.passed = vtpv >= t.lower && vtpv <= t.upper;
  return t;
}

bool RunStatistics::Exceeds(const ResidualTest& t, int c) const {
  const auto cc = static_cast<std::size_t>(c);
  return t.testable[cc] && std::fabs(t.w[cc]) > criticalValue;
}

namespace {

// Lets TestResiduals run when there is no cofactor matrix to give it; ComputeRunStatistics then
// keeps just the vector position and v.
class ZeroCovariance final : public CoordinateCovariance {
 public:
  explicit ZeroCovariance(std::size_t n) : n_(n) {}
  std::size_t PointCount() const override { return n_; }
  Matrix33 Block(std::size_t, std::size_t) const override { return {}; }

 private:
  std::size_t n_;
};

VectorEnds EndsOf(const AdjustmentResult& run) {
  const PointIndex index(run.pointList);
  VectorEnds ends;
  ends.reserve(run.vectors->size());
  for (const tvectordata& v : *run.vectors) ends.emplace_back(index.Find(v.from), index.Find(v.to));
  return ends;
}

}  // namespace

RunStatistics ComputeRunStatistics(const AdjustmentResult& run, double criticalValue) {
  RunStatistics s;
  s.criticalValue = criticalValue;
  const double mo2 = run.unitWeightError * run.unitWeightError;
  const VectorEnds ends = EndsOf(run);
  // The run's covariance carries the factor Mo^2, so dividing by it gives cofactors; Mo = 0 must
  // not reach the division.
  if (mo2 > 0 && run.covariance) {
    const ScaledCovariance cofactor(run.covariance, 1 / mo2);
    s.vectors =
        TestResiduals(*run.vectors, run.rejected, ends, run.adjustedXyz, cofactor, run.covariances);
  } else {
    const ZeroCovariance none(run.pointList.size());
    s.vectors =
        TestResiduals(*run.vectors, run.rejected, ends, run.adjustedXyz, none, run.covariances);
    for (ResidualTest& t : s.vectors)
      t = ResidualTest{t.vector, t.v, {}, {}, {false, false, false}};
  }
  double vtpv = 0;
  for (std::size_t i = 0; i < s.vectors.size(); ++i) {
    const ResidualTest& t = s.vectors[i];
    Matrix33 p;
    // Both sources are indexed by t.vector, not i: the tests skip rejected vectors, so the two
    // part after the first rejection.
    const bool weighted = run.covariances.empty() ? VectorWeight((*run.vectors)[t.vector], p)
                                                  : CovarianceWeight(run.covariances[t.vector], p);
    if (weighted) {
      for (int c = 0; c < 3; ++c) {
        double pv = 0;
        for (int e = 0; e < 3; ++e) pv += p.m[c][e] * t.v[static_cast<std::size_t>(e)];
        vtpv += t.v[static_cast<std::size_t>(c)] * pv;
      }
    }
    for (int c = 0; c < 3; ++c) {
      const auto cc = static_cast<std::size_t>(c);
      s.redundancySum += t.r[cc];
      // A strict > keeps the first of equal values; the check of s.largest lets a first w of 0 in.
      if (t.testable[cc] && (!s.largest || std::fabs(t.w[cc]) > s.largestAbsW)) {
        s.largest = i;
        s.largestComponent = c;
        s.largestAbsW = std::fabs(t.w[cc]);
      }
    }
  }
  s.global = GlobalVarianceTest(vtpv, run.degreesOfFreedom);
  return s;
}

ErrorEllipse EllipseRow::Scaled95() const {
  ErrorEllipse e = standard;
  e.semiMajor *= kEllipse95Factor;
  e.semiMinor *= kEllipse95Factor;
  return e;
}

std::vector<EllipseRow> PointEllipses(const std::string& system,
                                      const std::vector<std::string>& pointList,
                                      const PlaneCovariance& covariance) {
  std::vector<EllipseRow> rows;
  rows.reserve(pointList.size());
  for (std::size_t i = 0; i < pointList.size(); ++i) {
    rows.push_back(
        {system, EllipseKind::Point, pointList[i], "", ErrorEllipseOf(covariance.Block(i, i))});
  }
  return rows;
}

std::vector<EllipseRow> SideEllipses(const std::string& system,
                                     const std::vector<std::string>& pointList,
                                     const SideList& sides, const PlaneCovariance& covariance) {
  const PointIndex index(pointList);
  std::unordered_set<std::string> seen;
  std::vector<EllipseRow> rows;
  for (const auto& [from, to] : sides) {
    const std::string& a = from < to ? from : to;
    const std::string& b = from < to ? to : from;
    // The length in front keeps pairs apart that join to the same text: A with BC gives 1:ABC, AB
    // with C gives 2:ABC.
    if (!seen.insert(std::to_string(a.size()) + ':' + a + b).second) continue;
    const auto f = static_cast<std::size_t>(index.Find(from));
    const auto t = static_cast<std::size_t>(index.Find(to));
    const Matrix22 ff = covariance.Block(f, f), tt = covariance.Block(t, t),
                   tf = covariance.Block(t, f), ft = covariance.Block(f, t);
    Matrix22 d;
    for (int r = 0; r < 2; ++r) {
      // The cross blocks take out what the two points share: if all four blocks are equal, the
      // relative ellipse shrinks to nothing.
      for (int c = 0; c < 2; ++c) d.m[r][c] = tt.m[r][c] - tf.m[r][c] - ft.m[r][c] + ff.m[r][c];
    }
    rows.push_back({system, EllipseKind::Side, from, to, ErrorEllipseOf(d)});
  }
  return rows;
}

}  // namespace koral
