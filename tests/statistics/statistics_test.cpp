// Statistics of a run against the literal dense propagation of the oracle.

#include "statistics/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

#include <nlohmann/json.hpp>

#include "command/adjustment_command.h"
#include "core/matrix.h"
#include "core/text.h"
#include "core/text_file.h"
#include "dense_oracle.h"
#include "memory_tables.h"
#include "statistics/workbook_statistics.h"
#include "support/generated_network.h"
#include "support/temp_dir.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using testing_support::DenseResult;
using testing_support::DenseAdjust;
using testing_support::MemoryTables;

// One generated network: its size, the seed that fixes it, and how many gross errors are planted.
struct Case {
  int points;
  std::uint64_t seed;
  int blunders;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.points << " points, seed " << c.seed << ", " << c.blunders << " blunders";
}

class StatisticsOracle : public testing::TestWithParam<Case> {};

// Difference as a share of the larger magnitude; two zeros give 0 instead of a division by zero.
double Relative(double a, double b) {
  const double scale = std::fmax(std::fabs(a), std::fabs(b));
  return scale == 0 ? 0 : std::fabs(a - b) / scale;
}

TEST_P(StatisticsOracle, AgreesWithDenseQvvAndSumsToTheDegreesOfFreedom) {
  const Case& c = GetParam();
  const GeneratedNetwork net = testing_support::Generated(c.points, c.seed, c.blunders);
  const std::vector<tvectordata>& vectors = net.vectors;

  AdjustmentSettings settings = testing_support::HeldAtDatum(net);
  settings.fixedErrorMm = 3;
  settings.scaleErrorPpm = 1;
  settings.rejectMultipleText = "3";
  ScriptedPrompts p1;
  p1.SetDefaultYesNo(true);
  RichLog pane1;
  MemoryTables t1(vectors);
  std::vector<std::string> points = PointListOf(vectors), densePoints = points;
  AdjustmentResult run;
  DenseResult dense;
  ASSERT_EQ(RunAdjustment(ShareVectors(vectors), points, settings, pane1, p1, t1, run),
            RunOutcome::Completed);
  ASSERT_EQ(DenseAdjust(vectors, densePoints, settings, dense), RunOutcome::Completed);

  const RunStatistics s = ComputeRunStatistics(run);
  const double mo2 = run.unitWeightError * run.unitWeightError;
  // Sum of redundancy numbers = f.
  EXPECT_NEAR(s.redundancySum, static_cast<double>(run.degreesOfFreedom), 1e-6);
  EXPECT_NEAR(s.global.vtpv / (mo2 * static_cast<double>(run.degreesOfFreedom)), 1.0, 1e-9);
  const boost::math::chi_squared chi2(static_cast<double>(run.degreesOfFreedom));
  EXPECT_NEAR(Relative(s.global.lower, boost::math::quantile(chi2, 0.025)), 0, 1e-12);
  EXPECT_NEAR(Relative(s.global.upper, boost::math::quantile(chi2, 0.975)), 0, 1e-12);

  // Literal: Qvv = C - A Q A^T, with A the rows of the vector in the dense
  // design (+I at t, -I at f, nothing for the datum), Q the oracle's dense
  // covariance over Mo^2.
  const std::size_t n = dense.result.pointList.size();
  auto q = [&](std::size_t i, std::size_t j) { return dense.covariance[i][j] / mo2; };
  auto index = [&](const std::string& name) {
    for (std::size_t i = 0; i < n; ++i) {
      if (EqualsIgnoringAsciiCase(dense.result.pointList[i], name)) return i;
    }
    return n;
  };
  std::size_t accepted = 0;
  for (const ResidualTest& t : s.vectors) {
    const tvectordata& v = vectors[t.vector];
    const std::size_t f = index(v.from), to = index(v.to);
    Matrix aqa = MakeMatrix(3, 3);
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t k = 0; k < 3; ++k) {
        double sum = 0;
        for (const auto& [pi, si] : {std::pair{to, 1.0}, std::pair{f, -1.0}}) {
          for (const auto& [pj, sj] : {std::pair{to, 1.0}, std::pair{f, -1.0}}) {
            if (pi + 1 >= n || pj + 1 >= n) continue;  // the datum is no unknown
            sum += si * sj * q(3 * pi + r, 3 * pj + k);
          }
        }
        aqa[r][k] = sum;
      }
    }
    const Matrix own = {{v.dxx, v.dxy, v.dxz}, {v.dxy, v.dyy, v.dyz}, {v.dxz, v.dyz, v.dzz}};
    Matrix p;
    ASSERT_TRUE(MatrixInverse(own, p));
    Matrix qvv = MakeMatrix(3, 3);
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t k = 0; k < 3; ++k) qvv[r][k] = own[r][k] - aqa[r][k];
    const Matrix rp = MatrixMultiply(qvv, p, 3, 3, 3);
    for (std::size_t k = 0; k < 3; ++k) {
      const double vDense = dense.residuals[3 * accepted + k];
      EXPECT_LT(std::fabs(t.v[k] - vDense), 1e-7) << t.vector << " " << k;
      EXPECT_LT(std::fabs(t.r[k] - rp[k][k]), 1e-9) << t.vector << " " << k;
      // The propagation on its own: the run's residual through the dense
      // Qvv. (The residuals themselves agree to the solvers' rounding only.)
      if (t.testable[k]) {
        EXPECT_LT(Relative(t.w[k], t.v[k] / std::sqrt(qvv[k][k])), 1e-9) << t.vector << " " << k;
      }
    }
    ++accepted;
  }
  EXPECT_EQ(
      accepted +
          [&] {
            std::size_t r = 0;
            for (char x : run.rejected) r += x ? 1 : 0;
            return r;
          }(),
      vectors.size());
}

