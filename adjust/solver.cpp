#include "adjust/solver.h"

#include <Eigen/Dense>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "adjust/factor_solve.h"
#include "adjust/selected_inverse.h"
#include "core/error.h"
#include "core/matrix.h"
#include "core/thread_pool.h"

namespace koral {

namespace {

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using AmdLdlt = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;

// The L D L^T factor of the normal matrix. The factor's own factorize()
// permutes N by the ordering into a new matrix every time. From the second
// factorisation of the pattern on (the solves of a variance component
// estimation, a rejection loop that factorises again), Refactorize keeps
// that matrix and where each element of N goes in it, so that it only
// moves the values over. The permuted matrix is the one factorize() makes,
// so the factor is its factor to the last bit.
class Ldlt : public AmdLdlt {
 public:
  void analyzePattern(const SparseMatrix& n) {
    AmdLdlt::analyzePattern(n);
    ReleasePermuted();
    factorized_ = false;
  }

  void Refactorize(const SparseMatrix& n) {
    const bool keep = m_P.size() > 0 && factorized_;
    factorized_ = true;
    if (!keep) {
      factorize(n);
      return;
    }
    if (places_.size() != static_cast<std::size_t>(n.nonZeros()) || permuted_.rows() != n.rows()) {
      Permute(n);
    }
    double* to = permuted_.valuePtr();
    const double* from = n.valuePtr();
    for (std::size_t k = 0; k < places_.size(); ++k) {
      if (places_[k] >= 0) to[places_[k]] = from[k];
    }
    factorize_preordered<true>(permuted_);
  }

  // Lets go of what Refactorize keeps, once no more factorisations follow.
  void ReleasePermuted() {
    permuted_ = CholMatrixType();
    places_ = {};
  }

 private:
  // The pattern of N permuted as factorize() does it, with the place of
  // each of N's elements found by permuting their numbers.
  void Permute(const SparseMatrix& n) {
    SparseMatrix numbers = n;
    for (Eigen::Index k = 0; k < numbers.nonZeros(); ++k) {
      numbers.valuePtr()[k] = static_cast<double>(k);
    }
    permuted_.resize(n.rows(), n.cols());
    permuted_.selfadjointView<Eigen::Upper>() =
        numbers.selfadjointView<Eigen::Lower>().twistedBy(m_P);
    places_.assign(static_cast<std::size_t>(n.nonZeros()), -1);
    for (Eigen::Index q = 0; q < permuted_.nonZeros(); ++q) {
      places_[static_cast<std::size_t>(permuted_.valuePtr()[q])] = static_cast<int>(q);
    }
  }

