/*
 * Adjusts a network in the map plane against known points, with an optional scale and rotation,
 * starting from the results of a spatial run. Points and vectors go through the Gauss projection
 * once, covariances through its derivatives; after that the iteration stays in the plane.
 * Coordinates are solved from a sparse factor and the two parameters from a small Schur
 * complement, and both serve again for the release of held points and for the covariance. PlaneRun
 * holds the state of one run; its steps keep the order of Run(), as the later ones read what the
 * earlier ones filled.
 */
#include "adjust/plane_adjustment.h"

#include <Eigen/Dense>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "adjust/network.h"
#include "adjust/selected_inverse.h"
#include "core/error.h"
#include "core/gauss_series.h"
#include "core/units.h"

namespace koral {

namespace {

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Ldlt = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;
using Vector2 = SmallMatrix<2, 1>;

// B of the plane converged to this, in radians.
constexpr double kLatitudeTolerance = 1e-13;

// A value with its derivatives by B and by l, so that the Gauss series,
// evaluated once over it, gives its own exact derivatives.
struct Dual {
  double v = 0;
  double db = 0;
  double dl = 0;
};
Dual operator+(const Dual& a, const Dual& b) {
  return {a.v + b.v, a.db + b.db, a.dl + b.dl};
}
Dual operator-(const Dual& a, const Dual& b) {
  return {a.v - b.v, a.db - b.db, a.dl - b.dl};
}
// Product rule: (3, 1, 0) * (2, 0, 1) gives (6, 2, 3).
Dual operator*(const Dual& a, const Dual& b) {
  return {a.v * b.v, a.db * b.v + a.v * b.db, a.dl * b.v + a.v * b.dl};
}
// Uses the quotient q already formed: d(a / b) = (da - q db) / b. Dividing (6, 2, 3) by (2, 0, 1)
// gives back (3, 1, 0).
Dual operator/(const Dual& a, const Dual& b) {
  const double q = a.v / b.v;
  return {q, (a.db - q * b.db) / b.v, (a.dl - q * b.dl) / b.v};
}
Dual operator+(const Dual& a, double c) {
  return {a.v + c, a.db, a.dl};
}
Dual operator+(double c, const Dual& a) {
  return a + c;
}
Dual operator-(double c, const Dual& a) {
  return {c - a.v, -a.db, -a.dl};
}
Dual operator*(const Dual& a, double c) {
  return {a.v * c, a.db * c, a.dl * c};
}
Dual operator*(double c, const Dual& a) {
  return a * c;
}
Dual operator/(const Dual& a, double c) {
  return {a.v / c, a.db / c, a.dl / c};
}
Dual operator/(double c, const Dual& a) {
  return Dual{c, 0, 0} / a;
}
Dual sin(const Dual& a) {
  const double c = std::cos(a.v);
  return {std::sin(a.v), c * a.db, c * a.dl};
}
Dual cos(const Dual& a) {
  const double s = -std::sin(a.v);
  return {std::cos(a.v), s * a.db, s * a.dl};
}
Dual tan(const Dual& a) {
  const double t = std::tan(a.v);
  const double d = 1 + t * t;
  return {t, d * a.db, d * a.dl};
}
// The argument must be positive, since the derivatives divide by twice the root.
Dual sqrt(const Dual& a) {
  const double r = std::sqrt(a.v);
  return {r, a.db / (2 * r), a.dl / (2 * r)};
}

// Geodetic coordinates on the plane's ellipsoid, B by fixed-point iteration
// on tan B = (Z + N e^2 sin B) / p, which gains a factor of about e^2 in
// every step. The iteration runs on t = tan B, sin B = t / sqrt(1 + t^2),
// so that a step takes two square roots and no trigonometric function; a
// change of t by dt is one of B by dt / (1 + t^2). Within a metre of the
// axis, where p vanishes, it runs on B itself.
Geodetic ConvergedGeodetic(const PlaneProjection& g, const Xyz& p) {
  const double e2 = g.e * g.e;
  const double rho = std::hypot(p[0], p[1]);
  Geodetic out;
  out.l = std::atan2(p[1], p[0]);
  double b = 0;
  if (rho > 1) {
    // The starting value is exact for a point on the ellipsoid, where tan B = Z / (p (1 - e^2)),
    // so near the surface few steps follow.
    double t = p[2] / (rho * (1 - e2));
    // A limit so that input which never meets the tolerance, such as a NaN, still ends the loop.
    for (int k = 0; k < 60; ++k) {
      const double s = t / std::sqrt(1 + t * t);
      const double next = (p[2] + g.a * e2 * s / std::sqrt(1 - e2 * s * s)) / rho;
      // Tests the change of B, not of t: at tan B = 10 a step of 1e-11 in t is one of about 1e-13
      // in B.
      const bool done = std::fabs(next - t) <= kLatitudeTolerance * (1 + t * t);
      t = next;
      if (done) break;
    }
    b = std::atan(t);
  } else {
    b = std::atan2(p[2], rho * (1 - e2));
    for (int k = 0; k < 60; ++k) {
      const double s = std::sin(b);
      const double n = g.a / std::sqrt(1 - e2 * s * s);
      const double next = std::atan2(p[2] + n * e2 * s, rho);
      const bool done = std::fabs(next - b) <= kLatitudeTolerance;
      b = next;
      if (done) break;
    }
  }
  const double s = std::sin(b);
  out.b = b;
  // This form of h holds at every latitude; p / cos B - N would lose its digits near the poles.
  out.h = rho * std::cos(b) + p[2] * s - g.a * std::sqrt(1 - e2 * s * s);
  return out;
}

// G and dG/dP at a point whose geodetic coordinates are known.
PlanePoint ProjectGeodetic(const PlaneProjection& plane, const Geodetic& g);
// Declared here for PlaneRun and defined in the later unnamed namespace, which is the same one
// within a translation unit.
Matrix23 JacobianAt(const PlaneProjection& plane, const Geodetic& g);

// Divides by the determinant without a test; each caller first makes sure that it is positive.
// [[4, 2], [2, 3]] has determinant 8 and gives [[0.375, -0.25], [-0.25, 0.5]].
Matrix22 Inverse(const Matrix22& m) {
  const double det = m.m[0][0] * m.m[1][1] - m.m[0][1] * m.m[1][0];
  return Matrix22{{{{m.m[1][1] / det, -m.m[0][1] / det}, {-m.m[1][0] / det, m.m[0][0] / det}}}};
}

double Determinant(const Matrix22& m) {
  return m.m[0][0] * m.m[1][1] - m.m[0][1] * m.m[1][0];
}

Matrix22 operator+(const Matrix22& a, const Matrix22& b) {
  Matrix22 s;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) s.m[r][c] = a.m[r][c] + b.m[r][c];
  return s;
}

// Disjoint sets of points with path halving. Only the equality of roots matters to the callers, so
// Join may hang either root under the other.
class Components {
 public:
  explicit Components(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t Find(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void Join(std::size_t a, std::size_t b) { parent_[Find(a)] = Find(b); }

 private:
  std::vector<std::size_t> parent_;
};

// A vector of the run in the plane.
struct PlaneObservation {
  std::size_t from = 0;
  std::size_t to = 0;
  Vector2 d;
  Matrix22 weight;  // D^-1
};

// The linearised observation equations of one vector at the current state:
// v = F - d with F = R(-theta) (X_j - X_i) / (1 + m); a = dF/dX_j (= -dF/dX_i),
// p = dF/d(m, theta).
struct Linearised {
  Vector2 v;
  Matrix22 a;
  Matrix22 p;
};

// Mo^2 N^-1 of the point coordinates with m and theta bordered: the block of
// two unknown points is (N11^-1)_ij + Z_i S^-1 Z_j^T, with Z = N11^-1 N12
// and S = N22 - N21 Z the Schur complement of the parameters.
class PlaneCovariance final : public BlockCovariance<2> {
 public:
  // The factor may be null, when no point is unknown; inverse_ then stays null too, and Block
  // never reaches it because unknownOf holds only -1. factor_ must stay declared before inverse_,
  // which is built on it.
  PlaneCovariance(std::unique_ptr<Ldlt> factor, std::vector<long> unknownOf,
                  std::vector<Matrix22> z, Matrix22 sInverse, double scale)
      : factor_(std::move(factor)),
        inverse_(factor_ ? std::make_unique<SelectedInverse<Ldlt>>(*factor_) : nullptr),
        unknownOf_(std::move(unknownOf)),
        z_(std::move(z)),
        sInverse_(sInverse),
        scale_(scale) {}

  std::size_t PointCount() const override { return unknownOf_.size(); }

  Matrix22 Block(std::size_t i, std::size_t j) const override {
    Matrix22 b;
    const long ui = unknownOf_[i], uj = unknownOf_[j];
    if (ui < 0 || uj < 0) return b;
    const std::size_t p0 = 2 * static_cast<std::size_t>(ui), q0 = 2 * static_cast<std::size_t>(uj);
    Matrix22 border;
    // The element of N11^-1 alone would treat scale and rotation as fixed; the border adds what
    // their own uncertainty contributes. Without parameters z_ is empty and the border stays zero.
    // A pair with a held point has already returned the default block, before any factor is
    // touched.
    if (!z_.empty()) border = MultiplyTransposed(z_[ui] * sInverse_, z_[uj]);
    for (int c = 0; c < 2; ++c) {
      for (int e = 0; e < 2; ++e) {
        b.m[c][e] = scale_ * (inverse_->Element(p0 + c, q0 + e) + border.m[c][e]);
      }
    }
    return b;
  }

 private:
  std::unique_ptr<Ldlt> factor_;
  std::unique_ptr<SelectedInverse<Ldlt>> inverse_;
  std::vector<long> unknownOf_;
  std::vector<Matrix22> z_;  // by unknown point, rows of N11^-1 N12
  Matrix22 sInverse_;
  double scale_;
};

// Carries out one adjustment and is spent afterwards, as Finish moves the factor into the result.
// Holds references to its four inputs, which must live until Run returns.
class PlaneRun {
 public:
  PlaneRun(const AdjustmentResult& run, const PlaneProjection& plane, const PlaneControlFile& known,
           const PlaneAdjustmentOptions& options)
      : run_(run), plane_(plane), known_(known), options_(options), n_(run.pointList.size()) {}

  PlaneAdjustmentResult Run() {
    CheckPlaneControl(known_, run_.pointList, options_.scaleRotation);
    SetUpPoints();
    SetUpObservations();
    CheckLinks();
    Iterate();
    return Finish();
  }

 private:
  bool Parameters() const { return options_.scaleRotation; }

  void SetUpPoints() {
    const PointIndex index(run_.pointList);
    kinds_.assign(n_, PlanePointKind::Free);
    knownOf_.assign(n_, -1);
    given_.assign(n_, {});
    pointWeight_.assign(n_, {0, 0});
    for (std::size_t k = 0; k < known_.points.size(); ++k) {
      const PlaneKnownPoint& p = known_.points[k];
      const auto i = static_cast<std::size_t>(index.Find(p.name));
      knownOf_[i] = static_cast<long>(k);
      given_[i] = {p.x, p.y};
      if (p.Held()) {
        kinds_[i] = PlanePointKind::Held;
        ++held_;
      } else {
        kinds_[i] = PlanePointKind::Weighted;
        // The deviations are in mm: 10 mm gives 0.01 m and a weight of 10000.
        const double sx = p.sigmaMm->first / 1000, sy = p.sigmaMm->second / 1000;
        pointWeight_[i] = {1 / (sx * sx), 1 / (sy * sy)};
        ++weighted_;
      }
    }
    // Unknowns are numbered over the points that are not held, in list order: with point 1 of four
    // held, unknownOf_ is {0, -1, 1, 2}. Weighted points are unknowns as well, tied to their given
    // values by weights alone.
    unknownOf_.assign(n_, -1);
    for (std::size_t i = 0; i < n_; ++i) {
      if (kinds_[i] != PlanePointKind::Held) unknownOf_[i] = static_cast<long>(unknowns_++);
    }
    // Every point is projected once: its G is the start of every vector
    // from it, its geodetic coordinates give dG/dP of every vector to it.
    geodetic_.resize(n_);
    gauss_.resize(n_);
    coords_.resize(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      geodetic_[i] = ConvergedGeodetic(plane_, run_.adjustedXyz[i]);
      gauss_[i] = ProjectGeodetic(plane_, geodetic_[i]);
      // A weighted point starts at its projected position, not at the given one; the difference
      // between the two enters the right-hand side in Step.
      coords_[i] = kinds_[i] == PlanePointKind::Held ? given_[i] : gauss_[i];
    }
  }

  void SetUpObservations() {
    const PointIndex index(run_.pointList);
    // dG/dP at each end point, made when a vector first ends there.
    std::vector<Matrix23> jacobian(n_);
    std::vector<char> jacobianDone(n_, 0);
    for (std::size_t k = 0; k < run_.vectors->size(); ++k) {
      if (k < run_.rejected.size() && run_.rejected[k]) continue;
      const tvectordata& v = (*run_.vectors)[k];
      PlaneObservation o;
      o.from = static_cast<std::size_t>(index.Find(v.from));
      o.to = static_cast<std::size_t>(index.Find(v.to));
      const Xyz& pi = run_.adjustedXyz[o.from];
      const PlanePoint& g0 = gauss_[o.from];
      // The vector is laid off in space from the run's position of its start and its end is then
      // projected, so d carries the full reduction to the plane at that place, not a linearised
      // one.
      const PlanePoint g1 = ProjectToPlane(plane_, {pi[0] + v.dx, pi[1] + v.dy, pi[2] + v.dz});
      o.d.m = {{{g1.x - g0.x}, {g1.y - g0.y}}};
      const Matrix33 c{{{{v.dxx, v.dxy, v.dxz}, {v.dxy, v.dyy, v.dyz}, {v.dxz, v.dyz, v.dzz}}}};
      if (!jacobianDone[o.to]) {
        jacobian[o.to] = JacobianAt(plane_, geodetic_[o.to]);
        jacobianDone[o.to] = 1;
      }
      const Matrix23& j = jacobian[o.to];
      // Covariance of the plane vector by error propagation, J C J^T; the derivatives are those at
      // the to-point, as the start is taken as fixed.
      const Matrix22 dk = Congruence(j, c, j);
      // A symmetric 2 by 2 matrix is positive definite exactly when its first element and its
      // determinant are positive. Written as negations, the tests refuse NaN too, and Inverse
      // below never divides by zero.
      if (!(Determinant(dk) > 0) || !(dk.m[0][0] > 0)) {
        throw InputError("基线" + v.from + "-" + v.to + "(" + v.session +
                         ")的平面协方差不正定，不能作二维约束平差");
      }
      o.weight = Inverse(dk);
      observations_.push_back(o);
    }
  }

  // Every point reaches a known point along accepted vectors; otherwise
  // the normal equations are singular, which the graph tells for sure.
  void CheckLinks() {
    Components parts(n_);
    for (const PlaneObservation& o : observations_) parts.Join(o.from, o.to);
    std::vector<char> anchored(n_, 0);
    for (std::size_t i = 0; i < n_; ++i) {
      if (kinds_[i] != PlanePointKind::Free) anchored[parts.Find(i)] = 1;
    }
    for (std::size_t i = 0; i < n_; ++i) {
      if (!anchored[parts.Find(i)]) {
        throw InputError("点" + run_.pointList[i] + "没有基线连到二维约束平差的已知点");
      }
    }
    const long observations = 2 * static_cast<long>(observations_.size() + weighted_);
    // Example: 6 vectors and 3 unknown points, one of them weighted, with scale and rotation give
    // 2 * 7 - (6 + 2) = 6. Since at least one redundant observation is required here, the division
    // by dof_ in Finish is never by zero.
    dof_ = observations - (2 * static_cast<long>(unknowns_) + (Parameters() ? 2 : 0));
    if (dof_ <= 0) throw InputError("二维约束平差没有多余观测");
  }

  // Evaluates one vector at the current coordinates, scale_ and rotation_. Step, WeightedSquareSum
  // and Release share it, so a change of the model or of a sign acts on all three.
  Linearised Linearise(const PlaneObservation& o) const {
    const double f = 1 + scale_;
    const double c = std::cos(rotation_), s = std::sin(rotation_);
    const double dx = coords_[o.to].x - coords_[o.from].x;
    const double dy = coords_[o.to].y - coords_[o.from].y;
    Linearised l;
    // R(-theta) = [[c, s], [-s, c]].
    l.a.m = {{{c / f, s / f}, {-s / f, c / f}}};
    const double fx = (c * dx + s * dy) / f, fy = (-s * dx + c * dy) / f;
    l.v.m = {{{fx - o.d.m[0][0]}, {fy - o.d.m[1][0]}}};
    // First column by m, which is -F / (1 + m); second by theta, where c changes by -s and s by c.
    // At m = 0 and theta = 0 a vector of (100, 0) has the rows (-100, 0) and (0, -100).
    l.p.m = {{{-fx / f, (-s * dx + c * dy) / f}, {-fy / f, (-c * dx - s * dy) / f}}};
    return l;
  }

  // The lower triangle of N11, which is all the factor reads: its pattern
  // once, and where each vector's terms (the lower elements of its blocks
  // (i,i) and (j,j), then the four of the block below the diagonal) and
  // each weighted point's diagonal lie in its value array; -1 where a held
  // point is.
  void BuildPattern() {
    const auto u2 = static_cast<Eigen::Index>(2 * unknowns_);
    std::vector<Eigen::Triplet<double, int>> triplets;
    triplets.reserve(observations_.size() * 10 + 2 * n_);
    // Enters a zero for each element of the block on or below the diagonal; setFromTriplets keeps
    // these zeros as stored places.
    const auto block = [&](long ur, long uc) {
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
          const int row = static_cast<int>(2 * ur + r), col = static_cast<int>(2 * uc + c);
          if (row >= col) triplets.emplace_back(row, col, 0.0);
        }
      }
    };
    for (const PlaneObservation& o : observations_) {
      const long ui = unknownOf_[o.from], uj = unknownOf_[o.to];
      if (ui >= 0) block(ui, ui);
      if (uj >= 0) block(uj, uj);
      // The larger unknown gives the rows, so that the block lies wholly in the lower triangle
      // whichever way the vector runs.
      if (ui >= 0 && uj >= 0) block(std::max(ui, uj), std::min(ui, uj));
    }
    for (std::size_t i = 0; i < n_; ++i) {
      if (unknownOf_[i] >= 0) block(unknownOf_[i], unknownOf_[i]);
    }
    n11_ = SparseMatrix(u2, u2);
    n11_.setFromTriplets(triplets.begin(), triplets.end());
    n11_.makeCompressed();

    // Finds an element by bisection, which needs the row indices sorted within a column, as they
    // are after setFromTriplets. It does not test that the element exists, so only places entered
    // above may be asked for.
    const auto slot = [this](long row, long col) {
      const int* inner = n11_.innerIndexPtr();
      const int* begin = inner + n11_.outerIndexPtr()[col];
      const int* end = inner + n11_.outerIndexPtr()[col + 1];
      return static_cast<int>(std::lower_bound(begin, end, static_cast<int>(row)) - inner);
    };
    const auto diagonal = [&](long u, int* at) {
      at[0] = slot(2 * u, 2 * u);
      at[1] = slot(2 * u + 1, 2 * u);
      at[2] = slot(2 * u + 1, 2 * u + 1);
    };
    slots_.assign(observations_.size(), {});
    for (std::size_t k = 0; k < observations_.size(); ++k) {
      std::array<int, 10>& at = slots_[k];
      at.fill(-1);
      const long ui = unknownOf_[observations_[k].from], uj = unknownOf_[observations_[k].to];
      if (ui >= 0) diagonal(ui, at.data());
      if (uj >= 0) diagonal(uj, at.data() + 3);
      if (ui >= 0 && uj >= 0) {
        const long r = std::max(ui, uj), c = std::min(ui, uj);
        for (int p = 0; p < 2; ++p)
          for (int q = 0; q < 2; ++q) at[6 + 2 * p + q] = slot(2 * r + p, 2 * c + q);
      }
    }
    pointSlots_.assign(n_, {-1, -1});
    for (std::size_t i = 0; i < n_; ++i) {
      if (kinds_[i] != PlanePointKind::Weighted) continue;
      const long u = unknownOf_[i];
      pointSlots_[i] = {slot(2 * u, 2 * u), slot(2 * u + 1, 2 * u + 1)};
    }
  }

