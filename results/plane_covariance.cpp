/*
 * Computes one 2 x 2 covariance block per call by carrying the base covariance's block for points
 * i and j through their Jacobians, J_i C J_j^T. ProjectedCovariance takes three coordinates to two
 * and TransformedCovariance two to two, so the second can sit on top of the first. Nothing is
 * cached here: each call asks the base again.
 */
#include "results/plane_covariance.h"

namespace koral {

ProjectedCovariance::ProjectedCovariance(std::shared_ptr<const CoordinateCovariance> base,
                                         std::vector<Jacobian23> jacobians)
    : base_(std::move(base)), jacobians_(std::move(jacobians)) {}

Block2 ProjectedCovariance::Block(std::size_t i, std::size_t j) const {
  const Block3 c = base_->Block(i, j);
  const Jacobian23& ji = jacobians_[i];
  const Jacobian23& jj = jacobians_[j];
  double jc[2][3];
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (int l = 0; l < 3; ++l) sum += ji[r][l] * c.m[l][k];
      jc[r][k] = sum;
    }
  }
  Block2 out;
  for (int r = 0; r < 2; ++r) {
    for (int s = 0; s < 2; ++s) {
      double sum = 0;
      // The columns of J_j^T are the rows of jj, hence jj[s][k]; no transposed copy is needed.
      for (int k = 0; k < 3; ++k) sum += jc[r][k] * jj[s][k];
      out.m[r][s] = sum;
    }
  }
  return out;
}

TransformedCovariance::TransformedCovariance(std::shared_ptr<const PlaneCovariance> base,
                                             std::vector<Jacobian22> jacobians)
    : base_(std::move(base)), jacobians_(std::move(jacobians)) {}

Block2 TransformedCovariance::Block(std::size_t i, std::size_t j) const {
  const Block2 g = base_->Block(i, j);
  const Jacobian22& ki = jacobians_[i];
  const Jacobian22& kj = jacobians_[j];
  double kg[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 2; ++k) kg[r][k] = ki[r][0] * g.m[0][k] + ki[r][1] * g.m[1][k];
  }
  Block2 out;
  for (int r = 0; r < 2; ++r) {
    for (int s = 0; s < 2; ++s) out.m[r][s] = kg[r][0] * kj[s][0] + kg[r][1] * kj[s][1];
  }
  return out;
}

}  // namespace koral
