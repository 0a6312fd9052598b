#pragma once
// The covariance of per-point coordinates, reached block by block. Networks
// of thousands of points are never given a dense matrix: callers ask for the
// Dim x Dim block of point i with point j.

#include <cstddef>

#include "core/small_matrix.h"

namespace koral {

template <int Dim>
class BlockCovariance {
 public:
  using BlockType = SmallMatrix<Dim, Dim>;
  virtual ~BlockCovariance() = default;
  virtual std::size_t PointCount() const = 0;
  // Block(j, i) is the transpose of Block(i, j).
  virtual BlockType Block(std::size_t i, std::size_t j) const = 0;
};

}  // namespace koral
