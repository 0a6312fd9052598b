/*
 * Builds, transposes, multiplies and inverts small dense matrices. The transpose and the product
 * take their sizes as arguments, which must fit the elements present; the inverse takes its size
 * from the row count and expects a square matrix.
 */
#include "core/matrix.h"

#include <utility>

namespace koral {

Matrix MakeMatrix(std::size_t rows, std::size_t cols) {
  return Matrix(rows, std::vector<double>(cols, 0.0));
}

Matrix MatrixTranspose(const Matrix& m, std::size_t rows, std::size_t cols) {
  Matrix t = MakeMatrix(cols, rows);
  for (std::size_t i = 0; i < cols; ++i) {
    for (std::size_t j = 0; j < rows; ++j) t[i][j] = m[j][i];
  }
  return t;
}

Matrix MatrixMultiply(const Matrix& l, const Matrix& r, std::size_t p, std::size_t q,
                      std::size_t s) {
  Matrix c = MakeMatrix(p, s);
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = 0; j < s; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < q; ++k) sum += l[i][k] * r[k][j];
      c[i][j] = sum;
    }
  }
  return c;
}

bool MatrixInverse(const Matrix& m, Matrix& inverse) {
  const std::size_t n = m.size();
  const std::size_t w2 = 2 * n;
  Matrix w = MakeMatrix(n, w2);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) w[i][j] = m[i][j];
    w[i][n + i] = 1.0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (w[i][i] == 0.0) {
      std::size_t j = i + 1;
      while (j < n && w[j][i] == 0.0) ++j;
      if (j == n) return false;
      for (std::size_t k = i; k < w2; ++k) std::swap(w[i][k], w[j][k]);
    }
    // Kept in a copy, because the first division turns w[i][i] itself into 1.
    const double pivot = w[i][i];
    if (pivot != 1.0) {
      for (std::size_t k = i; k < w2; ++k) w[i][k] /= pivot;
    }
    for (std::size_t j = i + 1; j < n; ++j) {
      const double f = w[j][i];
      if (f == 0.0) continue;
      for (std::size_t k = i; k < w2; ++k) w[j][k] -= f * w[i][k];
    }
  }
  // Clears the elements above the diagonal, last column first: for n = 3, c is 1 and then 0, which
  // clears columns 2 and 1. With n below 2 nothing runs.
  for (std::size_t c = n >= 2 ? n - 1 : 0; c-- > 0;) {
    for (std::size_t i = 0; i <= c; ++i) {
      const double v = w[i][c + 1];
      if (v == 0.0) continue;
      for (std::size_t k = c + 1; k < w2; ++k) w[i][k] -= w[c + 1][k] * v;
    }
  }
  Matrix result = MakeMatrix(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) result[i][j] = w[i][n + j];
  }
  // Assigned only on success, so a singular matrix leaves inverse as it was, and m and inverse may
  // be the same object.
  inverse = std::move(result);
  return true;
}

}  // namespace koral
