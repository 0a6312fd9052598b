/*
 * Checks the adjustment from the whole run down to its parts: RunAdjustment with its pane lines,
 * questions and stored residuals, the NetworkSolver, and the helpers DetectGrossError,
 * FindBranchPoint and ConstructNetwork. Most networks are built by Vec from four known positions
 * plus chosen errors, so the right answer is known beforehand; others are compared with a dense
 * solution or with a second solve. The order of points matters throughout: the datum is moved to
 * the end of the list, and coordinates, covariances and expected values follow that order.
 */
#include "adjust/adjustment.h"
#include "adjust/workbook_adjustment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "adjust/solver.h"
#include "core/ellipsoid.h"
#include "support/generated_network.h"
#include "dense_oracle.h"
#include "memory_tables.h"
#include "oracle_compare.h"
#include "support/log_print.h"

namespace koral {
namespace {

using testing_support::DenseAdjust;
using testing_support::DenseResult;
using testing_support::ExpectSameNumbers;
using testing_support::FastAdjust;
using testing_support::MemoryTables;

// A vector between two true positions, plus an error, with a diagonal
// covariance of sigma^2 (and optional correlation).
tvectordata Vec(const std::string& from, const std::string& to, const Xyz& a, const Xyz& b,
                const Xyz& error = {0, 0, 0}, double sigma = 0.003, std::string session = "1") {
  tvectordata v;
  v.from = from;
  v.to = to;
  // The error is added to the observed difference and not to the positions, so the true
  // coordinates stay the reference.
  v.dx = b[0] - a[0] + error[0];
  v.dy = b[1] - a[1] + error[1];
  v.dz = b[2] - a[2] + error[2];
  const float s2 = static_cast<float>(sigma * sigma);
  v.dxx = v.dyy = v.dzz = s2;
  // These terms are set for each vector: sigma 0.003 gives a variance of 9e-6 and covariances of
  // 2.7e-6, -1.8e-6 and 0.9e-6. The weight matrix is therefore full, and an error in X also
  // reaches the residuals in Y and Z.
  v.dxy = 0.3f * s2;
  v.dxz = -0.2f * s2;
  v.dyz = 0.1f * s2;
  v.session = std::move(session);
  return v;
}

// The differences come out round, so expected listings can be checked by hand: A to B is 1000,
// 400, -500.
const Xyz kA{-1334998.9, 5328512.4, 3231580.0};
const Xyz kB{-1333998.9, 5328912.4, 3231080.0};
const Xyz kC{-1334398.9, 5329512.4, 3230280.0};
const Xyz kD{-1335598.9, 5328812.4, 3230880.0};

AdjustmentSettings Settings(const std::string& datum, const Xyz& at) {
  AdjustmentSettings s;
  s.datum.point = datum;
  // Type 0 takes the three texts as X, Y and Z; GeodeticDatumGoesThroughTheChosenEllipsoid uses
  // type 1, with latitude, longitude and height.
  s.datum.coordType = 0;
  // The settings hold text, as typed into a form. Four decimals lose nothing here because the
  // positions have one.
  s.datum.x = FormatFixedTrimmed(at[0], 4);
  s.datum.y = FormatFixedTrimmed(at[1], 4);
  s.datum.z = FormatFixedTrimmed(at[2], 4);
  return s;
}

// What one run leaves behind, copied out so that it outlives the pane and the tables.
struct Outcome {
  RunOutcome outcome;
  std::vector<LogLine> lines;
  AdjustmentResult result;
  std::vector<std::string> points;
};

// Runs one adjustment on a pane and tables of its own, so tests do not see each other's lines. The
// prompts come from the caller, who scripts the answers before and can look at the questions
// after. An exception passes through, and then there is no Outcome to look at.
Outcome RunFast(const std::vector<tvectordata>& vectors, const AdjustmentSettings& settings,
                ScriptedPrompts& prompts) {
  RichLog pane;
  MemoryTables tables(vectors);
  Outcome o;
  o.points = PointListOf(vectors);
  o.outcome =
      RunAdjustment(ShareVectors(vectors), o.points, settings, pane, prompts, tables, o.result);
  o.lines = pane.Lines();
  return o;
}

// The four sides and both diagonals of A, B, C, D. Six vectors give 18 equations for the 9
// unknowns of three free points, so f = 9 and one bad vector can be found and dropped. The blunder
// sits on A-C, which is index 4 and number 5 in the listings.
std::vector<tvectordata> Quad(const Xyz& blunder = {0, 0, 0}) {
  return {Vec("A", "B", kA, kB), Vec("B", "C", kB, kC),          Vec("C", "D", kC, kD),
          Vec("D", "A", kD, kA), Vec("A", "C", kA, kC, blunder), Vec("B", "D", kB, kD)};
}

TEST(Adjustment, ConsistentNetworkReproducesTruth) {
  ScriptedPrompts prompts;
  const Outcome o = RunFast(Quad(), Settings("A", kA), prompts);
  ASSERT_EQ(o.outcome, RunOutcome::Completed);
  ASSERT_EQ(o.result.pointList.back(), "A");
  const Xyz truth[] = {kD, kB, kC, kA};  // A swapped with the last entry D
  EXPECT_EQ(o.result.pointList, (std::vector<std::string>{"D", "B", "C", "A"}));
  for (std::size_t i = 0; i < 4; ++i) {
    // The vectors carry no errors here, so whatever difference remains is rounding.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(o.result.adjustedXyz[i][c], truth[i][c], 1e-6);
  }
  EXPECT_NEAR(o.result.unitWeightError, 0.0, 1e-6);
  // The lines are checked by index, so their order is part of what is tested: start, class,
  // criterion, rejections, Mo, and then the table of observations.
  EXPECT_EQ(o.lines[0].text, " KORAL开始处理数据...");
  EXPECT_EQ(o.lines[1], (LogLine{kGreen, "控制网等级:E级, 精度标准(a+b×d):10mm+5×d(km)"}));
  EXPECT_EQ(o.lines[2], (LogLine{kBlack, "粗差检查标准:2倍于标准差。"}));
  EXPECT_EQ(o.lines[3], (LogLine{kGreen, "平差中未发现粗差!"}));
  EXPECT_EQ(o.lines[4].text, "单位权中误差(Unit Weight): Mo=0.0000m");
  EXPECT_EQ(o.lines[5], (LogLine{kRed, ""}));
  EXPECT_EQ(o.lines[6].text, "        {------观测值和改正数---}");
  EXPECT_EQ(o.lines[7].text,
            "1 A B      1000.0000 ( 0.0000)       400.0000 ( 0.0000)      -500.0000 ( 0.0000)  1");
  EXPECT_EQ(o.lines.back().text,
            "4 A  -1334998.9000 ±0.000   5328512.4000 ±0.000   3231580.0000 ±0.000 ");
}

TEST(Adjustment, BlunderIsRejectedAndReported) {
  ScriptedPrompts prompts;
  // With the listed criterion of 2 times 10 mm + 5 mm/km, the 1.75 km from A to C allows about
  // 0.037 m. An error of 0.35 m stays far above that even after the adjustment has spread part of
  // it over the other vectors.
  const Outcome o = RunFast(Quad({0.35, 0, 0}), Settings("A", kA), prompts);
  ASSERT_EQ(o.outcome, RunOutcome::Completed);
  std::vector<std::string> texts;
  for (const LogLine& l : o.lines) texts.push_back(l.text);
  EXPECT_EQ(texts[3], "平差时剔除了1(/6)个可能含有粗差的向量观测值:");
  EXPECT_EQ(o.lines[3].colour, kRed);
  EXPECT_EQ(texts[4], "5 A C 1");
  // One flag per vector in table order, kept for the accepted ones too.
  EXPECT_EQ(o.result.rejected, (std::vector<char>{0, 0, 0, 0, 1, 0}));
}

TEST(Adjustment, MatchesDenseOracleOnSmallNetwork) {
  std::vector<tvectordata> vectors = Quad({0.002, -0.001, 0.003});
  // Lower-case names stand for the same points B and D, so the matching of names is tested along
  // with the numbers. The two added vectors repeat existing lines with other errors and sigmas,
  // which gives the weights something to decide.
  vectors.push_back(Vec("b", "d", kB, kD, {-0.002, 0.001, 0.0005}, 0.004, "2"));
  vectors.push_back(Vec("C", "A", kC, kA, {0.001, 0.002, -0.001}, 0.002, "2"));
  // Both settings are run because the rejection loop solves again after a change of flags, while
  // without it one set of flags holds throughout.
  for (const bool reject : {true, false}) {
    AdjustmentSettings settings = Settings("C", kC);
    settings.rejectOutliers = reject;
    // Made afresh in each pass, since a run reorders the list it is given.
    std::vector<std::string> densePoints = PointListOf(vectors);
    AdjustmentResult fast;
    DenseResult dense;
    ASSERT_EQ(FastAdjust(vectors, settings, fast), RunOutcome::Completed);
    ASSERT_EQ(DenseAdjust(vectors, densePoints, settings, dense), RunOutcome::Completed);
    ExpectSameNumbers(fast, dense);
    const std::size_t n = fast.pointList.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        const Matrix33 b = fast.covariance->Block(i, j);
        for (std::size_t c = 0; c < 3; ++c) {
          for (std::size_t e = 0; e < 3; ++e) {
            // The dense matrix is addressed by coordinate: component c of point i is row 3i + c.
            // Point 2, component 1 is row 7.
            const double ref = dense.covariance[3 * i + c][3 * j + e];
            // The bound grows with the variance in that row; the small constant keeps it above
            // zero where the variance itself is 0, as for a held datum.
            EXPECT_NEAR(b.m[c][e], ref,
                        1e-9 * std::fabs(dense.covariance[3 * i + c][3 * i + c]) + 1e-20)
                << i << "," << j << " " << c << e;
          }
        }
      }
    }
  }
}

