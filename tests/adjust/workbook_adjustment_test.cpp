// The run on a workbook: vectors from its table, results into its tables.

#include "adjust/workbook_adjustment.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "memory_tables.h"
#include "support/log_print.h"
#include "support/scratch_workbook.h"

namespace koral {
namespace {

class WorkbookRun : public testing::Test {
 protected:
  // Confirms the vector file with the datum A at its place.
  void Load(const std::vector<std::string>& lines) {
    ASSERT_TRUE(sw.ConfirmVectors("net.vct", lines));
    wb_.form.datumPoint = "A";
    wb_.form.datumX = "-1334998.9";
    wb_.form.datumY = "5328512.4";
    wb_.form.datumZ = "3231580";
  }

  testing_support::ScratchWorkbook sw;
  AppState& app_ = sw.app;
  Workbook& wb_ = sw.wb;
};

// A quadrilateral with diagonals around the datum A; the AC diagonal is
// observed twice (two records with the same ends and session).
const std::vector<std::string> kNet = {
    "A B 1000.0021 400.0011 -499.9987 9E-6 9E-6 9E-6 2E-6 -1E-6 1E-6 1",
    "B C -400.0013 1099.9989 -800.0024 9E-6 9E-6 9E-6 2E-6 -1E-6 1E-6 1",
    "C D -1199.9978 -700.0016 600.0019 9E-6 9E-6 9E-6 2E-6 -1E-6 1E-6 2",
    "D A 599.9992 -299.9981 699.9990 9E-6 9E-6 9E-6 2E-6 -1E-6 1E-6 2",
    "A C 600.0033 1499.9967 -1300.0021 9E-6 9E-6 9E-6 2E-6 -1E-6 1E-6 3",
    "a c 600.0041 1499.9979 -1300.0008 9E-6 9E-6 9E-6 2E-6 -1E-6 1E-6 3",
    "B D -1600.0007 400.0024 -200.0031 9E-6 9E-6 9E-6 2E-6 -1E-6 1E-6 3 *",
};

TEST_F(WorkbookRun, ResidualsAndCoordinatesReachTheTables) {
  Load(kNet);
  ScriptedPrompts prompts;
  std::optional<AdjustmentResult> result;
  ASSERT_EQ(RunAdjustment(wb_, prompts, result), RunOutcome::Completed);
  ASSERT_TRUE(result);
  EXPECT_EQ(wb_.pointList.back(), "A");
  EXPECT_EQ(result->vectors->size(), 6u);  // the row marked "*" is left out

  const Table& v = wb_.GetTable(TableId::ADOvector);
  // Both AC records match the first; the later vector's residuals win there.
  EXPECT_FALSE(v.IsEmpty(4, "Vdx"));
  EXPECT_EQ(v.Number(4, "Vdz"), result->residuals[3 * 5 + 2]);
  EXPECT_NE(v.Number(4, "Vdz"), result->residuals[3 * 4 + 2]);
  EXPECT_TRUE(v.IsEmpty(5, "Vdx"));
  EXPECT_TRUE(v.IsEmpty(6, "Vdx"));
  const Table& w = wb_.GetTable(TableId::ADOwgs84);
  ASSERT_EQ(w.RowCount(), 4u);
  EXPECT_EQ(w.Text(3, "点名"), "A");
  EXPECT_EQ(w.Number(3, "X"), -1334998.9);

  // A second run posts the same report and fills the same tables.
  const std::vector<LogLine> first = app_.infoPane.Lines();
  app_.infoPane.Clear();
  std::optional<AdjustmentResult> again;
  ASSERT_EQ(RunAdjustment(wb_, prompts, again), RunOutcome::Completed);
  EXPECT_EQ(app_.infoPane.Lines(), first);
  EXPECT_EQ(w.RowCount(), 4u);
}

TEST_F(WorkbookRun, HandEditsOfTheVectorTableCount) {
  Load(kNet);
  Table& v = wb_.GetTable(TableId::ADOvector);
  v.SetText(0, "数据状态", "*");
  ScriptedPrompts prompts;
  prompts.SetDefaultYesNo(true);
  std::optional<AdjustmentResult> result;
  ASSERT_EQ(RunAdjustment(wb_, prompts, result), RunOutcome::Completed);
  EXPECT_EQ(result->vectors->size(), 5u);
  EXPECT_TRUE(v.IsEmpty(0, "Vdx"));
}

// The result holds the very vectors of the workbook, no copy; rebuilding
// them from an edited table leaves those of the result as they were, as the
// window shows a result while the next run builds its vectors.
TEST_F(WorkbookRun, TheResultSharesTheVectorsInUseAndKeepsThemOverARebuild) {
  Load(kNet);
  ScriptedPrompts prompts;
  std::optional<AdjustmentResult> result;
  ASSERT_EQ(RunAdjustment(wb_, prompts, result), RunOutcome::Completed);
  EXPECT_EQ(result->vectors, wb_.vectorsInUse);
  const tvectordata* first = &result->vectors->front();

  wb_.GetTable(TableId::ADOvector).SetText(0, "数据状态", "*");
  wb_.BuildVectorsInUse();
  EXPECT_NE(result->vectors, wb_.vectorsInUse);
  EXPECT_EQ(wb_.vectorsInUse->size(), 5u);
  ASSERT_EQ(result->vectors->size(), 6u);
  EXPECT_EQ(&result->vectors->front(), first);
  EXPECT_EQ(first->from, "A");
  EXPECT_EQ(first->to, "B");

  // A build from an unchanged table keeps what the next result will share.
  const SharedVectors built = wb_.vectorsInUse;
  wb_.BuildVectorsInUse();
  EXPECT_EQ(wb_.vectorsInUse, built);
}

TEST_F(WorkbookRun, StoppedRunKeepsTheEarlierResult) {
  Load(kNet);
  ScriptedPrompts prompts;
  std::optional<AdjustmentResult> result;
  ASSERT_EQ(RunAdjustment(wb_, prompts, result), RunOutcome::Completed);
  wb_.form.datumX = "0";  // nothing can be carried now
  ASSERT_EQ(RunAdjustment(wb_, prompts, result), RunOutcome::Stopped);
  ASSERT_TRUE(result);
  EXPECT_EQ(wb_.GetTable(TableId::ADOwgs84).RowCount(), 4u);
  EXPECT_EQ(app_.infoPane.Lines().back().text, "C");
  // An unknown datum is a failure of the command, not a stop.
  wb_.form.datumPoint = "Q";
  EXPECT_THROW(RunAdjustment(wb_, prompts, result), KoralError);
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

// The two public networks, each from its datum as given beside it.
TEST_F(WorkbookRun, RealNetworksAdjust) {
  struct Case {
    const char* net;
    std::size_t points;
    std::size_t rejected;
  };
  for (const Case c : {Case{"gnss-network", 43, 1}, Case{"urban-network", 19, 2}}) {
    const std::string dir = std::string(KORAL_SOURCE_DIR) + "/data/realnets/" + c.net;
    std::vector<std::string> datum;
    for (const std::string& line : ReadTextLines(dir + "/" + c.net + ".datum.txt")) {
      if (!line.starts_with("#")) datum = SplitFields(line, " ");
    }
    ASSERT_EQ(datum.size(), 4u) << c.net;
    AppState app(sw.folder.Path());
    app.workingDirectory = sw.folder.Path();
    Workbook wb(app);
    // The shared data is read where it lies; the workbook works, and keeps
    // its temporary tables, in a folder of its own.
    wb.form.directory = sw.folder.Path();
    wb.form.vectorFileName = dir + "/" + c.net + ".vct";
    ASSERT_TRUE(wb.ConfirmSettings());
    wb.form.datumPoint = datum[0];
    wb.form.datumX = datum[1];
    wb.form.datumY = datum[2];
    wb.form.datumZ = datum[3];
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    std::optional<AdjustmentResult> result;
    ASSERT_EQ(RunAdjustment(wb, prompts, result), RunOutcome::Completed) << c.net;
    EXPECT_EQ(result->pointList.size(), c.points);
    std::size_t rejected = 0;
    for (char f : result->rejected) rejected += f ? 1 : 0;
    EXPECT_EQ(rejected, c.rejected) << c.net;
    // Formal covariances of real processing: the unit-weight error near 1.
    EXPECT_GT(result->unitWeightError, 0.8) << c.net;
    EXPECT_LT(result->unitWeightError, 1.3) << c.net;
    EXPECT_EQ(wb.GetTable(TableId::ADOwgs84).RowCount(), c.points);
  }
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

// One reading of the rejection settings for the run, the statistics and the
// summaries: the method only when the search is on, the critical value
// refused only where it is used.
TEST(RejectionOf, ReadsTheFormOneWay) {
  struct Case {
    bool reject;
    int method;
    bool statistics;
    const char* critical;
    bool throws;
    RejectionMethod expected;
    double value;
    const char* name;
  };
  const Case cases[] = {
      {true, 0, false, "3.29", false, RejectionMethod::Rule, 3.29, "rule"},
      {true, 1, false, "2.5", false, RejectionMethod::Snooping, 2.5, "snooping"},
      {false, 1, false, "2.5", false, RejectionMethod::Rule, 2.5, "none"},
      {false, 1, false, "x", false, RejectionMethod::Rule, kDefaultCriticalValue, "none"},
      {true, 0, false, "-1", false, RejectionMethod::Rule, kDefaultCriticalValue, "rule"},
      {true, 1, false, "x", true, RejectionMethod::Snooping, 0, ""},
      {false, 0, true, "0", true, RejectionMethod::Rule, 0, ""},
      {true, 0, true, "4", false, RejectionMethod::Rule, 4, "rule"},
  };
  for (const Case& c : cases) {
    WorkbookForm form;
    form.rejectOutliers = c.reject;
    form.rejectionMethod = c.method;
    form.statistics = c.statistics;
    form.criticalValue = c.critical;
    const std::string label = std::to_string(c.reject) + std::to_string(c.method) +
                              std::to_string(c.statistics) + " " + c.critical;
    if (c.throws) {
      EXPECT_THROW(RejectionOf(form), KoralError) << label;
      continue;
    }
    const RejectionChoice r = RejectionOf(form);
    testing_support::ScratchWorkbook sw;
    sw.wb.form = form;
    EXPECT_EQ(AdjustmentSettingsOf(sw.wb).rejection, c.expected) << label;
    EXPECT_EQ(r.enabled, c.reject) << label;
    EXPECT_EQ(r.method, c.expected) << label;
    EXPECT_DOUBLE_EQ(r.criticalValue, c.value) << label;
    EXPECT_STREQ(RejectionRunName(r), c.name) << label;
  }
}

}  // namespace
}  // namespace koral