INSTANTIATE_TEST_SUITE_P(Generated, StatisticsOracle,
                         testing::Values(Case{12, 1, 0}, Case{25, 2, 1}, Case{40, 3, 2}));

TEST(GlobalTest, BoundsAndVerdict) {
  // The textbook network's V^T P V = 13.5145 with f = 27 lies below the
  // lower bound: a variance factor smaller than expected fails a two-sided
  // test as well.
  const GlobalTest t = GlobalVarianceTest(13.5145, 27);
  EXPECT_NEAR(t.lower, 14.573, 1e-3);  // chi^2(27) at 2.5 %
  EXPECT_NEAR(t.upper, 43.195, 1e-3);  // at 97.5 %
  EXPECT_FALSE(t.passed);
  // With f = 27 the accepted range is about 14.573 to 43.195: 27.0 lies inside it, 60.0 above it.
  EXPECT_TRUE(GlobalVarianceTest(27.0, 27).passed);
  EXPECT_FALSE(GlobalVarianceTest(60.0, 27).passed);
  // Without redundancy there is no chi-squared distribution to test against, so f = 0 has to
  // throw.
  EXPECT_THROW(GlobalVarianceTest(1.0, 0), KoralError);
}

// A hand-made covariance of two points, diagonal in every block, so the ellipse axes fall on the
// coordinate axes and can be worked out by hand.
class GivenPlane final : public PlaneCovariance {
 public:
  std::size_t PointCount() const override { return 2; }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    if (i == j)
      return i == 0 ? Matrix22{{{{4e-6, 0}, {0, 1e-6}}}} : Matrix22{{{{1e-6, 0}, {0, 9e-6}}}};
    // The covariance between the two points. It is the same for (0, 1) and (1, 0), as a diagonal
    // block equals its own transpose.
    return Matrix22{{{{1e-6, 0}, {0, 0}}}};
  }
};

