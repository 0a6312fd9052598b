/*
 * Checks the comparison of baselines observed more than once, from the error of a grade to the
 * lines on the page and the pane. Vectors between the same two points form a group, with reversed
 * ones negated, and a member is judged by its deviation from the mean against half a tolerance
 * derived from GradeSigma. AssessRepeatedBaselines returns the groups whether or not they exceed;
 * CheckRepeatedBaselines takes vectors and limits from the workbook and writes just the exceeding
 * groups.
 */
#include "checks/repeated_baselines.h"
#include "checks/workbook_checks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "checks/network_grade.h"
#include "checks_fixture.h"

namespace koral {
namespace {

using testing_support::ChecksTest;
using testing_support::Vec;
using Lines = std::vector<LogLine>;

// Precedes each reported group on the page; the pane gets the group without it.
const std::string kHeader = "******以下是超限重复测边******************************";
// Goes to the pane once, after the groups, and never to the page.
const LogLine kSummary{kRed, "重复向量有超限测边!"};

TEST(GradeSigma, GivesTheWorkedValueOfGradeC) {
  // Over 1000 m, 5 ppm amount to 5 mm, so the result is √(10² + 5²) = 11.1803 mm, given in metres.
  EXPECT_NEAR(GradeSigma(10, 5, 1000), 0.0111803, 5e-8);
  EXPECT_EQ(GradeSigma(0, 0, 1000), 0);
}

using RepeatedBaselines = ChecksTest;

// Groups within tolerance leave the page and the pane empty.
TEST_F(RepeatedBaselines, GroupsWithinToleranceReportNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> vectors;
    int a, b;
  };
  // Observations 1 mm apart lie 0.5 mm from their mean, far below half the tolerance of 31.6 mm.
  // Points a1 and A1 are different, so their vectors form no group and the half metre between them
  // is not compared.
  const Case cases[] = {
      {"1 mm apart at grade C",
       {Vec("A", "B", 1000, 0, 0, "1"), Vec("A", "B", 1000.001, 0, 0, "2")},
       10,
       5},
      {"a single vector", {Vec("A", "B", 1000, 0, 0, "1")}, 10, 5},
      {"no vector at all", {}, 10, 5},
      {"different points only by letter case",
       {Vec("a1", "B", 1000, 0, 0, "1"), Vec("A1", "B", 1000.5, 0, 0, "2")},
       10,
       5},
      // A deviation equal to half the tolerance passes: here both are zero.
      {"identical observations with a zero tolerance",
       {Vec("A", "B", 1000, 5, 7, "1"), Vec("B", "A", -1000, -5, -7, "2")},
       0,
       0},
      {"zero-length vectors", {Vec("A", "B", 0, 0, 0, "1"), Vec("A", "B", 0, 0, 0, "2")}, 10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wb.form.fixedErrorMm = std::to_string(c.a);
    wb.form.scaleErrorPpm = std::to_string(c.b);
    Load(c.vectors);
    // Taken after Load, so that just the lines of the check itself are counted.
    const std::size_t paneBefore = Pane().size();
    CheckRepeatedBaselines(wb);
    EXPECT_TRUE(wb.repeatedLog.Lines().empty());
    EXPECT_EQ(Pane().size(), paneBefore);
  }
}

TEST_F(RepeatedBaselines, AReverseObservationJoinsWithNegatedComponents) {
  Load({Vec("A", "B", 1000, 0, 0, "s1"), Vec("C", "D", 5, 5, 5, "s1"),
        Vec("B", "A", -1000.05, 0, 0, "s2")});
  CheckRepeatedBaselines(wb);
  // The tolerance is 2√2 times sigma: 0.0111803 m gives 0.0316 for x and the length, and the fixed
  // 10 mm give 0.0283 for y and z. Both members lie 0.025 m from the mean 1000.025, beyond half of
  // 0.0316, so both are red.
  const Lines reported = {
      {kRed, "A B     1000.0000       0.0000       0.0000 s1"},
      {kRed, "A B     1000.0500       0.0000       0.0000 s2"},
      {kBlack, "限差：Δx=    0.0316 Δy=    0.0283 Δz=    0.0283 Δs=    0.0316 "},
      {kBlack, "长度S=   1000.0250m"},
  };
  Lines page = {{kBlack, kHeader}};
  page.insert(page.end(), reported.begin(), reported.end());
  EXPECT_EQ(wb.repeatedLog.Lines(), page);
  Lines pane = reported;
  pane.push_back(kSummary);
  EXPECT_EQ(Pane(), pane);
  EXPECT_EQ(app.infoPane.BeepCount(), 0);
}

// Every member of a reported group is shown, coloured by its own
// deviations: red for the length, magenta for a component only.
TEST_F(RepeatedBaselines, EachReportedGroupShowsAllItsMembers) {
  Load({Vec("A", "B", 1000, 0, 0, "1"), Vec("C", "D", 1000, 0, 0, "1"),
        Vec("A", "B", 1000, 0, 0, "2"), Vec("C", "D", 1000, 0, 0, "2"),
        Vec("A", "B", 1000, 0.04, 0, "3"), Vec("C", "D", 1000.04, 0, 0, "3"),
        Vec("E", "F", 1, 1, 1, "3")});
  CheckRepeatedBaselines(wb);
  // In A-B the mean y is 0.0133: the third member is off by 0.0267, beyond half of 0.0283, and the
  // others by 0.0133, just within it. The lengths hardly differ, hence magenta. In C-D the third
  // length is 0.0267 from the mean, beyond 0.0158.
  const Lines expected = {
      {kBlack, kHeader},
      {kBlack, "A B     1000.0000       0.0000       0.0000 1"},
      {kBlack, "A B     1000.0000       0.0000       0.0000 2"},
      {kMagenta, "A B     1000.0000       0.0400       0.0000 3"},
      {kBlack, "限差：Δx=    0.0316 Δy=    0.0283 Δz=    0.0283 Δs=    0.0316 "},
      {kBlack, "长度S=   1000.0000m"},
      {kBlack, kHeader},
      {kBlack, "C D     1000.0000       0.0000       0.0000 1"},
      {kBlack, "C D     1000.0000       0.0000       0.0000 2"},
      {kRed, "C D     1000.0400       0.0000       0.0000 3"},
      {kBlack, "限差：Δx=    0.0316 Δy=    0.0283 Δz=    0.0283 Δs=    0.0316 "},
      {kBlack, "长度S=   1000.0133m"},
  };
  EXPECT_EQ(wb.repeatedLog.Lines(), expected);
  // Two groups of five lines without their headings, and the summary.
  ASSERT_EQ(Pane().size(), 11u);
  EXPECT_EQ(Pane().back(), kSummary);
  EXPECT_EQ(std::count(Pane().begin(), Pane().end(), kSummary), 1);
}

TEST_F(RepeatedBaselines, ComponentTolerancesUseTheMeanComponent) {
  // A long baseline along x: the x tolerance grows with it, y and z keep
  // the fixed part alone.
  Load({Vec("A", "B", 20000, 0, 0, "1"), Vec("A", "B", 20000, 0.03, 0, "2")});
  CheckRepeatedBaselines(wb);
  ASSERT_EQ(wb.repeatedLog.Lines().size(), 5u);
  // Both y values lie 0.015 m from their mean, just beyond half of 0.0283, while the length is
  // unaffected.
  EXPECT_EQ(wb.repeatedLog.Lines()[2].colour, kMagenta);
  // At 20 km the scale part is 100 mm: √(10² + 100²) = 100.499 mm, times 2√2 gives 0.2843 m.
  EXPECT_EQ(wb.repeatedLog.Lines()[3].text,
            "限差：Δx=    0.2843 Δy=    0.0283 Δz=    0.0283 Δs=    0.2843 ");
}

TEST_F(RepeatedBaselines, TheCheckBoxKeepsAllButTheSummaryOffThePane) {
  wb.form.repeatedToInfoPane = false;
  Load({Vec("A", "B", 1000, 0, 0, "1"), Vec("B", "A", -1000.1, 0, 0, "2")});
  CheckRepeatedBaselines(wb);
  EXPECT_EQ(wb.repeatedLog.Lines().size(), 5u);
  // The summary is posted whatever the switch says, so an exceeded tolerance still shows in the
  // pane.
  EXPECT_EQ(Pane(), Lines{kSummary});
}

TEST_F(RepeatedBaselines, EveryRunStartsWithAnEmptyPage) {
  Load({Vec("A", "B", 1000, 0, 0, "1"), Vec("B", "A", -1000.1, 0, 0, "2"),
        Vec("C", "D", 500, 0, 0, "1"), Vec("C", "D", 500.001, 0, 0, "2")});
  CheckRepeatedBaselines(wb);
  const CheckCounts counts = CheckRepeatedBaselines(wb);
  EXPECT_EQ(wb.repeatedLog.Lines().size(), 5u);
  EXPECT_EQ(counts.checked, 2);  // A-B beyond tolerance, C-D within
  EXPECT_EQ(counts.exceeded, 1);
  Load({Vec("A", "B", 1000, 0, 0, "1")});
  EXPECT_EQ(CheckRepeatedBaselines(wb).checked, 0);
  EXPECT_TRUE(wb.repeatedLog.Lines().empty());
}

TEST(AssessRepeatedBaselines, GroupsInOrderOfTheirFirstObservation) {
  // The lengths are whole numbers, √(3² + 4²) = 5, so the mean can be compared exactly.
  const std::vector<tvectordata> v = {{"P", "Q", 1, 2, 3, 0, 0, 0, 0, 0, 0, "1"},
                                      {"A", "B", 3, 4, 0, 0, 0, 0, 0, 0, 0, "1"},
                                      {"B", "A", -3, -4, 0, 0, 0, 0, 0, 0, 0, "2"},
                                      {"P", "Q", 1, 2, 3, 0, 0, 0, 0, 0, 0, "2"},
                                      {"A", "B", 3, 4, 0, 0, 0, 0, 0, 0, 0, "3"}};
  const std::vector<RepeatedGroup> groups = AssessRepeatedBaselines(v, 10, 5);
  // Groups within tolerance are returned too; leaving them out of the report is up to the caller.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].from, "P");
  ASSERT_EQ(groups[1].members.size(), 3u);
  // The reversed observation B-A is stored as A-B with its sign changed, from -3 to 3, and keeps
  // its own session.
  EXPECT_EQ(groups[1].members[1].dx, 3);
  EXPECT_EQ(groups[1].members[1].session, "2");
  EXPECT_EQ(groups[1].meanLength, 5);
  EXPECT_FALSE(groups[1].Exceeded());
}

}  // namespace
}  // namespace koral