  bool factorized_ = false;  // since the pattern was analysed
  CholMatrixType permuted_;
  std::vector<int> places_;
};

// The elements (c, e) of a 3 x 3 block on or below its diagonal.
constexpr std::array<std::pair<int, int>, 6> kLowerPairs{
    {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}}};

// Union-find over points, to tell whether every point reaches the datum.
class Components {
 public:
  explicit Components(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t Find(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  // Whether the two were apart until now.
  bool Join(std::size_t a, std::size_t b) {
    const std::size_t ra = Find(a), rb = Find(b);
    parent_[ra] = rb;
    return ra != rb;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Every block zero: a network whose points are all held.
class ZeroCovariance final : public CoordinateCovariance {
 public:
  explicit ZeroCovariance(std::size_t pointCount) : points_(pointCount) {}
  std::size_t PointCount() const override { return points_; }
  Matrix33 Block(std::size_t, std::size_t) const override { return {}; }

 private:
  std::size_t points_;
};

using Inverse = SelectedInverse<Ldlt>;

// The covariance of the unknowns, Z = N^-1, held on the pattern of the
// factor L (Takahashi's recurrences give exactly those elements); anything
// outside it is solved for on demand with the factor.
class FactorCovariance final : public CoordinateCovariance {
 public:
  // `unknownOf` gives each point's place among the points with unknowns,
  // -1 for a held one. The factor and its inversion are shared with the
  // solver while they are its current ones (see CurrentCofactor); the solver
  // makes itself new ones rather than change those still held here.
  FactorCovariance(std::shared_ptr<Ldlt> factor, std::shared_ptr<Inverse> inverse,
                   std::vector<long> unknownOf, double scale)
      : factor_(std::move(factor)),
        inverse_(std::move(inverse)),
        unknownOf_(std::move(unknownOf)),
        scale_(scale) {}

  std::size_t PointCount() const override { return unknownOf_.size(); }

  Matrix33 Block(std::size_t i, std::size_t j) const override {
    Matrix33 b;
    if (i >= unknownOf_.size() || j >= unknownOf_.size()) return b;
    const long ui = unknownOf_[i], uj = unknownOf_[j];
    if (ui < 0 || uj < 0) return b;  // a held point
    inverse_->Block(3 * static_cast<std::size_t>(ui), 3 * static_cast<std::size_t>(uj), b.m);
    if (scale_ != 1.0) {
      for (auto& row : b.m) {
        for (double& x : row) x *= scale_;
      }
    }
    return b;
  }

 private:
  std::shared_ptr<Ldlt> factor_;
  // Columns of N^-1 solved on demand are kept by the const Block(), so the
  // object is for one thread at a time (see TakeCovariance).
  std::shared_ptr<const Inverse> inverse_;
  std::vector<long> unknownOf_;
  double scale_;
};

}  // namespace

struct NetworkSolver::Impl {
  const std::vector<tvectordata>& vectors;
  VectorEnds ends;
  std::size_t points;
  std::vector<PointConstraint> constraints;  // one per point
  // Each point's place among the points with unknowns (its unknowns are
  // 3 u to 3 u + 2), -1 for a held point.
  std::vector<long> unknownOf;
  std::size_t unknowns = 0;
  // The weighted points, and where the diagonal of each one's block lies in
  // the value array of N.
  std::vector<std::size_t> weighted;
  std::vector<std::array<int, 3>> weightSlots;
  std::vector<Matrix33> weights;  // inverse covariance of each vector
  // The covariance each weight is the inverse of: the vector's own terms,
  // or what a weight model made of them.
  std::vector<Matrix33> covariances;
  // Each vector's DX, DY, DZ side by side, for the passes of every solve.
  std::vector<Xyz> observed;
  std::vector<char> weightOk;
  // Positions in the value array of N, which holds the lower triangle, of
  // each vector's terms: the lower elements of its blocks (f,f) and (t,t)
  // in kLowerPairs' order, then the 9 of the off-diagonal block below the
  // diagonal; -1 where a held point is.
  std::vector<std::array<int, 21>> slots;
  SparseMatrix normal;
  std::shared_ptr<Ldlt> factor;
  // The selected inversion of `factor`, made when first asked for after a
  // factorisation and kept: a later factorisation of the same pattern (the
  // solves of a variance component estimation) is inverted in the same
  // structure and storage, unless a cofactor handed out still holds it.
  std::shared_ptr<Inverse> inverse;
  bool inverseCurrent = false;  // of `factor` as it is
  // The places in inverse->Values() of each point's diagonal block and of
  // each vector's block (t, f), 9 each by rows, -1 for those of held points;
  // found for the structure of `inverse` when first asked for (empty: not
  // yet). The points' blocks as last gathered by them (VectorCofactors).
  std::vector<int> pointPlaces;
  std::vector<int> endPlaces;
  std::vector<Matrix33> pointBlocks;
  bool factorOk = false;
  // Working vectors of a solve, kept so that the rejection loop's many
  // solves allocate nothing but the factor's own storage.
  Eigen::VectorXd rhs;
  Eigen::VectorXd solution;
  std::vector<Xyz> misclosure;
  std::vector<Xyz> pointMisclosure;  // of the weighted points, given minus current
  // The last successful solve's residuals of the weighted points, and
  // whether there has been one (see WeightedSquareSum).
  std::vector<Xyz> pointResidual;
  bool solvedOnce = false;

  // The rejected flags the factor was made with, and for each vector whose
  // flag has changed since, N0^-1 U_k: the factor's solve of the vector's
  // three columns of the design (+I at its to-point, -I at its from-point).
  // A solve then corrects the factor's solution by the Sherman-Morrison-
  // Woodbury identity instead of factorising again, until too many flags
  // have changed for that to be the cheaper way.
  std::vector<char> baseRejected;
  bool baseValid = false;
  std::unordered_map<std::size_t, Eigen::MatrixXd> lowRank;
  // The flags of the last successful solve, and whether `normal` holds the
  // matrix of exactly those.
  std::vector<char> lastRejected;
  bool normalCurrent = false;
  // The vectors that joined the points into a spanning forest at the last
  // check that found the network anchored (see Anchored).
  std::vector<char> linking;
  bool linkingValid = false;

  Impl(const std::vector<tvectordata>& v, const VectorEnds& e, std::size_t n,
       std::vector<PointConstraint> c)
      : vectors(v), ends(e), points(n), constraints(std::move(c)), misclosure(v.size()) {
    if (constraints.empty()) {
      constraints.resize(n);
      if (n > 0) constraints.back().kind = PointConstraint::Kind::Held;
    }
    if (constraints.size() != n) throw KoralError("internal: one constraint per point");
    unknownOf.assign(n, -1);
    long next = 0;
    for (std::size_t p = 0; p < n; ++p) {
      if (constraints[p].kind == PointConstraint::Kind::Weighted) weighted.push_back(p);
      if (constraints[p].kind != PointConstraint::Kind::Held) unknownOf[p] = next++;
    }
    unknowns = 3 * static_cast<std::size_t>(next);
    pointMisclosure.resize(weighted.size());
    covariances.reserve(vectors.size());
    for (const tvectordata& vec : vectors) {
      covariances.push_back(
          Matrix33{{{{vec.dxx, vec.dxy, vec.dxz}, {vec.dxy, vec.dyy, vec.dyz}, {vec.dxz, vec.dyz, vec.dzz}}}});
    }
    ComputeWeights();
    observed.reserve(vectors.size());
    for (const tvectordata& vec : vectors) observed.push_back({vec.dx, vec.dy, vec.dz});
    BuildPattern();
    factor = std::make_shared<Ldlt>();
    if (unknowns > 0) factor->analyzePattern(normal);
  }

  // Factorises N as assembled. A cofactor read off the factor may still be
  // held by its caller; that factor is left to it, and the solver goes on
  // with a new one of the same pattern.
  void Factorize() {
    inverseCurrent = false;
    if (factor.use_count() > 1) {
      factor = std::make_shared<Ldlt>();
      factor->analyzePattern(normal);
    }
    factor->Refactorize(normal);
  }

  // Makes the factor that of the last solve's own matrix, unless it is:
  // low-rank updates may stand for the flags since it was made.
  void FactorizeLastSolve() {
    if (baseValid && baseRejected == lastRejected) return;
    AssembleNormal(lastRejected);
    Factorize();
    if (factor->info() != Eigen::Success)
      throw KoralError("internal: the normal matrix no longer factorises");
    baseRejected = lastRejected;
    baseValid = true;
    lowRank.clear();
  }

  // The selected inversion of the factor, which must be that of the last
  // solve's own matrix.
  std::shared_ptr<Inverse> CurrentInverse() {
    if (inverse && inverseCurrent) return inverse;
    if (inverse && inverse.use_count() == 1) {
      if (!inverse->Recompute(*factor)) endPlaces.clear();
    } else {
      inverse = std::make_shared<Inverse>(*factor);
      endPlaces.clear();
    }
    inverseCurrent = true;
    return inverse;
  }

  // The places of the points' diagonal blocks and of the blocks (t, f) of
  // the vectors in the values of the inversion; the blocks of two points a
  // vector joins lie in the pattern of N, so in that of L.
  void FindEndPlaces(const Inverse& z) {
    const auto find = [&](long i, long j, int* at) {
      if (!IsUnknown(i) || !IsUnknown(j)) return;
      for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < 3; ++e) {
          const long place = z.Place(static_cast<std::size_t>(Column(i) + c),
                                     static_cast<std::size_t>(Column(j) + e));
          if (place < 0) throw KoralError("internal: a vector's block outside the factor");
          at[3 * c + e] = static_cast<int>(place);
        }
      }
    };
    pointPlaces.assign(9 * points, -1);
    for (std::size_t p = 0; p < points; ++p) {
      find(static_cast<long>(p), static_cast<long>(p), pointPlaces.data() + 9 * p);
    }
    endPlaces.assign(9 * vectors.size(), -1);
    for (std::size_t r = 0; r < vectors.size(); ++r) {
      find(ends[r].second, ends[r].first, endPlaces.data() + 9 * r);
    }
  }

  void ComputeWeights() {
    weights.resize(vectors.size());
    weightOk.assign(vectors.size(), 0);
    for (std::size_t r = 0; r < vectors.size(); ++r) {
      weightOk[r] = MatrixInverse(covariances[r], weights[r]) ? 1 : 0;
    }
  }

  bool IsUnknown(long p) const { return p >= 0 && unknownOf[static_cast<std::size_t>(p)] >= 0; }
  // The first unknown of a point that has unknowns.
  long Column(long p) const { return 3 * unknownOf[static_cast<std::size_t>(p)]; }

  // The pattern of N straight in compressed columns: a point's columns hold
  // the rows of itself and of every point it shares a vector with, in
  // column order, as three rows each; the values start at zero.
  void BuildPattern() {
    std::vector<std::size_t> start(points + 1, 0);
    for (std::size_t p = 0; p < points; ++p) {
      if (IsUnknown(static_cast<long>(p))) ++start[p + 1];
    }
    for (const auto& [f, t] : ends) {
      if (!IsUnknown(f) || !IsUnknown(t)) continue;
      ++start[static_cast<std::size_t>(f) + 1];
      ++start[static_cast<std::size_t>(t) + 1];
    }
    for (std::size_t p = 0; p < points; ++p) start[p + 1] += start[p];
    std::vector<long> partners(start[points]);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t p = 0; p < points; ++p) {
      if (IsUnknown(static_cast<long>(p))) partners[fill[p]++] = static_cast<long>(p);
    }
    for (const auto& [f, t] : ends) {
      if (!IsUnknown(f) || !IsUnknown(t)) continue;
      partners[fill[static_cast<std::size_t>(f)]++] = t;
      partners[fill[static_cast<std::size_t>(t)]++] = f;
    }
    // Each point's neighbours in N (itself and the points it shares a vector
    // with), sorted: neighbours[neighbourStart[p] .. neighbourStart[p + 1]).
    // Points with unknowns are numbered in point order, so sorting by point
    // sorts by column.
    std::vector<std::size_t> neighbourStart(points + 1, 0);
    std::vector<long> neighbours;
    neighbours.reserve(partners.size());
    for (std::size_t p = 0; p < points; ++p) {
      const auto first = partners.begin() + static_cast<std::ptrdiff_t>(start[p]);
      const auto last = partners.begin() + static_cast<std::ptrdiff_t>(start[p + 1]);
      std::sort(first, last);
      neighbours.insert(neighbours.end(), first, std::unique(first, last));
      neighbourStart[p + 1] = neighbours.size();
    }

    // Only the lower triangle is kept: the factor reads nothing else, and
    // its ordering forms the whole symmetric pattern from it. A point's
    // column holds the lower rows of its own block, then the rows of the
    // neighbours that come after it.
    std::vector<std::size_t> self(points, 0);  // the point's place in its own list
    std::size_t entries = 0;
    for (std::size_t q = 0; q < points; ++q) {
      if (!IsUnknown(static_cast<long>(q))) continue;
      const auto begin = neighbours.begin() + static_cast<std::ptrdiff_t>(neighbourStart[q]);
      const auto end = neighbours.begin() + static_cast<std::ptrdiff_t>(neighbourStart[q + 1]);
      self[q] =
          static_cast<std::size_t>(std::lower_bound(begin, end, static_cast<long>(q)) - begin);
      entries += 6 + 9 * (neighbourStart[q + 1] - neighbourStart[q] - self[q] - 1);
    }
    const int size = static_cast<int>(unknowns);
    normal.resize(size, size);
    normal.resizeNonZeros(static_cast<Eigen::Index>(entries));
    int* outer = normal.outerIndexPtr();
    int* inner = normal.innerIndexPtr();
    int next = 0;
    outer[0] = 0;
    for (std::size_t q = 0; q < points; ++q) {
      if (!IsUnknown(static_cast<long>(q))) continue;
      const long column = Column(static_cast<long>(q));
      for (int e = 0; e < 3; ++e) {
        for (int c = e; c < 3; ++c) inner[next++] = static_cast<int>(column + c);
        for (std::size_t k = neighbourStart[q] + self[q] + 1; k < neighbourStart[q + 1]; ++k) {
          for (int c = 0; c < 3; ++c) inner[next++] = static_cast<int>(Column(neighbours[k]) + c);
        }
        outer[column + e + 1] = next;
      }
    }
    std::fill(normal.valuePtr(), normal.valuePtr() + next, 0.0);

    // Where element (p c, q e) lies in the value array; -1 above the
    // diagonal and where a held point is.
    auto slot = [&](long p, long q, int c, int e) -> int {
      if (!IsUnknown(p) || !IsUnknown(q)) return -1;
      const int first = outer[Column(q) + e];
      if (p == q) return c >= e ? first + (c - e) : -1;
      if (p < q) return -1;
      const std::size_t uq = static_cast<std::size_t>(q);
      const auto begin = neighbours.begin() + static_cast<std::ptrdiff_t>(neighbourStart[uq]);
      const auto end = neighbours.begin() + static_cast<std::ptrdiff_t>(neighbourStart[uq + 1]);
      const int k = static_cast<int>(std::lower_bound(begin, end, p) - begin);
      const int after = k - static_cast<int>(self[uq]) - 1;  // among the later neighbours
      return first + (3 - e) + 3 * after + c;
    };
    slots.resize(vectors.size());
    for (std::size_t r = 0; r < vectors.size(); ++r) {
      const auto [f, t] = ends[r];
      auto& at = slots[r];
      for (std::size_t i = 0; i < kLowerPairs.size(); ++i) {
        const auto [c, e] = kLowerPairs[i];
        at[i] = slot(f, f, c, e);
        at[kLowerPairs.size() + i] = slot(t, t, c, e);
      }
      // Of the blocks (f, t) and (t, f) the one below the diagonal: its
      // element (c, e) is -W(c, e) either way.
      const long below = std::max(f, t), above = std::min(f, t);
      for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < 3; ++e) {
          at[2 * kLowerPairs.size() + static_cast<std::size_t>(3 * c + e)] =
              slot(below, above, c, e);
        }
      }
    }
    weightSlots.resize(weighted.size());
    for (std::size_t k = 0; k < weighted.size(); ++k) {
      const long p = static_cast<long>(weighted[k]);
      for (int c = 0; c < 3; ++c) weightSlots[k][static_cast<std::size_t>(c)] = slot(p, p, c, c);
    }
  }

  // The values of N for these flags (the pattern stays).
  void AssembleNormal(const std::vector<char>& rejected) {
    double* values = normal.valuePtr();
    std::fill(values, values + normal.nonZeros(), 0.0);
    for (std::size_t r = 0; r < vectors.size(); ++r) {
      if (rejected[r]) continue;
      const Matrix33& w = weights[r];
      const auto& slot = slots[r];
      for (std::size_t i = 0; i < kLowerPairs.size(); ++i) {
        const double we = w.m[kLowerPairs[i].first][kLowerPairs[i].second];
        if (slot[i] >= 0) values[slot[i]] += we;
        if (slot[kLowerPairs.size() + i] >= 0) values[slot[kLowerPairs.size() + i]] += we;
      }
      for (std::size_t k = 0; k < 9; ++k) {
        const std::size_t i = 2 * kLowerPairs.size() + k;
        if (slot[i] >= 0) values[slot[i]] -= w.m[k / 3][k % 3];
      }
    }
    for (std::size_t k = 0; k < weighted.size(); ++k) {
      const PointConstraint& pc = constraints[weighted[k]];
      for (std::size_t c = 0; c < 3; ++c) values[weightSlots[k][c]] += pc.weight[c];
    }
    normalCurrent = rejected == lastRejected;
  }

  // U_j^T M for the 3 x k block M with rows of the unknowns.
  Eigen::Matrix<double, 3, Eigen::Dynamic> DesignTimes(
      std::size_t r, const Eigen::Ref<const Eigen::MatrixXd>& m) const {
    Eigen::Matrix<double, 3, Eigen::Dynamic> out =
        Eigen::Matrix<double, 3, Eigen::Dynamic>::Zero(3, m.cols());
    const auto [f, t] = ends[r];
    for (int c = 0; c < 3; ++c) {
      if (IsUnknown(t)) out.row(c) += m.row(Column(t) + c);
      if (IsUnknown(f)) out.row(c) -= m.row(Column(f) + c);
    }
    return out;
  }

  // Rejections and re-admissions this many flags away from the factor's
  // are solved through the identity; beyond, N is factorised again.
  std::size_t lowRankLimit = NetworkSolver::kLowRankLimit;

  // x = N^-1 rhs for the flags given: the factor's own solve when they are
  // the factor's, the identity when few differ, a new factor otherwise.
  // False when the matrix cannot be solved.
  bool SolveFor(const std::vector<char>& rejected, Eigen::VectorXd& x) {
    std::vector<std::size_t> changed;
    if (baseValid) changed = ChangedSinceFactor(rejected);
    if (!baseValid || changed.size() > lowRankLimit) {
      lastRejected = rejected;
      AssembleNormal(rejected);
      Factorize();
      if (factor->info() != Eigen::Success) {
        baseValid = false;
        return false;
      }
      baseRejected = rejected;
      baseValid = true;
      lowRank.clear();
      x = rhs;
      FactorSolveInPlace(*factor, x);
      return x.allFinite();
    }
    x = rhs;
    std::vector<std::size_t> fresh;
    for (std::size_t r : changed) {
      if (!lowRank.contains(r)) fresh.push_back(r);
    }
    SolveBeside(fresh, &x);
    if (changed.empty()) return x.allFinite();
    // N = N0 + U S U^T with S = -P_k for a vector rejected since the
    // factor, +P_k for one admitted again; then
    //   N^-1 = N0^-1 - Z (S^-1 + U^T Z)^-1 Z^T,  Z = N0^-1 U.
    // Z is kept as the vectors' own u x 3 blocks; only the rows of each
    // vector's two ends are read to form U^T Z, and x is corrected block by
    // block, so nothing of size u x 3m is copied.
    const Eigen::Index m = static_cast<Eigen::Index>(3 * changed.size());
    std::vector<const Eigen::MatrixXd*> z;
    Eigen::MatrixXd inner;
    InnerMatrix(rejected, changed, z, inner);
    Eigen::VectorXd uy(m);
    for (std::size_t j = 0; j < changed.size(); ++j) {
      uy.segment(static_cast<Eigen::Index>(3 * j), 3) = DesignTimes(changed[j], x);
    }
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(inner);
    const Eigen::VectorXd w = lu.solve(uy);
    for (std::size_t k = 0; k < changed.size(); ++k) {
      x.noalias() -= *z[k] * w.segment(static_cast<Eigen::Index>(3 * k), 3);
    }
    return x.allFinite();
  }

  // N0^-1 U_r, solved with the factor the first time it is asked for and
  // kept while the factor stays.
  const Eigen::MatrixXd& LowRankColumns(std::size_t r) {
    auto it = lowRank.find(r);
    if (it == lowRank.end()) {
      SolveBeside({r}, nullptr);
      it = lowRank.find(r);
    }
    return it->second;
  }

  // x = N0^-1 x (when given), and N0^-1 U_r of each vector `fresh` (not
  // kept yet), kept: side by side on the pool, a vector's three columns in
  // one sweep over the factor, or each column by itself when there are
  // threads enough for every column. A column solved alone sees the
  // operations it sees among others, so the numbers are the same either
  // way, at any number of threads.
  void SolveBeside(const std::vector<std::size_t>& fresh, Eigen::VectorXd* x) {
    if (fresh.empty()) {
      if (x) FactorSolveInPlace(*factor, *x);
      return;
    }
    const Eigen::Index u = static_cast<Eigen::Index>(unknowns);
    std::vector<Eigen::MatrixXd> kept(fresh.size());
    for (std::size_t j = 0; j < fresh.size(); ++j) {
      const auto [f, t] = ends[fresh[j]];
      // The vector's three columns of the design's transpose: +I at its
      // to-point, -I at its from-point, rows of held points left out.
      kept[j] = Eigen::MatrixXd::Zero(u, 3);
      for (int c = 0; c < 3; ++c) {
        if (IsUnknown(t)) kept[j](Column(t) + c, c) += 1.0;
        if (IsUnknown(f)) kept[j](Column(f) + c, c) -= 1.0;
      }
    }
    const std::size_t own = x ? 1 : 0;
    if (WorkerThreads() >= 3 * fresh.size() + own) {
      std::vector<Eigen::VectorXd> columns(3 * fresh.size());
      for (std::size_t k = 0; k < columns.size(); ++k) {
        columns[k] = kept[k / 3].col(static_cast<Eigen::Index>(k % 3));
      }
      ForEach(columns.size() + own, [&](std::size_t k) {
        FactorSolveInPlace(*factor, k < columns.size() ? columns[k] : *x);
      });
      for (std::size_t k = 0; k < columns.size(); ++k) {
        kept[k / 3].col(static_cast<Eigen::Index>(k % 3)) = columns[k];
      }
    } else {
      ForEach(kept.size() + own, [&](std::size_t k) {
        if (k < kept.size()) {
          FactorSolveInPlace(*factor, kept[k]);
        } else {
          FactorSolveInPlace(*factor, *x);
        }
      });
    }
    for (std::size_t j = 0; j < fresh.size(); ++j) lowRank.emplace(fresh[j], std::move(kept[j]));
  }

  // The vectors whose flags in `rejected` differ from the factor's, and
  // S^-1 + U^T Z of the identity for them (see SolveFor), with their Z.
  void InnerMatrix(const std::vector<char>& rejected, const std::vector<std::size_t>& changed,
                   std::vector<const Eigen::MatrixXd*>& z, Eigen::MatrixXd& inner) {
    const Eigen::Index m = static_cast<Eigen::Index>(3 * changed.size());
    z.resize(changed.size());
    for (std::size_t j = 0; j < changed.size(); ++j) z[j] = &LowRankColumns(changed[j]);
    inner.resize(m, m);
    for (std::size_t j = 0; j < changed.size(); ++j) {
      const Eigen::Index at = static_cast<Eigen::Index>(3 * j);
      for (std::size_t k = 0; k < changed.size(); ++k) {
        inner.block(at, static_cast<Eigen::Index>(3 * k), 3, 3) = DesignTimes(changed[j], *z[k]);
      }
      // S^-1: the vector's own covariance, negated for a rejection.
      const Matrix33& cov = covariances[changed[j]];
      const double sign = rejected[changed[j]] ? -1.0 : 1.0;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) inner(at + a, at + b) += sign * cov.m[a][b];
      }
    }
  }

  std::vector<std::size_t> ChangedSinceFactor(const std::vector<char>& rejected) const {
    std::vector<std::size_t> changed;
    for (std::size_t r = 0; r < vectors.size(); ++r) {
      if (rejected[r] != baseRejected[r]) changed.push_back(r);
    }
    return changed;
  }

  // Whether every point is linked by accepted vectors to a held or weighted
  // one: only then are all the unknowns determined. The rejection loop asks
  // after every change of one flag; the vectors that linked the points the
  // last time are kept, and while none of them is rejected the answer stands
  // without walking the network again.
  bool Anchored(const std::vector<char>& rejected) {
    if (linkingValid) {
      bool intact = true;
      for (std::size_t r = 0; r < vectors.size() && intact; ++r) {
        intact = !(rejected[r] && linking[r]);
      }
      if (intact) return true;
    }
    linkingValid = false;
    if (points == 0) return false;
    Components comp(points);
    linking.assign(vectors.size(), 0);
    for (std::size_t r = 0; r < vectors.size(); ++r) {
      if (rejected[r]) continue;
      const auto [f, t] = ends[r];
      linking[r] = comp.Join(static_cast<std::size_t>(f), static_cast<std::size_t>(t)) ? 1 : 0;
    }
    std::vector<char> anchored(points, 0);
    for (std::size_t p = 0; p < points; ++p) {
      if (constraints[p].kind != PointConstraint::Kind::Free) anchored[comp.Find(p)] = 1;
    }
    for (std::size_t p = 0; p < points; ++p) {
      if (!anchored[comp.Find(p)]) return false;
    }
    linkingValid = true;
    return true;
  }
};

