#pragma once
// Dense matrices of doubles and the three routines that the literal
// adjustment and the small propagations use. Every routine builds a new
// matrix and leaves its inputs alone; the element order of the sums is fixed
// (row, then column, then k ascending) so that results are reproducible to
// the last bit.

#include <cstddef>
#include <vector>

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

}  // namespace koral
