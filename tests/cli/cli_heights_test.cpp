// koral-cli geoid and the height fit of koral-cli adjust, as a user runs
// them: the NGA check points of EGM96, the refusals before the run, the
// section, its table and its key of summary.json.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "core/text.h"
#include "support/gtx_grid.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

using testing_support::CliRun;
using testing_support::GtxBytes;
using testing_support::GtxGrid;
using testing_support::RunCli;
using testing_support::TempDir;

// Runs koral-cli through its command line and checks exit codes, stdout, stderr and the files
// under --out. The geoid tests pass coordinate pairs, some against a small GTX grid written to a
// temporary folder, so that the expected undulations can be worked out by hand. The height tests
// share a fixture with a copy of the sample project and a known-heights file; settings reach the
// fit through options or a side file next to the project. Refused input is expected to end with
// code 2.
const std::string kSamples = std::string(KORAL_SOURCE_DIR) + "/data/samples/";

// Splits at '\n' and drops only that byte, so rows of a CRLF file keep their '\r', which the CSV
// checks rely on. A final newline adds no empty row: "a\n\nb\n" gives "a", "" and "b", and empty
// text gives no rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// ---- koral-cli geoid -----------------------------------------------------------

TEST(CliGeoid, NgaCheckPointsOfEgm96WithLongitudesEitherWay) {
  const struct {
    const char* lat;
    double lon;
    double n;
  } points[] = {
      {"38.628155", 269.779155, -31.628}, {"-14.621217", 305.021114, -2.969},
      {"46.874319", 102.448729, -43.575}, {"-23.617446", 133.874712, 15.871},
      {"38.625473", 359.9995, 50.066},    {"-0.466744", 0.0023, 17.329},
  };
  std::string east, west;
  for (const auto& p : points) {
    // Past 180 the longitude is written as its western equal: 269.779155 becomes -90.220845, and
    // 359.9995 becomes -0.0005. Points at 180 or less are the same in both lists.
    east += std::string(" ") + p.lat + " " + FormatFixedTrimmed(p.lon, 6);
    west +=
        std::string(" ") + p.lat + " " + FormatFixedTrimmed(p.lon > 180 ? p.lon - 360 : p.lon, 6);
  }
  std::vector<std::string> undulations[2];
  int k = 0;
  for (const std::string& args : {east, west}) {
    const CliRun r = RunCli("geoid" + args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), std::size(points)) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string> f = SplitFields(lines[i], " ");
      ASSERT_EQ(f.size(), 3u) << lines[i];
      EXPECT_EQ(f[0], points[i].lat) << "in the order given";
      const std::string& n = f.back();
      // Three decimals put the point fourth from the end, as in -31.628. The size is checked first
      // because n.size() - 4 is unsigned and would wrap on a shorter string.
      ASSERT_GE(n.size(), 4u);
      EXPECT_EQ(n[n.size() - 4], '.') << n << ": metres to 3 decimals";
      EXPECT_NEAR(ParseNumber(n), points[i].n, 0.06) << lines[i];
      undulations[k].push_back(n);
    }
    ++k;
  }
  // Compared as printed text, which is stricter than the 0.06 tolerance: both spellings of a
  // longitude have to give the same digits.
  EXPECT_EQ(undulations[0], undulations[1]);
  // --model egm96 is the default spelt out.
  EXPECT_EQ(RunCli("geoid 38.628155 269.779155 --model EGM96").out,
            "38.628155 269.779155 " + undulations[0][0] + "\n");
}

TEST(CliGeoid, AUsersGridAndWhatItDoesNotCover) {
  const TempDir dir;
  GtxGrid g;
  g.south = 30;
  g.west = 104;
  // A plane ten times steeper in latitude than in longitude, so mixed-up axes would change the
  // first answer. At 30.25, 104.75 it gives 10 * 0.25 + 0.75 = 3.250, and at 30.5, 104.5 it gives
  // 5 + 0.5 = 5.500.
  g.value = [](double b, double l) { return 10 * (b - 30) + (l - 104); };
  const std::string grid = dir.Write("国家 geoid.gtx", GtxBytes(g));
  CliRun r = RunCli("geoid 30.25 104.75 30.5 104.5 --model '" + grid + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "30.25 104.75 3.250\n30.5 104.5 5.500\n");

  // The first point lies on the grid, while 29.5 is south of its edge at 30. The empty stdout
  // shows that the first answer is held back until the second point has been looked up.
  r = RunCli("geoid 30.25 104.75 29.5 104.5 --model '" + grid + "'");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "") << "nothing printed when a point cannot be answered";
  EXPECT_EQ(r.err, "koral-cli: 第2个点 (B=29.5°, L=104.5°) 在大地水准面格网 " + grid + " 之外\n");
}