NetworkSolver::NetworkSolver(const std::vector<tvectordata>& vectors, const VectorEnds& ends,
                             std::size_t pointCount, std::vector<PointConstraint> constraints)
    : impl_(std::make_unique<Impl>(vectors, ends, pointCount, std::move(constraints))),
      residuals_(3 * vectors.size(), 0.0) {}

NetworkSolver::~NetworkSolver() = default;

void NetworkSolver::SetLowRankLimit(std::size_t vectors) {
  impl_->lowRankLimit = vectors;
}

void NetworkSolver::SetCovariances(const std::vector<Matrix33>& covariances,
                                   const std::vector<double>& factors) {
  Impl& s = *impl_;
  if (covariances.size() != s.vectors.size() ||
      (!factors.empty() && factors.size() != s.vectors.size()))
    throw KoralError("internal: one covariance per vector");
  if (factors.empty()) {
    s.covariances = covariances;
  } else {
    s.covariances.resize(covariances.size());
    for (std::size_t r = 0; r < covariances.size(); ++r) {
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) s.covariances[r].m[i][j] = factors[r] * covariances[r].m[i][j];
      }
    }
  }
  s.ComputeWeights();
  s.baseValid = false;
  s.lowRank.clear();
  s.normalCurrent = false;
  s.factorOk = false;
  s.inverseCurrent = false;
}