TEST(Adjustment, TriangleWithUnitCovarianceSharesTheClosure) {
  // Identity covariances: each residual component is a third of the closure.
  auto unit = [](tvectordata v) {
    // Overwrites the correlated covariance from Vec. With correlations left in, the closure would
    // not be shared out evenly.
    v.dxx = v.dyy = v.dzz = 1.0f;
    v.dxy = v.dxz = v.dyz = 0.0f;
    return v;
  };
  // The true sides sum to zero, so the error on C-A is the whole closure: 0.006, -0.006, 0.012.
  // Three equal weights take a third each, which makes 0.002 in X and 0.004 in Z.
  const double w = 0.006;
  std::vector<tvectordata> vectors = {unit(Vec("A", "B", kA, kB)), unit(Vec("B", "C", kB, kC)),
                                      unit(Vec("C", "A", kC, kA, {w, -w, 2 * w}))};
  AdjustmentSettings settings = Settings("A", kA);
  // Off, so that no vector can be dropped; a triangle with one side missing would have no closure
  // left to share.
  settings.rejectOutliers = false;
  ScriptedPrompts prompts;
  RichLog pane;
  MemoryTables tables(vectors);
  std::vector<std::string> points = PointListOf(vectors);
  AdjustmentResult result;
  ASSERT_EQ(RunAdjustment(ShareVectors(vectors), points, settings, pane, prompts, tables, result),
            RunOutcome::Completed);
  for (const auto& row : tables.rows) {
    ASSERT_TRUE(row.residual);
    // Absolute values, because the sign depends on the direction in which a side runs round the
    // triangle.
    EXPECT_NEAR(std::fabs((*row.residual)[0]), w / 3, 1e-9);
    EXPECT_NEAR(std::fabs((*row.residual)[2]), 2 * w / 3, 1e-9);
  }
}

