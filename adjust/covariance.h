#pragma once
// The covariance of the adjusted coordinates, reached block by block.
// Networks of thousands of points are never given a dense 3n x 3n matrix:
// callers ask for the 3 x 3 block of point i with point j.

#include <array>
#include <cstddef>

namespace koral {

// A 3 x 3 block, row-major: m[c][e] couples component c of the first point
// with component e of the second (0 X, 1 Y, 2 Z).
struct Block3 {
  std::array<std::array<double, 3>, 3> m{};
  double operator()(int r, int c) const { return m[r][c]; }
  double& operator()(int r, int c) { return m[r][c]; }
};

class CoordinateCovariance {
 public:
  virtual ~CoordinateCovariance() = default;
  virtual std::size_t PointCount() const = 0;
  // Square metres. Block(j, i) is the transpose of Block(i, j); every block
  // of the datum point (the last) is zero.
  virtual Block3 Block(std::size_t i, std::size_t j) const = 0;
};

}  // namespace koral
