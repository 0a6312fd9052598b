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

std::array<double, 3> AdjustedResidual(const tvectordata& vec, const Xyz& from, const Xyz& to) {
  const double observed[3] = {vec.dx, vec.dy, vec.dz};
  std::array<double, 3> v;
  for (std::size_t c = 0; c < 3; ++c) v[c] = (to[c] - from[c]) - observed[c];
  return v;
}

Matrix33 ResidualCofactor(const Matrix33& own, const Matrix33& ff, const Matrix33& tt,
                          const Matrix33& tf) {
  Matrix33 qvv;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      qvv.m[r][c] = own.m[r][c] - (tt.m[r][c] - tf.m[r][c] - tf.m[c][r] + ff.m[r][c]);
    }
  }
  return qvv;
}

void AddRedundancies(const Matrix33& qvv, const Matrix33& weight, const std::array<double, 3>& v,
                     std::array<double, 3>& r, double& vtpv) {
  // The diagonal of Qvv P, each element the sum of its product.
  for (int c = 0; c < 3; ++c) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) sum += qvv.m[c][k] * weight.m[k][c];
    r[static_cast<std::size_t>(c)] = sum;
  }
  for (int c = 0; c < 3; ++c) {
    double pv = 0;
    for (int e = 0; e < 3; ++e) pv += weight.m[c][e] * v[static_cast<std::size_t>(e)];
    vtpv += v[static_cast<std::size_t>(c)] * pv;
  }
}

std::vector<ResidualTest> TestResiduals(const std::vector<tvectordata>& vectors,
                                        const std::vector<char>& rejected, const VectorEnds& ends,
                                        const std::vector<Xyz>& coordinates,
                                        const CoordinateCovariance& cofactor,
                                        const std::vector<Matrix33>& covariances) {
  std::vector<ResidualTest> out;
  out.reserve(vectors.size());
  for (std::size_t k = 0; k < vectors.size(); ++k) {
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
    if (covariances.empty() ? VectorWeight(vec, weight) : CovarianceWeight(own, weight)) {
      AddRedundancies(qvv, weight, test.v, test.r, test.vtpv);
    }
    for (int c = 0; c < 3; ++c) {
      const auto cc = static_cast<std::size_t>(c);
      // A vector the network cannot check (a bridge) has Qvv = 0 up to
      // rounding: no standardized residual.
      const double q = qvv.m[c][c];
      test.testable[cc] = q > 1e-9 * std::fabs(own.m[c][c]);
      test.w[cc] = test.testable[cc] ? test.v[cc] / std::sqrt(q) : 0.0;
    }
    out.push_back(test);
  }
  return out;
}

}  // namespace koral