TEST(Ellipses, PointsAndDistinctSides) {
  const GivenPlane cov;
  const std::vector<std::string> names{"A", "B"};
  const auto points = PointEllipses("gauss", names, cov);
  ASSERT_EQ(points.size(), 2u);
  // The semi-axes are the roots of the block's eigenvalues: sqrt(4e-6) = 2e-3 and sqrt(1e-6) =
  // 1e-3.
  EXPECT_NEAR(points[0].standard.semiMajor, 2e-3, 1e-12);
  EXPECT_NEAR(points[0].standard.semiMinor, 1e-3, 1e-12);
  EXPECT_NEAR(points[0].standard.majorAzimuth, 0, 1e-9);
  // For B the larger variance, 9e-6, lies on the second axis, so the major axis turns from azimuth
  // 0 to 90 degrees.
  EXPECT_NEAR(points[1].standard.majorAzimuth, 90, 1e-9);
  EXPECT_NEAR(points[1].Scaled95().semiMajor, 3e-3 * kEllipse95Factor, 1e-12);
  // A-B, B-A and A-B again give one relative ellipse: diff = (4+1-2, 1+9) e-6.
  const auto sides = SideEllipses("gauss", names, {{"A", "B"}, {"B", "A"}, {"A", "B"}}, cov);
  ASSERT_EQ(sides.size(), 1u);
  // The first spelling of a side fixes its direction; the later B-A adds no row of its own.
  EXPECT_EQ(sides[0].from, "A");
  EXPECT_EQ(sides[0].to, "B");
  // The variances of the difference are 3e-6 and 10e-6. Ignoring the covariance between the points
  // would give 5e-6 for the first and fail the minor axis.
  EXPECT_NEAR(sides[0].standard.semiMajor, std::sqrt(10e-6), 1e-12);
  EXPECT_NEAR(sides[0].standard.semiMinor, std::sqrt(3e-6), 1e-12);
}

// The section of a whole command on a generated network with blunders: the
// lines, the CSV rows and the JSON keys a script reads.
TEST(StatisticsSection, OfAWholeCommand) {
  testing_support::TempDir dir;
  NetworkParams params;
  params.points = 30;
  params.seed = 5;
  params.blunders = 2;
  const GeneratedNetwork net = GenerateNetwork(params);
  WriteTextLines(dir.File("net.vct"), net.lines);
  AppState app(dir.Path());
  app.workingDirectory = dir.Path();
  Workbook wb(app);
  wb.form.directory = dir.Path();
  wb.form.vectorFileName = "net.vct";
  wb.form.datumPoint = net.datumName;
  wb.form.datumX = FormatFixedTrimmed(net.datum.x, 4);
  wb.form.datumY = FormatFixedTrimmed(net.datum.y, 4);
  wb.form.datumZ = FormatFixedTrimmed(net.datum.z, 4);
  wb.form.convertToCustom = true;
  wb.form.customRefPoint = net.points[1].name;
  wb.form.customAzimuthFrom = net.points[1].name;
  wb.form.customAzimuthTo = net.points[2].name;
  ASSERT_TRUE(wb.ConfirmSettings());
  WorkbookResults results;
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  ASSERT_EQ(RunAdjustmentCommand(wb, results, prompts, nullptr).outcome, CommandOutcome::Completed);
  const AdjustmentResult& run = *results.adjustment;

  const StatisticsSection section = ComputeStatisticsSection(
      run, results.coordinates, RejectionChoice{}, {4, 1}, {3, 0});
  const AdjustmentSummary& m = section.summary;
  EXPECT_EQ(m.accepted + m.rejected.size(), run.vectors->size());
  EXPECT_GE(m.rejected.size(), 1u);
  EXPECT_EQ(section.run.vectors.size(), m.accepted);
  EXPECT_NEAR(section.run.redundancySum, static_cast<double>(run.degreesOfFreedom), 1e-6);
  // Gauss points and sides, then the independent ones.
  std::size_t gaussPoints = 0, independentPoints = 0;
  for (const EllipseRow& row : section.ellipses) {
    if (row.kind == EllipseKind::Point) ++(row.system == "gauss" ? gaussPoints : independentPoints);
  }
  EXPECT_EQ(gaussPoints, run.pointList.size());
  EXPECT_EQ(independentPoints, run.pointList.size());
  ASSERT_TRUE(m.largestPointError);
  EXPECT_EQ(m.largestPointError->system, "independent");

  RichLog pane;
  PostStatisticsSection(section, run, pane);
  ASSERT_GE(pane.Lines().size(), 3u);
  EXPECT_EQ(pane.Lines()[1].text, "{------统计检验与可靠性------}");
  EXPECT_NE(pane.Lines()[2].text.find("全局检验"), std::string::npos);
  bool summary = false;
  for (const LogLine& l : pane.Lines()) summary = summary || l.text == "{------平差概要------}";
  EXPECT_TRUE(summary);

  const auto csv = StatisticsCsvLines(section, run);
  EXPECT_EQ(csv.size(), m.accepted + 1);
  EXPECT_EQ(csv[0], "from,to,session,vx,vy,vz,wx,wy,wz,rx,ry,rz");
  EXPECT_EQ(EllipsesCsvLines(section).size(), section.ellipses.size() + 1);

  const auto j = nlohmann::json::parse(SummaryObject(section.summary, run).dump(2));
  for (const char* key : {"points", "vectors_in_use", "accepted", "dof", "loops_checked",
                          "loops_exceeded", "repeated_checked", "repeated_exceeded"}) {
    EXPECT_TRUE(j.at(key).is_number_integer()) << key;
  }
  EXPECT_TRUE(j.at("rejected").is_array());
  EXPECT_EQ(j.at("rejected").size(), m.rejected.size());
  EXPECT_TRUE(j.at("rejected")[0].contains("session"));
  EXPECT_TRUE(j.at("critical_value").is_null());  // the rule has none
  EXPECT_EQ(j.at("rejection_method"), "rule");
  EXPECT_TRUE(j.at("global_test_passed").is_boolean());
  EXPECT_TRUE(j.at("max_abs_w").at("value").is_number());
  EXPECT_EQ(j.at("loops_exceeded"), 1);
}

