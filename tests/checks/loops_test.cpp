/*
 * Checks the handling of vector loops from end to end: their text form, the measuring and judging,
 * the search that proposes loops, the click-by-click builder and the loop files. A loop is a line
 * such as A s|B s|C s|A, where the session after a point picks the vector to the next one. Tests
 * load vectors into a scratch workbook, set lines and factors in wb.form and run the check, which
 * reports in wb.loopLog and, if wanted, the info pane. The search and the builder append to
 * wb.form.loopLines, so what they produce can go straight into ComputeLoopClosures.
 */
#include "checks/loops.h"
#include "checks/workbook_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "checks_fixture.h"
#include "core/error.h"
#include "core/gbk.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using testing_support::ChecksTest;
using testing_support::Vec;
using Lines = std::vector<LogLine>;
using Names = std::vector<std::string>;

// Ends the log block of a judged loop and of a wrong one, but not that of a lone start point. Line
// counts below include it: 8 for a judged loop, 3 for a wrong one.
const std::string kStars(40, '*');

// An equilateral triangle of 1000 m sides, closing exactly: Q is 3e6 m^2 to
// a few mm^2.
std::vector<std::string> Triangle(const std::string& s1, const std::string& s2,
                                  const std::string& s3, double misclosureX = 0) {
  // The x components sum to 1000 - 500 - 500 = 0 and the y components cancel. The misclosure goes
  // into the last vector alone, so a walk A-B-C-A yields Wx = misclosureX with Wy and Wz still
  // zero.
  return {Vec("A", "B", 1000, 0, 0, s1), Vec("B", "C", -500, 866.0254, 0, s2),
          Vec("C", "A", -500 + misclosureX, -866.0254, 0, s3)};
}

// --- closures ----------------------------------------------------------------

using LoopClosures = ChecksTest;

TEST_F(LoopClosures, AnExactOneSessionTriangleIsAllGreen) {
  Load(Triangle("s", "s", "s"));
  wb.form.loopLines = {"A s|B s|C s|A"};
  ComputeLoopClosures(wb);
  // The order matters to the tests below, which pick lines by index: 0 the numbered line, 1 to 3
  // the components, 4 the tolerance, 5 the whole closure, 6 the length, 7 the stars. S is the root
  // of the summed squares, √3e6 = 1732.0508, not the 3000 m walked.
  const Lines loop = {
      {kBlack, "1 A s|B s|C s|A:"},
      {kGreen, "Wx=    0.0000m"},
      {kGreen, "Wy=    0.0000m"},
      {kGreen, "Wz=    0.0000m"},
      {kBlack, "限差Δ=    0.0039m "},
      {kGreen, "W=    0.0000m"},
      {kBlack, "总长度S= 1732.0508m"},
      {kBlack, kStars},
  };
  EXPECT_EQ(wb.loopLog.Lines(), loop);
  // The pane receives one heading for the run and then the same lines as the log, stars included,
  // because this loop is judged and not wrong.
  Lines pane = {{kBlack, " 同步环闭合差检查计算..."}};
  pane.insert(pane.end(), loop.begin(), loop.end());
  EXPECT_EQ(Pane(), pane);
  EXPECT_EQ(app.infoPane.BeepCount(), 0);
}

TEST_F(LoopClosures, TheToleranceOfThreeKilometreVectorsAtGradeC) {
  Load(Triangle("s", "s", "s"));
  const LoopClosure loop = MeasureLoop(*wb.vectorsInUse, "A s|B s|C s|A");
  ASSERT_EQ(loop.status, LoopClosure::Status::Closed);
  EXPECT_EQ(loop.kind, LoopKind::Synchronous);
  EXPECT_EQ(loop.steps, 3);
  EXPECT_NEAR(loop.sumSquaredLengths, 3e6, 0.02);
  // Worked in metres: 3·0.010² + (5e-6)²·3e6 = 0.0003 + 0.000075 = 0.000375, whose root 0.019365
  // divided by K = 5 gives 0.003873. For a synchronous loop K divides, so a larger factor makes
  // the check stricter.
  EXPECT_NEAR(LoopTolerance(loop, 10, 5, 5), std::sqrt(0.000375) / 5, 1e-9);
  EXPECT_NEAR(LoopTolerance(loop, 10, 5, 5), 0.0038730, 5e-8);
}

