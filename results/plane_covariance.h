#pragma once
// Covariance of two coordinates per point (B and L, or plane x and y),
// derived block by block from the 3-D covariance of the adjustment through
// a small Jacobian per point. Every level keeps the order of the dense
// products J * C * J^T (first J times C, then times J^T), so that results
// agree with dense propagation to rounding, but nothing of size 2n x 2n is
// ever formed: a block is computed when it is asked for.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "adjust/covariance.h"

namespace koral {

struct Block2 {
  std::array<std::array<double, 2>, 2> m{};
};

using Jacobian23 = std::array<std::array<double, 3>, 2>;
using Jacobian22 = std::array<std::array<double, 2>, 2>;

class PlaneCovariance {
 public:
  virtual ~PlaneCovariance() = default;
  virtual std::size_t PointCount() const = 0;
  // Block(j, i) is the transpose of Block(i, j).
  virtual Block2 Block(std::size_t i, std::size_t j) const = 0;
};

// J_i C_ij J_j^T from the 3-D covariance.
class ProjectedCovariance final : public PlaneCovariance {
 public:
  ProjectedCovariance(std::shared_ptr<const CoordinateCovariance> base,
                      std::vector<Jacobian23> jacobians);
  std::size_t PointCount() const override { return jacobians_.size(); }
  Block2 Block(std::size_t i, std::size_t j) const override;

 private:
  std::shared_ptr<const CoordinateCovariance> base_;
  std::vector<Jacobian23> jacobians_;
};

// K_i G_ij K_j^T from another plane covariance.
class TransformedCovariance final : public PlaneCovariance {
 public:
  TransformedCovariance(std::shared_ptr<const PlaneCovariance> base,
                        std::vector<Jacobian22> jacobians);
  std::size_t PointCount() const override { return jacobians_.size(); }
  Block2 Block(std::size_t i, std::size_t j) const override;

 private:
  std::shared_ptr<const PlaneCovariance> base_;
  std::vector<Jacobian22> jacobians_;
};

}  // namespace koral
