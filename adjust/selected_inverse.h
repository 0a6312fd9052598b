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

  explicit SelectedInverse(const Ldlt& factor) : factor_(factor) {
    const auto& perm = factor.permutationP().indices();
    permuted_.assign(perm.data(), perm.data() + perm.size());
    Compute();
  }

  std::size_t Size() const { return diag_.size(); }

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

 private:
  // The element at permuted places pp, qq of the unknowns p, q.
  double Permuted(int pp, int qq, std::size_t p, std::size_t q) const {
    if (pp == qq) return diag_[static_cast<std::size_t>(pp)];
    const int row = std::max(pp, qq);
    const int col = std::min(pp, qq);
    const int* begin = rows_.data() + colStart_[static_cast<std::size_t>(col)];
    const int* end = rows_.data() + colStart_[static_cast<std::size_t>(col) + 1];
    const int* hit = std::lower_bound(begin, end, row);
    if (hit != end && *hit == row) return z_[static_cast<std::size_t>(hit - rows_.data())];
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
    return solved_.emplace(q, factor_.solve(unit)).first->second;
  }

  void Compute() {
    const SparseMatrix& l = factor_.matrixL().nestedExpression();
    const auto& d = factor_.vectorD();
    const std::size_t u = static_cast<std::size_t>(l.cols());
    colStart_.assign(u + 1, 0);
    rows_.reserve(static_cast<std::size_t>(l.nonZeros()));
    lval_.reserve(static_cast<std::size_t>(l.nonZeros()));
    // One buffer for every column: the factor of a large network has tens
    // of thousands.
    std::vector<std::pair<int, double>> col;
    for (std::size_t j = 0; j < u; ++j) {
      col.clear();
      for (typename SparseMatrix::InnerIterator it(l, static_cast<Eigen::Index>(j)); it; ++it) {
        if (static_cast<std::size_t>(it.row()) > j) col.emplace_back(it.row(), it.value());
      }
      std::sort(col.begin(), col.end());
      for (const auto& [r, v] : col) {
        rows_.push_back(r);
        lval_.push_back(v);
      }
      colStart_[j + 1] = rows_.size();
    }
    z_.assign(rows_.size(), 0.0);
    diag_.assign(u, 0.0);

    std::vector<long> pos(u, -1);
    std::vector<double> acc;
    for (std::size_t j = u; j-- > 0;) {
      const std::size_t b0 = colStart_[j], b1 = colStart_[j + 1];
      const std::size_t s = b1 - b0;
      acc.assign(s, 0.0);
      for (std::size_t a = 0; a < s; ++a)
        pos[static_cast<std::size_t>(rows_[b0 + a])] = static_cast<long>(a);
      // Z(i,j) = -sum_k Z(i,k) L(k,j) over the rows k of column j, for every
      // row i of column j; the elements Z(i,k) all lie in the pattern.
      for (std::size_t a = 0; a < s; ++a) {
        const std::size_t k = static_cast<std::size_t>(rows_[b0 + a]);
        const double lkj = lval_[b0 + a];
        acc[a] += diag_[k] * lkj;
        for (std::size_t q = colStart_[k]; q < colStart_[k + 1]; ++q) {
          const long at = pos[static_cast<std::size_t>(rows_[q])];
          if (at < 0) continue;
          acc[static_cast<std::size_t>(at)] += z_[q] * lkj;            // Z(i,k) L(k,j), i > k
          acc[a] += z_[q] * lval_[b0 + static_cast<std::size_t>(at)];  // Z(k,i) L(i,j)
        }
      }
      double dj = 1.0 / d[static_cast<Eigen::Index>(j)];
      for (std::size_t a = 0; a < s; ++a) {
        z_[b0 + a] = -acc[a];
        dj -= lval_[b0 + a] * z_[b0 + a];
        pos[static_cast<std::size_t>(rows_[b0 + a])] = -1;
      }
      diag_[j] = dj;
    }
  }

  const Ldlt& factor_;
  std::vector<int> permuted_;
  std::vector<std::size_t> colStart_;
  std::vector<int> rows_;
  std::vector<double> lval_;
  std::vector<double> z_;
  std::vector<double> diag_;
  // Filled by the const Element(): one thread at a time.
  mutable std::unordered_map<std::size_t, Eigen::VectorXd> solved_;
};

}  // namespace koral