TEST(Adjustment, ReversedVectorGivesSameCoordinatesAndOppositeResiduals) {
  std::vector<tvectordata> vectors = Quad({0.004, 0.001, -0.002});
  std::vector<tvectordata> reversed = vectors;
  // A-C, the vector with the error. Swapping its ends and negating its components describes the
  // same observation, and the covariance stays as it is because a change of sign does not alter
  // it.
  tvectordata& r = reversed[4];
  std::swap(r.from, r.to);
  r.dx = -r.dx;
  r.dy = -r.dy;
  r.dz = -r.dz;
  AdjustmentSettings settings = Settings("A", kA);
  settings.rejectOutliers = false;
  ScriptedPrompts p1, p2;
  RichLog pane1, pane2;
  MemoryTables t1(vectors), t2(reversed);
  std::vector<std::string> pts1 = PointListOf(vectors), pts2 = PointListOf(reversed);
  AdjustmentResult r1, r2;
  ASSERT_EQ(RunAdjustment(ShareVectors(vectors), pts1, settings, pane1, p1, t1, r1),
            RunOutcome::Completed);
  ASSERT_EQ(RunAdjustment(ShareVectors(reversed), pts2, settings, pane2, p2, t2, r2),
            RunOutcome::Completed);
  // Both lists must agree before coordinates are compared by index; otherwise row i could mean
  // different points.
  ASSERT_EQ(pts1, pts2);
  for (std::size_t i = 0; i < pts1.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(r1.adjustedXyz[i][c], r2.adjustedXyz[i][c], 1e-7);
  }
  for (std::size_t c = 0; c < 3; ++c) {
    // The residual belongs to the vector as written, so turning the vector round turns its sign.
    EXPECT_NEAR((*t1.rows[4].residual)[c], -(*t2.rows[4].residual)[c], 1e-9);
  }
}