// Which factor and formula judge a loop, and what its lines say.
TEST_F(LoopClosures, MoreThanOneSessionMakesAnIndependentLoop) {
  struct Case {
    const char* name;
    std::vector<std::string> sessions;
    std::string line;
    std::string syncK, independentK;
    std::string toleranceLine;
  };
  // The root 0.019365 from the test above serves all cases: divided by 5 or 1 for one session
  // (0.0039, 0.0194), multiplied by 2 or 3 for several (0.0387, 0.0581). The entry "bad" sits in
  // the box of the other kind and must go unread. Sessions s and S count as two here, so a
  // difference in letter case alone makes the loop independent.
  const Case cases[] = {
      {"one session, K of Edit7",
       {"s", "s", "s"},
       "A s|B s|C s|A",
       "5",
       "2",
       "限差Δ=    0.0039m "},
      {"one session, another K",
       {"s", "s", "s"},
       "A s|B s|C s|A",
       "1",
       "bad",
       "限差Δ=    0.0194m "},
      {"three sessions, K of Edit8",
       {"1", "2", "3"},
       "A 1|B 2|C 3|A",
       "bad",
       "2",
       "限差Δ=    0.0387m （独立边闭合环限差：Δ=(√N)×σ×K，K=2）"},
      {"two sessions",
       {"1", "1", "2"},
       "A 1|B 1|C 2|A",
       "5",
       "3",
       "限差Δ=    0.0581m （独立边闭合环限差：Δ=(√N)×σ×K，K=3）"},
      {"sessions differing in letter case",
       {"s", "S", "s"},
       "A s|B S|C s|A",
       "5",
       "2",
       "限差Δ=    0.0387m （独立边闭合环限差：Δ=(√N)×σ×K，K=2）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Triangle(c.sessions[0], c.sessions[1], c.sessions[2]));
    wb.form.syncLoopFactor = c.syncK;
    wb.form.independentLoopFactor = c.independentK;
    wb.form.loopLines = {c.line};
    ComputeLoopClosures(wb);
    ASSERT_EQ(wb.loopLog.Lines().size(), 8u);
    EXPECT_EQ(wb.loopLog.Lines()[4], (LogLine{kBlack, c.toleranceLine}));
  }
}

TEST_F(LoopClosures, ComponentsAndTheWholeAreJudgedOnTheirOwn) {
  struct Case {
    double misclosure;
    Colour wx, w;
  };
  // Δ = 0.0039 m: W may reach √3·Δ = 0.0067 m.
  const Case cases[] = {
      {0.0030, kGreen, kGreen},
      {0.0058, kRed, kGreen},
      {0.0100, kRed, kRed},
      {-0.0100, kRed, kRed},
  };
  // With Δ = 0.003873, a misclosure of 0.0058 exceeds Δ, so Wx is red, yet stays below √3·Δ =
  // 0.006708, so W is green. At 0.0100 both are over. The negative case shows that the size is
  // judged, while Wx keeps its sign in the text and W does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.misclosure);
    Load(Triangle("s", "s", "s", c.misclosure));
    wb.form.loopLines = {"A s|B s|C s|A"};
    ComputeLoopClosures(wb);
    const Lines& lines = wb.loopLog.Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], (LogLine{c.wx, "Wx=" + FormatFixed(c.misclosure, 10, 4) + "m"}));
    EXPECT_EQ(lines[2].colour, kGreen);
    EXPECT_EQ(lines[5], (LogLine{c.w, "W=" + FormatFixed(std::abs(c.misclosure), 10, 4) + "m"}));
  }
}

TEST_F(LoopClosures, StepsWalkVectorsEitherWay) {
  Load({Vec("A", "B", 1000, 0, 0, "s"), Vec("C", "B", 500, -866.0254, 0, "s"),
        Vec("C", "A", -500, -866.0254, 0, "s")});
  // A vector walked against its direction counts with its sign turned. In the first line B to C
  // uses C-B reversed, (-500, 866.0254), so x sums to 1000 - 500 - 500 = 0. The other two lines
  // take further vectors backwards and must cancel exactly too.
  for (const char* line : {"A s|B s|C s|A", "A s|C s|B s|A", "B s|A s|C s|B"}) {
    SCOPED_TRACE(line);
    const LoopClosure loop = MeasureLoop(*wb.vectorsInUse, line);
    ASSERT_EQ(loop.status, LoopClosure::Status::Closed);
    EXPECT_EQ(loop.wx, 0);
    EXPECT_EQ(loop.wy, 0);
  }
}

TEST_F(LoopClosures, TheFirstVectorOfTheSessionIsUsed) {
  Load({Vec("A", "B", 1000, 0, 0, "s"), Vec("B", "A", -1000.5, 0, 0, "s"),
        Vec("A", "B", 1002, 0, 0, "s"), Vec("B", "C", -500, 866.0254, 0, "s"),
        Vec("C", "A", -500, -866.0254, 0, "s")});
  // Three vectors join A and B in session s, and the first in file order wins. A to B therefore
  // takes 1000; the 1002 further down would leave 2 m.
  EXPECT_EQ(MeasureLoop(*wb.vectorsInUse, "A s|B s|C s|A").wx, 0);
  // From B to A the first vector is still used, reversed, although a B-A vector exists in the
  // walking direction. Taking that one would give -1000.5 + 500 + 500 = -0.5 instead of 0.
  EXPECT_EQ(MeasureLoop(*wb.vectorsInUse, "B s|A s|C s|B").wx, 0);
}

