/*
 * Turns each accepted vector's two adjusted end points and their cofactor blocks into one
 * ResidualTest, in table order. One covariance per vector feeds the residual cofactor and scales
 * the testable threshold, and its inverse yields the redundancies. No state passes from one vector
 * to the next.
 */
#include "adjust/residual_tests.h"

#include <cmath>

#include "core/matrix.h"

namespace koral {

bool VectorWeight(const tvectordata& v, Matrix33& weight) {
  const Matrix33 cov{{{{v.dxx, v.dxy, v.dxz}, {v.dxy, v.dyy, v.dyz}, {v.dxz, v.dyz, v.dzz}}}};
  return MatrixInverse(cov, weight);
}

bool CovarianceWeight(const Matrix33& covariance, Matrix33& weight) {
  return MatrixInverse(covariance, weight);
}

std::vector<ResidualTest> TestResiduals(const std::vector<tvectordata>& vectors,
                                        const std::vector<char>& rejected, const VectorEnds& ends,
                                        const std::vector<Xyz>& coordinates,
                                        const CoordinateCovariance& cofactor,
                                        const std::vector<Matrix33>& covariances) {
  std::vector<ResidualTest> out;
  out.reserve(vectors.size());
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    // Vectors past the end of a short or empty `rejected` count as accepted. Skipped ones leave no
    // gap in `out`, so test.vector, not the place in `out`, identifies the vector.
    if (k < rejected.size() && rejected[k]) continue;
    const tvectordata& vec = vectors[k];
    const auto f = static_cast<std::size_t>(ends[k].first);
    const auto t = static_cast<std::size_t>(ends[k].second);
    ResidualTest test;
    test.vector = k;
    test.v = AdjustedResidual(vec, coordinates[f], coordinates[t]);
    // Q_ft is the transpose of Q_tf: three blocks are read, not four.
    const Matrix33 ff = cofactor.Block(f, f), tt = cofactor.Block(t, t), tf = cofactor.Block(t, f);
    const Matrix33 own =
        covariances.empty()
            ? Matrix33{{{{vec.dxx, vec.dxy, vec.dxz}, {vec.dxy, vec.dyy, vec.dyz}, {vec.dxz, vec.dyz, vec.dzz}}}}
            : covariances[k];
    const Matrix33 qvv = ResidualCofactor(own, ff, tt, tf);
    Matrix33 weight;
    // If the inversion fails, r and vtpv keep their initial zeros, while v and w are still filled.
    if (covariances.empty() ? VectorWeight(vec, weight) : CovarianceWeight(own, weight)) {
      AddRedundancies(qvv, weight, test.v, test.r, test.vtpv);
    }
    for (int c = 0; c < 3; ++c) {
      const auto cc = static_cast<std::size_t>(c);
      // A vector the network cannot check (a bridge) has Qvv = 0 up to
      // rounding: no standardized residual.
      const double q = qvv.m[c][c];
      // The bound is relative: an own variance of 4e-6 needs q above 4e-15. It is never negative,
      // so the square root below only sees a positive q.
      test.testable[cc] = q > 1e-9 * std::fabs(own.m[c][c]);
      test.w[cc] = test.testable[cc] ? test.v[cc] / std::sqrt(q) : 0.0;
    }
    out.push_back(test);
  }
  return out;
}

}  // namespace koral