TEST(Adjustment, ConstructionFailureListsUnreachablePoints) {
  // The default datum "0" "0" "0": nothing can be carried.
  std::vector<tvectordata> vectors = Quad();
  AdjustmentSettings settings = Settings("A", {0, 0, 0});
  // Set as plain "0" texts, replacing what Settings made of the zero position.
  settings.datum.x = settings.datum.y = settings.datum.z = "0";
  ScriptedPrompts prompts;
  const Outcome o = RunFast(vectors, settings, prompts);
  EXPECT_EQ(o.outcome, RunOutcome::Stopped);
  // The run stops before the usual opening line, so the pane holds the failure, the count and the
  // names. D comes first because the datum A changed places with it at the end of the list.
  ASSERT_EQ(o.lines.size(), 5u);
  EXPECT_EQ(o.lines[0], (LogLine{kRed, "构网失败!"}));
  EXPECT_EQ(o.lines[1], (LogLine{kRed, "还有3个点不能计算出坐标:"}));
  EXPECT_EQ(o.lines[2], (LogLine{kBlack, "D"}));
  EXPECT_EQ(o.lines[3], (LogLine{kBlack, "B"}));
  EXPECT_EQ(o.lines[4], (LogLine{kBlack, "C"}));
}

TEST(Adjustment, BranchPointQuestion) {
  // A chain A-B-C: both ends are branch points; B is not.
  const std::vector<tvectordata> chain = {Vec("A", "B", kA, kB), Vec("B", "C", kB, kC)};
  {
    ScriptedPrompts prompts;
    // The answer has to be scripted before the run, which asks its question midway.
    prompts.No();
    const Outcome o = RunFast(chain, Settings("B", kB), prompts);
    EXPECT_EQ(o.outcome, RunOutcome::Stopped);
    ASSERT_EQ(o.lines.size(), 1u);
    // C is a branch point too, but the search ends at the first one in the list, so A alone is
    // named.
    EXPECT_EQ(o.lines[0], (LogLine{kRed, "有支点存在:A"}));
    ASSERT_EQ(prompts.AskedQuestions().size(), 1u);
    EXPECT_EQ(prompts.AskedQuestions()[0].caption, "警告:");
    EXPECT_EQ(prompts.AskedQuestions()[0].text, "测网中有支点存在,是否继续平差处理?");
  }
  {
    // Yes: no redundancy, so the unit-weight error cannot be formed.
    ScriptedPrompts prompts;
    prompts.Yes();
    // Two vectors give six equations for the six unknowns of A and C, so f = 0 and Mo would need a
    // division by zero.
    EXPECT_THROW(RunFast(chain, Settings("B", kB), prompts), KoralError);
  }
}

