/*
 * Estimates coordinates in a local datum, together with one scale and three rotations of the
 * vector network, by iterated weighted least squares. The known points and the links to them are
 * checked first, since unlinked points would leave the normal equations singular. A
 * seven-parameter fit on the known points then gives starting values, and each pass of the loop
 * rebuilds the normal equations at the current values. The last pass only evaluates, so its
 * residuals and matrix belong to the returned coordinates. The final factor moves into the
 * covariance object, which lives on in the result.
 */
#include "adjust/local_constrained.h"

#include <Eigen/Dense>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "adjust/selected_inverse.h"
#include "core/error.h"
#include "datum/bursa_wolf.h"

namespace koral {

namespace {

constexpr double kArcsec = std::numbers::pi / (180.0 * 3600.0);
constexpr double kConverged = 1e-7;  // metres
constexpr int kMaxIterations = 30;
constexpr int kParameters = 4;  // s, rx, ry, rz

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Ldlt = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;

// Mo^2 N^-1 read off the factor as the run's covariance is; the four
// parameters, bordered after the points' unknowns, are reached by Scaled.
class BorderedCovariance final : public CoordinateCovariance {
 public:
  BorderedCovariance(std::unique_ptr<Ldlt> factor, std::vector<long> unknownOf, double scale)
      : factor_(std::move(factor)),
        inverse_(*factor_),
        unknownOf_(std::move(unknownOf)),
        scale_(scale) {}

  std::size_t PointCount() const override { return unknownOf_.size(); }

  // An index outside the list, like a held point, gives the default block instead of an error.
  // Otherwise the block starts at three times the unknown's number: unknown 2 against unknown 0
  // reads rows 6 to 8 and columns 0 to 2.
  Matrix33 Block(std::size_t i, std::size_t j) const override {
    Matrix33 b;
    if (i >= unknownOf_.size() || j >= unknownOf_.size()) return b;
    const long ui = unknownOf_[i], uj = unknownOf_[j];
    if (ui < 0 || uj < 0) return b;  // a held point
    const std::size_t p0 = 3 * static_cast<std::size_t>(ui), q0 = 3 * static_cast<std::size_t>(uj);
    for (int c = 0; c < 3; ++c) {
      for (int e = 0; e < 3; ++e) {
        b.m[c][e] = Scaled(p0 + static_cast<std::size_t>(c), q0 + static_cast<std::size_t>(e));
      }
    }
    return b;
  }

  double Scaled(std::size_t p, std::size_t q) const { return scale_ * inverse_.Element(p, q); }

