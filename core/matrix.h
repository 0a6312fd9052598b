#pragma once
// Dense matrices of doubles and the three routines that the literal
// adjustment and the small propagations use. Every routine builds a new
// matrix and leaves its inputs alone; the element order of the sums is fixed
// (row, then column, then k ascending) so that results are reproducible to
// the last bit.

#include <cstddef>
#include <utility>
#include <vector>

#include "core/small_matrix.h"

namespace koral {

using Matrix = std::vector<std::vector<double>>;

Matrix MakeMatrix(std::size_t rows, std::size_t cols);

// c x r transpose of the r x c matrix.
Matrix MatrixTranspose(const Matrix& m, std::size_t rows, std::size_t cols);

// p x s product of the p x q matrix l and the q x s matrix r.
Matrix MatrixMultiply(const Matrix& l, const Matrix& r, std::size_t p, std::size_t q,
                      std::size_t s);

// Gauss-Jordan on [M | I] without pivoting by size: a row is exchanged only
// for an exact zero pivot, and the matrix is declared singular only when a
// whole column at and below the diagonal is exactly zero. A nearly singular
// matrix therefore "succeeds" with huge elements.
bool MatrixInverse(const Matrix& m, Matrix& inverse);

// MatrixInverse of a small matrix, operation for operation (so to the last
// bit the same), without the allocations: the weights of tens of thousands
// of vectors are formed once per solve of a variance component estimation.
template <int N>
bool MatrixInverse(const SmallMatrix<N, N>& m, SmallMatrix<N, N>& inverse) {
  constexpr int w2 = 2 * N;
  double w[N][w2] = {};
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) w[i][j] = m.m[i][j];
    w[i][N + i] = 1.0;
  }
  for (int i = 0; i < N; ++i) {
    if (w[i][i] == 0.0) {
      int j = i + 1;
      while (j < N && w[j][i] == 0.0) ++j;
      if (j == N) return false;
      for (int k = i; k < w2; ++k) std::swap(w[i][k], w[j][k]);
    }
    const double pivot = w[i][i];
    if (pivot != 1.0) {
      for (int k = i; k < w2; ++k) w[i][k] /= pivot;
    }
    for (int j = i + 1; j < N; ++j) {
      const double f = w[j][i];
      if (f == 0.0) continue;
      for (int k = i; k < w2; ++k) w[j][k] -= f * w[i][k];
    }
  }
  for (int c = N - 1; c-- > 0;) {
    for (int i = 0; i <= c; ++i) {
      const double v = w[i][c + 1];
      if (v == 0.0) continue;
      for (int k = c + 1; k < w2; ++k) w[i][k] -= w[c + 1][k] * v;
    }
  }
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) inverse.m[i][j] = w[i][N + j];
  }
  return true;
}

}  // namespace koral