  // One Gauss-Newton step: assembles and factorises N11, borders the
  // parameters and applies the corrections. Returns the largest coordinate
  // correction.
  double Step() {
    const auto u2 = static_cast<Eigen::Index>(2 * unknowns_);
    // The pattern depends on which points are joined, not on the values, so it is built once and
    // later steps only refill it; the ordering analysed below stays valid for the same reason.
    if (slots_.size() != observations_.size() || n11_.rows() != u2) BuildPattern();
    double* value = n11_.valuePtr();
    std::fill(value, value + n11_.nonZeros(), 0.0);
    Eigen::VectorXd g1 = Eigen::VectorXd::Zero(u2);
    Eigen::MatrixXd n12 = Eigen::MatrixXd::Zero(u2, 2);
    Matrix22 n22;
    Eigen::Vector2d g2 = Eigen::Vector2d::Zero();

    for (std::size_t k = 0; k < observations_.size(); ++k) {
      const PlaneObservation& o = observations_[k];
      const Linearised l = Linearise(o);
      const Matrix22 atw = Transpose(l.a) * o.weight;
      const Matrix22 ata = atw * l.a;
      const Vector2 atwv = atw * l.v;
      const long ui = unknownOf_[o.from], uj = unknownOf_[o.to];
      const std::array<int, 10>& at = slots_[k];
      // a^T W a is symmetric: the block below the diagonal is -a^T W a
      // whichever end comes first.
      const double terms[10] = {ata.m[0][0],  ata.m[1][0], ata.m[1][1],  ata.m[0][0],
                                ata.m[1][0],  ata.m[1][1], -ata.m[0][0], -ata.m[0][1],
                                -ata.m[1][0], -ata.m[1][1]};
      for (int t = 0; t < 10; ++t) {
        if (at[t] >= 0) value[at[t]] += terms[t];
      }
      // dv/dX is -a at the from-point and +a at the to-point, and the right-hand side is -J^T W v,
      // hence the double minus for the from-point.
      for (const auto& [u, sign] : {std::pair{ui, -1.0}, std::pair{uj, 1.0}}) {
        if (u < 0) continue;
        for (int r = 0; r < 2; ++r) g1[2 * u + r] -= sign * atwv.m[r][0];
      }
      if (Parameters()) {
        const Matrix22 atwp = atw * l.p;
        for (const auto& [u, sign] : {std::pair{ui, -1.0}, std::pair{uj, 1.0}}) {
          if (u < 0) continue;
          for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) n12(2 * u + r, c) += sign * atwp.m[r][c];
        }
        const Matrix22 ptw = Transpose(l.p) * o.weight;
        n22 = n22 + ptw * l.p;
        const Vector2 ptwv = ptw * l.v;
        g2[0] -= ptwv.m[0][0];
        g2[1] -= ptwv.m[1][0];
      }
    }
    for (std::size_t i = 0; i < n_; ++i) {
      if (kinds_[i] != PlanePointKind::Weighted) continue;
      const long u = unknownOf_[i];
      // The given coordinates act as two direct observations with unit derivatives, so the weight
      // goes straight on the diagonal.
      value[pointSlots_[i].first] += pointWeight_[i].x;
      value[pointSlots_[i].second] += pointWeight_[i].y;
      g1[2 * u] -= pointWeight_[i].x * (coords_[i].x - given_[i].x);
      g1[2 * u + 1] -= pointWeight_[i].y * (coords_[i].y - given_[i].y);
    }