 private:
  // Declared before inverse_ so that it is constructed first and destroyed last; swapping the two
  // would hand inverse_ a factor that does not exist yet.
  std::unique_ptr<Ldlt> factor_;
  // Columns solved on demand are kept by the const Block(): one thread at a
  // time, as the run's covariance.
  SelectedInverse<Ldlt> inverse_;
  std::vector<long> unknownOf_;
  double scale_;
};

Eigen::Vector3d V(const Xyz& x) {
  return {x[0], x[1], x[2]};
}

Eigen::Matrix3d Cross(const Eigen::Vector3d& g) {
  Eigen::Matrix3d c;
  c << 0, -g[2], g[1], g[2], 0, -g[0], -g[1], g[0], 0;
  return c;
}

// Every point must reach a known point through accepted vectors, or its
// unknowns are not determined.
std::size_t FirstUnlinked(std::size_t points, const VectorEnds& ends,
                          const std::vector<char>& rejected,
                          const std::vector<LocalKnownPoint>& known) {
  // Union-find over the points: accepted vectors merge sets, and a set with a known point in it is
  // anchored. Returns the first point of a set without one, or `points` when there is none. The
  // ends of an accepted vector are used as indices directly, so they must not be -1.
  std::vector<std::size_t> parent(points);
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (std::size_t r = 0; r < ends.size(); ++r) {
    if (rejected[r]) continue;
    parent[find(static_cast<std::size_t>(ends[r].first))] =
        find(static_cast<std::size_t>(ends[r].second));
  }
  std::vector<char> anchored(points, 0);
  for (const LocalKnownPoint& k : known) anchored[find(k.point)] = 1;
  for (std::size_t p = 0; p < points; ++p) {
    if (!anchored[find(p)]) return p;
  }
  return points;
}

}  // namespace

void CheckLocalKnownPoints(const std::vector<LocalKnownPoint>& known) {
  const bool anyHeld =
      std::any_of(known.begin(), known.end(), [](const LocalKnownPoint& k) { return k.Held(); });
  if (known.size() < 3 || !anyHeld) throw InputError(kLocalKnownTooFew);
  // Off the line through the first point and the one farthest from it.
  const Eigen::Vector3d p0 = V(known[0].xyz);
  Eigen::Vector3d far = p0;
  for (const LocalKnownPoint& k : known) {
    if ((V(k.xyz) - p0).norm() > (far - p0).norm()) far = V(k.xyz);
  }
  const double length = (far - p0).norm();
  double off = 0;
  if (length > 0) {
    const Eigen::Vector3d u = (far - p0) / length;
    for (const LocalKnownPoint& k : known) off = std::max(off, u.cross(V(k.xyz) - p0).norm());
  }
  // The limit is relative to the extent: over 10 km the points must leave the line by more than
  // 1e-5 m. When all points coincide both sides are zero, and the strict comparison refuses them.
  if (!(off > 1e-9 * length)) throw InputError(kLocalKnownTooFew);
}

LocalConstrainedResult AdjustLocalConstrained(const std::vector<tvectordata>& vectors,
                                              const VectorEnds& ends,
                                              const std::vector<char>& rejected,
                                              const std::vector<Xyz>& wgs,
                                              const std::vector<LocalKnownPoint>& known) {
  CheckLocalKnownPoints(known);
  const std::size_t points = wgs.size();
  if (const std::size_t p = FirstUnlinked(points, ends, rejected, known); p < points) {
    throw InputError("三维约束平差: 第" + std::to_string(p + 1) + "个点没有与已知点相连的基线");
  }

  // Starting values: the run's coordinates carried by the seven parameters
  // of the known points, the network's scale and rotations theirs.
  std::vector<CommonPoint> common;
  for (const LocalKnownPoint& k : known) common.push_back({"", wgs[k.point], k.xyz});
  const BursaWolfEstimate start = EstimateBursaWolf(common);
  LocalConstrainedResult res;
  res.xyz.resize(points);
  for (std::size_t p = 0; p < points; ++p) {
    res.xyz[p] =
        ApplyBursaWolf(start.parameters, RotationConvention::PositionVector, false, wgs[p]);
  }
  double s = start.parameters.scalePpm * 1e-6;
  Eigen::Vector3d r(start.parameters.rotationArcsec[0] * kArcsec,
                    start.parameters.rotationArcsec[1] * kArcsec,
                    start.parameters.rotationArcsec[2] * kArcsec);

  // Zero marks an unknown until the numbering below, -1 a held point. With four points and point 1
  // held, {0, -1, 0, 0} becomes {0, -1, 1, 2}, so u = 3, params = 9 and n = 13.
  std::vector<long> unknownOf(points, 0);
  for (const LocalKnownPoint& k : known) {
    if (k.Held()) {
      unknownOf[k.point] = -1;
      res.xyz[k.point] = k.xyz;
    }
  }
  long u = 0;
  for (long& x : unknownOf) {
    if (x >= 0) x = u++;
  }
  const long params = 3 * u;  // the first of the four
  const long n = params + kParameters;

  std::vector<Eigen::Matrix3d> weight(vectors.size());
  double longest = 0;
  std::size_t accepted = 0;
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    if (rejected[k]) continue;
    ++accepted;
    const tvectordata& v = vectors[k];
    Eigen::Matrix3d c;
    c << v.dxx, v.dxy, v.dxz, v.dxy, v.dyy, v.dyz, v.dxz, v.dyz, v.dzz;
    const Eigen::LDLT<Eigen::Matrix3d> ldlt(c);
    // A semidefinite covariance passes isPositive() but has no inverse, hence the separate test on
    // the smallest pivot.
    if (ldlt.info() != Eigen::Success || !ldlt.isPositive() || !(ldlt.vectorD().minCoeff() > 0)) {
      throw InputError("三维约束平差: 基线 " + v.from + "-" + v.to + " 的协方差阵不可逆");
    }
    weight[k] = ldlt.solve(Eigen::Matrix3d::Identity());
    longest = std::max(longest, std::hypot(v.dx, v.dy, v.dz));
  }
  std::size_t weighted = 0;
  for (const LocalKnownPoint& k : known) weighted += k.Held() ? 0 : 1;