const std::vector<Matrix33>& NetworkSolver::Covariances() const {
  return impl_->covariances;
}

const std::vector<Matrix33>& NetworkSolver::Weights() const {
  return impl_->weights;
}

NetworkSolver::Outcome NetworkSolver::SolveAndUpdate(const std::vector<char>& rejected,
                                                     std::vector<Xyz>& coords) {
  Impl& s = *impl_;
  if (!s.factor) throw KoralError("internal: the solver's factor was handed over");
  Outcome outcome;
  std::size_t accepted = 0;
  for (std::size_t r = 0; r < s.vectors.size(); ++r) {
    if (rejected[r]) continue;
    if (!s.weightOk[r]) {
      outcome.status = Status::CovarianceSingular;
      outcome.acceptedPosition = accepted;
      return outcome;
    }
    ++accepted;
  }
  if (!s.Anchored(rejected)) {
    outcome.status = Status::NormalSingular;
    s.factorOk = false;
    return outcome;
  }

  const std::size_t u = s.unknowns;
  Eigen::VectorXd& rhs = s.rhs;
  rhs.setZero(static_cast<Eigen::Index>(u));
  std::vector<Xyz>& misclosure = s.misclosure;
  for (std::size_t r = 0; r < s.vectors.size(); ++r) {
    if (rejected[r]) continue;
    const Xyz& d = s.observed[r];
    const auto [f, t] = s.ends[r];
    const Xyz& cf = coords[static_cast<std::size_t>(f)];
    const Xyz& ct = coords[static_cast<std::size_t>(t)];
    Xyz& l = misclosure[r];
    l = {cf[0] - ct[0] + d[0], cf[1] - ct[1] + d[1], cf[2] - ct[2] + d[2]};
    const Matrix33& w = s.weights[r];
    for (int c = 0; c < 3; ++c) {
      double wl = 0;
      for (int e = 0; e < 3; ++e) wl += w.m[c][e] * l[static_cast<std::size_t>(e)];
      if (s.IsUnknown(f)) rhs[s.Column(f) + c] -= wl;
      if (s.IsUnknown(t)) rhs[s.Column(t) + c] += wl;
    }
  }
  for (std::size_t k = 0; k < s.weighted.size(); ++k) {
    const std::size_t p = s.weighted[k];
    const PointConstraint& pc = s.constraints[p];
    Xyz& l = s.pointMisclosure[k];
    for (std::size_t c = 0; c < 3; ++c) {
      l[c] = pc.given[c] - coords[p][c];
      rhs[s.Column(static_cast<long>(p)) + static_cast<long>(c)] += pc.weight[c] * l[c];
    }
  }

  Eigen::VectorXd& x = s.solution;
  if (u > 0 && !s.SolveFor(rejected, x)) {
    s.factorOk = false;
    outcome.status = Status::NormalSingular;
    return outcome;
  }
  s.lastRejected = rejected;
  s.normalCurrent = s.baseValid && rejected == s.baseRejected;
  s.factorOk = true;

  auto correction = [&](long p, int c) { return s.IsUnknown(p) ? x[s.Column(p) + c] : 0.0; };
  for (std::size_t r = 0; r < s.vectors.size(); ++r) {
    double* vr = &residuals_[3 * r];
    if (rejected[r]) {
      vr[0] = vr[1] = vr[2] = 0;
      continue;
    }
    const auto [f, t] = s.ends[r];
    for (int c = 0; c < 3; ++c) {
      vr[c] = (correction(t, c) - correction(f, c)) - misclosure[r][static_cast<std::size_t>(c)];
    }
  }
  s.pointResidual.resize(s.weighted.size());
  for (std::size_t k = 0; k < s.weighted.size(); ++k) {
    const std::size_t p = s.weighted[k];
    for (int c = 0; c < 3; ++c) {
      const std::size_t cc = static_cast<std::size_t>(c);
      s.pointResidual[k][cc] = correction(static_cast<long>(p), c) - s.pointMisclosure[k][cc];
    }
  }
  s.solvedOnce = true;
  for (std::size_t p = 0; p < s.points; ++p) {
    if (!s.IsUnknown(static_cast<long>(p))) continue;
    for (int c = 0; c < 3; ++c) {
      coords[p][static_cast<std::size_t>(c)] += x[s.Column(static_cast<long>(p)) + c];
    }
  }
  return outcome;
}