    if (!factor_) {
      factor_ = std::make_unique<Ldlt>();
      factor_->analyzePattern(n11_);
    }
    factor_->factorize(n11_);
    if (u2 > 0 && factor_->info() != Eigen::Success) throw KoralError(kPlaneNotConverged);

    Eigen::VectorXd x1 = u2 > 0 ? Eigen::VectorXd(factor_->solve(g1)) : g1;
    Eigen::Vector2d x2 = Eigen::Vector2d::Zero();
    // Block elimination. In scalars, with N11 = 4, N12 = 2, N22 = 3, g1 = 8 and g2 = 5: x1 = 2, z
    // = 0.5, S = 3 - 1 = 2, rhs = 5 - 4 = 1, x2 = 0.5, and x1 is corrected to 2 - 0.25 = 1.75.
    if (Parameters()) {
      z_ = u2 > 0 ? Eigen::MatrixXd(factor_->solve(n12)) : n12;
      const Eigen::Matrix2d nz = n12.transpose() * z_;
      Matrix22 s;
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) s.m[r][c] = n22.m[r][c] - nz(r, c);
      // S is singular when the data do not separate scale and rotation from the coordinates; this
      // ends with the same error as an iteration that fails to settle.
      if (!(Determinant(s) > 0)) throw KoralError(kPlaneNotConverged);
      sInverse_ = Inverse(s);
      const Eigen::Vector2d rhs = g2 - n12.transpose() * x1;
      x2 = {sInverse_.m[0][0] * rhs[0] + sInverse_.m[0][1] * rhs[1],
            sInverse_.m[1][0] * rhs[0] + sInverse_.m[1][1] * rhs[1]};
      x1 -= z_ * x2;
      scale_ += x2[0];
      rotation_ += x2[1];
    }
    double largest = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      const long u = unknownOf_[i];
      if (u < 0) continue;
      coords_[i].x += x1[2 * u];
      coords_[i].y += x1[2 * u + 1];
      largest = std::max({largest, std::fabs(x1[2 * u]), std::fabs(x1[2 * u + 1])});
    }
    // With every point held only the parameters move; they are settled
    // when they no longer move a point of a 10 km network by 1e-7 m.
    lastParameterStep_ = std::max(std::fabs(x2[0]), std::fabs(x2[1]));
    return largest;
  }

  void Iterate() {
    for (int k = 1; k <= kPlaneMaxIterations; ++k) {
      const double largest = Step();
      iterations_ = k;
      // Coordinates and parameters must both settle; the coordinate test alone would pass at once
      // with every point held, where largest stays zero.
      if (largest < kPlaneConvergence && lastParameterStep_ < 1e-11) return;
    }
    throw KoralError(kPlaneNotConverged);
  }

  // Evaluated afresh after the last corrections, since Step's residuals belong to the state before
  // them. Includes the weighted points' deviations from their given values, which dof_ counts as
  // observations.
  double WeightedSquareSum() const {
    double sum = 0;
    for (const PlaneObservation& o : observations_) {
      const Linearised l = Linearise(o);
      sum += (Transpose(l.v) * o.weight * l.v).m[0][0];
    }
    for (std::size_t i = 0; i < n_; ++i) {
      if (kinds_[i] != PlanePointKind::Weighted) continue;
      const double vx = coords_[i].x - given_[i].x, vy = coords_[i].y - given_[i].y;
      sum += pointWeight_[i].x * vx * vx + pointWeight_[i].y * vy * vy;
    }
    return sum;
  }

  // The cofactor of the parameters' rows of N^-1 times any right-hand side
  // (b1, b2): the bordered solve on the factor of N11.
  std::pair<Eigen::VectorXd, Eigen::Vector2d> BorderedSolve(const Eigen::VectorXd& b1,
                                                            const Eigen::Vector2d& b2) const {
    Eigen::VectorXd y1 = b1.size() > 0 ? Eigen::VectorXd(factor_->solve(b1)) : b1;
    Eigen::Vector2d y2 = Eigen::Vector2d::Zero();
    if (Parameters()) {
      // N21 N11^-1 b1 is taken as Z^T b1, which is equal because N11 is symmetric, so n12 need not
      // be kept beyond Step. factor_, z_ and sInverse_ must come from the same step.
      const Eigen::Vector2d rhs =
          b2 - Eigen::Matrix<double, 2, Eigen::Dynamic>(z_.transpose()) * b1;
      y2 = {sInverse_.m[0][0] * rhs[0] + sInverse_.m[0][1] * rhs[1],
            sInverse_.m[1][0] * rhs[0] + sInverse_.m[1][1] * rhs[1]};
      y1 -= z_ * y2;
    }
    return {std::move(y1), y2};
  }

  // Held point i released: its two coordinates become unknowns bordered on
  // the full solution's normal equations, solved once from there.
  PlaneCompatibility Release(std::size_t i, double mo) const {
    PlaneCompatibility out;
    out.known = static_cast<std::size_t>(knownOf_[i]);
    const std::size_t others = held_ - 1;
    const std::size_t knownLeft = held_ + weighted_ - 1;
    // A release needs another held point and, with scale and rotation estimated, two known points
    // of either kind, as one point alone cannot fix them. With two held points and no weighted
    // ones, the release goes ahead without the parameters but not with them. Returning here leaves
    // released unset.
    if (others < 1 || (Parameters() && knownLeft < 2)) return out;

    const auto u2 = static_cast<Eigen::Index>(2 * unknowns_);
    Eigen::MatrixXd b1 = Eigen::MatrixXd::Zero(u2, 2);
    Eigen::Matrix2d b2 = Eigen::Matrix2d::Zero();
    Matrix22 cpp;
    Vector2 g;
    bool any = false;
    for (const PlaneObservation& o : observations_) {
      if (o.from != i && o.to != i) continue;
      any = true;
      const Linearised l = Linearise(o);
      const double sign = o.to == i ? 1.0 : -1.0;  // dv/dX_i = sign * a
      const std::size_t other = o.to == i ? o.from : o.to;
      const Matrix22 atw = Transpose(l.a) * o.weight;
      const Matrix22 ata = atw * l.a;
      cpp = cpp + ata;
      const Vector2 atwv = atw * l.v;
      g.m[0][0] -= sign * atwv.m[0][0];
      g.m[1][0] -= sign * atwv.m[1][0];
      if (const long u = unknownOf_[other]; u >= 0) {
        // (dv/dX_other)^T W (dv/dX_i) = -a^T W a.
        for (int r = 0; r < 2; ++r)
          for (int c = 0; c < 2; ++c) b1(2 * u + r, c) -= ata.m[r][c];
      }
      if (Parameters()) {
        const Matrix22 ptwa = Transpose(l.p) * o.weight * l.a;
        for (int r = 0; r < 2; ++r)
          for (int c = 0; c < 2; ++c) b2(r, c) += sign * ptwa.m[r][c];
      }
    }
    if (!any) return out;
    Matrix22 s = cpp;
    for (int c = 0; c < 2; ++c) {
      const auto [y1, y2] = BorderedSolve(b1.col(c), b2.col(c));
      // Eliminates all the other unknowns: s = C - B^T N^-1 B, where B is b1 over b2.
      for (int r = 0; r < 2; ++r) s.m[r][c] -= b1.col(r).dot(y1) + b2.col(r).dot(y2);
    }
    if (!(Determinant(s) > 0)) return out;
    const Matrix22 q = Inverse(s);
    // Only the point's own right-hand side is needed, because at the converged solution those of
    // the other unknowns are practically zero. The shift is counted from the held position.
    const Vector2 delta = q * g;
    out.released = true;
    out.dxMm = delta.m[0][0] * 1000;
    out.dyMm = delta.m[1][0] * 1000;
    out.dsMm = std::hypot(out.dxMm, out.dyMm);
    out.mx = mo * std::sqrt(std::fabs(q.m[0][0]));
    out.my = mo * std::sqrt(std::fabs(q.m[1][1]));
    return out;
  }

  // `own`: the diagonal block of every point.
  PlaneSide Side(const BlockCovariance<2>& cov, const std::vector<Matrix22>& own, std::size_t f,
                 std::size_t t) const {
    double dx = coords_[t].x - coords_[f].x;
    double dy = coords_[t].y - coords_[f].y;
    const double s = std::hypot(dx, dy);
    // First row distance, second azimuth, over (x_f, y_f, x_t, y_t): a side of 100 m along x has
    // (-1, 0, 1, 0) and (0, -0.01, 0, 0.01). Must be formed before AzimuthAndDistance, which
    // replaces dx by the azimuth and dy by the distance.
    const SmallMatrix<2, 4> g{{{{-dx / s, -dy / s, dx / s, dy / s},
                                {dy / (s * s), -dx / (s * s), -dy / (s * s), dx / (s * s)}}}};
    const Matrix22& ff = own[f];
    const Matrix22& tt = own[t];
    const Matrix22 ft = cov.Block(f, t);
    SmallMatrix<4, 4> c;
    for (int r = 0; r < 2; ++r) {
      for (int q = 0; q < 2; ++q) {
        c.m[r][q] = ff.m[r][q];
        c.m[r][q + 2] = ft.m[r][q];
        // The lower left block is the transpose of ft, so a single call to Block serves both.
        c.m[r + 2][q] = ft.m[q][r];
        c.m[r + 2][q + 2] = tt.m[r][q];
      }
    }
    const Matrix22 var = Congruence(g, c, g);
    PlaneSide side;
    side.from = f;
    side.to = t;
    AzimuthAndDistance(dx, dy);
    side.azimuth = dx;
    side.distance = dy;
    // Between two held points the variances are zero; the guard also keeps a tiny negative value
    // from rounding out of the root.
    side.distanceSigma = var.m[0][0] > 0 ? std::sqrt(var.m[0][0]) : 0;
    side.azimuthSigma = var.m[1][1] > 0 ? std::sqrt(var.m[1][1]) * kArcSecondsPerRadian : 0;
    return side;
  }

  PlaneAdjustmentResult Finish() {
    PlaneAdjustmentResult r;
    r.pointList = run_.pointList;
    r.kinds = kinds_;
    r.points = coords_;
    r.scaleRotation = Parameters();
    r.iterations = iterations_;
    r.knownHeld = held_;
    r.knownWeighted = weighted_;
    r.vtpv = WeightedSquareSum();
    r.dof = dof_;
    r.mo = std::sqrt(r.vtpv / static_cast<double>(dof_));
    const double mo2 = r.mo * r.mo;
    if (Parameters()) {
      r.scale = scale_;
      r.rotation = rotation_;
      r.scaleSigma = r.mo * std::sqrt(std::fabs(sInverse_.m[0][0]));
      r.rotationSigma = r.mo * std::sqrt(std::fabs(sInverse_.m[1][1]));
    }

    // The releases go first: they solve with the factor the covariance
    // takes over.
    if (options_.compatibility) {
      std::vector<PlaneCompatibility> releases(held_);
      std::size_t at = 0;
      std::vector<std::pair<long, std::size_t>> heldPoints;
      for (std::size_t i = 0; i < n_; ++i) {
        if (kinds_[i] == PlanePointKind::Held) heldPoints.emplace_back(knownOf_[i], i);
      }
      std::sort(heldPoints.begin(), heldPoints.end());
      for (const auto& [k, i] : heldPoints) releases[at++] = Release(i, r.mo);
      r.compatibility = std::move(releases);
    }

    std::vector<Matrix22> z;
    if (Parameters()) {
      z.resize(unknowns_);
      for (std::size_t u = 0; u < unknowns_; ++u) {
        for (int c = 0; c < 2; ++c)
          for (int e = 0; e < 2; ++e) z[u].m[c][e] = z_(static_cast<Eigen::Index>(2 * u + c), e);
      }
    }
    // After the move factor_ is empty and BorderedSolve must not be called any more. The factor,
    // z_ and sInverse_ belong to the last Step, formed before its corrections, which were below
    // the convergence limits.
    r.covariance = std::make_shared<PlaneCovariance>(unknowns_ > 0 ? std::move(factor_) : nullptr,
                                                     unknownOf_, std::move(z), sInverse_, mo2);
    const BlockCovariance<2>& cov = *r.covariance;
    std::vector<Matrix22> own(n_);
    r.ellipses.reserve(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      own[i] = cov.Block(i, i);
      r.ellipses.push_back(ErrorEllipseOf(own[i]));
    }

    std::unordered_set<std::uint64_t> seen;
    seen.reserve(observations_.size());
    double weakest = -1;
    for (const PlaneObservation& o : observations_) {
      const auto [lo, hi] = std::minmax(o.from, o.to);
      // One side per pair of points: a vector from 7 to 3 and one from 3 to 7 both give the key 3
      // * 2^32 + 7, and the first one met sets the direction.
      if (!seen.insert(static_cast<std::uint64_t>(lo) << 32 | hi).second) continue;
      r.sides.push_back(Side(cov, own, o.from, o.to));
      const PlaneSide& side = r.sides.back();
      if (side.distanceSigma > 0 && side.distanceSigma / side.distance > weakest) {
        weakest = side.distanceSigma / side.distance;
        r.weakestSide = r.sides.size() - 1;
      }
    }
    return r;
  }

  const AdjustmentResult& run_;
  const PlaneProjection& plane_;
  const PlaneControlFile& known_;
  const PlaneAdjustmentOptions& options_;
  const std::size_t n_;

  std::vector<PlanePointKind> kinds_;
  std::vector<long> knownOf_;  // into the file, -1 for a new point
  std::vector<PlanePoint> given_;
  std::vector<PlanePoint> pointWeight_;  // 1 / sigma^2 of x and y
  std::size_t held_ = 0, weighted_ = 0;
  std::vector<long> unknownOf_;
  std::size_t unknowns_ = 0;
  std::vector<Geodetic> geodetic_;  // of the run's coordinates
  std::vector<PlanePoint> gauss_;   // G of the run's coordinates
  std::vector<PlanePoint> coords_;
  std::vector<PlaneObservation> observations_;
  long dof_ = 0;

  double scale_ = 0, rotation_ = 0;
  double lastParameterStep_ = 0;
  int iterations_ = 0;
  SparseMatrix n11_;
  std::vector<std::array<int, 10>> slots_;       // by observation, see BuildPattern
  std::vector<std::pair<int, int>> pointSlots_;  // by point, of a weighted one
  std::unique_ptr<Ldlt> factor_;
  Eigen::MatrixXd z_;  // N11^-1 N12
  Matrix22 sInverse_;
};

}  // namespace