  SparseMatrix normal(n, n);
  Eigen::VectorXd rhs(n);
  std::vector<Eigen::Triplet<double>> triplets;
  auto factor = std::make_unique<Ldlt>();
  bool analysed = false;
  bool converged = false;
  res.residuals.assign(3 * vectors.size(), 0.0);
  // Each pass forms N and the residuals at the current values; after the
  // pass whose corrections were small enough they are the final ones.
  for (res.iterations = 0;; ++res.iterations) {
    triplets.clear();
    rhs.setZero();
    res.vtpv = 0;
    // Keeps the elements on and below the diagonal, as the Lower factor reads just these. Diagonal
    // blocks are passed whole and lose their upper part here; other blocks must be passed with the
    // larger index as row, or they vanish.
    const auto add = [&](long row, long col, const auto& block) {
      for (int a = 0; a < block.rows(); ++a) {
        for (int b = 0; b < block.cols(); ++b) {
          const long i = row + a, j = col + b;
          if (i >= j) triplets.emplace_back(static_cast<int>(i), static_cast<int>(j), block(a, b));
        }
      }
    };
    Eigen::Matrix3d omega = Cross(r);
    // The full inverse, not I - [r]x, because the model defines R as exactly I + [r]x; its
    // determinant 1 + |r|^2 is never zero.
    const Eigen::Matrix3d a = (Eigen::Matrix3d::Identity() + omega).inverse();
    const Eigen::Matrix3d inv = a / (1 + s);  // M^-1
    Eigen::Matrix4d npp = Eigen::Matrix4d::Zero();
    for (std::size_t k = 0; k < vectors.size(); ++k) {
      if (rejected[k]) continue;
      const std::size_t i = static_cast<std::size_t>(ends[k].first);
      const std::size_t j = static_cast<std::size_t>(ends[k].second);
      const Eigen::Vector3d g = inv * (V(res.xyz[j]) - V(res.xyz[i]));
      const Eigen::Vector3d v = g - Eigen::Vector3d(vectors[k].dx, vectors[k].dy, vectors[k].dz);
      for (int c = 0; c < 3; ++c) res.residuals[3 * k + c] = v[c];
      const Eigen::Matrix3d& w = weight[k];
      res.vtpv += v.dot(w * v);
      Eigen::Matrix<double, 3, kParameters> jp;
      // Derivatives of g = M^-1 (X_j - X_i): by s it is -g / (1 + s), by r it is -a (dr x g) = a
      // [g]x dr.
      jp.col(0) = -g / (1 + s);
      jp.rightCols<3>() = a * Cross(g);
      const Eigen::Matrix3d bwb = inv.transpose() * w * inv;
      const Eigen::Matrix<double, kParameters, 3> pw = jp.transpose() * w;
      const Eigen::Matrix<double, kParameters, 3> pwb = pw * inv;
      const Eigen::Vector3d wv = w * v;
      const long ui = unknownOf[i], uj = unknownOf[j];
      if (ui >= 0) {
        add(3 * ui, 3 * ui, bwb);
        add(params, 3 * ui, Eigen::Matrix<double, kParameters, 3>(-pwb));
        // dv/dX_i is -M^-1 and dv/dX_j is +M^-1, and the right-hand side is -J^T W v; that is why
        // the two ends carry opposite signs.
        rhs.segment<3>(3 * ui) += inv.transpose() * wv;
      }
      if (uj >= 0) {
        add(3 * uj, 3 * uj, bwb);
        add(params, 3 * uj, pwb);
        rhs.segment<3>(3 * uj) -= inv.transpose() * wv;
      }
      if (ui >= 0 && uj >= 0) {
        const Eigen::Matrix3d off = -bwb;
        // The larger unknown must give the rows so that add keeps all nine elements.
        if (uj > ui) {
          add(3 * uj, 3 * ui, off);
        } else {
          add(3 * ui, 3 * uj, Eigen::Matrix3d(off.transpose()));
        }
      }
      npp += pw * jp;
      rhs.segment<kParameters>(params) -= pw * v;
    }
    res.misfitMm.assign(known.size(), Xyz{});
    for (std::size_t q = 0; q < known.size(); ++q) {
      const LocalKnownPoint& k = known[q];
      if (k.Held()) continue;
      const long uk = unknownOf[k.point];
      const Eigen::Vector3d v = V(res.xyz[k.point]) - V(k.xyz);
      Eigen::Matrix3d w = Eigen::Matrix3d::Zero();
      for (int c = 0; c < 3; ++c) {
        const double sigma = (*k.sigmaMm)[c] / 1000.0;
        w(c, c) = 1.0 / (sigma * sigma);
        res.misfitMm[q][c] = -v[c] * 1000.0;
      }
      res.vtpv += v.dot(w * v);
      add(3 * uk, 3 * uk, w);
      rhs.segment<3>(3 * uk) -= w * v;
    }
    add(params, params, npp);
    // Leaves after the assembly and before the solve, so that vtpv, residuals and triplets match
    // the coordinates returned. The count is therefore the number of corrections applied, with
    // kMaxIterations as its upper bound.
    if (converged || res.iterations == kMaxIterations) break;

    normal.setFromTriplets(triplets.begin(), triplets.end());
    if (!analysed) {
      // One ordering serves all passes: triplets are entered even when their value is zero, so the
      // pattern does not change.
      factor->analyzePattern(normal);
      analysed = true;
    }
    factor->factorize(normal);
    if (factor->info() != Eigen::Success) throw InputError("三维约束平差: 法方程不可解");
    const Eigen::VectorXd dx = factor->solve(rhs);
    double largest = 0;
    for (std::size_t p = 0; p < points; ++p) {
      if (unknownOf[p] < 0) continue;
      for (int c = 0; c < 3; ++c) {
        res.xyz[p][c] += dx[3 * unknownOf[p] + c];
        largest = std::max(largest, std::abs(dx[3 * unknownOf[p] + c]));
      }
    }
    s += dx[params];
    r += dx.segment<3>(params + 1);
    // A parameter change moves the end of a vector by about its length times the change: with a
    // longest vector of 10 km, 1e-11 in scale or radians counts as 1e-7 m.
    largest = std::max(largest, longest * dx.segment<kParameters>(params).cwiseAbs().maxCoeff());
    converged = !(largest >= kConverged);
  }

