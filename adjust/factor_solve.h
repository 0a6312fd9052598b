#pragma once
// The solve of a sparse LDL^T factor, x = N^-1 b, for one right-hand side
// or several at once.

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace koral {

// x = N^-1 b with the factor, for one right-hand side or several at once.
// The steps and every operation on an element are those of the factor's
// own solve (permute, L, D^-1, L^T, permute back: the same numbers to the
// last bit); what differs is that one sweep over L serves all columns, and
// nothing is allocated beyond the permuted copy.
template <typename Ldlt, typename Dense>
void FactorSolveInPlace(const Ldlt& factor, Dense& b) {
  using SparseMatrix = typename Ldlt::MatrixType;
  constexpr int kCols = Dense::ColsAtCompileTime;
  using Work =
      Eigen::Matrix<double, Eigen::Dynamic, kCols, kCols == 1 ? Eigen::ColMajor : Eigen::RowMajor>;
  const auto& perm = factor.permutationP();
  const bool permuted = perm.size() > 0;
  Work x;
  if (permuted) {
    x = perm * b;
  } else {
    x = b;
  }
  const SparseMatrix& l = factor.matrixL().nestedExpression();
  const Eigen::Index n = x.rows();
  const int cols = static_cast<int>(x.cols());
  const int* outer = l.outerIndexPtr();
  const int* counts = l.innerNonZeroPtr();
  const int* inner = l.innerIndexPtr();
  const double* value = l.valuePtr();
  const auto end = [&](Eigen::Index i) { return counts ? outer[i] + counts[i] : outer[i + 1]; };
  if (l.nonZeros() > 0) {
    // L unit lower by columns; a zero is passed over, as the factor does.
    for (Eigen::Index i = 0; i < n; ++i) {
      for (int c = 0; c < cols; ++c) {
        const double t = x(i, c);
        if (t == 0) continue;
        for (int p = outer[i]; p < end(i); ++p) x(inner[p], c) -= t * value[p];
      }
    }
  }
  const auto& d = factor.vectorD();
  if (d.size() > 0) {
    for (Eigen::Index i = 0; i < n; ++i) {
      const double inverse = 1.0 / d[i];
      for (int c = 0; c < cols; ++c) x(i, c) = inverse * x(i, c);
    }
  }
  if (l.nonZeros() > 0) {
    // L^T unit upper by rows, each row being a column of L.
    for (Eigen::Index i = n; i-- > 0;) {
      for (int c = 0; c < cols; ++c) {
        double t = x(i, c);
        for (int p = outer[i]; p < end(i); ++p) t -= value[p] * x(inner[p], c);
        x(i, c) = t;
      }
    }
  }
  if (permuted) {
    b = factor.permutationPinv() * x;
  } else {
    b = x;
  }
}

}  // namespace koral