TEST(Adjustment, FailuresOfTheSolve) {
  {
    // All six terms zero in the third vector: its position among accepted ones.
    std::vector<tvectordata> vectors = Quad();
    // A zero covariance cannot be inverted into a weight. The vector has index 2, and the message
    // shows that 2, counted from zero.
    vectors[2].dxx = vectors[2].dyy = vectors[2].dzz = 0;
    vectors[2].dxy = vectors[2].dxz = vectors[2].dyz = 0;
    ScriptedPrompts prompts;
    const Outcome o = RunFast(vectors, Settings("A", kA), prompts);
    EXPECT_EQ(o.outcome, RunOutcome::Stopped);
    EXPECT_EQ(o.lines.back(), (LogLine{kRed, "协方差阵数据有误!在协方差文件2行！"}));
  }
  {
    // Rejections that leave a group linked to itself but not to the datum:
    // the normal matrix is singular (the dense elimination would only see a
    // tiny pivot and report huge numbers); the solver says so from the graph.
    const Xyz kE{kA[0] + 5000, kA[1] - 3000, kA[2] + 1000};
    const Xyz kF{kE[0] + 800, kE[1] + 700, kE[2] - 300};
    const std::vector<tvectordata> vectors = {Vec("A", "B", kA, kB), Vec("B", "E", kB, kE),
                                              Vec("E", "F", kE, kF), Vec("F", "E", kF, kE)};
    // Points: E, B, F, datum A last.
    const std::vector<std::pair<long, long>> ends = {{3, 1}, {1, 0}, {0, 2}, {2, 0}};
    // In the order the ends use: 0 is E, 1 is B, 2 is F and 3 is A. The solver is given no
    // constraints here, so the last point is the one it holds.
    std::vector<Xyz> coords = {kE, kB, kF, kA};
    NetworkSolver solver(vectors, ends, 4);
    EXPECT_EQ(solver.SolveAndUpdate({0, 0, 0, 0}, coords).status, NetworkSolver::Status::Ok);
    // Kept to show that a failed solve leaves the coordinates untouched.
    const std::vector<Xyz> before = coords;
    // Flag 1 drops B-E, the one link to the datum. E and F still hold each other through two
    // vectors, so neither is without observations and the gap shows only in the connections.
    EXPECT_EQ(solver.SolveAndUpdate({0, 1, 0, 0}, coords).status,
              NetworkSolver::Status::NormalSingular);
    EXPECT_EQ(coords, before);
    // A point with no accepted vector at all.
    EXPECT_EQ(solver.SolveAndUpdate({0, 0, 1, 1}, coords).status,
              NetworkSolver::Status::NormalSingular);
    // F hangs on two vectors, one the other's repeat: either alone links it,
    // whichever linked it at the last check; neither, and it is lost.
    EXPECT_EQ(solver.SolveAndUpdate({0, 0, 0, 1}, coords).status, NetworkSolver::Status::Ok);
    // Swapping which repeat is rejected makes the solver find the other link, so a remembered one
    // must not be trusted without a look at the current flags.
    EXPECT_EQ(solver.SolveAndUpdate({0, 0, 1, 0}, coords).status, NetworkSolver::Status::Ok);
    EXPECT_EQ(solver.SolveAndUpdate({0, 0, 0, 1}, coords).status, NetworkSolver::Status::Ok);
    EXPECT_EQ(solver.SolveAndUpdate({0, 0, 1, 1}, coords).status,
              NetworkSolver::Status::NormalSingular);
    EXPECT_EQ(solver.SolveAndUpdate({0, 1, 0, 0}, coords).status,
              NetworkSolver::Status::NormalSingular);
  }
}

