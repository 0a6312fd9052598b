/*
 * Runs ExtractOFile over small fixture reports and compares its outputs, the result lines, the
 * coloured log lines and the beeps, with exact expected values. Extract() gathers them into an
 * Outcome, which the tests take apart. Two kinds of trouble are kept distinct: a missing file or a
 * report without some needed part gets a red message and the run goes on to OK!, while a report
 * that cannot be read ends the run with false. Some tests also pass the result lines to the vector
 * reader, so the written form and the reader have to agree.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/rich_log.h"
#include "support/log_print.h"
#include "vectors/report_extract.h"
#include "vectors/vector_file.h"

namespace koral {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(KORAL_SOURCE_DIR) + "/tests/extract/data/" + name;
}

const std::string kHeading = "提取O-file数据...";
// Two names, then dx dy dz, the variances dxx dyy dzz, the covariances dxy dxz dyz and the
// session. Cases below cut this string by length: substr(9) drops "A001 B002" and size() - 4 drops
// " 101", so a change here moves those cuts.
const std::string kBasicLine =
    "A001 B002 1234.5678 -2345.6789 3456.7890 0.0012 0.0010 0.0020 0.00050000 -0.00050000 "
    "0.00025000 101";
// 0.505 degrees are 30.3 minutes, which gives 30 minutes and 0.3 x 60 = 18.00 seconds.
const std::string kBasicMean = "平均经度: 104.50500000度(  104-30-18.00), 平均正高: 505.000m";

struct Outcome {
  bool ok = false;
  std::vector<std::string> result;
  std::vector<LogLine> pane;
  int beeps = 0;
};

Outcome Extract(const std::vector<std::string>& files, std::vector<std::string> result = {}) {
  RichLog pane;
  Outcome r;
  r.result = std::move(result);
  r.ok = ExtractOFile(files, r.result, pane);
  r.pane = pane.Lines();
  r.beeps = pane.BeepCount();
  return r;
}

// One report per case: the line it yields, or the red message naming it.
struct ReportCase {
  const char* name;
  const char* fixture;
  std::optional<std::string> line;
  std::optional<std::string> red;  // message before the path
  // True as well for some reports that yield no line, such as the one without a station line: its
  // longitudes still enter the mean although the report is turned down.
  bool mean;                       // the longitudes were counted
  friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

class OFileReports : public testing::TestWithParam<ReportCase> {};

TEST_P(OFileReports, YieldALineOrAreNamedInRed) {
  const ReportCase& c = GetParam();
  const std::string path = Fixture(c.fixture);
  // The old text has to be gone afterwards, which shows that ExtractOFile empties the list it is
  // given before filling it.
  const Outcome r = Extract({path}, {"old text"});
  ASSERT_TRUE(r.ok);

  std::vector<std::string> result;
  if (c.line) result.push_back(*c.line);
  result.push_back(" ");
  EXPECT_EQ(r.result, result);

  std::vector<LogLine> pane{{kBlack, kHeading}};
  if (c.red) pane.push_back({kRed, *c.red + path});
  if (c.mean) pane.push_back({kBlack, kBasicMean});
  pane.push_back({kBlack, "OK!"});
  EXPECT_EQ(r.pane, pane);
  EXPECT_EQ(r.beeps, c.red ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Extract, OFileReports,
    testing::Values(
        ReportCase{"Basic", "o_basic.txt", kBasicLine, std::nullopt, true},
        ReportCase{"LowerCaseHeading", "o_lowercase_heading.txt", kBasicLine, std::nullopt, true},
        ReportCase{"LeadingBlankBeforeHeading", "o_leading_blank.txt", std::nullopt,
                   "没有找到双差解！", false},
        ReportCase{"EmptyReport", "empty.txt", std::nullopt, "没有找到双差解！", false},
        ReportCase{"NoKnownStationParameters", "o_no_known_station.txt",
                   kBasicLine.substr(0, kBasicLine.size() - 4), std::nullopt, true},
        ReportCase{"NoSigmaLine", "o_no_sigma.txt", std::nullopt, "没提取到协因素阵!", true},
        ReportCase{"PrecisionBlockCutShort", "o_short_precision.txt", std::nullopt,
                   "没提取到协因素阵!", true},
        ReportCase{"NoStationLine", "o_no_station.txt", std::nullopt, "没有找到测站名！", true},
        ReportCase{"NoVectorLine", "o_no_vector.txt", std::nullopt, "没有找到基线向量！", true},
        ReportCase{"GbkNames", "o_chinese.txt", "南山 北岭" + kBasicLine.substr(9), std::nullopt,
                   true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ExtractOFile, SkipsBlankEntriesAndNamesMissingFiles) {
  const std::string missing = Fixture("no_such_report.txt");
  const Outcome r = Extract({"", "   ", missing, Fixture("o_basic.txt")});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result, (std::vector<std::string>{kBasicLine, " "}));
  EXPECT_EQ(r.pane, (std::vector<LogLine>{{kBlack, kHeading},
                                          {kRed, "文件不存在：" + missing},
                                          {kBlack, kBasicMean},
                                          {kBlack, "OK!"}}));
  EXPECT_EQ(r.beeps, 1);
}

TEST(ExtractOFile, TwoReportsAverageFourLongitudesAndLoadBack) {
  const Outcome r = Extract({Fixture("o_basic.txt"), Fixture("o_second.txt")});
  ASSERT_TRUE(r.ok);
  // Heading, mean and OK!: both reports share one mean line instead of having one each. Its 0.515
  // degrees are 30.9 minutes, so 30 minutes and 0.9 x 60 = 54.00 seconds.
  ASSERT_EQ(r.pane.size(), 3u);
  EXPECT_EQ(r.pane[1],
            (LogLine{kBlack, "平均经度: 104.51500000度(  104-30-54.00), 平均正高: 515.000m"}));

  const std::vector<VectorRecord> records = ReadVectorLines(r.result);
  ASSERT_EQ(records.size(), 2u);
  const tvectordata& v = records[0].vector;
  EXPECT_EQ(v.from, "A001");
  EXPECT_EQ(v.to, "B002");
  EXPECT_DOUBLE_EQ(v.dx, 1234.5678);
  EXPECT_DOUBLE_EQ(v.dy, -2345.6789);
  EXPECT_DOUBLE_EQ(v.dz, 3456.789);
  EXPECT_FLOAT_EQ(v.dxx, 0.0012f);
  EXPECT_FLOAT_EQ(v.dyy, 0.0010f);
  EXPECT_FLOAT_EQ(v.dzz, 0.0020f);
  EXPECT_FLOAT_EQ(v.dxy, 0.0005f);
  EXPECT_FLOAT_EQ(v.dxz, -0.0005f);
  EXPECT_FLOAT_EQ(v.dyz, 0.00025f);
  EXPECT_EQ(v.session, "101");
  EXPECT_EQ(records[1].vector.from, "C003");
  EXPECT_EQ(records[1].vector.session, "102");
}

TEST(ExtractOFile, LineWithoutSessionIsNoBaselineButNamesItsPoints) {
  const Outcome r = Extract({Fixture("o_no_known_station.txt")});
  ASSERT_TRUE(r.ok);
  // The line has 11 fields instead of 12. The vector reader passes over it, but CollectPointNames
  // still takes the two names from its front.
  EXPECT_TRUE(ReadVectorLines(r.result).empty());
  EXPECT_EQ(CollectPointNames(r.result), (std::vector<std::string>{"A001", "B002"}));
}

// A report that cannot be read ends the run; what came before stays.
struct ErrorCase {
  const char* name;
  const char* fixture;
  std::string reason;  // after the path
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class OFileErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(OFileErrors, StopTheRunNamingFileAndLine) {
  const ErrorCase& c = GetParam();
  const std::string path = Fixture(c.fixture);
  // The bad report stands in the middle. The line of the first report stays, the third is not
  // reached, and neither the closing blank line, the mean nor OK! follows.
  const Outcome r = Extract({Fixture("o_basic.txt"), path, Fixture("o_second.txt")});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.result, (std::vector<std::string>{kBasicLine}));
  ASSERT_EQ(r.pane.size(), 3u);
  EXPECT_EQ(r.pane[1], (LogLine{kRed, "文件 " + path + " " + c.reason}));
  // This line is black although the message before it is red. Compare the last test, where a
  // missing file has been reported first and the same line comes out red.
  EXPECT_EQ(r.pane[2], (LogLine{kBlack, "提取基线数据出错！"}));
}

INSTANTIATE_TEST_SUITE_P(
    Extract, OFileErrors,
    testing::Values(ErrorCase{"NoHeightLineAfterLongitudes", "o_truncated_heights.txt",
                              "第8行: \"E-Long  :\"之后缺少高程行"},
                    ErrorCase{"NoNameLineAfterStation", "o_truncated_station.txt",
                              "第6行: \"Station1: FIXED STATION\"之后缺少测站名行"},
                    ErrorCase{"NotGbk", "o_bad_gbk.txt", "第8行不是有效的GBK文本"},
                    // Whole degrees of the mean would not fit their integer.
                    ErrorCase{"LongitudeBeyondAFullTurn", "o_longitude_2pow52.txt",
                              "第8行: 经度 4503599627370496 超出范围(-360至360度)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ExtractOFile, ErrorMessageKeepsTheColourInForce) {
  const std::string missing = Fixture("no_such_report.txt");
  const Outcome r = Extract({missing, Fixture("o_truncated_heights.txt")});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.result.empty());
  ASSERT_EQ(r.pane.size(), 4u);
  EXPECT_EQ(r.pane[3], (LogLine{kRed, "提取基线数据出错！"}));
}

}  // namespace
}  // namespace koral