PlanePoint ProjectToPlane(const PlaneProjection& plane, const Xyz& p) {
  return ProjectGeodetic(plane, ConvergedGeodetic(plane, p));
}

Matrix23 PlaneJacobian(const PlaneProjection& plane, const Xyz& p) {
  return JacobianAt(plane, ConvergedGeodetic(plane, p));
}

namespace {

PlanePoint ProjectGeodetic(const PlaneProjection& plane, const Geodetic& g) {
  PlanePoint pt = GaussForward(g.b, g.l, plane.centralMeridian, plane.e, plane.a);
  pt.y += plane.falseEasting;
  return pt;
}

Matrix23 JacobianAt(const PlaneProjection& plane, const Geodetic& g) {
  // Seeds B with the derivatives (1, 0) and the wrapped longitude difference with (0, 1);
  // subtracting the meridian leaves dl unchanged, so the results are derivatives by l too.
  const GaussSeriesPoint<Dual> d = GaussSeries(
      Dual{g.b, 1, 0}, Dual{WrapRadians(g.l - plane.centralMeridian), 0, 1}, plane.e, plane.a);
  const double e2 = plane.e * plane.e;
  const double sb = std::sin(g.b), cb = std::cos(g.b);
  const double sl = std::sin(g.l), cl = std::cos(g.l);
  const double w2 = 1 - e2 * sb * sb;
  const double n = plane.a / std::sqrt(w2);
  // m and n are the radii of curvature in the meridian and the prime vertical; the height is added
  // to both since the point need not lie on the ellipsoid.
  const double m = plane.a * (1 - e2) / (w2 * std::sqrt(w2));
  // Rows of dB and dL by X, Y, Z: the inverse of the geodetic-to-Cartesian
  // derivatives, exact on the ellipsoid.
  const double mh = m + g.h, nh = (n + g.h) * cb;
  const Matrix23 geo{{{{-sb * cl / mh, -sb * sl / mh, cb / mh}, {-sl / nh, cl / nh, 0.0}}}};
  const Matrix22 gauss{{{{d.x.db, d.x.dl}, {d.y.db, d.y.dl}}}};
  return gauss * geo;
}

}  // namespace

std::optional<long> PlaneSide::Relative() const {
  // No ratio without a deviation, as for a side between held points. Otherwise the n of 1 : n, so
  // 1000 m with 5 mm gives 200000.
  if (!(distanceSigma > 0)) return std::nullopt;
  return std::lround(distance / distanceSigma);
}

bool PlaneCompatibility::Exceeds() const {
  // dsMm is in mm, mx and my in metres: with both at 0.003 the limit is 3 * 0.00424 * 1000 = 12.7,
  // so 13 exceeds it and 12 does not.
  return released && dsMm > 3 * std::hypot(mx, my) * 1000;
}

PlaneAdjustmentResult RunPlaneAdjustment(const AdjustmentResult& run, const PlaneProjection& plane,
                                         const PlaneControlFile& known,
                                         const PlaneAdjustmentOptions& options) {
  return PlaneRun(run, plane, known, options).Run();
}

}  // namespace koral