NetworkSolver::Solution NetworkSolver::SaveSolution() const {
  const Impl& s = *impl_;
  if (!s.factorOk) throw KoralError("internal: no solved network to keep");
  return {residuals_, s.pointResidual, s.lastRejected, s.normalCurrent};
}

void NetworkSolver::RestoreSolution(Solution saved) {
  Impl& s = *impl_;
  residuals_ = std::move(saved.residuals);
  s.pointResidual = std::move(saved.pointResiduals);
  s.lastRejected = std::move(saved.rejected);
  // `normal` may have been assembled for other flags since.
  s.normalCurrent = saved.normalCurrent && s.baseValid && s.lastRejected == s.baseRejected;
  s.factorOk = true;
  s.solvedOnce = true;
}

bool NetworkSolver::PredictAdmission(std::size_t r, const std::vector<Xyz>& coords,
                                     Xyz& residual) {
  Impl& s = *impl_;
  if (!s.factor || !s.factorOk || !s.baseValid || s.unknowns == 0) return false;
  if (r >= s.vectors.size() || !s.lastRejected[r] || !s.weightOk[r]) return false;
  const std::vector<std::size_t> changed = s.ChangedSinceFactor(s.lastRejected);
  // Admitting r adds it to the changes when the factor has it rejected, and
  // takes it out of them otherwise.
  const std::size_t admittedChanges = s.baseRejected[r] ? changed.size() + 1 : changed.size() - 1;
  if (admittedChanges > s.lowRankLimit) return false;
  std::vector<const Eigen::MatrixXd*> z;
  Eigen::MatrixXd inner;
  s.InnerMatrix(s.lastRejected, changed, z, inner);
  // U_r^T N^-1 U_r for the flags of the last solve: that of the factor's
  // matrix, less the identity's correction for the vectors changed since.
  Eigen::Matrix3d aqa = s.DesignTimes(r, s.LowRankColumns(r));
  if (!changed.empty()) {
    Eigen::MatrixXd b(3, static_cast<Eigen::Index>(3 * changed.size()));
    for (std::size_t j = 0; j < changed.size(); ++j) {
      b.block(0, static_cast<Eigen::Index>(3 * j), 3, 3) = s.DesignTimes(r, *z[j]);
    }
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(inner);
    aqa -= b * lu.solve(b.transpose());
  }
  const Matrix33& cov = s.covariances[r];
  Eigen::Matrix3d c;
  for (int a = 0; a < 3; ++a) {
    for (int e = 0; e < 3; ++e) c(a, e) = cov.m[a][e];
  }
  const auto [f, t] = s.ends[r];
  const Xyz& cf = coords[static_cast<std::size_t>(f)];
  const Xyz& ct = coords[static_cast<std::size_t>(t)];
  const Xyz& d = s.observed[r];
  const Eigen::Vector3d misclosure((ct[0] - cf[0]) - d[0], (ct[1] - cf[1]) - d[1],
                                   (ct[2] - cf[2]) - d[2]);
  const Eigen::Vector3d v = c * Eigen::PartialPivLU<Eigen::Matrix3d>(c + aqa).solve(misclosure);
  if (!v.allFinite()) return false;
  residual = {v[0], v[1], v[2]};
  return true;
}