// Lines that name no loop: blank lines are skipped, a start point alone is
// numbered without results, and everything else that does not walk back to
// its start is a wrong loop.
TEST_F(LoopClosures, LinesThatAreNoLoop) {
  Load({Vec("A", "B", 1000, 0, 0, "s"), Vec("B", "C", -500, 866.0254, 0, "s"),
        Vec("C", "A", -500, -866.0254, 0, "t")});
  struct Case {
    std::string line;
    bool wrong;  // "环路有误！" after the numbered line; else nothing more
  };
  const Case cases[] = {
      {"A", false},
      {"  A   ", false},
      {"A s|B s|C s|A", true},  // no vector C-A in session s, though t has one
      {"A s|B s|C", true},      // open
      {"A s|B s|C t|A junk", true},
      {"A B C", true},
      {"A s|", true},
      {"A |B", true},
      {"A s|D", true},
      {"A s|A", true},
      {"| || |||", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The two blank lines must not use up a number, so the tested line is 1. The sound loop after
    // it is 2 and shows that a wrong line does not stop the run; it spans sessions s and t.
    wb.form.loopLines = {"", "   ", c.line, "A s|B s|C t|A"};
    ComputeLoopClosures(wb);
    const Lines& lines = wb.loopLog.Lines();
    ASSERT_GE(lines.size(), 1u);
    // The line is repeated as typed, with its leading and trailing blanks, even where the walk
    // ignores them.
    EXPECT_EQ(lines[0], (LogLine{kBlack, "1 " + c.line + ":"}));
    std::size_t next = 1;
    if (c.wrong) {
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[1], (LogLine{kRed, "环路有误！"}));
      EXPECT_EQ(lines[2], (LogLine{kBlack, kStars}));
      next = 3;
    }
    // The sound loop adds its 8 lines after 1 line for a lone start point or 3 for a wrong loop.
    ASSERT_EQ(lines.size(), next + 8);
    EXPECT_EQ(lines[next].text, "2 A s|B s|C t|A:");
    // The pane gets the wrong-loop line but not its asterisks.
    const auto wrongInPane = std::find(Pane().begin(), Pane().end(), LogLine{kRed, "环路有误！"});
    EXPECT_EQ(wrongInPane != Pane().end(), c.wrong);
    if (c.wrong) {
      EXPECT_EQ((wrongInPane + 1)->text, "2 A s|B s|C t|A:");
    }
    // Emptied so that the next search of the pane can find only what its own case posted.
    app.infoPane.Clear();
  }
}

