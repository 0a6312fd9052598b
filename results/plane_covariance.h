#pragma once
// Covariance of two coordinates per point (B and L, or plane x and y),
// derived block by block from the 3-D covariance of the adjustment through
// a small Jacobian per point. Every level keeps the order of the dense
// products J * C * J^T (first J times C, then times J^T), so that results
// agree with dense propagation to rounding, but nothing of size 2n x 2n is
// ever formed: a block is computed when it is asked for.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "adjust/covariance.h"
#include "core/block_covariance.h"
#include "core/thread_pool.h"

namespace koral {

using PlaneCovariance = BlockCovariance<2>;

// J_i C_ij J_j^T from a covariance of From coordinates per point.
template <int From>
class PropagatedCovariance final : public PlaneCovariance {
 public:
  using Jacobian = SmallMatrix<2, From>;
  PropagatedCovariance(std::shared_ptr<const BlockCovariance<From>> base,
                       std::vector<Jacobian> jacobians)
      : base_(std::move(base)), jacobians_(std::move(jacobians)) {}
  std::size_t PointCount() const override { return jacobians_.size(); }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    return Congruence(jacobians_[i], base_->Block(i, j), jacobians_[j]);
  }

 private:
  std::shared_ptr<const BlockCovariance<From>> base_;
  std::vector<Jacobian> jacobians_;
};

// A plane covariance whose diagonal blocks are computed once, when it is
// made: the point listing and every side at a point ask for the point's own
// block again, and each asking goes down two or three levels of
// propagation. Every other block is passed on.
class DiagonalCachedCovariance final : public PlaneCovariance {
 public:
  explicit DiagonalCachedCovariance(std::shared_ptr<const PlaneCovariance> base)
      : base_(std::move(base)) {
    // Per point on the pool's threads: a diagonal block is read from the
    // factor's selected inverse, or from the diagonal of a covariance made
    // like this one, and nothing is solved or cached on the way.
    diagonal_.resize(base_->PointCount());
    ForEachChunk(diagonal_.size(), 4096, [this](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) diagonal_[i] = base_->Block(i, i);
    });
  }
  std::size_t PointCount() const override { return diagonal_.size(); }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    return i == j ? diagonal_[i] : base_->Block(i, j);
  }

 private:
  std::shared_ptr<const PlaneCovariance> base_;
  std::vector<Matrix22> diagonal_;
};

// From the 3-D covariance (B and L of the geodetic results).
using ProjectedCovariance = PropagatedCovariance<3>;
// From another plane covariance (projection, rotation).
using TransformedCovariance = PropagatedCovariance<2>;

}  // namespace koral
