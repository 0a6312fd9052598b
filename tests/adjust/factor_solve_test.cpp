#include "adjust/factor_solve.h"
#include "adjust/selected_inverse.h"

#include <gtest/gtest.h>

#include <Eigen/OrderingMethods>
#include <cstring>
#include <random>
#include <vector>

namespace koral {
namespace {

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Ldlt = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;
using NaturalLdlt = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::NaturalOrdering<int>>;

// A symmetric positive definite matrix with the look of a normal matrix:
// 3 x 3 blocks along a chain of points, with some links further apart.
SparseMatrix ChainMatrix(int points, unsigned seed, int reach) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> small(-0.3, 0.3);
  const int n = 3 * points;
  std::vector<Eigen::Triplet<double>> t;
  for (int i = 0; i < n; ++i) t.emplace_back(i, i, 20.0 + small(rng));
  for (int p = 0; p < points; ++p) {
    for (int q = p + 1; q < std::min(points, p + 1 + reach); ++q) {
      if (q > p + 1 && rng() % 3 != 0) continue;
      for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < 3; ++e) {
          const double v = small(rng);
          t.emplace_back(3 * p + c, 3 * q + e, v);
          t.emplace_back(3 * q + e, 3 * p + c, v);
        }
      }
    }
  }
  SparseMatrix m(n, n);
  m.setFromTriplets(t.begin(), t.end());
  m.makeCompressed();
  return m;
}

template <typename M>
bool SameBits(const M& a, const M& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<std::size_t>(a.size())) == 0;
}

// The solve must give the factor's own numbers to the last bit: the
// adjustment's rejection loop mixes both, and its listings print the
// coordinates that come out.
template <typename Factor>
void ExpectSameAsFactor(const SparseMatrix& n, unsigned seed) {
  Factor factor(n);
  ASSERT_EQ(factor.info(), Eigen::Success);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> any(-1e3, 1e3);
  Eigen::VectorXd b(n.rows());
  for (Eigen::Index i = 0; i < b.size(); ++i) b[i] = i % 7 == 3 ? 0.0 : any(rng);
  Eigen::VectorXd x = b;
  FactorSolveInPlace(factor, x);
  const Eigen::VectorXd expected = factor.solve(b);
  EXPECT_TRUE(SameBits(x, expected));

  // Three columns as the low-rank update asks for: mostly zero, +-1 at
  // the rows of two points.
  Eigen::MatrixXd u = Eigen::MatrixXd::Zero(n.rows(), 3);
  for (int c = 0; c < 3; ++c) {
    u(c, c) = -1.0;
    u(n.rows() - 3 + c, c) = 1.0;
  }
  Eigen::MatrixXd z = u;
  FactorSolveInPlace(factor, z);
  const Eigen::MatrixXd expectedZ = factor.solve(u);
  EXPECT_TRUE(SameBits(z, expectedZ));
  // Another number of columns goes one column at a time.
  Eigen::MatrixXd two(n.rows(), 2);
  two.col(0) = b;
  two.col(1) = u.col(2);
  const Eigen::MatrixXd expectedTwo = factor.solve(two);
  FactorSolveInPlace(factor, two);
  EXPECT_TRUE(SameBits(two, expectedTwo));
}

TEST(FactorSolve, GivesTheFactorsOwnNumbers) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    ExpectSameAsFactor<Ldlt>(ChainMatrix(200, seed, 4), seed);
    ExpectSameAsFactor<NaturalLdlt>(ChainMatrix(50, seed, 3), seed);
  }
  // A diagonal matrix: L has no entries at all.
  ExpectSameAsFactor<Ldlt>(ChainMatrix(5, 9, 0), 9);
}

// Every element of the selected inversion, by Element and by its place in
// the values.
template <typename Factor>
void ExpectSameInverse(const SelectedInverse<Factor>& z, const SparseMatrix& n,
                       const SelectedInverse<Factor>& fresh) {
  ASSERT_EQ(z.Size(), fresh.Size());
  for (int j = 0; j < n.outerSize(); ++j) {
    for (SparseMatrix::InnerIterator it(n, j); it; ++it) {
      const auto p = static_cast<std::size_t>(it.row()), q = static_cast<std::size_t>(j);
      const long at = z.Place(p, q);
      ASSERT_GE(at, 0) << p << " " << q;
      EXPECT_EQ(std::memcmp(&z.Values()[at], &fresh.Values()[fresh.Place(p, q)], sizeof(double)),
                0);
      const double a = z.Element(p, q), b = fresh.Element(p, q);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof(double)), 0) << p << " " << q;
    }
  }
}

// The inversion of a new factor of the same pattern keeps the structure
// read off L and gives the numbers of an inversion made afresh; a factor of
// another pattern is read anew.
TEST(SelectedInverse, AnotherFactorOfThePatternGivesTheNumbersOfANewInversion) {
  const SparseMatrix n = ChainMatrix(60, 4, 4);
  SparseMatrix m = 2.5 * n;
  for (Eigen::Index i = 0; i < m.rows(); ++i)
    m.coeffRef(i, i) += 1.0 + 0.01 * static_cast<double>(i);
  Ldlt first(n);
  Ldlt second;
  second.analyzePattern(n);
  second.factorize(m);
  ASSERT_EQ(second.info(), Eigen::Success);
  SelectedInverse<Ldlt> z(first);
  EXPECT_TRUE(z.Recompute(second));
  ExpectSameInverse(z, m, SelectedInverse<Ldlt>(second));

  const SparseMatrix other = ChainMatrix(60, 5, 6);
  Ldlt third(other);
  EXPECT_FALSE(z.Recompute(third));
  ExpectSameInverse(z, other, SelectedInverse<Ldlt>(third));
  // Outside the pattern the element is solved for.
  std::size_t p = 0;
  const std::size_t q = static_cast<std::size_t>(other.rows()) - 1;
  while (p < q && z.Place(p, q) >= 0) ++p;
  ASSERT_LT(p, q);
  const Eigen::VectorXd column = third.solve(Eigen::VectorXd::Unit(other.rows(), other.rows() - 1));
  EXPECT_EQ(z.Element(p, q), column[static_cast<Eigen::Index>(p)]);
}

}  // namespace
}  // namespace koral
