// The sparse engine against the dense oracle on generated networks.

#include <gtest/gtest.h>

#include <cmath>

#include "adjust/adjustment.h"
#include "dense_oracle.h"
#include "memory_tables.h"
#include "support/log_print.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using testing_support::DenseResult;
using testing_support::DenseRunAdjustment;
using testing_support::MemoryTables;

struct Case {
  int points;
  std::uint64_t seed;
  int blunders;
  bool reject;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.points << " points, seed " << c.seed << ", " << c.blunders << " blunders"
      << (c.reject ? ", rejecting" : "");
}

class OracleCases : public testing::TestWithParam<Case> {};

TEST_P(OracleCases, SparseEngineAgreesWithDenseAlgorithm) {
  const Case& c = GetParam();
  NetworkParams params;
  params.points = c.points;
  params.seed = c.seed;
  params.blunders = c.blunders;
  const GeneratedNetwork net = GenerateNetwork(params);
  const std::vector<tvectordata>& vectors = net.vectors;

  AdjustmentSettings settings;
  settings.datum = {net.datumName, 0, FormatFixedTrimmed(net.datum.x, 4),
                    FormatFixedTrimmed(net.datum.y, 4), FormatFixedTrimmed(net.datum.z, 4)};
  settings.rejectOutliers = c.reject;
  // Generated sigmas are a few millimetres: tolerances of the grade's a and
  // b would hide the blunders' neighbours' residuals entirely; use tight ones.
  settings.fixedErrorMm = 3;
  settings.scaleErrorPpm = 1;
  settings.rejectMultipleText = "3";

  ScriptedPrompts p1, p2;
  p1.SetDefaultYesNo(true);
  p2.SetDefaultYesNo(true);
  RichLog fastPane, densePane;
  MemoryTables fastTables(vectors), denseTables(vectors);
  std::vector<std::string> fastPoints = PointListOf(vectors), densePoints = fastPoints;
  AdjustmentResult fast;
  DenseResult dense;
  const RunOutcome fo =
      RunAdjustment(vectors, fastPoints, settings, fastPane, p1, fastTables, fast);
  const RunOutcome dn =
      DenseRunAdjustment(vectors, densePoints, settings, densePane, p2, denseTables, dense);
  ASSERT_EQ(fo, RunOutcome::Completed);
  ASSERT_EQ(dn, RunOutcome::Completed);

  EXPECT_EQ(fast.rejected, dense.result.rejected);
  if (c.reject && c.blunders > 0) {
    std::size_t rejected = 0;
    for (char f : fast.rejected) rejected += f ? 1 : 0;
    EXPECT_GE(rejected, 1u);
    for (std::size_t b : net.blunderIndices) EXPECT_TRUE(fast.rejected[b]) << "blunder " << b;
  }
  EXPECT_NEAR(fast.unitWeightError / dense.result.unitWeightError, 1.0, 1e-9);
  ASSERT_EQ(fast.pointList, dense.result.pointList);
  for (std::size_t i = 0; i < fast.adjustedXyz.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(fast.adjustedXyz[i][k], dense.result.adjustedXyz[i][k], 1e-6);
    }
  }
  for (std::size_t r = 0; r < vectors.size(); ++r) {
    const auto& a = fastTables.rows[r].residual;
    const auto& b = denseTables.rows[r].residual;
    ASSERT_EQ(a.has_value(), b.has_value()) << r;
    if (!a) continue;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR((*a)[k], (*b)[k], 1e-7);
  }
  // Covariance of every point and of every pair joined by a vector.
  const std::size_t n = fast.pointList.size();
  const PointIndex index(fast.pointList);
  auto compare = [&](std::size_t i, std::size_t j) {
    const Matrix33 b = fast.covariance->Block(i, j);
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t q = 0; q < 3; ++q) {
        const double ref = dense.covariance[3 * i + r][3 * j + q];
        const double scale = std::sqrt(dense.covariance[3 * i + r][3 * i + r] *
                                       dense.covariance[3 * j + q][3 * j + q]);
        EXPECT_NEAR(b.m[r][q], ref, 1e-8 * scale + 1e-30) << i << "," << j;
      }
    }
  };
  for (std::size_t i = 0; i < n; ++i) compare(i, i);
  for (const tvectordata& v : vectors) {
    compare(static_cast<std::size_t>(index.Find(v.from)),
            static_cast<std::size_t>(index.Find(v.to)));
  }
  compare(0, n / 2);  // a pair no vector joins: solved on demand
  EXPECT_EQ(fastPane.Lines(), densePane.Lines());
}

INSTANTIATE_TEST_SUITE_P(Generated, OracleCases,
                         testing::Values(Case{8, 1, 0, true}, Case{20, 2, 0, false},
                                         Case{30, 3, 2, true}, Case{45, 4, 1, true},
                                         Case{60, 5, 3, true}, Case{60, 6, 0, true}),
                         [](const testing::TestParamInfo<Case>& p) {
                           return "P" + std::to_string(p.param.points) + "S" +
                                  std::to_string(p.param.seed) + "B" +
                                  std::to_string(p.param.blunders) + (p.param.reject ? "R" : "N");
                         });

}  // namespace
}  // namespace koral