// Formed only when asked for (once, after the last solve of a run), in the
// order of the vectors and then of the weighted points.
double NetworkSolver::WeightedSquareSum() const {
  const Impl& s = *impl_;
  if (!s.solvedOnce) return 0;
  double omega = 0;
  for (std::size_t r = 0; r < s.vectors.size(); ++r) {
    if (s.lastRejected[r]) continue;
    const double* vr = &residuals_[3 * r];
    const Matrix33& w = s.weights[r];
    for (int e = 0; e < 3; ++e) {
      double vw = 0;
      for (int c = 0; c < 3; ++c) vw += vr[c] * w.m[c][e];
      omega += vw * vr[e];
    }
  }
  for (std::size_t k = 0; k < s.weighted.size(); ++k) {
    const Xyz& w = s.constraints[s.weighted[k]].weight;
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = s.pointResidual[k][c];
      omega += v * w[c] * v;
    }
  }
  return omega;
}

std::shared_ptr<const CoordinateCovariance> NetworkSolver::CurrentCofactor() {
  Impl& s = *impl_;
  if (!s.factor || !s.factorOk)
    throw KoralError("internal: no solved network to take covariance from");
  if (s.unknowns == 0) return std::make_shared<ZeroCovariance>(s.points);
  // While the factor is that of the last solve's own matrix, the inverse is
  // read off it: the pattern, the ordering and the numbers are the ones a
  // new factorisation would give.
  if (s.baseValid && s.baseRejected == s.lastRejected) {
    return std::make_shared<const FactorCovariance>(s.factor, s.CurrentInverse(), s.unknownOf, 1.0);
  }
  // The factor is older and low-rank updates stand for the flags since; it
  // stays for them, and the matrix of the last solve is factorised aside.
  if (!s.normalCurrent) s.AssembleNormal(s.lastRejected);
  auto factor = std::make_shared<Ldlt>();
  factor->compute(s.normal);
  if (factor->info() != Eigen::Success)
    throw KoralError("internal: the normal matrix no longer factorises");
  auto inverse = std::make_shared<Inverse>(*factor);
  return std::make_shared<FactorCovariance>(std::move(factor), std::move(inverse), s.unknownOf,
                                            1.0);
}

