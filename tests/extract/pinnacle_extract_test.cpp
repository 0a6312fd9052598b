/*
 * Runs ExtractPinnacle on small report files with scripted answers to its session questions and
 * compares result lines, message pane, beeps and the questions asked. A report is one leading line
 * followed by blocks of 12 lines, each block giving one vector line. Quality checks only mark a
 * block in red and still write it, whereas an unreadable value, a missing file or a run without
 * stations ends the extraction. Lines written before an error stay in the result, and new lines
 * are added after those already there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/prompts.h"
#include "core/rich_log.h"
#include "core/text_file.h"
#include "support/log_print.h"
#include "vectors/report_extract.h"
#include "vectors/vector_file.h"

namespace koral {
namespace {

// Expected error texts contain this same path, so both sides have to be built here.
std::string Fixture(const std::string& name) {
  return std::string(KORAL_SOURCE_DIR) + "/tests/extract/data/" + name;
}

const std::string kHeading = "提取由Pinnacle报表中的基线向量数据......";
const std::string kCaption = "输入数据文件所对应的时段号:对应于文件";
const std::string kExceeded = "基线向量数据中有超指标数据！";

// The two blocks of p_two_blocks.txt with session 7; the second shows the
// covariance rounded to single precision (the product is 0.00123456789).
const std::string kFirstLine =
    "A001 B002  1234.5678 -2345.6789  3456.7890  0.0000040000000  0.0000080000000  "
    "0.0000120000004  0.0000001600000 -0.0000003200000  0.0000004800000  7";
// The covariances stand in the order xx yy zz xy xz yz, which
// LinesLoadBackWithCofactorTimesSigmaSquared confirms by reading them back. The session is the
// last character, and the first 9 are the names; later tests rely on both when they cut the first
// line.
const std::string kSecondLine =
    "B002 C003  -512.3400     0.0001    -0.0050  0.0012345678406  0.0000499999987  "
    "0.0000750000036  0.0000010000000 -0.0000020000000  0.0000030000001  7";
// Seconds are not padded: 5.92 stands without a leading zero.
const std::string kThreeStationMeans =
    "平均经度:   30-40-14.92平均经度:  104-31-5.92 平均大地高 :  503.7037m";
const std::string kTwoStationMeans =
    "平均经度:   30-39-52.38平均经度:  104-30-38.87 平均大地高 :  505.5555m";

struct Outcome {
  bool ok = false;
  std::vector<std::string> result;
  std::vector<LogLine> pane;
  int beeps = 0;
  // The questions in the order they were put, with their caption and the text offered.
  std::vector<ScriptedPrompts::Asked> asked;
};

// Every session question is answered "7" unless the script says otherwise.
Outcome Extract(const std::vector<std::string>& files, const PinnacleChecks& checks = {},
                std::vector<std::string> result = {},
                const std::function<void(ScriptedPrompts&)>& script = {}) {
  RichLog pane;
  ScriptedPrompts prompts;
  // A script replaces the default answer altogether, so it has to supply an answer for each report
  // it expects to be asked about.
  if (script) {
    script(prompts);
  } else {
    prompts.SetDefaultText(std::string("7"));
  }
  Outcome r;
  r.result = std::move(result);
  r.ok = ExtractPinnacle(files, r.result, pane, prompts, checks);
  r.pane = pane.Lines();
  r.beeps = pane.BeepCount();
  r.asked = prompts.AskedQuestions();
  return r;
}

// With one leading line and 12 per block, 25 lines give (25 - 1) / 12 = 2 blocks. The session is
// asked once for the report, not once for each block, and the question carries the report's path.
TEST(ExtractPinnacle, TwentyFiveLinesAreTwoBlocks) {
  const std::string path = Fixture("p_two_blocks.txt");
  const Outcome r = Extract({path});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result, (std::vector<std::string>{kFirstLine, kSecondLine}));
  EXPECT_EQ(r.pane,
            (std::vector<LogLine>{
                {kBlack, kHeading}, {kBlack, "根据3个点计算:"}, {kBlack, kThreeStationMeans}}));
  EXPECT_EQ(r.beeps, 0);
  ASSERT_EQ(r.asked.size(), 1u);
  EXPECT_EQ(r.asked[0].kind, ScriptedPrompts::Kind::Text);
  EXPECT_EQ(r.asked[0].caption, kCaption);
  EXPECT_EQ(r.asked[0].text, path);
}

// One line fewer gives (24 - 1) / 12 = 1: the 11 lines left over make no block and are dropped
// without a message.
TEST(ExtractPinnacle, TwentyFourLinesAreOneBlock) {
  const Outcome r = Extract({Fixture("p_one_block.txt")});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result, (std::vector<std::string>{kFirstLine}));
  EXPECT_EQ(r.pane.back(), (LogLine{kBlack, kTwoStationMeans}));
}

TEST(ExtractPinnacle, LinesLoadBackWithCofactorTimesSigmaSquared) {
  const Outcome r = Extract({Fixture("p_two_blocks.txt")});
  ASSERT_TRUE(r.ok);
  const std::vector<VectorRecord> records = ReadVectorLines(r.result);
  ASSERT_EQ(records.size(), 2u);
  const tvectordata& v = records[1].vector;
  EXPECT_EQ(v.from, "B002");
  EXPECT_EQ(v.to, "C003");
  EXPECT_DOUBLE_EQ(v.dx, -512.34);
  EXPECT_DOUBLE_EQ(v.dy, 0.0001);
  EXPECT_DOUBLE_EQ(v.dz, -0.005);
  // sigma 10 mm: sigma squared is 1e-4 square metres.
  const auto cov = [](long double q) { return static_cast<float>(q * 0.01L * 0.01L); };
  EXPECT_FLOAT_EQ(v.dxx, cov(12.3456789L));
  EXPECT_FLOAT_EQ(v.dxy, cov(0.01L));
  EXPECT_FLOAT_EQ(v.dyy, cov(0.5L));
  EXPECT_FLOAT_EQ(v.dxz, cov(-0.02L));
  EXPECT_FLOAT_EQ(v.dyz, cov(0.03L));
  EXPECT_FLOAT_EQ(v.dzz, cov(0.75L));
  EXPECT_EQ(v.session, "7");
  EXPECT_EQ(records[1].status, "");
}

TEST(ExtractPinnacle, AppendsToTheResultTextAndCancelMeansA) {
  const std::vector<std::string> files{Fixture("p_one_block.txt")};
  Outcome r = Extract(files, {}, {"kept line"});
  ASSERT_TRUE(r.ok);
  // The earlier lines are copied in before the new outcome replaces r, so the second run continues
  // from them. An empty optional stands for a cancelled question.
  r = Extract(files, {}, r.result, [](ScriptedPrompts& p) { p.Text(std::nullopt); });
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.result.size(), 3u);
  EXPECT_EQ(r.result[0], "kept line");
  EXPECT_EQ(r.result[1], kFirstLine);
  // The final 7 is cut off and A put in its place; the rest of the line does not depend on the
  // answer.
  EXPECT_EQ(r.result[2], kFirstLine.substr(0, kFirstLine.size() - 1) + "A");
}

TEST(ExtractPinnacle, EverySessionIsAskedPerReport) {
  const std::string one = Fixture("p_one_block.txt"), two = Fixture("p_two_blocks.txt");
  const Outcome r =
      Extract({one, two}, {}, {}, [](ScriptedPrompts& p) { p.Text("S1").Text("S2"); });
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.result.size(), 3u);
  EXPECT_TRUE(r.result[0].ends_with("  S1"));
  EXPECT_TRUE(r.result[1].ends_with("  S2"));
  EXPECT_TRUE(r.result[2].ends_with("  S2"));
  // A station met in both reports counts once.
  EXPECT_EQ(r.pane[1], (LogLine{kBlack, "根据3个点计算:"}));
}

TEST(ExtractPinnacle, StationsAreCountedOnceIgnoringCase) {
  const Outcome r = Extract({Fixture("p_three_blocks.txt")});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result.size(), 3u);
  // The line keeps the spelling of the report; upper and lower case are treated alike only when
  // stations are counted.
  EXPECT_TRUE(r.result[1].starts_with("a001 C003 "));
  EXPECT_EQ(r.pane,
            (std::vector<LogLine>{{kBlack, kHeading},
                                  {kBlack, "根据4个点计算:"},
                                  {kBlack,
                                   "平均经度:   30-40-41.19平均经度:  104-31-34.44 平均大地高 :  "
                                   "505.2777m"}}));
}

TEST(ExtractPinnacle, ReadsGbkStationNames) {
  const Outcome r = Extract({Fixture("p_chinese.txt")});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.result.size(), 1u);
  // Nine characters are cut because the ASCII names with the blank between them take nine; the
  // numbers match those of the first line exactly.
  EXPECT_EQ(r.result[0], "北山 南岭" + kFirstLine.substr(9));
  EXPECT_EQ(CollectPointNames(r.result), (std::vector<std::string>{"北山", "南岭"}));
}

// Which blocks fail the chosen checks; a failed block is still written.
struct CheckCase {
  const char* name;
  const char* fixture;
  // Changes the default checks before the run; left empty, the defaults apply.
  std::function<void(PinnacleChecks&)> choose;
  std::vector<int> failing;  // block numbers from 0
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class PinnacleChecksCases : public testing::TestWithParam<CheckCase> {};

TEST_P(PinnacleChecksCases, FailedBlocksAreShownInRed) {
  const CheckCase& c = GetParam();
  PinnacleChecks checks;
  // Calling an empty std::function would throw, so it is tested first.
  if (c.choose) c.choose(checks);
  const std::string path = Fixture(c.fixture);
  const Outcome r = Extract({path}, checks);
  ASSERT_TRUE(r.ok);
  const std::vector<std::string> report = ReadTextLines(path);
  // The whole-number division mirrors the block count of the extraction, leaving out the leading
  // line.
  const std::size_t blocks = (report.size() - 1) / 12;
  // A failing check does not hold a block back, so the number of lines equals the number of
  // blocks.
  EXPECT_EQ(r.result.size(), blocks);

  std::vector<LogLine> expected{{kBlack, kHeading}};
  for (int b : c.failing) {
    expected.push_back({kRed, kExceeded});
    for (int i = 1; i <= 12; ++i) expected.push_back({kRed, report[12 * b + i]});
  }
  // Each fixture chains its blocks through one more station than blocks.
  expected.push_back({kBlack, "根据" + std::to_string(blocks + 1) + "个点计算:"});
  // One more line than expected is the mean, whose value differs between reports and is left out
  // of the comparison.
  ASSERT_EQ(r.pane.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<LogLine>(r.pane.begin(), r.pane.end() - 1), expected);
  // Red lines from checks make no sound, unlike the refused reports of an O-file run.
  EXPECT_EQ(r.beeps, 0);
}

// The limits themselves count as failures: an RDOP of exactly 0.4 or a ratio of exactly 90 is
// marked. Sigma behaves the same way: with a at 2 the 2000 m line is allowed 2 + 2 = 4 mm, and the
// block with 4 mm fails too. With b at 2 the limit is 3 + 4 = 7 mm and both blocks pass.
INSTANTIATE_TEST_SUITE_P(
    Extract, PinnacleChecksCases,
    testing::Values(
        CheckCase{"GoodBlocksPass", "p_two_blocks.txt", {}, {}},
        CheckCase{"PartialInMixedCase", "p_partial.txt", {}, {0}},
        CheckCase{"PartialWithoutFixedCheck",
                  "p_partial.txt",
                  [](PinnacleChecks& c) { c.fixed = false; },
                  {}},
        CheckCase{"RdopExactlyPointFour", "p_rdop_04.txt", {}, {0}},
        CheckCase{
            "RdopWithoutCheck", "p_rdop_04.txt", [](PinnacleChecks& c) { c.rdop = false; }, {}},
        CheckCase{"RatioExactlyNinety", "p_ratio_90.txt", {}, {0}},
        CheckCase{
            "RatioWithoutCheck", "p_ratio_90.txt", [](PinnacleChecks& c) { c.ratio = false; }, {}},
        // 2000 m at 3 mm + 1 ppm allows 5 mm: 4 mm passes, 6 mm fails.
        CheckCase{"SigmaAgainstThreeMmOnePpm", "p_precision.txt", {}, {1}},
        CheckCase{"SigmaAgainstFiveMmOnePpm",
                  "p_precision.txt",
                  [](PinnacleChecks& c) { c.a = "5"; },
                  {}},
        CheckCase{"SigmaAgainstThreeMmTwoPpm",
                  "p_precision.txt",
                  [](PinnacleChecks& c) { c.b = "2"; },
                  {}},
        CheckCase{"SigmaAgainstTwoMmOnePpm",
                  "p_precision.txt",
                  [](PinnacleChecks& c) { c.a = "2"; },
                  {0, 1}},
        CheckCase{
            "SigmaWithoutCheck", "p_precision.txt", [](PinnacleChecks& c) { c.sigma = false; }, {}},
        // The precision boxes are not read once a block has failed.
        CheckCase{"FailedBlockSkipsThePrecisionBoxes",
                  "p_partial.txt",
                  [](PinnacleChecks& c) { c.a = "x"; },
                  {0}}),
    [](const auto& p) { return std::string(p.param.name); });

// Errors end the run with the reason, file and line; what came before stays.
struct ErrorCase {
  const char* name;
  std::vector<std::string> files;
  std::function<void(PinnacleChecks&)> choose;
  // An @ stands for the path of the last report in files, so a case that uses it must list the
  // failing report last.
  std::string reason;
  std::size_t kept;  // result lines before the error
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class PinnacleErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(PinnacleErrors, StopTheRun) {
  const ErrorCase& c = GetParam();
  PinnacleChecks checks;
  if (c.choose) c.choose(checks);
  std::vector<std::string> files;
  // An empty entry is passed on as it is; through Fixture it would become the path of the data
  // directory and test something else.
  for (const std::string& f : c.files) files.push_back(f.empty() ? f : Fixture(f));
  std::string reason = c.reason;
  if (const auto at = reason.find('@'); at != std::string::npos) {
    reason.replace(at, 1, Fixture(c.files.back()));
  }
  const Outcome r = Extract(files, checks, {"kept line"});
  EXPECT_FALSE(r.ok);
  // One line was there before the run; kept counts those added by reports that came before the
  // error.
  ASSERT_EQ(r.result.size(), 1 + c.kept);
  EXPECT_EQ(r.result[0], "kept line");
  ASSERT_GE(r.pane.size(), 3u);
  // The last two pane lines are checked from the end, because the number of lines before them
  // depends on how far the run got.
  EXPECT_EQ(r.pane[r.pane.size() - 2], (LogLine{kRed, reason}));
  EXPECT_EQ(r.pane.back(), (LogLine{kBlack, "提取基线数据出错！"}));
}

INSTANTIATE_TEST_SUITE_P(
    Extract, PinnacleErrors,
    testing::Values(
        ErrorCase{"MissingFile", {"p_one_block.txt", "none.txt"}, {}, "文件不存在：@", 1},
        ErrorCase{"EmptyEntry", {"p_one_block.txt", ""}, {}, "文件列表第2行没有文件名", 1},
        ErrorCase{"TooFewFields", {"p_missing_field.txt"}, {}, "文件 @ 第12行: 少于4个字段", 0},
        ErrorCase{"AngleNotWholeNumbers",
                  {"p_bad_angle.txt"},
                  {},
                  "文件 @ 第3行: '3x' is not a valid integer value",
                  0},
        ErrorCase{"SigmaNotANumber",
                  {"p_bad_sigma.txt"},
                  {},
                  "文件 @ 第8行: '4.O' is not a valid floating point value",
                  0},
        ErrorCase{"NotGbk",
                  {"p_one_block.txt", "p_bad_gbk.txt"},
                  {},
                  "文件 @ 第16行不是有效的GBK文本",
                  1},
        ErrorCase{"PrecisionBoxNotAnInteger",
                  {"p_one_block.txt"},
                  [](PinnacleChecks& c) { c.b = "1.5"; },
                  "接收机标称精度比例误差ppm: '1.5' is not a valid integer value",
                  0},
        ErrorCase{"EmptyReport", {"empty.txt"}, {}, "没有读到任何测站，无法计算平均值", 0},
        ErrorCase{"NoReports", {}, {}, "没有读到任何测站，无法计算平均值", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// With no reports the pane holds four lines: the heading, the count of 0, the reason in red and
// the closing message. The count is posted before the mean is attempted, so a refused mean still
// shows how many stations were found.
TEST(ExtractPinnacle, NoStationPostsTheCountFirst) {
  const Outcome r = Extract({});
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.pane.size(), 4u);
  EXPECT_EQ(r.pane[1], (LogLine{kBlack, "根据0个点计算:"}));
}

}  // namespace
}  // namespace koral