TEST(Adjustment, DatumNotAmongThePointsFails) {
  ScriptedPrompts prompts;
  RichLog pane;
  const std::vector<tvectordata> vectors = Quad();
  MemoryTables tables(vectors);
  std::vector<std::string> points = PointListOf(vectors);
  AdjustmentResult result;
  // The missing datum raises before anything is posted, which the empty pane confirms. An empty
  // list fails in the same way, as no point in it can be the datum.
  EXPECT_THROW(RunAdjustment(ShareVectors(vectors), points, Settings("Z9", kA), pane, prompts,
                             tables, result),
               KoralError);
  EXPECT_TRUE(pane.Lines().empty());
  std::vector<std::string> none;
  EXPECT_THROW(
      RunAdjustment(ShareVectors({}), none, Settings("A", kA), pane, prompts, tables, result),
      KoralError);
}

TEST(Adjustment, RejectionMultipleMustBeAnInteger) {
  AdjustmentSettings settings = Settings("A", kA);
  // The setting is text and is converted when the rejection starts, so the bad value costs nothing
  // while the rejection is off.
  settings.rejectMultipleText = "2.5";
  ScriptedPrompts prompts;
  EXPECT_THROW(RunFast(Quad(), settings, prompts), ConversionError);
  settings.rejectOutliers = false;  // never read then
  EXPECT_EQ(RunFast(Quad(), settings, prompts).outcome, RunOutcome::Completed);
}

// What a rejected vector's residuals would be if it were admitted again,
// told from the factor, against solving with it admitted: for a vector
// rejected before the factor was made and for one rejected since (the
// identity then stands for it), with a weighted point in the network.
TEST(NetworkSolver, PredictedAdmissionIsTheSolvedResidual) {
  const GeneratedNetwork net = testing_support::Generated(40, 21, 3);
  std::vector<std::string> list;
  for (const GeneratedPoint& p : net.points) list.push_back(p.name);
  const AdjustmentSettings settings = testing_support::HeldAtDatum(net);
  std::vector<Xyz> coords;
  // ConstructNetwork puts the datum last in list, so the constraints are made after it and back()
  // is the datum. The ends it hands out are positions in the reordered list as well.
  VectorEnds ends;
  ConstructNetwork(net.vectors, list, settings.datum, kEllipsoids[0].a,
                   static_cast<double>(std::sqrt(kEllipsoids[0].e2)), coords, &ends);
  std::vector<PointConstraint> constraints(list.size());
  constraints.back().kind = PointConstraint::Kind::Held;
  constraints[5].kind = PointConstraint::Kind::Weighted;
  // Held to its own constructed position, so the constraint adds weight without pulling the point
  // far away.
  constraints[5].given = coords[5];
  constraints[5].weight = {1e4, 1e4, 1e4};
  NetworkSolver solver(net.vectors, ends, list.size(), constraints);
  std::vector<char> flags(net.vectors.size(), 0);
  const std::size_t before = 7, since = 30, other = 55;
  // Vector 7 is out before the first solve, so the factor is made without it. Vectors 30 and 55
  // are rejected afterwards and are changes to that same factor, which gives the prediction two
  // different cases.
  flags[before] = 1;
  ASSERT_EQ(solver.SolveAndUpdate(flags, coords).status, NetworkSolver::Status::Ok);
  flags[since] = flags[other] = 1;
  ASSERT_EQ(solver.SolveAndUpdate(flags, coords).status, NetworkSolver::Status::Ok);
  Xyz v;
  // Nothing to predict: vector 3 is already in the solution.
  EXPECT_FALSE(solver.PredictAdmission(3, coords, v)) << "an accepted vector";
  for (const std::size_t r : {before, since}) {
    ASSERT_TRUE(solver.PredictAdmission(r, coords, v)) << r;
    std::vector<char> admitted = flags;
    admitted[r] = 0;
    // A copy, so that the trial solve does not move the coordinates from which the next prediction
    // starts.
    std::vector<Xyz> solved = coords;
    ASSERT_EQ(solver.SolveAndUpdate(admitted, solved).status, NetworkSolver::Status::Ok);
    // Residuals are stored three to a vector, so vector 30 starts at 90.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(v[c], solver.Residuals()[3 * r + c], 1e-9) << r;
    // Back to the flags predicted from.
    ASSERT_EQ(solver.SolveAndUpdate(flags, coords).status, NetworkSolver::Status::Ok);
  }
  // Admitting one more would go past the changes the factor stands for.
  solver.SetLowRankLimit(2);
  // Vectors 30 and 55 already count as two changes. Taking 7 back in would make a third and is
  // refused; taking 30 back in undoes one and leaves a single change.
  EXPECT_FALSE(solver.PredictAdmission(before, coords, v));
  EXPECT_TRUE(solver.PredictAdmission(since, coords, v));
}

