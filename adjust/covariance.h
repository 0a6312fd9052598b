#pragma once
// The covariance of the adjusted coordinates, reached block by block: m(c, e)
// of Block(i, j) couples component c of point i with component e of point j
// (0 X, 1 Y, 2 Z), in square metres. Every block of a held point (the datum,
// the last, and any other point held fixed) is zero.

#include <memory>
#include <utility>

#include "core/block_covariance.h"

namespace koral {

using CoordinateCovariance = BlockCovariance<3>;

// Another covariance times a factor: the covariance Mo^2 Q over the cofactor
// Q of the unknowns, sharing its storage.
class ScaledCovariance final : public CoordinateCovariance {
 public:
  ScaledCovariance(std::shared_ptr<const CoordinateCovariance> base, double factor)
      : base_(std::move(base)), factor_(factor) {}

  std::size_t PointCount() const override { return base_->PointCount(); }

  Matrix33 Block(std::size_t i, std::size_t j) const override {
    Matrix33 b = base_->Block(i, j);
    for (auto& row : b.m) {
      for (double& x : row) x = factor_ * x;
    }
    return b;
  }

 private:
  std::shared_ptr<const CoordinateCovariance> base_;
  double factor_;
};

}  // namespace koral