TEST(CliGeoid, BadInputAndGridsThatCannotBeHad) {
  const TempDir dir;
  // Only a path: nothing is written there, so the folder stays empty, which the PROJ_DATA run at
  // the end needs too.
  const std::string missing = dir.File("none.gtx");
  const struct {
    std::string args;
    std::string message;  // the first line of stderr
  } cases[] = {
      {"38.6", "koral-cli: LAT LON: 给了1个数, 应成对给出纬度和经度"},
      {"38.6 abc", "koral-cli: 经度 'abc' 不是数"},
      {"x 104", "koral-cli: 纬度 'x' 不是数"},
      {"90.5 104", "koral-cli: 纬度 90.5 超出 -90 到 90"},
      {"30 361", "koral-cli: 经度 361 超出 -180 到 360"},
      {"30 104 --model none", "koral-cli: --model: 应为 egm96 或格网文件的路径"},
      {"30 104 --model " + missing, "koral-cli: 大地水准面格网文件 " + missing + " 不存在"},
  };
  for (const auto& c : cases) {
    const CliRun r = RunCli("geoid " + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(Lines(r.err).at(0), c.message) << c.args;
  }
  // Without proj-data's grid where PROJ looks, the package is named.
  const CliRun r =
      testing_support::RunProgram("PROJ_DATA=" + dir.Path() + " " + KORAL_CLI, "geoid 30 104");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      r.err.starts_with("koral-cli: 找不到EGM96大地水准面格网 egm96_15.gtx: 它由Debian的"
                        "proj-data软件包提供 (apt-get install proj-data)"))
      << r.err;
}

// ---- koral-cli adjust --heights ---------------------------------------------------

// The sample's points with their ellipsoidal heights h and EGM96's N: known
// heights H = h − N − 0.03 m, the check points a few millimetres off.
constexpr const char* kKnown =
    "# 四等水准 (正常高, 米)\r\n"
    "GP01 679.1801\r\n"
    "GP02 667.0371\r\n"
    "GP03 688.6213\r\n"
    "GP04 659.5805 检核\r\n"
    "GP05 646.4930 check\r\n";

class CliHeights : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"sample.KRL", "sample.vct"}) {
      fs::copy_file(kSamples + f, dir.File(f));
      // copy_file can carry the source's mode over, so a read-only source tree would leave
      // read-only copies; the mode is replaced by owner read and write.
      fs::permissions(dir.File(f), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Written as GBK, so the runs that use this file also cover decoding of the Chinese comment
    // and of the 检核 mark on GP04; GP05 carries the ASCII form, check.
    known = dir.Write("known.txt", Utf8ToGbkOrThrow(kKnown));
  }
  std::string Adjust(const std::string& args) const {
    return "adjust " + dir.File("sample.KRL") + " " + args;
  }
  TempDir dir;
  std::string known;
};