  // For example, 8 accepted vectors, 4 unknown points and 2 weighted known ones give 24 + 6 - 16 =
  // 14. Without redundancy Mo is set to zero, and with it the whole covariance.
  res.dof = 3 * static_cast<long>(accepted) + 3 * static_cast<long>(weighted) - n;
  res.mo = res.dof > 0 ? std::sqrt(res.vtpv / static_cast<double>(res.dof)) : 0.0;
  res.scalePpm = s * 1e6;
  for (int c = 0; c < 3; ++c) res.rotationArcsec[c] = r[c] / kArcsec;

  // The loop last factorised the matrix of the pass before, so the one at the final values is
  // factorised here for the covariance.
  normal.setFromTriplets(triplets.begin(), triplets.end());
  if (!analysed) factor->analyzePattern(normal);
  factor->factorize(normal);
  if (factor->info() != Eigen::Success) throw InputError("三维约束平差: 法方程不可解");
  auto cov = std::make_shared<BorderedCovariance>(std::move(factor), unknownOf, res.mo * res.mo);
  res.scaleSigmaPpm = std::sqrt(cov->Scaled(params, params)) * 1e6;
  for (int c = 0; c < 3; ++c) {
    const std::size_t q = static_cast<std::size_t>(params + 1 + c);
    res.rotationSigmaArcsec[c] = std::sqrt(cov->Scaled(q, q)) / kArcsec;
  }
  res.covariance = std::move(cov);
  return res;
}

}  // namespace koral