TEST(DetectGrossError, ToleranceAndTies) {
  // 10 mm + 5 mm/km over 10 km is 60 mm, and twice that is 0.12 m.
  EXPECT_NEAR(ResidualTolerance(2, 10, 5, 10000.0), 0.12, 1e-15);
  std::vector<tvectordata> v(3);
  for (auto& x : v) x.dx = 1000;  // tolerance 2 * (0.005 + 0.01) = 0.03
  // Three values per vector: 0.05 in X for the first, -0.05 in Y for the second, 0.02 in X for the
  // third. The first two tie in size, which shows that the sign does not count and the lower index
  // wins.
  const std::vector<double> res = {0.05, 0, 0, 0, -0.05, 0, 0.02, 0, 0};
  EXPECT_EQ(DetectGrossError(v, {0, 0, 0}, res, 2, 10, 5), 0);
  EXPECT_EQ(DetectGrossError(v, {1, 0, 0}, res, 2, 10, 5), 1);
  // With both large ones rejected, 0.02 is left and stays under 0.03, so the answer is -1 for
  // none.
  EXPECT_EQ(DetectGrossError(v, {1, 1, 0}, res, 2, 10, 5), -1);
  EXPECT_EQ(DetectGrossError(v, {1, 1, 0}, res, 0, 10, 5), 2);  // k = 0: any non-zero
}