TEST_F(LoopClosures, ABadFactorFailsAtTheFirstLoopItJudges) {
  Load(Triangle("s", "s", "s"));
  struct Case {
    std::string syncK;
    const char* message;
  };
  const Case cases[] = {{"x", "'x' is not a valid integer value"},
                        {"", "'' is not a valid integer value"},
                        {"0", "限差系数K=0 不是正整数"},
                        {"-5", "限差系数K=-5 不是正整数"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.syncK);
    wb.form.syncLoopFactor = c.syncK;
    // A lone point and a wrong loop come first because neither is judged, so neither may touch the
    // factor. The two sound loops then show that the run ends at the first of them.
    wb.form.loopLines = {"A", "A s|B s|D s|A", "A s|B s|C s|A", "A s|B s|C s|A"};
    try {
      ComputeLoopClosures(wb);
      ADD_FAILURE() << "no error";
    } catch (const KoralError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The numbered line of loop 3 is posted before the factor is read, so it stays in the log
    // without results. Loop 4 leaves no trace.
    const Lines posted = {{kBlack, "1 A:"},
                          {kBlack, "2 A s|B s|D s|A:"},
                          {kRed, "环路有误！"},
                          {kBlack, kStars},
                          {kBlack, "3 A s|B s|C s|A:"}};
    EXPECT_EQ(wb.loopLog.Lines(), posted);
  }
  // Blanks around the number are accepted, unlike an empty box.
  wb.form.syncLoopFactor = " 5 ";
  EXPECT_NO_THROW(ComputeLoopClosures(wb));
}

// Each box is read at the first loop of its kind: a bad one stops the
// computation there, after the loops of the other kind before it.
TEST_F(LoopClosures, ABadFactorOfOneKindSparesTheLoopsOfTheOther) {
  std::vector<std::string> vectors = Triangle("s", "s", "s");
  // A second C-A vector under session t lets the same triangle be written as a one-session loop
  // or, through C t, as an independent one.
  vectors.push_back(Vec("C", "A", -500, -866.0254, 0, "t"));
  Load(vectors);
  wb.form.independentLoopFactor = "x";
  wb.form.loopLines = {"A s|B s|C s|A", "B s|C s|A s|B", "A s|B s|C t|A", "A s|B s|C s|A"};
  EXPECT_THROW(ComputeLoopClosures(wb), ConversionError);
  // Two synchronous loops give 2·8 lines, and the third, independent loop has posted its numbered
  // line when its factor x is refused: 17 in all.
  ASSERT_EQ(wb.loopLog.Lines().size(), 2 * 8u + 1);
  EXPECT_EQ(wb.loopLog.Lines().back().text, "3 A s|B s|C t|A:");
  // With the independent loop cut off, the bad factor is still in its box but is not read, and the
  // run finishes.
  wb.form.loopLines.resize(2);
  EXPECT_EQ(ComputeLoopClosures(wb).checked, 2);
}

TEST_F(LoopClosures, TheCheckBoxKeepsThePaneOutOfIt) {
  Load(Triangle("s", "s", "s"));
  wb.form.loopsToInfoPane = false;
  wb.form.loopLines = {"A s|B s|C s|A", "A s|B s|D s|A"};
  ComputeLoopClosures(wb);
  EXPECT_EQ(wb.loopLog.Lines().size(), 8u + 3u);
  EXPECT_TRUE(Pane().empty());
  // A second run gives 11 lines again and not 22, so the log is started afresh rather than added
  // to.
  ComputeLoopClosures(wb);
  EXPECT_EQ(wb.loopLog.Lines().size(), 8u + 3u);
}

// --- synchronous loop search -------------------------------------------------

TEST(FindSynchronousLoops, SessionByTrianglesOfItsFirstPoints) {
  auto v = [](const char* from, const char* to, const char* session) {
    tvectordata d;
    d.from = from;
    d.to = to;
    d.session = session;
    return d;
  };
  // The vectors decide which points a session has and whether it has enough of them; they are not
  // checked for joining the points of a triangle. That is why a star yields B-C-D although no
  // vector joins B and C. Whether such a loop can be walked is left to ComputeLoopClosures.
  struct Case {
    const char* name;
    std::vector<tvectordata> vectors;
    Names loops;
  };
  // With points A, B, C, D in order of appearance the triangles are ABC, ABD and BCD. ACD is left
  // out, and its closure follows from the rest as ABD + BCD - ABC. Later points E and F add
  // nothing. A session needs three vectors as well as three points: A-B, B-C has three points and
  // yields none. Where s1 and S1 share a triangle's vectors, only the two spelled s1 count, which
  // is again too few.
  const Case cases[] = {
      {"a triangle", {v("A", "B", "S"), v("B", "C", "S"), v("C", "A", "S")}, {"A S|B S|C S|A"}},
      {"four points, six vectors",
       {v("A", "B", "1"), v("A", "C", "1"), v("A", "D", "1"), v("B", "C", "1"), v("B", "D", "1"),
        v("C", "D", "1")},
       {"A 1|B 1|C 1|A", "A 1|B 1|D 1|A", "B 1|C 1|D 1|B"}},
      {"a star",
       {v("A", "B", "1"), v("A", "C", "1"), v("A", "D", "1")},
       {"A 1|B 1|C 1|A", "A 1|B 1|D 1|A", "B 1|C 1|D 1|B"}},
      {"points after the fourth",
       {v("A", "B", "1"), v("C", "D", "1"), v("E", "F", "1"), v("F", "A", "1")},
       {"A 1|B 1|C 1|A", "A 1|B 1|D 1|A", "B 1|C 1|D 1|B"}},
      {"two vectors", {v("A", "B", "1"), v("B", "C", "1")}, {}},
      {"two points", {v("A", "B", "1"), v("A", "B", "1"), v("B", "A", "1")}, {}},
      {"points differing in letter case count once, spelled as first seen",
       {v("A", "B", "1"), v("b", "C", "1"), v("c", "a", "1")},
       {"A 1|B 1|C 1|A"}},
      {"sessions in order of first appearance",
       {v("P", "Q", "2"), v("A", "B", "1"), v("Q", "R", "2"), v("B", "C", "1"), v("R", "P", "2"),
        v("C", "A", "1")},
       {"P 2|Q 2|R 2|P", "A 1|B 1|C 1|A"}},
      {"s1 and S1 are one session, named as first seen",
       {v("A", "B", "s1"), v("B", "C", "s1"), v("C", "A", "S1"), v("C", "D", "S1")},
       {}},
      {"the later spelling's vectors are not taken",
       {v("A", "B", "s1"), v("B", "C", "s1"), v("C", "A", "s1"), v("X", "Y", "S1"),
        v("Y", "Z", "S1"), v("Z", "X", "S1")},
       {"A s1|B s1|C s1|A"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindSynchronousLoops(c.vectors), c.loops);
  }
}

using LoopSearch = ChecksTest;

TEST_F(LoopSearch, EverySearchAppendsTheSameLoops) {
  Load({Vec("A", "B", 1, 0, 0, "1"), Vec("A", "C", 0, 1, 0, "1"), Vec("A", "D", 0, 0, 1, "1")});
  wb.form.loopLines = {"X y|Z", ""};
  SearchSynchronousLoops(wb);
  const Names once = {"X y|Z", "", "A 1|B 1|C 1|A", "A 1|B 1|D 1|A", "B 1|C 1|D 1|B"};
  EXPECT_EQ(wb.form.loopLines, once);
  SearchSynchronousLoops(wb);
  Names twice = once;
  // Skips the two lines that were there before the first search. The search adds without looking
  // for duplicates and leaves existing lines alone, even one that is empty or no loop.
  twice.insert(twice.end(), once.begin() + 2, once.end());
  EXPECT_EQ(wb.form.loopLines, twice);
}

TEST_F(LoopSearch, TheStarsTrianglesAreWrongLoops) {
  Load({Vec("A", "B", 1, 0, 0, "1"), Vec("A", "C", 0, 1, 0, "1"), Vec("A", "D", 0, 0, 1, "1")});
  SearchSynchronousLoops(wb);
  // The star has no vector B-C, B-D or C-D, and each of the three triangles needs at least one of
  // these, so none can be walked.
  ComputeLoopClosures(wb);
  const Lines expected = {
      {kBlack, "1 A 1|B 1|C 1|A:"}, {kRed, "环路有误！"}, {kBlack, kStars},
      {kBlack, "2 A 1|B 1|D 1|A:"}, {kRed, "环路有误！"}, {kBlack, kStars},
      {kBlack, "3 B 1|C 1|D 1|B:"}, {kRed, "环路有误！"}, {kBlack, kStars},
  };
  EXPECT_EQ(wb.loopLog.Lines(), expected);
}

TEST_F(LoopSearch, AFullSessionOfFourPointsCloses) {
  // Points on a tetrahedron's corners, every vector the exact difference.
  const double p[4][3] = {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {0, 0, 1000}};
  const char* name[] = {"A", "B", "C", "D"};
  std::vector<std::string> lines;
  // Six vectors for four points, each listed once from the lower to the higher index. The
  // triangles end with a step such as C to A, so closing them relies on walking vectors backwards.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      lines.push_back(
          Vec(name[i], name[j], p[j][0] - p[i][0], p[j][1] - p[i][1], p[j][2] - p[i][2], "7"));
  Load(lines);
  SearchSynchronousLoops(wb);
  ComputeLoopClosures(wb);
  const Lines& log = wb.loopLog.Lines();
  ASSERT_EQ(log.size(), 3u * 8u);
  // Blocks are 8 lines long, so 8·k + 5 is the W line of loop k, and index 16 below is the
  // numbered line of the third.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(log[8 * k + 5], (LogLine{kGreen, "W=    0.0000m"}));
  }
  EXPECT_EQ(log[16].text, "3 B 7|C 7|D 7|B:");
}

