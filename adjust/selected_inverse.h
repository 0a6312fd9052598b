#pragma once
// The elements of N^-1 on the pattern of a sparse L D L^T factor of N,
// by Takahashi's recurrences: every element of the inverse whose place L
// holds (so every place N holds) costs one pass over the factor, from the
// last column to the first; any other element is solved for on demand with
// the factor. What the covariance of a network's unknowns needs: the blocks
// of each point and of the points a vector joins.

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace koral {

template <typename Ldlt>
class SelectedInverse {
 public:
  using SparseMatrix = typename Ldlt::MatrixType;

  explicit SelectedInverse(const Ldlt& factor) { Recompute(factor); }

  // The inverse of `factor` in place of the last one. When the factor has
  // the last one's ordering and pattern (a new factorisation after the same
  // symbolic analysis, as in the solves of a variance component estimation),
  // the structure read off L stays and only its values are taken afresh;
  // either way the numbers are those of a new object. True when the
  // structure stayed, so that places found before (Place) still hold.
  bool Recompute(const Ldlt& factor) {
    factor_ = &factor;
    solved_.clear();
    const bool kept = SameOrdering() && RefreshValues();
    if (!kept) ReadFactor();
    Invert();
    return kept;
  }

  std::size_t Size() const { return permuted_.size(); }

  // (N^-1)(p, q) in the unknowns' own order.
  double Element(std::size_t p, std::size_t q) const {
    return Permuted(permuted_[p], permuted_[q], p, q);
  }

  // The 3 x 3 block of rows p0.. and columns q0.., in one call: what a
  // point pair's covariance is read as.
  template <typename Rows>
  void Block(std::size_t p0, std::size_t q0, Rows& out) const {
    const int pp[3] = {permuted_[p0], permuted_[p0 + 1], permuted_[p0 + 2]};
    const int qq[3] = {permuted_[q0], permuted_[q0 + 1], permuted_[q0 + 2]};
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t e = 0; e < 3; ++e) out[c][e] = Permuted(pp[c], qq[e], p0 + c, q0 + e);
    }
  }

  // Where (N^-1)(p, q) lies in Values(), for a caller that reads the same
  // elements after every Recompute; -1 when it lies outside the pattern of
  // L, where only Element reaches it.
  long Place(std::size_t p, std::size_t q) const {
    return PermutedPlace(permuted_[p], permuted_[q]);
  }
  const double* Values() const { return z_.data(); }

 private:
  // The place of the element at permuted places pp, qq: the elements below
  // the diagonal in L's order, then the diagonal.
  long PermutedPlace(int pp, int qq) const {
    if (pp == qq) return static_cast<long>(rows_.size()) + pp;
    const int row = std::max(pp, qq);
    const int col = std::min(pp, qq);
    const int* begin = rows_.data() + colStart_[static_cast<std::size_t>(col)];
    const int* end = rows_.data() + colStart_[static_cast<std::size_t>(col) + 1];
    const int* hit = std::lower_bound(begin, end, row);
    if (hit != end && *hit == row) return static_cast<long>(hit - rows_.data());
    return -1;
  }

  // The element at permuted places pp, qq of the unknowns p, q.
  double Permuted(int pp, int qq, std::size_t p, std::size_t q) const {
    const long at = PermutedPlace(pp, qq);
    if (at >= 0) return z_[static_cast<std::size_t>(at)];
    return SolvedColumn(q)[static_cast<Eigen::Index>(p)];
  }

  // Column q of N^-1 by two triangular solves; kept for the next request,
  // since callers ask for whole blocks of a few points.
  const Eigen::VectorXd& SolvedColumn(std::size_t q) const {
    auto it = solved_.find(q);
    if (it != solved_.end()) return it->second;
    if (solved_.size() >= 64) solved_.clear();
    Eigen::VectorXd unit = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(permuted_.size()));
    unit[static_cast<Eigen::Index>(q)] = 1.0;
    return solved_.emplace(q, factor_->solve(unit)).first->second;
  }

  const SparseMatrix& L() const { return factor_->matrixL().nestedExpression(); }

  bool SameOrdering() const {
    const auto& perm = factor_->permutationP().indices();
    return !colStart_.empty() && static_cast<std::size_t>(perm.size()) == permuted_.size() &&
           std::equal(permuted_.begin(), permuted_.end(), perm.data());
  }

  // L's values into the structure read before; false when L's pattern is
  // not that structure's.
  bool RefreshValues() {
    const SparseMatrix& l = L();
    if (outerOf_.empty() || !l.isCompressed() ||
        static_cast<std::size_t>(l.nonZeros()) != rows_.size() ||
        static_cast<std::size_t>(l.cols()) + 1 != outerOf_.size() ||
        !std::equal(outerOf_.begin(), outerOf_.end(), l.outerIndexPtr()) ||
        !std::equal(rows_.begin(), rows_.end(), l.innerIndexPtr())) {
      return false;
    }
    std::copy(l.valuePtr(), l.valuePtr() + rows_.size(), lval_.begin());
    return true;
  }

  // The ordering and the part of L below its diagonal, each column's rows
  // in ascending order.
  void ReadFactor() {
    const auto& perm = factor_->permutationP().indices();
    permuted_.assign(perm.data(), perm.data() + perm.size());
    const SparseMatrix& l = L();
    const std::size_t u = static_cast<std::size_t>(l.cols());
    colStart_.assign(u + 1, 0);
    rows_.clear();
    lval_.clear();
    rows_.reserve(static_cast<std::size_t>(l.nonZeros()));
    lval_.reserve(static_cast<std::size_t>(l.nonZeros()));
    // Whether L is read as it holds its elements, all of them and in the
    // same order (as the factor makes it: each column's rows ascending,
    // below the diagonal).
    bool asHeld = l.isCompressed();
    // One buffer for every column: the factor of a large network has tens
    // of thousands.
    std::vector<std::pair<int, double>> col;
    for (std::size_t j = 0; j < u; ++j) {
      col.clear();
      for (typename SparseMatrix::InnerIterator it(l, static_cast<Eigen::Index>(j)); it; ++it) {
        if (static_cast<std::size_t>(it.row()) > j) {
          col.emplace_back(static_cast<int>(it.row()), it.value());
        } else {
          asHeld = false;
        }
      }
      if (!std::is_sorted(col.begin(), col.end())) {
        std::sort(col.begin(), col.end());
        asHeld = false;
      }
      for (const auto& [r, v] : col) {
        rows_.push_back(r);
        lval_.push_back(v);
      }
      colStart_[j + 1] = rows_.size();
    }
    // A later factor has this pattern when its columns start where these
    // did and hold the same rows; then its values go straight into lval_.
    // An L read otherwise is read anew each time.
    outerOf_.clear();
    if (asHeld) outerOf_.assign(l.outerIndexPtr(), l.outerIndexPtr() + u + 1);
    z_.resize(rows_.size() + u);
  }

  void Invert() {
    const auto& d = factor_->vectorD();
    const std::size_t u = permuted_.size();
    // Every element read below was written before: those of the columns
    // after j.
    double* diag = z_.data() + rows_.size();
    std::vector<long>& pos = pos_;
    std::vector<double>& acc = acc_;
    pos.assign(u, -1);
    for (std::size_t j = u; j-- > 0;) {
      const std::size_t b0 = colStart_[j], b1 = colStart_[j + 1];
      const std::size_t s = b1 - b0;
      acc.assign(s, 0.0);
      for (std::size_t a = 0; a < s; ++a)
        pos[static_cast<std::size_t>(rows_[b0 + a])] = static_cast<long>(a);
      // Z(i,j) = -sum_k Z(i,k) L(k,j) over the rows k of column j, for every
      // row i of column j; the elements Z(i,k) all lie in the pattern.
      // The rows i of column k lie below k, so no Z(i,k) L(k,j) goes to
      // acc[a] itself: it is summed in a register, in the same order.
      for (std::size_t a = 0; a < s; ++a) {
        const std::size_t k = static_cast<std::size_t>(rows_[b0 + a]);
        const double lkj = lval_[b0 + a];
        double sum = acc[a] + diag[k] * lkj;
        for (std::size_t q = colStart_[k]; q < colStart_[k + 1]; ++q) {
          const long at = pos[static_cast<std::size_t>(rows_[q])];
          if (at < 0) continue;
          acc[static_cast<std::size_t>(at)] += z_[q] * lkj;         // Z(i,k) L(k,j), i > k
          sum += z_[q] * lval_[b0 + static_cast<std::size_t>(at)];  // Z(k,i) L(i,j)
        }
        acc[a] = sum;
      }
      double dj = 1.0 / d[static_cast<Eigen::Index>(j)];
      for (std::size_t a = 0; a < s; ++a) {
        z_[b0 + a] = -acc[a];
        dj -= lval_[b0 + a] * z_[b0 + a];
        pos[static_cast<std::size_t>(rows_[b0 + a])] = -1;
      }
      diag[j] = dj;
    }
  }

  const Ldlt* factor_ = nullptr;
  std::vector<int> permuted_;
  // The part of L below its diagonal by columns, and L's column starts
  // when it was read as it holds it (empty: never taken as the same again).
  std::vector<std::size_t> colStart_;
  std::vector<int> rows_;
  std::vector<double> lval_;
  std::vector<int> outerOf_;
  // The elements of the inverse on that pattern, then its diagonal.
  std::vector<double> z_;
  // Working rows of Invert, kept for the next.
  std::vector<long> pos_;
  std::vector<double> acc_;
  // Filled by the const Element(): one thread at a time.
  mutable std::unordered_map<std::size_t, Eigen::VectorXd> solved_;
};

}  // namespace koral
