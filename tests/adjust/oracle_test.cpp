// The sparse engine against the dense oracle on generated networks.

#include <gtest/gtest.h>

#include <cmath>

#include "adjust/adjustment.h"
#include "adjust/workbook_adjustment.h"
#include "dense_oracle.h"
#include "memory_tables.h"
#include "oracle_compare.h"
#include "support/generated_network.h"
#include "support/log_print.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using testing_support::DenseAdjust;
using testing_support::DenseResult;
using testing_support::ExpectSameControlChecks;
using testing_support::ExpectSameNumbers;
using testing_support::FastAdjust;
using testing_support::MemoryTables;

struct Case {
  int points;
  std::uint64_t seed;
  int blunders;
  bool reject;
};

// GoogleTest finds this by argument-dependent lookup and prints the case in words when a test
// fails, instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.points << " points, seed " << c.seed << ", " << c.blunders << " blunders"
      << (c.reject ? ", rejecting" : "");
}

// Block (i, j) of the sparse engine's covariance against the dense one, to
// `relative` of the scale of the two points' variances.
void ExpectBlockAgrees(const AdjustmentResult& fast, const DenseResult& dense, std::size_t i,
                       std::size_t j, double relative) {
  const Matrix33 b = fast.covariance->Block(i, j);
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t q = 0; q < 3; ++q) {
      const double ref = dense.covariance[3 * i + r][3 * j + q];
      // The tolerance follows the geometric mean of the two variances, since a covariance may be
      // near zero and give no scale of its own. The added 1e-30 leaves a little room where a held
      // point makes the variances zero.
      const double scale = std::sqrt(dense.covariance[3 * i + r][3 * i + r] *
                                     dense.covariance[3 * j + q][3 * j + q]);
      EXPECT_NEAR(b.m[r][q], ref, relative * scale + 1e-30) << i << "," << j;
    }
  }
}

// Every diagonal block and the block of every pair joined by a vector.
void ExpectCovarianceAgrees(const AdjustmentResult& fast, const DenseResult& dense,
                            const std::vector<tvectordata>& vectors, double relative) {
  // Built from the sparse engine's list but used for the dense matrix too, so both results must
  // have their points in the same order. ExpectSameNumbers compares the lists beforehand.
  const PointIndex index(fast.pointList);
  for (std::size_t i = 0; i < fast.pointList.size(); ++i) {
    ExpectBlockAgrees(fast, dense, i, i, relative);
  }
  for (const tvectordata& v : vectors) {
    ExpectBlockAgrees(fast, dense, static_cast<std::size_t>(index.Find(v.from)),
                      static_cast<std::size_t>(index.Find(v.to)), relative);
  }
}

class OracleCases : public testing::TestWithParam<Case> {};