// More sessions than decimal labels hold: the table keeps every label whole,
// and with three receivers each session is its own triangle, under its own
// label, the decimal ones and those beyond alike.
TEST_F(LoopSearch, SessionsPastTheDecimalLabelsKeepTheirOwnTriangles) {
  NetworkParams p;
  p.points = 95000;
  p.seed = 4;
  // Three receivers mean three points in a session and so one triangle; a fourth point would give
  // three and break the one-to-one match of loops and sessions used below.
  p.minReceivers = p.maxReceivers = 3;
  const GeneratedNetwork net = GenerateNetwork(p);
  ASSERT_GT(net.sessions.size(), 100000u);
  Load(net.lines);
  const std::vector<tvectordata>& used = *wb.vectorsInUse;
  ASSERT_EQ(used.size(), net.baselines.size());
  // Compared before the search runs, so that a label shortened or altered on loading shows up here
  // and not as a puzzling loop further down.
  for (std::size_t i = 0; i < used.size(); ++i) {
    ASSERT_EQ(used[i].session,
              net.sessions[static_cast<std::size_t>(net.baselines[i].session)].label);
  }
  SearchSynchronousLoops(wb);
  // If two labels fell together, their vectors would count as one session and the number of loops
  // would no longer equal the number of sessions.
  ASSERT_EQ(wb.form.loopLines.size(), net.sessions.size());
  // The first and last sessions, and the two on either side of the change of label form: index
  // 99999 is the first to be called A0000.
  for (const std::size_t s :
       {std::size_t{0}, std::size_t{99998}, std::size_t{99999}, net.sessions.size() - 1}) {
    const std::string& label = net.sessions[s].label;
    // The blank before and the bar after make the whole label match, so a label that is merely
    // part of a longer one does not pass.
    EXPECT_NE(wb.form.loopLines[s].find(" " + label + "|"), std::string::npos)
        << wb.form.loopLines[s] << " for " << label;
  }
  EXPECT_EQ(net.sessions[99999].label, "A0000");
}

// --- loop builder ------------------------------------------------------------

class LoopBuilder : public ChecksTest {
 protected:
  // Four points joined by all six vectors of session S.
  void LoadSquare() {
    Load({Vec("A", "B", 1, 0, 0, "S"), Vec("A", "C", 0, 1, 0, "S"), Vec("A", "D", 0, 0, 1, "S"),
          Vec("B", "C", -1, 1, 0, "S"), Vec("B", "D", -1, 0, 1, "S"),
          Vec("C", "D", 0, -1, 1, "S")});
  }
};