EndCofactors NetworkSolver::VectorCofactors() {
  Impl& s = *impl_;
  if (!s.factor || !s.factorOk)
    throw KoralError("internal: no solved network to take covariance from");
  if (s.unknowns == 0) {
    s.pointBlocks.assign(s.points, Matrix33{});
    s.endPlaces.assign(9 * s.vectors.size(), -1);
    return EndCofactors(s.pointBlocks.data(), s.ends.data(), nullptr, s.endPlaces.data());
  }
  // A later solve starts from the factor of the last solve's matrix.
  s.FactorizeLastSolve();
  const std::shared_ptr<Inverse> inverse = s.CurrentInverse();
  if (s.endPlaces.empty()) s.FindEndPlaces(*inverse);
  const double* values = inverse->Values();
  s.pointBlocks.resize(s.points);
  for (std::size_t p = 0; p < s.points; ++p) {
    const int* at = s.pointPlaces.data() + 9 * p;
    for (auto& row : s.pointBlocks[p].m) {
      for (double& x : row) {
        x = *at < 0 ? 0.0 : values[*at];
        ++at;
      }
    }
  }
  return EndCofactors(s.pointBlocks.data(), s.ends.data(), values, s.endPlaces.data());
}

std::shared_ptr<const CoordinateCovariance> NetworkSolver::TakeCovariance(double mo) {
  Impl& s = *impl_;
  if (!s.factor || !s.factorOk)
    throw KoralError("internal: no solved network to take covariance from");
  if (s.unknowns == 0) {
    s.factor.reset();
    return std::make_shared<ZeroCovariance>(s.points);
  }
  // The selected inversion needs the factor of the last solve's own matrix.
  s.FactorizeLastSolve();
  std::shared_ptr<Inverse> inverse = s.CurrentInverse();
  // The solver solves no more: what it kept for the next solves goes.
  s.factor->ReleasePermuted();
  s.inverse.reset();
  s.inverseCurrent = false;
  s.pointPlaces = {};
  s.endPlaces = {};
  s.pointBlocks = {};
  s.baseValid = false;
  s.lowRank.clear();
  return std::make_shared<FactorCovariance>(std::move(s.factor), std::move(inverse), s.unknownOf,
                                            mo * mo);
}

}  // namespace koral
