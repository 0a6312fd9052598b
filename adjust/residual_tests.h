#pragma once
// Standardized residuals and redundancy numbers of the accepted vectors of
// an adjustment (Baarda), with the a priori variance factor 1: the weights
// are the inverse vector covariances C_k, so the cofactors of the residuals
// of vector k, from point f to point t, are
//   Qvv_k = C_k - (Q_tt - Q_tf - Q_ft + Q_ff)
// with Q the cofactor blocks of the adjusted coordinates (zero for held
// points). Then, per component c,
//   w_kc = v_kc / sqrt(Qvv_k(c, c)),   r_kc = (Qvv_k P_k)(c, c).
// Only the blocks of each vector's two ends are read, which the selected
// inversion of the solver holds already; nothing dense is formed.

#include <array>
#include <cstddef>
#include <vector>

#include "adjust/covariance.h"
#include "adjust/network.h"
#include "vectors/vector_file.h"

namespace koral {

struct ResidualTest {
  std::size_t vector = 0;                 // position among the vectors in use
  std::array<double, 3> v{};              // residual, m: adjusted minus observed
  std::array<double, 3> w{};              // standardized residual (0 where Qvv is not positive)
  std::array<double, 3> r{};              // redundancy number
  bool testable[3] = {true, true, true};  // Qvv(c, c) above rounding
  double vtpv = 0;                        // v^T P v (0 where C_k is singular)
};

// The weight P_k of a vector: the inverse of its own covariance as the
// solver forms it (the single-precision terms, core MatrixInverse); false
// when that covariance is singular.
bool VectorWeight(const tvectordata& v, Matrix33& weight);
// The same of a covariance as a weight model gives it.
bool CovarianceWeight(const Matrix33& covariance, Matrix33& weight);

// The steps of the tests of one vector, for callers that need only some of
// them (TestResiduals is made of these): the residual v, adjusted minus
// observed, from the adjusted coordinates of the vector's ends; Qvv_k from
// C_k and the cofactor blocks of its ends; with the weight P_k, the
// redundancy numbers into `r` and v^T P v added to `vtpv`.
inline std::array<double, 3> AdjustedResidual(const tvectordata& vec, const Xyz& from,
                                              const Xyz& to) {
  const double observed[3] = {vec.dx, vec.dy, vec.dz};
  std::array<double, 3> v;
  for (std::size_t c = 0; c < 3; ++c) v[c] = (to[c] - from[c]) - observed[c];
  return v;
}

inline Matrix33 ResidualCofactor(const Matrix33& own, const Matrix33& ff, const Matrix33& tt,
                                 const Matrix33& tf) {
  Matrix33 qvv;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      qvv.m[r][c] = own.m[r][c] - (tt.m[r][c] - tf.m[r][c] - tf.m[c][r] + ff.m[r][c]);
    }
  }
  return qvv;
}

inline void AddRedundancies(const Matrix33& qvv, const Matrix33& weight,
                            const std::array<double, 3>& v, std::array<double, 3>& r,
                            double& vtpv) {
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

// Every accepted vector (rejected[k] == 0), in table order. `coordinates`
// are the adjusted ones, `cofactor` the cofactors Q of the unknowns (the
// run's covariance over Mo^2), `ends` the point indices of each vector.
// `covariances`, one per vector, are the C_k the run weighted by (a weight
// model's, weight_model.h); empty, the vectors' own.
std::vector<ResidualTest> TestResiduals(const std::vector<tvectordata>& vectors,
                                        const std::vector<char>& rejected, const VectorEnds& ends,
                                        const std::vector<Xyz>& coordinates,
                                        const CoordinateCovariance& cofactor,
                                        const std::vector<Matrix33>& covariances = {});

}  // namespace koral