TEST_F(LoopBuilder, BuildsATriangleInFourClicks) {
  LoadSquare();
  ASSERT_EQ(wb.form.loopPointItems, (Names{"A", "B", "C", "D"}));
  EXPECT_EQ(LoopBuilderCaption(wb), "双击选择点名");
  struct Click {
    std::string item;
    Names items;
    std::string caption;
  };
  const Click clicks[] = {
      {"A", {"S|B", "S|C", "S|D"}, "A → "},
      // Before the third step the start point is held back.
      {"S|B", {"S|C", "S|D"}, "A → S|B → "},
      // From the third step on a point is offered once, the start always.
      {"S|C", {"S|A"}, "A → S|B → S|C → "},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.item);
    const LoopBuilderView view = LoopItemDoubleClick(wb, c.item);
    EXPECT_EQ(view.items, c.items);
    EXPECT_EQ(wb.form.loopPointItems, c.items);
    EXPECT_EQ(view.caption, c.caption);
    EXPECT_EQ(view.closedLoop, std::nullopt);
  }
  EXPECT_EQ(wb.loopRoute, (Names{"A", "S|B", "S|C"}));
  // A click adds the point chosen and then the points it offers: A with B, C, D; then B with C, D;
  // then C with A. After the third click D is not offered again because it is already in this
  // list, while A comes back as the start.
  EXPECT_EQ(wb.loopOfferedPoints, (Names{"A", "B", "C", "D", "B", "C", "D", "C", "A"}));

  // Choosing the start point ends the route: the line is added to the form and the builder returns
  // to its opening state. The route stores session|point, whereas the finished line puts the
  // session after the point the step leaves, and it ends in a blank.
  const LoopBuilderView closed = LoopItemDoubleClick(wb, "S|A");
  EXPECT_EQ(closed.closedLoop, "A S|B S|C S|A ");
  EXPECT_EQ(wb.form.loopLines, Names{"A S|B S|C S|A "});
  EXPECT_EQ(closed.items, (Names{"A", "B", "C", "D"}));
  EXPECT_EQ(closed.caption, "双击选择点名");
  EXPECT_TRUE(wb.loopRoute.empty());
  EXPECT_TRUE(wb.loopOfferedPoints.empty());

  // The loop it built closes exactly.
  ComputeLoopClosures(wb);
  // The trailing blank is kept in the numbered line and does not keep the loop from closing.
  EXPECT_EQ(wb.loopLog.Lines()[0].text, "1 A S|B S|C S|A :");
  EXPECT_EQ(wb.loopLog.Lines()[5], (LogLine{kGreen, "W=    0.0000m"}));
}

TEST_F(LoopBuilder, OffersAPointOncePerVectorInTheFirstTwoSteps) {
  Load({Vec("A", "B", 1, 0, 0, "1"), Vec("B", "A", -1, 0, 0, "2"), Vec("b", "C", 1, 1, 0, "1"),
        Vec("B", "C", 0, 1, 0, "1"), Vec("C", "A", -1, -1, 0, "1")});
  // B appears twice because sessions 1 and 2 each have a vector to it. The vector C-A is offered
  // from its far end as 1|C. The list is in text order, not file order: 1|C stands before 2|B
  // although its vector comes later in the file.
  EXPECT_EQ(LoopItemDoubleClick(wb, "A").items, (Names{"1|B", "1|C", "2|B"}));
  // The two vectors back to A are held back in this step, which leaves C alone.
  EXPECT_EQ(LoopItemDoubleClick(wb, "1|B").items, (Names{"1|C"}));
  // Third step: C was offered, A is the start, b matches the offered B.
  EXPECT_EQ(LoopItemDoubleClick(wb, "1|C").items, (Names{"1|A"}));
}

TEST_F(LoopBuilder, ADeadEndLeavesAnEmptyListUntilCancelled) {
  Load({Vec("A", "B", 1, 0, 0, "1"), Vec("B", "A", -1, 0, 0, "2"), Vec("C", "D", 1, 0, 0, "1")});
  LoopItemDoubleClick(wb, "A");
  // From B there are only vectors to A, and the start is held back before the third step, so going
  // out in session 1 and back in session 2 cannot become a loop. C and D are not connected to B.
  EXPECT_TRUE(LoopItemDoubleClick(wb, "2|B").items.empty());
  const LoopBuilderView cancelled = CancelLoop(wb);
  EXPECT_EQ(cancelled.items, (Names{"A", "B", "C", "D"}));
  EXPECT_EQ(cancelled.caption, "双击选择点名");
  EXPECT_TRUE(wb.loopRoute.empty());
  EXPECT_TRUE(wb.loopOfferedPoints.empty());
  EXPECT_TRUE(wb.form.loopLines.empty());
}