TEST_F(CliHeights, TheSectionTheTableAndTheSummaryKey) {
  const std::string out = dir.File("out");
  const CliRun r =
      RunCli(Adjust("--heights " + known + " --geoid egm96 --statistics --out " + out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // After the coordinate results, before the statistics.
  const std::size_t sides = r.out.find("{---------独立边长方位--------}");
  const std::size_t heights = r.out.find("{--------高程拟合--------}");
  const std::size_t statistics = r.out.find("{------统计检验与可靠性------}");
  ASSERT_NE(heights, std::string::npos) << r.out;
  EXPECT_LT(sides, heights);
  EXPECT_LT(heights, statistics);
  const std::string section = r.out.substr(heights, statistics - heights);
  // Three fitting points match the plane's three unknowns, which leaves nothing over for an
  // internal accuracy, hence 无. They also fall short of 1.5 * 3 = 4.5, hence the last line. The
  // external accuracy rests on the two check points.
  for (const char* line :
       {"已知高程文件: ", "拟合模型: 平面 (plane)", "大地水准面模型: EGM96 (egm96_15.gtx)",
        "拟合系数(m, 公里): a0=", " 拟合点 v=", " 检核点 d=",
        "拟合点3个, 内符合精度 (无多余拟合点, 无)", "检核点2个, 外符合精度 M=±", "超限0个",
        "拟合点3个, 宜多于平面模型未知数个数3的1.5倍"}) {
    EXPECT_NE(section.find(line), std::string::npos) << line << "\n" << section;
  }
  // One line per point: the datum last, as the run lists them.
  for (const char* name : {"GP05", "GP02", "GP03", "GP04", "GP01"}) {
    EXPECT_NE(section.find(std::string(" ") + name + " "), std::string::npos) << name;
  }

  std::string csv = TempDir::Read(fs::path(out) / "ADOheight.csv");
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF")) << "UTF-8 with its mark, as the other tables";
  const std::vector<std::string> rows = Lines(csv.substr(3));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "点名,大地高,大地水准面差距,高程异常,正常高,类型,残差,限差\r");
  // The datum is the last row. A plane through exactly three points meets each of them, so the
  // residual is 0; the limit of this fitting point stays empty, and the '\r' is what Lines leaves
  // of CRLF.
  EXPECT_TRUE(rows[5].starts_with("GP01,636.3924,")) << rows[5];
  EXPECT_TRUE(rows[5].ends_with(",拟合点,0,\r")) << rows[5];

  const nlohmann::json summary =
      nlohmann::json::parse(TempDir::Read(fs::path(out) / "summary.json"));
  const nlohmann::json& h = summary["heights"];
  EXPECT_EQ(h["model"], "plane");
  EXPECT_EQ(h["geoid"], "egm96");
  EXPECT_EQ(h["fitting_points"], 3);
  EXPECT_EQ(h["check_points"], 2);
  EXPECT_TRUE(h["m_internal_mm"].is_null()) << "as many fitting points as unknowns";
  EXPECT_LT(h["m_external_mm"].get<double>(), 10);
  EXPECT_EQ(h["checks_exceeded"], 0);
  EXPECT_FALSE(summary["chi2_lower"].is_null()) << "with the statistics, their keys";
}

TEST_F(CliHeights, TheSideFileHoldsTheSettingsAndTheCommandLineOverridesThem) {
  // The side file is the project's name with .ini added. The first command line has no height
  // option, so the fit and its settings can only come from here.
  dir.Write("sample.KRL.ini",
            "[heights]\r\nfile=known.txt\r\nmodel=multiquadric\r\ngeoid=none\r\ndelta=2\r\n");
  const std::string out = dir.File("out");
  CliRun r = RunCli(Adjust("--out " + out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("拟合模型: 多面函数 (multiquadric), δ=2km"), std::string::npos);
  EXPECT_NE(r.out.find("大地水准面模型: 无 (N=0)"), std::string::npos);
  EXPECT_NE(r.out.find("拟合点3个, 内符合精度 (多面函数插值拟合点, 无)"), std::string::npos);
  nlohmann::json summary = nlohmann::json::parse(TempDir::Read(fs::path(out) / "summary.json"));
  EXPECT_EQ(summary["heights"]["model"], "multiquadric");
  EXPECT_EQ(summary["heights"]["geoid"], "none");
  // A multiquadric surface passes through its fitting points, so their residuals say nothing about
  // its accuracy and the value is null.
  EXPECT_TRUE(summary["heights"]["m_internal_mm"].is_null());
  EXPECT_TRUE(summary["chi2_lower"].is_null()) << "no statistics, no tests";

  // Still without --heights: the file comes from the side file while model and geoid are replaced.
  // A constant has one unknown, so three points leave 3 - 1 = 2 to spare and the internal accuracy
  // becomes a number.
  r = RunCli(Adjust("--height-model constant --geoid EGM96 --out " + out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  summary = nlohmann::json::parse(TempDir::Read(fs::path(out) / "summary.json"));
  EXPECT_EQ(summary["heights"]["model"], "constant");
  EXPECT_EQ(summary["heights"]["geoid"], "egm96");
  EXPECT_EQ(summary["heights"]["fitting_points"], 3);
  EXPECT_TRUE(summary["heights"]["m_internal_mm"].is_number());
}

TEST_F(CliHeights, WarningsAreYellowAndMarked) {
  const CliRun r = RunCli(Adjust("--heights " + known + " --marks"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n? 拟合点3个, 宜多于平面模型未知数个数3的1.5倍"), std::string::npos);
  // Two check points pass the 10% rule, as 10% of 5 is 0.5, but not the minimum of three.
  EXPECT_NE(r.out.find("\n? 检核点2个, 宜不少于全部高程点(5个)的10%且不少于3个"),
            std::string::npos);
}

TEST_F(CliHeights, ACheckPointBeyondItsLimitIsRed) {
  // GP04 moves from 659.5805 to 659.9, about 0.32 m off, while the three fitting points keep their
  // heights, so the fitted plane stays put and only the check point exceeds its limit.
  dir.Write("far.txt", "GP01 679.1801\nGP02 667.0371\nGP03 688.6213\nGP04 659.9 check\n");
  const std::string out = dir.File("out");
  const CliRun r =
      RunCli(Adjust("--heights " + dir.File("far.txt") + " --geoid egm96 --marks --out " + out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Starts false, so a report with no check line for GP04 fails as well.
  bool red = false;
  for (const std::string& line : Lines(r.out)) {
    if (line.find(" GP04 ") != std::string::npos && line.find("检核点") != std::string::npos) {
      red = line.starts_with("! ") && line.ends_with(" 超限");
    }
  }
  EXPECT_TRUE(red) << r.out;
  const nlohmann::json summary =
      nlohmann::json::parse(TempDir::Read(fs::path(out) / "summary.json"));
  EXPECT_EQ(summary["heights"]["checks_exceeded"], 1);
}

// Each refused before the run, as a missing vector file is: the message on
// stderr, exit code 2, nothing on stdout and nothing under --out.
TEST_F(CliHeights, RefusalsComeBeforeTheRunAndWriteNothing) {
  // One path shared by all cases and never created by the test, so its absence after each run
  // shows that the refusal came before any output was set up.
  const std::string out = dir.File("out");
  const auto file = [this](const char* name, const char* text) { return dir.Write(name, text); };
  // GP01, GP02 and GP03 alone would be enough for a plane, so this shows that the unknown GP99 is
  // refused, not skipped.
  const std::string stranger = file("stranger.txt", "GP01 1\nGP02 2\nGP99 3\nGP03 4\n");
  // gp01 counts as a repeat of GP01: names are compared without regard to case.
  const std::string twice = file("twice.txt", "GP01 1\nGP02 2\ngp01 3\n");
  const std::string few = file("few.txt", "GP01 1\nGP02 2\nGP03 3 check\n");
  const std::string bad = file("bad.txt", "GP01 1\nGP02 two\n");
  const std::string missingGrid = dir.File("none.gtx");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--heights " + stranger, "文件 " + stranger + " 第3行: 点GP99不在网中"},
      {"--heights " + twice, "文件 " + twice + " 第3行: 点名gp01与第1行重复"},
      {"--heights " + few, "文件 " + few + ": 拟合点只有2个, 少于平面模型的未知数个数3"},
      {"--heights " + known + " --height-model quadratic",
       "文件 " + known + ": 拟合点只有3个, 少于二次曲面模型的未知数个数6"},
      {"--heights " + bad, "文件 " + bad + " 第2行: 高程不是数: two"},
      {"--heights " + dir.File("nothere.txt"),
       "已知高程文件 " + dir.File("nothere.txt") + " 不存在"},
      {"--heights " + known + " --geoid " + missingGrid,
       "大地水准面格网文件 " + missingGrid + " 不存在"},
      {"--heights " + known + " --height-model multiquadric --mq-delta -1",
       "多面函数的参数δ应为大于0的公里数: '-1'"},
  };
  for (const auto& c : cases) {
    const CliRun r = RunCli(Adjust(c.args + " --out " + out));
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_EQ(r.err, "koral-cli: " + c.message + "\n") << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
  const CliRun usage = RunCli(Adjust("--heights " + known + " --height-model cubic"));
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("--height-model"), std::string::npos) << usage.err;
}

TEST_F(CliHeights, APointOutsideTheGridIsNamed) {
  GtxGrid g;  // 10..11 N, 10..11 E: far from the sample
  g.south = 10;
  g.west = 10;
  g.value = [](double, double) { return 1.0; };
  const std::string grid = dir.Write("g.gtx", GtxBytes(g));
  const CliRun r = RunCli(Adjust("--heights " + known + " --geoid " + grid));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("点 GP05 (B=30.63"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(") 在大地水准面格网 " + grid + " 之外"), std::string::npos) << r.err;
}

TEST_F(CliHeights, WithoutAHeightsFileTheRunIsAsItWas) {
  const CliRun plain = RunCli(Adjust(""));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out.find("高程拟合"), std::string::npos);
  // A model or geoid alone asks for nothing to be fitted.
  const CliRun modelOnly = RunCli(Adjust("--height-model quadratic --geoid egm96"));
  // A quadratic has six unknowns and the sample only five points, so a fit would have been
  // refused; equal output shows that none was attempted.
  EXPECT_EQ(modelOnly.out, plain.out);
}

}  // namespace
}  // namespace koral