TEST(FindBranchPoint, NeighboursCountOnceAndSpellingMatters) {
  const std::vector<tvectordata> two = {Vec("A", "B", kA, kB), Vec("A", "B", kA, kB)};
  // Two vectors between the same points make one neighbour, so both ends are branch points, and B
  // is returned because it stands first in the list.
  EXPECT_EQ(FindBranchPoint(two, {}, {"B", "A"}), "B");
  const std::vector<tvectordata> tri = {Vec("A", "B", kA, kB), Vec("B", "C", kB, kC),
                                        Vec("C", "A", kC, kA)};
  EXPECT_EQ(FindBranchPoint(tri, {}, {"A", "B", "C"}), "");
  // Flagging C-A opens the triangle into the chain A-B-C, whose ends have one neighbour each.
  EXPECT_EQ(FindBranchPoint(tri, {0, 0, 1}, {"A", "B", "C"}), "A");
  // "a" in the list matches only vectors spelled "a".
  const std::vector<tvectordata> mixed = {Vec("a", "B", kA, kB), Vec("B", "C", kB, kC),
                                          Vec("C", "A", kC, kA)};
  // The last vector ends at "A", which does not count for "a", so "a" is left with B as its single
  // neighbour.
  EXPECT_EQ(FindBranchPoint(mixed, {}, {"a", "B", "C"}), "a");
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

// DY and DZ differ from DX, although the sweep cases check X alone.
tvectordata Between(const std::string& from, const std::string& to, double dx) {
  tvectordata v;
  v.from = from;
  v.to = to;
  v.dx = dx;
  v.dy = 2 * dx;
  v.dz = -dx;
  v.dxx = v.dyy = v.dzz = 1e-6f;
  v.session = "1";
  return v;
}

TEST(ConstructNetwork, CarriesCoordinatesSweepAfterSweep) {
  // With X = 1000 at the datum, the expected values below are plain sums of the DX along the way.
  const NetworkDatum datum{"D", 0, "1000", "2000", "3000"};
  struct Case {
    const char* name;
    std::vector<tvectordata> vectors;
    std::vector<std::string> points;  // before the datum moves last
    std::vector<double> expectedX;    // per point after the move, 0 for unknown
    std::size_t missing;
  };
  const Case cases[] = {
      // C-B comes first but touches no known point: the second sweep takes it.
      {"LaterSweep",
       {Between("C", "B", 5), Between("B", "D", 7)},
       {"C", "B", "D"},
       {1000 - 7 - 5, 1000 - 7, 1000},
       0},
      // Two vectors reach B in one sweep: the first in table order wins.
      {"FirstVectorWins",
       {Between("D", "B", 10), Between("D", "B", 11)},
       {"D", "B"},
       {1010, 1000},
       0},
      // Reached only toward the datum: X_f = X_t - DX.
      {"TowardDatum", {Between("A", "D", 4)}, {"A", "D"}, {996, 1000}, 0},
      // Names differing only in case are one point.
      {"CaseBlind",
       {Between("d", "b", 3), Between("B", "c", 2)},
       {"d", "b", "c"},
       {1005, 1003, 1000},
       0},
      // An island: E-F is reached by nothing.
      {"Island",
       {Between("D", "B", 1), Between("E", "F", 1)},
       {"D", "B", "E", "F"},
       {0, 1001, 0, 1000},
       2},
      // A point that lands exactly on X = 0 is placed all the same, once.
      {"LandsOnXZero",
       {Between("D", "B", -1000), Between("B", "C", 5)},
       {"D", "B", "C"},
       {5, 0, 1000},
       0},
  };
  // The list is copied because ConstructNetwork reorders it, and the case should stay as written.
  for (const Case& c : cases) {
    std::vector<std::string> points = c.points;
    std::vector<Xyz> coords;
    NetworkDatum d = datum;
    // The datum takes the spelling used in the case, so that CaseBlind looks for "d".
    d.point = c.points.front() == "d" ? "d" : "D";
    EXPECT_EQ(ConstructNetwork(c.vectors, points, d, 6378137.0, 0.08, coords), c.missing) << c.name;
    ASSERT_EQ(coords.size(), c.expectedX.size()) << c.name;
    EXPECT_TRUE(EqualsIgnoringAsciiCase(points.back(), "D")) << c.name;
    for (std::size_t i = 0; i < coords.size(); ++i) {
      // Whole numbers of this size add without rounding, so equality can be asked for. A point
      // that was not reached keeps 0.
      EXPECT_DOUBLE_EQ(coords[i][0], c.expectedX[i]) << c.name << " point " << points[i];
    }
  }
}

TEST(ConstructNetwork, GeodeticDatumGoesThroughTheChosenEllipsoid) {
  // B 30 deg 38' 10.327", L 104 deg 3' 55.054", H 636.3924 on WGS-84.
  const NetworkDatum datum{"D", 1, "30.3810327", "104.0355054", "636.3924"};
  std::vector<std::string> points = {"D", "B"};
  std::vector<Xyz> coords;
  // The function takes the eccentricity itself, so the root of e^2 is passed.
  const double e = std::sqrt(0.00669437999013);
  ASSERT_EQ(ConstructNetwork({Between("D", "B", 1)}, points, datum, 6378137.0, e, coords), 0u);
  // The datum has moved behind B, so back() is D. Its position is that of kA, reached here from
  // latitude, longitude and height.
  EXPECT_NEAR(coords.back()[0], -1334998.9, 0.002);
  EXPECT_NEAR(coords.back()[1], 5328512.4, 0.002);
  EXPECT_NEAR(coords.back()[2], 3231580.0, 0.002);
}

}  // namespace
}  // namespace koral
