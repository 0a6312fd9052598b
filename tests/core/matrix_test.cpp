#include "core/matrix.h"
#include "core/small_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace koral {
namespace {

// The size check comes before the indexing, so a row of the wrong length ends the helper. ASSERT
// returns from this function alone; the calling test goes on.
void ExpectNearIdentity(const Matrix& m, double tolerance) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    ASSERT_EQ(m[i].size(), m.size());
    for (std::size_t j = 0; j < m.size(); ++j) {
      EXPECT_NEAR(m[i][j], i == j ? 1.0 : 0.0, tolerance) << i << "," << j;
    }
  }
}

TEST(MatrixTranspose, ColumnBecomesRow) {
  const Matrix column = {{1}, {2}, {3}};
  EXPECT_EQ(MatrixTranspose(column, 3, 1), (Matrix{{1, 2, 3}}));
  const Matrix m = {{1, 2, 3}, {4, 5, 6}};
  // The two numbers are the rows and columns of the input, not of the result.
  EXPECT_EQ(MatrixTranspose(m, 2, 3), (Matrix{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(MatrixTranspose(MatrixTranspose(m, 2, 3), 3, 2), m);
}

TEST(MatrixMultiply, SumsOverTheInnerDimension) {
  const Matrix l = {{1, 2, 3}, {4, 5, 6}};
  const Matrix r = {{7, 8}, {9, 10}, {11, 12}};
  // The sizes are rows, inner dimension, columns. The first element is 1*7 + 2*9 + 3*11 = 58.
  EXPECT_EQ(MatrixMultiply(l, r, 2, 3, 2), (Matrix{{58, 64}, {139, 154}}));
  EXPECT_EQ(MatrixMultiply(r, l, 3, 2, 3), (Matrix{{39, 54, 69}, {49, 68, 87}, {59, 82, 105}}));
  // Inputs are left alone.
  EXPECT_EQ(l, (Matrix{{1, 2, 3}, {4, 5, 6}}));
}

TEST(MatrixMultiply, AddsTheProductsInIncreasingK) {
  // 1 + 1e16 rounds back to 1e16, so adding in increasing k loses the 1;
  // any other order would keep it.
  const Matrix row = {{1, 1e16, -1e16}};
  const Matrix ones = {{1}, {1}, {1}};
  EXPECT_EQ(MatrixMultiply(row, ones, 1, 3, 1)[0][0], 0.0);
  // Here -1e16 + 1e16 gives 0 first and the final 1 survives. The pair of results fixes the order
  // from both ends.
  const Matrix reversed = {{-1e16, 1e16, 1}};
  EXPECT_EQ(MatrixMultiply(reversed, ones, 1, 3, 1)[0][0], 1.0);
}

TEST(MatrixMultiply, QuadraticFormByTwoProducts) {
  const Matrix v = {{1}, {2}, {3}};
  const Matrix a = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  const Matrix vt = MatrixTranspose(v, 3, 1);
  const Matrix q = MatrixMultiply(MatrixMultiply(vt, a, 1, 3, 3), v, 1, 3, 1);
  // The first product is {4, 10, 14}, and 4*1 + 10*2 + 14*3 = 66.
  EXPECT_EQ(q, (Matrix{{66}}));
}

TEST(MatrixInverse, IdentityNeedsNoExchange) {
  const Matrix id = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Matrix inv;
  ASSERT_TRUE(MatrixInverse(id, inv));
  EXPECT_EQ(inv, id);
}

TEST(MatrixInverse, ZeroPivotIsExchangedWithTheNextRow) {
  const Matrix swap = {{0, 1}, {1, 0}};
  Matrix inv;
  ASSERT_TRUE(MatrixInverse(swap, inv));
  // An exchange matrix is its own inverse. If the rows were exchanged in the matrix and not in the
  // result, the identity would come out instead.
  EXPECT_EQ(inv, swap);
  EXPECT_EQ(swap, (Matrix{{0, 1}, {1, 0}}));
}

TEST(MatrixInverse, ZeroPivotThatAppearsDuringElimination) {
  // After the first column is cleared, row 1 starts 0, 0: it is exchanged
  // with row 2 whose column 1 is not zero.
  const Matrix m = {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
  Matrix inv;
  ASSERT_TRUE(MatrixInverse(m, inv));
  EXPECT_EQ(inv, (Matrix{{0, 1, -1}, {1, -1, 1}, {-1, 1, 0}}));
}

TEST(MatrixInverse, GeneralMatrixTimesItsInverseIsTheIdentity) {
  const Matrix m = {{4, -2, 1, 0.5}, {3, 6, -4, 2}, {2, 1, 8, -3}, {0.25, 3, -1, 5}};
  Matrix inv;
  ASSERT_TRUE(MatrixInverse(m, inv));
  // Checked from both sides, as a right and as a left inverse.
  ExpectNearIdentity(MatrixMultiply(m, inv, 4, 4, 4), 1e-14);
  ExpectNearIdentity(MatrixMultiply(inv, m, 4, 4, 4), 1e-14);
}

TEST(MatrixInverse, SmallSizes) {
  Matrix inv;
  ASSERT_TRUE(MatrixInverse({{4}}, inv));
  EXPECT_EQ(inv, (Matrix{{0.25}}));
  // The empty matrix counts as invertible. inv still holds 0.25 from the call before, so an empty
  // result shows that it was replaced.
  ASSERT_TRUE(MatrixInverse({}, inv));
  EXPECT_TRUE(inv.empty());
}

TEST(MatrixInverse, ExactlyZeroColumnFailsAndLeavesTheResultAlone) {
  const Matrix sentinel = {{42}};
  // For the 3x3 matrix of 1 to 9 the first step leaves rows (-3, -6) and (-6, -12); twice the
  // first taken from the second gives an exact 0, with no rounding on the way.
  for (const Matrix& m :
       {Matrix{{0}}, Matrix{{0, 1}, {0, 2}}, Matrix{{1, 0, 2}, {3, 0, 4}, {5, 0, 6}},
        // Exactly singular: elimination leaves an exact zero.
        Matrix{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, Matrix{{1, 2}, {2, 4}}}) {
    Matrix inv = sentinel;
    EXPECT_FALSE(MatrixInverse(m, inv));
    EXPECT_EQ(inv, sentinel);
  }
}

TEST(MatrixInverse, TinyPivotSucceedsWithHugeValues) {
  // Singular in decimals, but the binary values leave a pivot of about
  // 1e-17 instead of an exact zero.
  const Matrix m = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}};
  Matrix inv;
  ASSERT_TRUE(MatrixInverse(m, inv));
  double largest = 0;
  for (const auto& row : inv) {
    for (double v : row) largest = std::fmax(largest, std::fabs(v));
  }
  // True means just that no pivot was exactly zero, not that the inverse is usable: a caller has
  // to judge the size of the values itself.
  EXPECT_GT(largest, 1e14);
}

// The weights of the solver come from the fixed-size inverse and the dense
// oracles' from the dense one: they must agree to the last bit, through the
// row exchanges and the refusals as well.
TEST(MatrixInverse, SmallMatrixRepeatsTheDenseOneBitForBit) {
  const Matrix33 cases[] = {
      {{{{4.1e-6, 1.3e-7, -0.7e-7}, {1.3e-7, 5.3e-6, 0.2e-7}, {-0.7e-7, 0.2e-7, 9.7e-6}}}},
      {{{{0, 2, 1}, {3, 0, 1}, {1, 1, 0}}}},  // exchanges from the first pivot
      {{{{1, 2, 3}, {2, 4, 1}, {5, 1, 2}}}},  // a pivot becomes zero on the way
      {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      {{{{1, 2, 3}, {0, 0, 0}, {0, 0, 0}}}},  // singular: no pivot to exchange
      {{{{1e-300, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
  };
  for (const Matrix33& c : cases) {
    Matrix dense = MakeMatrix(3, 3), want;
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t k = 0; k < 3; ++k) dense[r][k] = c.m[r][k];
    Matrix33 got{{{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}}};
    const Matrix33 before = got;
    const bool ok = MatrixInverse(dense, want);
    ASSERT_EQ(MatrixInverse(c, got), ok) << c.m[0][0];
    if (!ok) {
      EXPECT_EQ(got, before);  // left alone, as the dense one leaves its result
      continue;
    }
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(got.m[r][k], want[r][k]) << r << k;
  }
}

// The block products must repeat the dense products bit for bit: the
// block-wise propagation of covariance is checked against dense oracles.
TEST(SmallMatrix, CongruenceEqualsTheDenseProductsBitForBit) {
  const Matrix23 a{{{{0.1, -0.7, 1e-3}, {3.3, 0.25, -9.5}}}};
  const Matrix23 b{{{{-2.2, 0.3, 7.1}, {0.01, 1.5, -0.4}}}};
  // Deliberately not symmetric, 1.3e-6 against 1.1e-6, so reading c transposed would change the
  // result.
  const Matrix33 c{{{{4e-6, 1.3e-6, -0.7e-6}, {1.1e-6, 5e-6, 0.2e-6}, {-0.9e-6, 0.3e-6, 6e-6}}}};
  const Matrix22 got = Congruence(a, c, b);
  auto dense = [](const auto& s) {
    Matrix d = MakeMatrix(static_cast<std::size_t>(s.kRows), static_cast<std::size_t>(s.kCols));
    for (int r = 0; r < s.kRows; ++r)
      for (int k = 0; k < s.kCols; ++k)
        d[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = s(r, k);
    return d;
  };
  // The grouping is part of the check: (a c) b^T and a (c b^T) are equal on paper but round
  // differently.
  const Matrix want = MatrixMultiply(MatrixMultiply(dense(a), dense(c), 2, 3, 3),
                                     MatrixTranspose(dense(b), 2, 3), 2, 3, 2);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(got(r, k), want[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]);
  EXPECT_EQ(Transpose(Transpose(a)), a);
}

TEST(SmallMatrix, LowerCholeskyReproducesAndRefuses) {
  // The factor has the rows (2), (1, 3) and (-1, 5/3, sqrt(47)/3); for instance the second
  // diagonal element is sqrt(10 - 1) = 3.
  const Matrix33 spd{{{{4, 2, -2}, {2, 10, 4}, {-2, 4, 9}}}};
  Matrix33 low;
  ASSERT_TRUE(LowerCholesky(spd, low));
  const Matrix33 back = MultiplyTransposed(low, low);
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(back(r, k), spd(r, k), 1e-12);
      // The upper triangle must be exact zeros, because the product below the tolerance would not
      // show small leftovers there.
      if (k > r) {
        EXPECT_EQ(low(r, k), 0.0);
      }
    }
  }
  // Three ways to lose positive definiteness: a second pivot of 1 - 4 = -3, a first pivot of 0,
  // and a negative diagonal element.
  for (const Matrix33& bad : {Matrix33{{{{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}}}, Matrix33{},
                              Matrix33{{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}}}) {
    EXPECT_FALSE(LowerCholesky(bad, low));
  }
}

}  // namespace
}  // namespace koral