// Data snooping on networks whose blunders are large and apart, and whose
// noise alone stays below the critical value (seeds chosen so: at 0.1 % per
// component a network of thousands of components has false alarms of its
// own): exactly the blunders go, and the standard line names the method.
class Snooping : public testing::TestWithParam<Case> {};

TEST_P(Snooping, RejectsExactlyTheBlunders) {
  const Case& c = GetParam();
  const GeneratedNetwork net = testing_support::Generated(c.points, c.seed, c.blunders);
  AdjustmentSettings settings = testing_support::HeldAtDatum(net);
  settings.rejection = RejectionMethod::Snooping;
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  RichLog pane;
  MemoryTables tables(net.vectors);
  std::vector<std::string> points = PointListOf(net.vectors);
  AdjustmentResult run;
  ASSERT_EQ(RunAdjustment(ShareVectors(net.vectors), points, settings, pane, prompts, tables, run),
            RunOutcome::Completed);
  std::vector<std::size_t> rejected;
  for (std::size_t k = 0; k < run.rejected.size(); ++k) {
    if (run.rejected[k]) rejected.push_back(k);
  }
  std::vector<std::size_t> blunders(net.blunderIndices.begin(), net.blunderIndices.end());
  std::sort(blunders.begin(), blunders.end());
  EXPECT_EQ(rejected, blunders);
  bool standard = false;
  for (const LogLine& l : pane.Lines())
    standard = standard || l.text == "粗差检查标准:数据探测法,|w|>3.29。";
  EXPECT_TRUE(standard);
  // After the last rejection no accepted vector is beyond the critical value.
  const RunStatistics s = ComputeRunStatistics(run);
  EXPECT_LE(s.largestAbsW, kDefaultCriticalValue);
}

INSTANTIATE_TEST_SUITE_P(Generated, Snooping,
                         testing::Values(Case{40, 1, 1}, Case{40, 2, 2}, Case{80, 2, 3},
                                         Case{40, 3, 2}, Case{80, 6, 3}, Case{80, 12, 4}));

}  // namespace
}  // namespace koral
