// koral-cli as a user runs it: exit codes, what reaches stdout and stderr.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "core/gbk.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

using testing_support::CliRun;
using testing_support::RunCli;
using testing_support::TempDir;

class Cli : public testing::Test {
 protected:
  TempDir dir;
};

// A usage error: exit code 2, nothing on stdout, and on stderr the reason,
// which names `named`, before the subcommand's usage text.
void ExpectUsageError(const std::string& args, const std::string& named) {
  const CliRun r = RunCli(args);
  EXPECT_EQ(r.exitCode, 2) << args;
  EXPECT_EQ(r.out, "") << args;
  const std::string reason = r.err.substr(0, r.err.find('\n'));
  EXPECT_NE(reason.find(named), std::string::npos) << args << "\n" << r.err;
  const std::string subcommand = args.substr(0, args.find(' '));
  EXPECT_NE(r.err.find("\nusage: koral-cli " + subcommand + " "), std::string::npos) << args << "\n"
                                                                                     << r.err;
}

TEST_F(Cli, HelpAndUnknownCommand) {
  CliRun r = RunCli("--help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("vectors"), std::string::npos);
  r = RunCli("frobnicate");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("frobnicate"), std::string::npos);
}

TEST_F(Cli, EverySubcommandHasHelp) {
  struct Case {
    const char* args;
    const char* option;  // as the list of options shows it
  };
  const Case cases[] = {
      {"vectors --help", "\n  FILE.vct "},
      {"extract --help", "\n  --session FILE=LABEL "},
      {"project -h", "\n  --set FIELD=VALUE..."},
      {"adjust --help", "\n  --tunnel ENTRY,BACKSIGHT,EXIT,BACKSIGHT\n"},
      {"adjust sample.KRL --bogus --help", "\n  --face-azimuth D.MMSS "},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    const std::string subcommand = std::string(c.args).substr(0, std::string(c.args).find(' '));
    EXPECT_TRUE(r.out.starts_with("usage: koral-cli " + subcommand + " ")) << c.args << "\n"
                                                                           << r.out;
    EXPECT_NE(r.out.find(c.option), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST_F(Cli, UsageErrorsNameTheOption) {
  const std::string p = dir.File("p.KRL"), report = dir.File("r.txt");
  const std::pair<std::string, std::string> cases[] = {
      {"vectors", "FILE.vct"},
      {"vectors -x " + p, "'-x'"},
      {"vectors a.vct b.vct", "'b.vct'"},
      {"project", "FILE.KRL"},
      {"project --bogus", "'--bogus'"},
      {"project --new", "--new"},
      {"project --new " + p + " --set", "--set"},
      {"project " + p + " --set datumX=1", "--set"},
      {"project " + p + " --new " + p, "--new"},
      {"extract --pinnacle " + report + " -o", " -o"},
      {"extract --pinnacle " + report + " --session", "--session"},
      {"extract --pinnacle " + report + " -o " + p + " -a", " -a"},
      {"extract --pinnacle " + report + " --frobnicate -o " + p, "'--frobnicate'"},
  };
  for (const auto& [args, named] : cases) {
    ExpectUsageError(args, named);
    EXPECT_TRUE(dir.Entries().empty()) << args;
  }
}

TEST_F(Cli, VectorsListsTheSample) {
  const CliRun r = RunCli(std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.vct");
  // Without the subcommand word the file name is an unknown command.
  EXPECT_EQ(r.exitCode, 2);
  const CliRun v = RunCli("vectors " + std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.vct");
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(v.out.find("基线 10 条, 采用 9 条, 剔除 1 条; 点 5 个; 时段 4 个"), std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("点名 (5): GP01 GP02 GP03 GP04 GP05"), std::string::npos);
  EXPECT_NE(v.out.find("GP01 - GP04  时段 4  第10行"), std::string::npos);
}

TEST_F(Cli, VectorsReadsGbkAndPrintsUtf8) {
  const std::string line = "隧道口 出口 1 2 3 1E-6 1E-6 1E-6 0 0 0 1\r\n";
  const std::string path = dir.Write("gbk.vct", *Utf8ToGbk(line));
  const CliRun r = RunCli("vectors " + path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("点名 (2): 隧道口 出口"), std::string::npos) << r.out;
}

TEST_F(Cli, VectorsReportsTheBadLineAndWritesNothing) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"A B 1 2 3 1 1 1 0 0 0 1\r\nA C 1 2 3 1 1 1 0 0 0 1\nB C 1 2 oops 1 1 1 0 0 0 1",
       "第3行: 'oops' is not a valid floating point value for field 'DZ'"},
      {"A B 1 2 3 1 1 1 0 0 0 1\r\nA \xFF\xFF 1 2 3 1 1 1 0 0 0 1\r\n", "第2行不是有效的GBK文本"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("bad.vct", c.bytes);
    const std::size_t before = dir.Entries().size();
    const CliRun r = RunCli("vectors " + path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(dir.Entries().size(), before);
  }
}

TEST_F(Cli, VectorsOnMissingAndEmptyFiles) {
  CliRun r = RunCli("vectors " + dir.File("none.vct"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("none.vct"), std::string::npos);
  r = RunCli("vectors " + dir.Write("empty.vct", ""));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("基线 0 条"), std::string::npos);
  r = RunCli("vectors");
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

class CliAdjust : public Cli {
 protected:
  // A project in the test folder adjusting `vct` (written there) from GP01.
  std::string Project(const std::string& vct, const std::string& extra = "") {
    dir.Write("net.vct", vct);
    const std::string krl = dir.File("net.KRL");
    fs::remove(krl);
    const CliRun r = RunCli("project --new " + krl +
                            " --set workingDirectory=. --set vectorFileName=net.vct"
                            " --set datumPoint=GP01 --set datumX=-1334998.9"
                            " --set datumY=5328512.4 --set datumZ=3231580 " +
                            extra);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return krl;
  }
};

const std::string kTriangle =
    "GP01 GP02 -1492.6728 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 -9E-07 6E-07 -1.3E-06 1\r\n"
    "GP02 GP03 -1428.0869 433.1661 -1254.0658 2.2E-06 3.4E-06 2.9E-06 -9E-07 6E-07 -1.3E-06 1\r\n"
    "GP03 GP01 2920.7605 398.3392 529.0287 2.2E-06 3.4E-06 2.9E-06 -9E-07 6E-07 -1.3E-06 1\r\n";

TEST_F(CliAdjust, SampleProjectCompletesAndWritesTables) {
  const fs::path out = dir.File("tables");
  const CliRun r = RunCli("adjust " + std::string(KORAL_SOURCE_DIR) +
                          "/data/samples/sample.KRL --out " + out.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("单位权中误差(Unit Weight): Mo="), std::string::npos);
  EXPECT_NE(r.out.find("{---------转换到自定义坐标-------------}"), std::string::npos);
  for (const char* t : {"ADOvector", "ADOwgs84", "ADOblh", "ADOgauscoor", "ADOgausda",
                        "ADOconstructcoor", "ADOconstructda"}) {
    EXPECT_TRUE(fs::exists(out / (std::string(t) + ".csv"))) << t;
  }
  const std::string wgs = TempDir::Read(out / "ADOwgs84.csv");
  EXPECT_EQ(wgs.substr(0, wgs.find("\r\n")), "点名,X,Y,Z");
  EXPECT_NE(wgs.find("GP01,-1334998.9,5328512.4,3231580"), std::string::npos) << wgs;
}

TEST_F(CliAdjust, ExitCodesTellCompletedStoppedAndFailed) {
  struct Case {
    const char* name;
    std::string vct;
    std::string extraArgs;
    int exitCode;
    std::string inOut;  // expected on stdout
    std::string inErr;  // expected on stderr
  };
  const std::string chain =
      "GP01 GP02 -1492.6728 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n"
      "GP02 GP03 -1428.0869 433.1661 -1254.0658 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n";
  std::string zeroCov = kTriangle;
  zeroCov.replace(zeroCov.find("2.2E-06 3.4E-06 2.9E-06 -9E-07 6E-07 -1.3E-06 1\r\nGP03"), 47,
                  "0 0 0 0 0 0 1");
  const Case cases[] = {
      {"triangle", kTriangle, "", 0, "平差中未发现粗差!", ""},
      {"chain, stop", chain, "--branch-points stop", 1, "有支点存在:", "是否继续平差处理? 否"},
      {"chain, continue", chain, "", 2, "", "是否继续平差处理? 是"},
      {"zero covariance", zeroCov, "", 1, "协方差阵数据有误!在协方差文件1行！", ""},
      {"unknown datum", kTriangle, "--datum ZZ", 2, "", "ZZ"},
      {"bad number", kTriangle + "GP03 GP02 1 2 x 1 1 1 0 0 0 2\r\n", "", 2, "", "第4行"},
  };
  for (const Case& c : cases) {
    const std::string krl = Project(c.vct);
    const CliRun r = RunCli("adjust " + krl + " " + c.extraArgs);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.name << "\n" << r.err;
  }
}

TEST_F(CliAdjust, DatumAtOriginStopsConstruction) {
  const std::string krl = Project(kTriangle, "--set datumX=0 --set datumY=0 --set datumZ=0");
  const CliRun r = RunCli("adjust " + krl);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("构网失败!\n还有2个点不能计算出坐标:\n"), std::string::npos) << r.out;
}

TEST_F(CliAdjust, UsageErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"adjust", "PROJECT.KRL"},
      // An unknown option is told before the missing project.
      {"adjust --bogus", "'--bogus'"},
      {"adjust a.KRL --branch-points maybe", "--branch-points"},
      {"adjust a.KRL b.KRL", "'b.KRL'"},
      {"adjust a.KRL --out", "--out"},
  };
  for (const auto& [args, named] : cases) ExpectUsageError(args, named);
  const CliRun r = RunCli("adjust " + dir.File("missing.KRL"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("missing.KRL"), std::string::npos);
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

TEST_F(CliAdjust, TunnelAnglesLoopsAndLogFiles) {
  const std::string sample = std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.KRL";
  const std::string angles = dir.Write("angles.txt", "GP01 GP02 GP03\r\n,,GP04\r\nGP05\r\n");
  const std::string loops = dir.Write("loops.txt", *Utf8ToGbk("1 GP01 1|GP02 1|GP03 1|GP01\r\n"));
  const fs::path out = dir.File("out");
  const CliRun r = RunCli("adjust " + sample + " --tunnel GP01,GP02,GP04,GP03" +
                          " --breakthrough 10240,52305 --face-azimuth 174.0321 --angles " + angles +
                          " --loops " + loops + " --out " + out.string() + " --encoding gbk");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("在贯通面上产生的误差：My="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("贯通点误差椭圆：长半轴E="), std::string::npos);
  // Carried-over rows keep their blank backsight and station.
  EXPECT_NE(r.out.find("  后视    测站   前视   距离    角度"), std::string::npos);
  const std::string anglesText = *GbkToUtf8(TempDir::Read(out / "angles.txt"));
  EXPECT_NE(anglesText.find("GP01  GP02  GP03  "), std::string::npos) << anglesText;
  EXPECT_NE(anglesText.find("\r\n    GP04  "), std::string::npos) << anglesText;
  // The given loop comes first, before the loops the search found.
  const std::string loopLog = *GbkToUtf8(TempDir::Read(out / "loops.txt"));
  EXPECT_NE(loopLog.find("GP01"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "repeated.txt"));
  EXPECT_TRUE(GbkToUtf8(TempDir::Read(out / "report.txt")).has_value());
}

TEST_F(CliAdjust, TunnelAndAngleArgumentsAreChecked) {
  const std::string sample = std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.KRL";
  const std::pair<std::string, std::string> cases[] = {
      {" --tunnel GP01,GP02,GP04 --breakthrough 1,2 --face-azimuth 10", "--tunnel"},
      {" --tunnel GP01,,GP04,GP03 --breakthrough 1,2 --face-azimuth 10", "--tunnel"},
      {" --tunnel A,B,C,D --breakthrough 1,x --face-azimuth 10", "--breakthrough"},
      {" --tunnel A,B,C,D --breakthrough 1,2,3 --face-azimuth 10", "--breakthrough"},
      {" --tunnel A,B,C,D --breakthrough 1,2 --face-azimuth 10x", "--face-azimuth"},
      // The route, the point and the face come together.
      {" --tunnel GP01,GP02,GP04,GP03 --breakthrough 1,2", "--face-azimuth"},
      {" --breakthrough 1,2 --face-azimuth 10", "--tunnel"},
      {" --encoding latin1", "--encoding"},
  };
  for (const auto& [args, named] : cases) ExpectUsageError("adjust " + sample + args, named);
  // Blanks around the names and numbers of a list do not count.
  const CliRun spaced = RunCli("adjust " + sample +
                               " --tunnel 'GP01, GP02 ,GP04,GP03' --breakthrough ' 10240,52305 '"
                               " --face-azimuth 174.0321");
  EXPECT_EQ(spaced.exitCode, 0) << spaced.err;
  EXPECT_NE(spaced.out.find("在贯通面上产生的误差：My="), std::string::npos) << spaced.out;
  const std::string bad = dir.Write("angles.txt", "A B C D\r\n");
  const CliRun r = RunCli("adjust " + sample + " --angles " + bad);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("第1行"), std::string::npos) << r.err;
  // A route point that is not in the network.
  const CliRun t = RunCli("adjust " + sample +
                          " --tunnel GP01,GP02,GP04,NOPE --breakthrough 1,2 --face-azimuth 90");
  EXPECT_EQ(t.exitCode, 2);
}

}  // namespace
}  // namespace koral
