#pragma once
// The solve of a sparse LDL^T factor, x = N^-1 b, for one right-hand side
// or several at once.

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace koral {

namespace internal {

// L, D^-1 and L^T over K right-hand sides stored row by row (x[K i + c]).
// Each column sees exactly the operations of a solve of its own; the K
// columns go side by side so that their chains of dependent operations
// overlap.
template <int K, typename SparseMatrix, typename Diagonal>
void SweepFactor(const SparseMatrix& l, const Diagonal& d, double* x, Eigen::Index n) {
  const int* outer = l.outerIndexPtr();
  const int* counts = l.innerNonZeroPtr();
  const int* inner = l.innerIndexPtr();
  const double* value = l.valuePtr();
  const auto end = [&](Eigen::Index i) { return counts ? outer[i] + counts[i] : outer[i + 1]; };
  if (l.nonZeros() > 0) {
    // L unit lower by columns; a zero is passed over, as the factor does.
    for (Eigen::Index i = 0; i < n; ++i) {
      double t[K];
      bool any = false;
      for (int c = 0; c < K; ++c) {
        t[c] = x[K * i + c];
        any = any || t[c] != 0;
      }
      if (!any) continue;
      for (int p = outer[i]; p < end(i); ++p) {
        double* row = x + static_cast<Eigen::Index>(K) * inner[p];
        for (int c = 0; c < K; ++c) {
          if (t[c] != 0) row[c] -= t[c] * value[p];
        }
      }
    }
  }
  if (d.size() > 0) {
    for (Eigen::Index i = 0; i < n; ++i) {
      const double inverse = 1.0 / d[i];
      for (int c = 0; c < K; ++c) x[K * i + c] = inverse * x[K * i + c];
    }
  }
  if (l.nonZeros() > 0) {
    // L^T unit upper by rows, each row being a column of L.
    for (Eigen::Index i = n; i-- > 0;) {
      double t[K];
      for (int c = 0; c < K; ++c) t[c] = x[K * i + c];
      for (int p = outer[i]; p < end(i); ++p) {
        const double* row = x + static_cast<Eigen::Index>(K) * inner[p];
        for (int c = 0; c < K; ++c) t[c] -= value[p] * row[c];
      }
      for (int c = 0; c < K; ++c) x[K * i + c] = t[c];
    }
  }
}

}  // namespace internal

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
  const int cols = static_cast<int>(x.cols());
  if (cols == 1) {
    internal::SweepFactor<1>(l, factor.vectorD(), x.data(), x.rows());
  } else if (cols == 3) {
    internal::SweepFactor<3>(l, factor.vectorD(), x.data(), x.rows());
  } else {
    for (int c = 0; c < cols; ++c) {
      Eigen::VectorXd column = x.col(c);
      internal::SweepFactor<1>(l, factor.vectorD(), column.data(), x.rows());
      x.col(c) = column;
    }
  }
  if (permuted) {
    b = factor.permutationPinv() * x;
  } else {
    b = x;
  }
}

}  // namespace koral
