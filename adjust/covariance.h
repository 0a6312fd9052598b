#pragma once
// The covariance of the adjusted coordinates, reached block by block: m(c, e)
// of Block(i, j) couples component c of point i with component e of point j
// (0 X, 1 Y, 2 Z), in square metres. Every block of a held point (the datum,
// the last, and any other point held fixed) is zero.

#include <cstddef>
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

// The cofactor blocks of the two ends of every vector, f its from-point and
// t its to-point, as a solve's selected inversion holds them, read without
// a search for each: Q_ff and Q_tt from the diagonal blocks of the points
// (`points`, gathered once per inversion), Q_tf from places found once in
// the inversion's values (`places`, 9 per vector by rows, -1 where an end
// is held and the block is zero). The same numbers as the covariance's
// Block(); valid while the inversion and the gathered blocks stay.
class EndCofactors {
 public:
  EndCofactors(const Matrix33* points, const std::pair<long, long>* ends, const double* values,
               const int* places)
      : points_(points), ends_(ends), values_(values), places_(places) {}

  void Read(std::size_t vector, Matrix33& ff, Matrix33& tt, Matrix33& tf) const {
    ff = points_[ends_[vector].first];
    tt = points_[ends_[vector].second];
    const int* at = places_ + 9 * vector;
    for (auto& row : tf.m) {
      for (double& x : row) {
        x = *at < 0 ? 0.0 : values_[*at];
        ++at;
      }
    }
  }

 private:
  const Matrix33* points_;
  const std::pair<long, long>* ends_;
  const double* values_;
  const int* places_;
};

}  // namespace koral