// Runs one network through both engines with the same settings, then compares numbers first and
// covariances after. The dense covariance is complete, so it can check blocks the sparse engine
// gets from its factor as well as one it must solve for.
TEST_P(OracleCases, SparseEngineAgreesWithDenseAlgorithm) {
  const Case& c = GetParam();
  const GeneratedNetwork net = testing_support::Generated(c.points, c.seed, c.blunders);
  const std::vector<tvectordata>& vectors = net.vectors;

  AdjustmentSettings settings = testing_support::HeldAtDatum(net);
  settings.rejectOutliers = c.reject;
  // Generated sigmas are a few millimetres: tolerances of the grade's a and
  // b would hide the blunders' neighbours' residuals entirely; use tight ones.
  settings.fixedErrorMm = 3;
  settings.scaleErrorPpm = 1;
  settings.rejectMultipleText = "3";

  // DenseAdjust takes the point list by non-const reference, so it gets a list of its own.
  // FastAdjust builds another inside.
  std::vector<std::string> densePoints = PointListOf(vectors);
  AdjustmentResult fast;
  DenseResult dense;
  ASSERT_EQ(FastAdjust(vectors, settings, fast), RunOutcome::Completed);
  ASSERT_EQ(DenseAdjust(vectors, densePoints, settings, dense), RunOutcome::Completed);

  ExpectSameNumbers(fast, dense);
  if (c.reject && c.blunders > 0) {
    std::size_t rejected = 0;
    for (char f : fast.rejected) rejected += f ? 1 : 0;
    EXPECT_GE(rejected, 1u);
    // Good vectors may be rejected as well, so the check is that each planted blunder is among the
    // rejected ones, not that the two sets are equal.
    for (std::size_t b : net.blunderIndices) EXPECT_TRUE(fast.rejected[b]) << "blunder " << b;
  }
  // Covariance of every point and of every pair joined by a vector.
  ExpectCovarianceAgrees(fast, dense, vectors, 1e-8);
  // A pair no vector joins: solved on demand.
  ExpectBlockAgrees(fast, dense, 0, fast.pointList.size() / 2, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Generated, OracleCases,
                         testing::Values(Case{8, 1, 0, true}, Case{20, 2, 0, false},
                                         Case{30, 3, 2, true}, Case{45, 4, 1, true},
                                         Case{60, 5, 3, true}, Case{60, 6, 0, true}),
                         [](const testing::TestParamInfo<Case>& p) {
                           // Test names must be unique and made of letters and digits. Case{30, 3,
                           // 2, true} becomes P30S3B2R.
                           return "P" + std::to_string(p.param.points) + "S" +
                                  std::to_string(p.param.seed) + "B" +
                                  std::to_string(p.param.blunders) + (p.param.reject ? "R" : "N");
                         });

// Control points picked evenly along a generated network (never its datum,
// the first point), given a few millimetres off their truth so that holding
// them strains the network; `sigmaMm` > 0 makes them weighted.
std::vector<ControlPoint> ControlPointsOf(const GeneratedNetwork& net, int count, int skip,
                                          double sigmaMm) {
  std::vector<ControlPoint> points;
  const std::size_t n = net.points.size();
  for (int k = 0; k < count; ++k) {
    // The remainder plus one lies between 1 and n - 1, so the datum at index 0 is never picked.
    // With n = 40 and skip = 3, k = 0 gives point 4 and k = 1 gives 1 + 7922 % 39 = 6.
    const std::size_t i = 1 + (static_cast<std::size_t>(skip + k * 7919) % (n - 1));
    bool taken = false;
    for (const ControlPoint& p : points) taken = taken || p.name == net.points[i].name;
    // The stepping can come back to the same point. Repeats are dropped, so fewer than count
    // points may be returned, and callers that need an exact number must check it.
    if (taken) continue;
    const Cartesian& t = net.points[i].truth;
    // Runs through -2, -1, 0, 1, 2 mm as k grows. At k = 0 the point is moved by -2, +1 and -3 mm
    // in x, y and z; at k = 2 it stays on its truth.
    const double e = 0.001 * ((k % 5) - 2);
    ControlPoint p{net.points[i].name,
                   {t.x + e, t.y - 0.5 * e, t.z + 1.5 * e},
                   std::nullopt,
                   static_cast<int>(points.size()) + 1};
    // The three deviations differ so that swapped axes would show: 4 mm gives 4, 4.8 and 8 mm.
    // Without them the point is held.
    if (sigmaMm > 0) p.sigmaMm = Xyz{sigmaMm, 1.2 * sigmaMm, 2 * sigmaMm};
    points.push_back(std::move(p));
  }
  return points;
}

// The datum goes in as text with four decimals, so it is rounded to 0.1 mm, and tolerances are
// tight enough for blunders of the generated networks to stand out.
AdjustmentSettings GeneratedSettings(const GeneratedNetwork& net, bool reject) {
  AdjustmentSettings settings;
  settings.datum = {net.datumName, 0, FormatFixedTrimmed(net.datum.x, 4),
                    FormatFixedTrimmed(net.datum.y, 4), FormatFixedTrimmed(net.datum.z, 4)};
  settings.rejectOutliers = reject;
  settings.fixedErrorMm = 3;
  settings.scaleErrorPpm = 1;
  settings.rejectMultipleText = "3";
  return settings;
}

struct ControlCase {
  int points;
  std::uint64_t seed;
  int held;
  int weighted;
  int blunders;
  bool datumInFile;  // listed, 0.3 mm off the settings
};

void PrintTo(const ControlCase& c, std::ostream* os) {
  *os << c.points << " points, seed " << c.seed << ", " << c.held << " held, " << c.weighted
      << " weighted, " << c.blunders << " blunders" << (c.datumInFile ? ", datum in file" : "");
}

class ControlOracleCases : public testing::TestWithParam<ControlCase> {};

// The control points, held and weighted, are added to the datum on both sides. Besides the numbers
// and covariances, this compares the misfits at the weighted points and requires held points to
// come back unchanged.
TEST_P(ControlOracleCases, SparseEngineAgreesWithDenseAlgorithm) {
  const ControlCase& c = GetParam();
  NetworkParams params;
  params.points = c.points;
  params.seed = c.seed;
  params.blunders = c.blunders;
  const GeneratedNetwork net = GenerateNetwork(params);
  const std::vector<tvectordata>& vectors = net.vectors;

  AdjustmentSettings settings = GeneratedSettings(net, true);
  std::vector<ControlPoint>& control = settings.control.points;
  settings.control.path = "control.txt";
  control = ControlPointsOf(net, c.held, 0, 0);
  // Starting from another offset makes a clash with the held points less likely but does not
  // exclude it. A point already held is left out, so that no name is listed twice.
  for (ControlPoint& p : ControlPointsOf(net, c.weighted, 3, 4.0)) {
    bool taken = false;
    for (const ControlPoint& q : control) taken = taken || q.name == p.name;
    if (!taken) control.push_back(std::move(p));
  }
  if (c.datumInFile) {
    // Put in front of the others and without deviations, so it counts as held. Its x differs from
    // the settings by 0.3 mm, which lets the check on held coordinates below tell which of the two
    // was used.
    control.insert(
        control.begin(),
        ControlPoint{
            net.datumName, {net.datum.x + 0.0003, net.datum.y, net.datum.z}, std::nullopt, 0});
  }
  std::size_t held = 0, weighted = 0;
  for (const ControlPoint& p : control) (p.Held() ? held : weighted) += 1;
  // Dropped duplicates would quietly make the case smaller than its parameters say. A failure here
  // means the parameters need changing, not the engine.
  ASSERT_EQ(held, static_cast<std::size_t>(c.held + (c.datumInFile ? 1 : 0)));
  ASSERT_EQ(weighted, static_cast<std::size_t>(c.weighted));

  std::vector<std::string> densePoints = PointListOf(vectors);
  AdjustmentResult fast;
  AdjustmentFindings findings;
  DenseResult dense;
  ASSERT_EQ(FastAdjust(vectors, settings, fast, &findings), RunOutcome::Completed);
  ASSERT_EQ(DenseAdjust(vectors, densePoints, settings, dense), RunOutcome::Completed);

  // Degrees of freedom counted from the constraints and from the matrices'
  // own sizes.
  ExpectSameNumbers(fast, dense, 1e-7);
  // Both sides must be in the order of the control list: the engine has an entry for each point,
  // the oracle only for the weighted ones.
  ExpectSameControlChecks(findings.control, control, dense);
  for (std::size_t b : net.blunderIndices) EXPECT_TRUE(fast.rejected[b]) << "blunder " << b;
  const PointIndex index(fast.pointList);
  for (const ControlPoint& p : control) {
    if (p.Held()) {
      // Exact equality on purpose: a held point must return its listed coordinates, not a value
      // that went through the solution.
      EXPECT_EQ(fast.adjustedXyz[static_cast<std::size_t>(index.Find(p.name))], p.xyz);
    }
  }
  const std::size_t n = fast.pointList.size();
  ExpectCovarianceAgrees(fast, dense, vectors, 1e-9);
  ExpectBlockAgrees(fast, dense, 0, n / 2, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Generated, ControlOracleCases,
    testing::Values(ControlCase{30, 21, 1, 0, 0, false}, ControlCase{40, 22, 3, 0, 1, false},
                    ControlCase{60, 23, 10, 0, 0, true}, ControlCase{40, 24, 0, 4, 0, false},
                    ControlCase{60, 25, 3, 5, 2, true}),
    [](const testing::TestParamInfo<ControlCase>& p) {
      // ControlCase{60, 23, 10, 0, 0, true} becomes P60H10W0B0D. The seed is not part of the name,
      // so two cases differing only in seed would clash.
      return "P" + std::to_string(p.param.points) + "H" + std::to_string(p.param.held) + "W" +
             std::to_string(p.param.weighted) + "B" + std::to_string(p.param.blunders) +
             (p.param.datumInFile ? "D" : "");
    });

// A deviation of 0.001 mm is a weight of 1e12 per square metre, so weighted points can hardly move
// and the result must approach the held one. The degrees of freedom agree because each weighted
// point adds three observations and three unknowns.
TEST(ControlPoints, TinyDeviationsGiveTheHeldResultOnAGeneratedNetwork) {
  NetworkParams params;
  params.points = 300;
  params.seed = 31;
  const GeneratedNetwork net = GenerateNetwork(params);
  AdjustmentSettings held = GeneratedSettings(net, false);
  held.control.points = ControlPointsOf(net, 3, 0, 0);
  AdjustmentSettings weighted = held;
  // The copy is taken after the control points are set, so the two runs differ in nothing but the
  // deviations.
  for (ControlPoint& p : weighted.control.points) p.sigmaMm = Xyz{1e-3, 1e-3, 1e-3};

  AdjustmentResult results[2];
  for (int k = 0; k < 2; ++k) {
    // Prompts, log and tables are new for each run, so that nothing left by the first can affect
    // the second.
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    RichLog pane;
    MemoryTables tables(net.vectors);
    std::vector<std::string> points = PointListOf(net.vectors);
    ASSERT_EQ(RunAdjustment(ShareVectors(net.vectors), points, k == 0 ? held : weighted, pane,
                            prompts, tables, results[k]),
              RunOutcome::Completed);
  }
  ASSERT_EQ(results[0].pointList, results[1].pointList);
  for (std::size_t i = 0; i < results[0].adjustedXyz.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(results[1].adjustedXyz[i][c], results[0].adjustedXyz[i][c], 1e-6)
          << results[0].pointList[i];
    }
  }
  EXPECT_EQ(results[1].degreesOfFreedom, results[0].degreesOfFreedom);
  EXPECT_NEAR(results[1].unitWeightError / results[0].unitWeightError, 1.0, 1e-6);
}

// Rejections solved with the existing factor against factorising at every
// change, on networks with many rejections and re-admissions (tight
// tolerances), past the limit of changes too.
class LowRankCases : public testing::TestWithParam<Case> {};

// Runs the whole adjustment twice on the same vectors, once with low-rank updates and once
// without. Since each rejection depends on the residuals before it, a small error in the updates
// could change which vectors are rejected later.
TEST_P(LowRankCases, AgreeWithFactorisingAtEveryChange) {
  const Case& c = GetParam();
  const GeneratedNetwork net = testing_support::Generated(c.points, c.seed, c.blunders);
  AdjustmentSettings settings = testing_support::HeldAtDatum(net);
  settings.fixedErrorMm = 2;
  settings.scaleErrorPpm = 1;
  settings.rejectMultipleText = "2";
  AdjustmentResult runs[2];
  RichLog panes[2];
  for (int full = 0; full < 2; ++full) {
    AdjustmentSettings s = settings;
    // Run 0 uses the low-rank updates and run 1 factorises at every change, which makes run 1 the
    // reference below.
    s.lowRankUpdates = full == 0;
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    MemoryTables tables(net.vectors);
    std::vector<std::string> points = PointListOf(net.vectors);
    ASSERT_EQ(RunAdjustment(ShareVectors(net.vectors), points, s, panes[full], prompts, tables,
                            runs[full]),
              RunOutcome::Completed);
  }
  std::size_t rejected = 0;
  for (char f : runs[1].rejected) rejected += f ? 1 : 0;
  // Checked on the reference run, to make sure the rejection loop had work to do. Two runs that
  // rejected nothing would agree without proving anything.
  EXPECT_GE(rejected, static_cast<std::size_t>(c.blunders));
  EXPECT_EQ(runs[0].rejected, runs[1].rejected);
  EXPECT_NEAR(runs[0].unitWeightError / runs[1].unitWeightError, 1.0, 1e-12);
  for (std::size_t i = 0; i < runs[0].adjustedXyz.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(runs[0].adjustedXyz[i][k], runs[1].adjustedXyz[i][k], 1e-9) << i;
    }
  }
  // The logs must match line for line, so the two ways may not differ in the steps they report or
  // in a printed digit.
  EXPECT_EQ(panes[0].Lines(), panes[1].Lines());
}

// No name function is given, so GoogleTest numbers these cases from 0, and PrintTo tells which
// network a failure belongs to.
INSTANTIATE_TEST_SUITE_P(Generated, LowRankCases,
                         testing::Values(Case{60, 31, 3, true}, Case{150, 32, 8, true},
                                         Case{300, 33, 25, true}));

}  // namespace
}  // namespace koral