TEST_F(LoopBuilder, AfterCancelEveryPointCanBeOfferedAgain) {
  LoadSquare();
  LoopItemDoubleClick(wb, "A");
  LoopItemDoubleClick(wb, "S|B");
  CancelLoop(wb);
  // A is offered here because the new route starts at B. Had the cancelled route survived, A would
  // still be its start and be held back.
  EXPECT_EQ(LoopItemDoubleClick(wb, "B").items, (Names{"S|A", "S|C", "S|D"}));
  EXPECT_EQ(LoopBuilderCaption(wb), "B → ");
}

TEST_F(LoopBuilder, ClicksOnNoOfferedItemChangeNothing) {
  LoadSquare();
  EXPECT_EQ(LoopItemDoubleClick(wb, "E").items, (Names{"A", "B", "C", "D"}));
  EXPECT_EQ(LoopItemDoubleClick(wb, "S|A").caption, "双击选择点名");
  EXPECT_TRUE(wb.loopRoute.empty());
  LoopItemDoubleClick(wb, "A");
  // The start point is not among the steps offered after A, so the click is ignored and the list
  // stays as it was.
  EXPECT_EQ(LoopItemDoubleClick(wb, "S|A").items, (Names{"S|B", "S|C", "S|D"}));
  wb.form.loopPointItems.push_back("B");  // a point name where a step belongs
  EXPECT_EQ(LoopItemDoubleClick(wb, "B").caption, "A → ");
  // Being in the list is not enough: an item without a session cannot be a step, so the route
  // still holds the start alone.
  EXPECT_EQ(wb.loopRoute, Names{"A"});
}

TEST_F(LoopBuilder, ResetEmptiesTheRouteAndTheOfferedPoints) {
  LoadSquare();
  LoopItemDoubleClick(wb, "A");
  ResetLoopBuilder(wb);
  EXPECT_TRUE(wb.loopRoute.empty());
  EXPECT_TRUE(wb.loopOfferedPoints.empty());
  EXPECT_EQ(LoopBuilderCaption(wb), "双击选择点名");
}

// --- loop files --------------------------------------------------------------

using LoopFiles = ChecksTest;

TEST_F(LoopFiles, SavedAndOpenedThroughTheDialogs) {
  wb.form.loopLines = {"甲 s|B s|C s|甲 ", "", "A 1|B 2|C 3|A"};
  const std::string path = folder.File("loops.txt");
  ScriptedPrompts prompts;
  // The answers are queued in the order of the four calls below: save, open, then an open and a
  // save that the user cancels.
  prompts.SaveFile(path).OpenFile(path).OpenFile(std::nullopt).SaveFile(std::nullopt);
  EXPECT_EQ(SaveLoopFile(wb, prompts), path);
  // The file is GBK with CRLF after each line, the last included. The blank at the end of the
  // first line and the empty second line are written as they are, so the list comes back
  // unchanged.
  EXPECT_EQ(ReadFileBytes(path), Utf8ToGbkOrThrow("甲 s|B s|C s|甲 \r\n\r\nA 1|B 2|C 3|A\r\n"));
  const Names saved = wb.form.loopLines;
  wb.form.loopLines = {"other"};
  EXPECT_EQ(OpenLoopFile(wb, prompts), path);
  EXPECT_EQ(wb.form.loopLines, saved);
  // A cancelled dialog returns nullopt and leaves the list alone; the cancelled save below returns
  // nullopt as well.
  EXPECT_EQ(OpenLoopFile(wb, prompts), std::nullopt);
  EXPECT_EQ(wb.form.loopLines, saved);
  EXPECT_EQ(SaveLoopFile(wb, prompts), std::nullopt);

  const auto& asked = prompts.AskedQuestions();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].request.title, "闭合差路线保存到文件");
  EXPECT_EQ(asked[0].request.initialDir, std::nullopt);
  EXPECT_EQ(asked[1].request.title, "打开闭合差文件:");
  EXPECT_EQ(asked[1].request.initialDir, std::nullopt);
}

TEST_F(LoopFiles, AnyLineEndReads) {
  // CRLF, LF and a lone CR each end a line, CRLF counting once, and the last line needs no end at
  // all.
  WriteFileAtomic(folder.File("l.txt"), "A 1|B\r\nB 1|C\nC 1|D\rD");
  EXPECT_EQ(ReadLoopFile(folder.File("l.txt")), (Names{"A 1|B", "B 1|C", "C 1|D", "D"}));
}

