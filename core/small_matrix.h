#pragma once
// Small fixed-size matrices of doubles: the 3 x 3 covariance blocks of the
// adjustment, the 2 x 2 plane blocks and the per-point Jacobians that carry
// one into the other.
//
// Summation order is part of the contract, so that results repeat to the
// last bit: every element of a product is the sum over k = 0, 1, ... of
// a(r, k) * b(k, c), accumulated left to right starting from 0. A congruence
// A C B^T is formed as (A C) B^T. Both are the order of the dense products
// (Matrix in core/matrix.h) that the block-wise propagation has to agree with.

#include <array>
#include <cmath>

namespace koral {

template <int Rows, int Cols>
struct SmallMatrix {
  static_assert(Rows > 0 && Cols > 0);
  static constexpr int kRows = Rows;
  static constexpr int kCols = Cols;

  std::array<std::array<double, Cols>, Rows> m{};

  double operator()(int r, int c) const { return m[r][c]; }
  double& operator()(int r, int c) { return m[r][c]; }
  bool operator==(const SmallMatrix&) const = default;
};

using Matrix22 = SmallMatrix<2, 2>;
using Matrix23 = SmallMatrix<2, 3>;
using Matrix33 = SmallMatrix<3, 3>;

template <int R, int C>
SmallMatrix<C, R> Transpose(const SmallMatrix<R, C>& a) {
  SmallMatrix<C, R> t;
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) t.m[c][r] = a.m[r][c];
  }
  return t;
}

template <int R, int K, int C>
SmallMatrix<R, C> operator*(const SmallMatrix<R, K>& a, const SmallMatrix<K, C>& b) {
  SmallMatrix<R, C> p;
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) {
      double sum = 0;
      for (int k = 0; k < K; ++k) sum += a.m[r][k] * b.m[k][c];
      p.m[r][c] = sum;
    }
  }
  return p;
}

// a * b^T without forming the transpose; the same sums as a * Transpose(b).
template <int R, int K, int C>
SmallMatrix<R, C> MultiplyTransposed(const SmallMatrix<R, K>& a, const SmallMatrix<C, K>& b) {
  SmallMatrix<R, C> p;
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) {
      double sum = 0;
      for (int k = 0; k < K; ++k) sum += a.m[r][k] * b.m[c][k];
      p.m[r][c] = sum;
    }
  }
  return p;
}

// a * c * b^T, as (a * c) * b^T: the propagation of the covariance block c
// of two points through the Jacobian a of the first and b of the second.
template <int R, int K, int S>
SmallMatrix<R, S> Congruence(const SmallMatrix<R, K>& a, const SmallMatrix<K, K>& c,
                             const SmallMatrix<S, K>& b) {
  return MultiplyTransposed(a * c, b);
}

// r^T * a * r, each element summed as one double sum over u, then v, of
// r(u, i) a(u, v) r(v, j): the rotation of a covariance given in the rows
// of r into the frame of its columns.
template <int N>
SmallMatrix<N, N> RotatedBack(const SmallMatrix<N, N>& r, const SmallMatrix<N, N>& a) {
  SmallMatrix<N, N> p;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      double sum = 0;
      for (int u = 0; u < N; ++u) {
        for (int v = 0; v < N; ++v) sum += r.m[u][i] * a.m[u][v] * r.m[v][j];
      }
      p.m[i][j] = sum;
    }
  }
  return p;
}

// The lower triangle L of a = L L^T (Cholesky-Banachiewicz, row by row);
// false, with low partly filled, when a is not positive definite.
template <int N>
bool LowerCholesky(const SmallMatrix<N, N>& a, SmallMatrix<N, N>& low) {
  low = {};
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = a.m[i][j];
      for (int k = 0; k < j; ++k) s -= low.m[i][k] * low.m[j][k];
      if (i == j) {
        if (!(s > 0)) return false;
        low.m[i][i] = std::sqrt(s);
      } else {
        low.m[i][j] = s / low.m[j][j];
      }
    }
  }
  return true;
}

}  // namespace koral