TEST_F(LoopFiles, AnUnreadableFileNamesItsLineAndKeepsTheList) {
  struct Case {
    const char* name;
    std::string bytes;  // nothing written when empty
    std::string message;
  };
  const Case cases[] = {
      {"missing", "", ""},
      {"not GBK", "A 1|B 1|C 1|A\r\nA \x81\x20\r\n", "第2行"},
      {"binary", std::string("A 1|B\r\nok\r\nP\0Q\x01", 16), "第3行"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(std::string(c.name) + ".txt");
    if (!c.bytes.empty()) WriteFileAtomic(path, c.bytes);
    wb.form.loopLines = {"kept"};
    ScriptedPrompts prompts;
    prompts.OpenFile(path);
    try {
      OpenLoopFile(wb, prompts);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(path), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    EXPECT_EQ(wb.form.loopLines, Names{"kept"});
  }
}

TEST_F(LoopFiles, AnyLoadedTextIsComputedWithoutHarm) {
  Load(Triangle("s", "s", "s"));
  std::string noise;
  // Repeats bar, blank, s, which gives hundreds of steps with neither point nor session where one
  // is expected.
  for (int i = 0; i < 2000; ++i) noise += (i % 3 == 0 ? "|" : i % 3 == 1 ? " " : "s");
  WriteTextLines(folder.File("odd.txt"), {noise, std::string(5000, '|'),
                                          "A " + std::string(3000, ' ') + "s|B", "A s|B s|C s|A"});
  wb.form.loopLines = ReadLoopFile(folder.File("odd.txt"));
  ComputeLoopClosures(wb);
  const Lines& lines = wb.loopLog.Lines();
  ASSERT_FALSE(lines.empty());
  // The sound triangle is last, and the fourth line from the end of its 8 is the tolerance, so the
  // odd lines before it neither stopped the run nor disturbed its result.
  EXPECT_EQ(lines[lines.size() - 4].text, "限差Δ=    0.0039m ");
}

// --- real networks -----------------------------------------------------------

class RealNetworks : public testing_support::ChecksTest {
 protected:
  void LoadNetwork(const std::string& name) {
    const std::string net =
        std::string(KORAL_SOURCE_DIR) + "/data/realnets/" + name + "/" + name + ".vct";
    Load(ReadTextLines(net));
  }
};

// Every vector of these networks is a session of its own, so each triangle
// of them is an independent loop; walked with the right signs it closes to
// centimetres.
TEST_F(RealNetworks, TrianglesCloseAsIndependentLoops) {
  for (const char* name : {"gnss-network", "urban-network"}) {
    SCOPED_TRACE(name);
    LoadNetwork(name);
    const std::vector<tvectordata>& v = *wb.vectorsInUse;
    auto joins = [](const tvectordata& x, const std::string& p, const std::string& q) {
      return (x.from == p && x.to == q) || (x.from == q && x.to == p);
    };
    wb.form.loopLines.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Taking i < j < k keeps the same three vectors from being listed twice in another order.
      for (std::size_t j = i + 1; j < v.size(); ++j) {
        // The vector j leaving the far end of i, and one closing the triangle.
        if (v[j].from != v[i].to && v[j].to != v[i].to) continue;
        const std::string& c = v[j].from == v[i].to ? v[j].to : v[j].from;
        // Here vector j joins the same two points as i, so there is no third point.
        if (c == v[i].from) continue;
        for (std::size_t k = j + 1; k < v.size(); ++k) {
          if (!joins(v[k], c, v[i].from)) continue;
          // A point is followed by the session of the vector leaving it: i to its far end, j on to
          // c, k back to the start. The stored directions do not matter, since MeasureLoop turns a
          // vector where needed.
          wb.form.loopLines.push_back(v[i].from + " " + v[i].session + "|" + v[i].to + " " +
                                      v[j].session + "|" + c + " " + v[k].session + "|" +
                                      v[i].from);
        }
      }
    }
    // Without this a search that finds nothing would let the loop below pass without testing
    // anything.
    ASSERT_GE(wb.form.loopLines.size(), 5u);
    for (const std::string& line : wb.form.loopLines) {
      SCOPED_TRACE(line);
      const LoopClosure loop = MeasureLoop(v, line);
      ASSERT_EQ(loop.status, LoopClosure::Status::Closed);
      EXPECT_EQ(loop.kind, LoopKind::Independent);
      EXPECT_LT(std::sqrt(loop.wx * loop.wx + loop.wy * loop.wy + loop.wz * loop.wz), 0.2);
    }
    const CheckCounts counts = ComputeLoopClosures(wb);
    EXPECT_EQ(counts.checked, static_cast<int>(wb.form.loopLines.size()));
    EXPECT_EQ(counts.broken, 0);
    EXPECT_EQ(wb.loopLog.Lines().size(), 8 * wb.form.loopLines.size());
    // A loop exceeds when any of its lines is red.
    int red = 0;
    for (std::size_t n = 0; n < wb.form.loopLines.size(); ++n) {
      bool any = false;
      for (std::size_t k = 0; k < 8; ++k) any = any || wb.loopLog.Lines()[8 * n + k].colour == kRed;
      red += any ? 1 : 0;
    }
    EXPECT_EQ(counts.exceeded, red);
    // Real data with one loop over its tolerance, so the comparison above is not merely zero with
    // zero.
    EXPECT_GE(counts.exceeded, 1);
    for (std::size_t n = 0; n < wb.form.loopLines.size(); ++n) {
      EXPECT_NE(wb.loopLog.Lines()[8 * n + 4].text.find("独立边闭合环限差：Δ=(√N)×σ×K，K=2"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace koral
