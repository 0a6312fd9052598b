// koral-cli as a user runs it: exit codes, what reaches stdout and stderr.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/gbk.h"
#include "core/rtf.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

using testing_support::CliRun;
using testing_support::RunCli;
using testing_support::TempDir;

// Checks the command-line contract of koral-cli: exit code 0, 1 or 2, results on stdout, reasons
// in Chinese on stderr, and no new files after a refusal. Tests build their inputs in the
// fixture's folder, run the program once or more and compare text and files. CliAdjust adds a
// ready project around a given vector file and CliReports the path of the sample project; both
// take the folder from here. Wrong arguments go through ExpectUsageError, while bad input files
// are checked by hand, because those need not be followed by the usage text.
class Cli : public testing::Test {
 protected:
  TempDir dir;
};

// Any byte of 0x80 or above counts, which in UTF-8 means any character outside ASCII. The loop
// variable is unsigned because a plain char can be negative for such bytes and the comparison
// would then never hold.
bool HasChinese(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

// A usage error: exit code 2, nothing on stdout, and on stderr the reason,
// which names `named` and says in Chinese what is wrong, before the
// subcommand's usage text.
void ExpectUsageError(const std::string& args, const std::string& named) {
  const CliRun r = RunCli(args);
  EXPECT_EQ(r.exitCode, 2) << args;
  EXPECT_EQ(r.out, "") << args;
  // Just the first line is the reason. The usage text below it may list the same options, so
  // searching the whole of stderr could pass with the wrong message.
  const std::string reason = r.err.substr(0, r.err.find('\n'));
  EXPECT_NE(reason.find(named), std::string::npos) << args << "\n" << r.err;
  EXPECT_TRUE(HasChinese(reason)) << args << "\n" << reason;
  // The first word of args. For a lone word such as "vectors" there is no blank, find gives npos
  // and substr returns the whole word.
  const std::string subcommand = args.substr(0, args.find(' '));
  // The leading line break demands that the usage starts a line of its own after the reason.
  EXPECT_NE(r.err.find("\nusage: koral-cli " + subcommand + " "), std::string::npos) << args << "\n"
                                                                                     << r.err;
}

// Help texts are compared with ends_with, so this has to match the program's wording to the last
// line break. A line added after it in the program breaks the tests as well.
const char* const kExitCodeRule =
    "Exit code: 0 done, 1 done with findings that stopped the job, 2 bad input or usage.\n";

TEST_F(Cli, HelpVersionAndUnknownCommand) {
  CliRun r = RunCli("--help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("vectors"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(kExitCodeRule)) << r.out;
  r = RunCli("--version");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("koral-cli ")) << r.out;
  // "koral-cli " has ten characters, at 0 to 9, so a first digit at 10 means that the version
  // follows directly, with no letter before it.
  EXPECT_EQ(r.out.find_first_of("0123456789"), 10u) << r.out;
  r = RunCli("frobnicate");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("未知的命令 'frobnicate'"), std::string::npos) << r.err;
}

TEST_F(Cli, EverySubcommandHasHelp) {
  struct Case {
    const char* args;
    // Starts with a line break and two blanks where the list is meant, so that the option's
    // mention in the usage line above does not count.
    const char* option;  // as the list of options shows it
  };
  // The last case holds an unknown option before --help: help wins over the usage error. It also
  // names a project that need not exist, since nothing is opened.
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
    EXPECT_TRUE(r.out.ends_with(kExitCodeRule)) << c.args << "\n" << r.out;
  }
}

// Covers missing operands, surplus operands, unknown options and options without their value, for
// three subcommands.
TEST_F(Cli, UsageErrorsNameTheOption) {
  const std::string p = dir.File("p.KRL"), report = dir.File("r.txt");
  // Quotes around a name are part of the expected message. The blank before " -o" and " -a" asks
  // for the short option as a word of its own and not for the tail of a longer one.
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
    // Neither p.KRL nor r.txt is ever made. So the check shows that no project was created, and
    // the reason names an option although the report file is missing too: arguments come before
    // files.
    EXPECT_TRUE(dir.Entries().empty()) << args;
  }
}

TEST_F(Cli, VectorsListsTheSample) {
  const CliRun r = RunCli(std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.vct");
  // Without the subcommand word the file name is an unknown command.
  EXPECT_EQ(r.exitCode, 2);
  // The same path, now after the subcommand word, succeeds, so the failure above was down to the
  // missing word and not to the file.
  const CliRun v = RunCli("vectors " + std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.vct");
  ASSERT_EQ(v.exitCode, 0) << v.err;
  // The counts belong together: 9 in use and 1 left out make the 10 listed. They are tied to the
  // sample file and change with it.
  EXPECT_NE(v.out.find("基线 10 条, 采用 9 条, 剔除 1 条; 点 5 个; 时段 4 个"), std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("点名 (5): GP01 GP02 GP03 GP04 GP05"), std::string::npos);
  EXPECT_NE(v.out.find("GP01 - GP04  时段 4  第10行"), std::string::npos);
}

// The vector file is in GBK while the terminal output is UTF-8, so the names have to be converted
// on the way in and come out in the form this source file has them.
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
    // Taken after bad.vct is written, so an unchanged number means that the command left nothing
    // behind.
    const std::size_t before = dir.Entries().size();
    const CliRun r = RunCli("vectors " + path);
    EXPECT_EQ(r.exitCode, 2);
    // Good lines come before the bad one, yet nothing of them may be listed: the file is read to
    // the end before printing starts.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(dir.Entries().size(), before);
  }
}

// A missing file is bad input, exit code 2. A file of no bytes is a valid list of 0 vectors, exit
// code 0.
TEST_F(Cli, VectorsOnMissingAndEmptyFiles) {
  CliRun r = RunCli("vectors " + dir.File("none.vct"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("none.vct"), std::string::npos);
  r = RunCli("vectors " + dir.Write("empty.vct", ""));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("基线 0 条"), std::string::npos);
  r = RunCli("vectors");
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(Cli, VectorsNamesTheLinesItSkipped) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;  // all of stderr
  };
  // Twelve fields, the least a baseline needs: two names, three components, six covariance terms
  // and the session.
  const std::string full = "A B 1 2 3 1 1 1 0 0 0 1\r\n";
  // Blank lines are passed over without a message, but a line with too few fields is reported and
  // skipped. The count of baselines expected below depends on the first letter of the name: "none
  // short" has two full lines, the others one. A new row has to keep to that.
  const Case cases[] = {
      {"none short", full + "\r\n   \r\n" + full, ""},
      {"eleven fields", full + "A C 1 2 3 1 1 1 0 0 0\r\n",
       "第2行只有11个字段, 不足12个, 不是基线, 已跳过\n"},
      {"two, blanks around", "  A   C  \r\n" + full + "note\r\n",
       "第1行只有2个字段, 不足12个, 不是基线, 已跳过\n"
       "第3行只有1个字段, 不足12个, 不是基线, 已跳过\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("v.vct", c.bytes);
    const CliRun r = RunCli("vectors " + path);
    EXPECT_EQ(r.exitCode, 0) << c.name;
    std::string expected;
    // The table gives the messages without their common start. This loop takes them one line at a
    // time and puts the program name and path before each, so two short lines give two complete
    // messages.
    for (std::size_t at = 0; at < c.err.size();) {
      // One past the line break, so that the break stays with the message and the next search
      // starts on the following line.
      const std::size_t end = c.err.find('\n', at) + 1;
      expected += "koral-cli: 文件 " + path + " " + c.err.substr(at, end - at);
      at = end;
    }
    // Compared as a whole, so a surplus warning fails just as a missing one does.
    EXPECT_EQ(r.err, expected) << c.name;
    // The listing itself is as before: the short lines still name points.
    EXPECT_NE(r.out.find("基线 " + std::to_string(c.name[0] == 'n' ? 2 : 1) + " 条"),
              std::string::npos)
        << c.name << "\n"
        << r.out;
  }
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

// Keeps one project, net.KRL with net.vct, in the test folder. A second call to Project in the
// same test replaces both, so a path returned earlier then leads to the newer contents.
class CliAdjust : public Cli {
 protected:
  // A project in the test folder adjusting `vct` (written there) from GP01.
  std::string Project(const std::string& vct, const std::string& extra = "") {
    dir.Write("net.vct", vct);
    const std::string krl = dir.File("net.KRL");
    // Clears the project of an earlier call, so that the command makes it anew. On the first call
    // there is nothing to remove, which is no error.
    fs::remove(krl);
    // Settings are applied in order and the last one holds. That is how extra can replace a
    // default: "--set datumX=0" after "--set datumX=-1334998.9" leaves 0.
    const CliRun r = RunCli("project --new " + krl +
                            " --set workingDirectory=. --set vectorFileName=net.vct"
                            " --set datumPoint=GP01 --set datumX=-1334998.9"
                            " --set datumY=5328512.4 --set datumZ=3231580 " +
                            extra);
    // The function returns a value, so gtest's ASSERT macros cannot be used in it.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return krl;
  }
};

// A closed loop. The components add up to 0.0008, 0.0000 and 0.0009 m, so it closes within a
// millimetre and gives no outlier. Nine equations for two unknown points leave three degrees of
// freedom. Other inputs are made from this text by editing it, so its exact spelling matters.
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
  // The sample has its construction system set up, so the two tables of that system are written as
  // well as the other five.
  for (const char* t : {"ADOvector", "ADOwgs84", "ADOblh", "ADOgauscoor", "ADOgausda",
                        "ADOconstructcoor", "ADOconstructda"}) {
    EXPECT_TRUE(fs::exists(out / (std::string(t) + ".csv"))) << t;
  }
  const std::string wgs = TempDir::Read(out / "ADOwgs84.csv");
  EXPECT_EQ(wgs.substr(0, wgs.find("\r\n")), "\xEF\xBB\xBF点名,X,Y,Z");
  // The datum point is held fixed, so its coordinates come out exactly as they were put in.
  EXPECT_NE(wgs.find("GP01,-1334998.9,5328512.4,3231580"), std::string::npos) << wgs;
}

// Tells the three exit codes apart: 0 for a finished adjustment, 1 when something found in the
// data stopped the job, 2 when input or usage was wrong.
TEST_F(CliAdjust, ExitCodesTellCompletedStoppedAndFailed) {
  struct Case {
    const char* name;
    std::string vct;
    std::string extraArgs;
    int exitCode;
    std::string inOut;  // expected on stdout
    std::string inErr;  // expected on stderr
  };
  // Two vectors in a row without a loop: six equations for six unknown coordinates, no redundancy.
  // GP03 hangs on one vector and is a branch point.
  const std::string chain =
      "GP01 GP02 -1492.6728 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n"
      "GP02 GP03 -1428.0869 433.1661 -1254.0658 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n";
  std::string zeroCov = kTriangle;
  // The search text runs on into the next line's GP03, which singles out the second vector, as the
  // three lines share the same covariance terms. The 47 characters reach from the first term to
  // the session number and leave the line end standing. What is put in is six zero terms and
  // session 1.
  zeroCov.replace(zeroCov.find("2.2E-06 3.4E-06 2.9E-06 -9E-07 6E-07 -1.3E-06 1\r\nGP03"), 47,
                  "0 0 0 0 0 0 1");
  // The same chain gives 1 when the user's choice is to stop and 2 when it is to go on, which is
  // the default. The question and its answer go to stderr in both cases. The surplus line of "bad
  // number" is the fourth, after the three of the triangle.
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

// A file large enough to be read in parts, with bad lines in two of them:
// at any number of threads the first in the file is the one reported, in
// the same words.
TEST_F(CliAdjust, TheFirstBadLineOfALargeFileIsReportedAtAnyThreads) {
  // 30000 lines of just under 80 bytes make more than 2 MB.
  std::string vct;
  for (int i = 0; i < 30000; ++i) {
    const std::string dz = i == 12345 ? "1..5" : i == 25000 ? "y" : "725.0380";
    vct += "GP" + std::to_string(i) + " GP" + std::to_string(i + 1) + " -1492.6728 -831.5053 " +
           dz + " 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n";
  }
  const std::string krl = Project(vct);
  const std::string expected = "第12346行: '1..5' is not a valid floating point value for field 'DZ'";
  std::string first;
  for (const int threads : {1, 2, 8}) {
    const CliRun r = RunCli("adjust " + krl + " --threads " + std::to_string(threads));
    EXPECT_EQ(r.exitCode, 2) << threads;
    EXPECT_NE(r.err.find(expected), std::string::npos) << threads << "\n" << r.err;
    // The run with one thread gives the reference; stderr of the other runs must be the same byte
    // for byte, not merely hold the same message.
    if (threads == 1) first = r.err;
    EXPECT_EQ(r.err, first) << threads;
  }
}

// A vector file that is no file to read is named for what it is.
TEST_F(CliAdjust, AVectorFileThatIsNoFileIsNamedForWhatItIs) {
  // The project itself is good and has a readable vector file, so what is reported comes from the
  // file that --vectors puts in its place.
  const std::string krl = Project(kTriangle);
  const std::string pipe = dir.File("pipe.vct");
  // Nothing writes to this pipe, so a command that opened it for reading would hang instead of
  // failing.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(dir.File("folder.vct"));
  // A link to itself: following it never reaches a file, and the system gives up with its error
  // for too many links.
  fs::create_symlink("loop.vct", dir.File("loop.vct"));
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("gone.vct"), " 不存在"},
      {dir.File("folder.vct"), " 是一个目录"},
      {pipe, " 不是普通文件"},
      {dir.File("loop.vct"), ": 符号链接的层次太多"},
  };
  for (const auto& [vct, reason] : cases) {
    const CliRun r = RunCli("adjust " + krl + " --vectors " + vct);
    EXPECT_EQ(r.exitCode, 2) << vct;
    EXPECT_NE(r.err.find("koral-cli: 基线向量文件 " + vct + reason + "\n"), std::string::npos)
        << r.err;
  }
}

// A byte-order mark before the first name is no part of it: the run is the
// run of the file without the mark.
TEST_F(CliAdjust, AByteOrderMarkIsNoPartOfTheFirstName) {
  // Project writes both inputs under the same names, and the first run is over before the second
  // is set up. File names in the output are therefore the same, and the texts can be compared
  // whole.
  const CliRun plain = RunCli("adjust " + Project(kTriangle));
  const CliRun marked = RunCli("adjust " + Project("\xEF\xBB\xBF" + kTriangle));
  EXPECT_EQ(marked.exitCode, 0) << marked.err;
  // If the mark stayed on the name, the first GP01 would differ from the GP01 that ends the third
  // line and from the datum, and the loop would be open.
  EXPECT_EQ(marked.out, plain.out);
  EXPECT_EQ(marked.err, plain.err);
}

// Reports go only where a regular file is or none: a pipe, a device or a
// folder there is refused before the run and left as it is.
TEST_F(CliAdjust, ReportTargetsThatAreNoRegularFilesAreRefused) {
  const std::string pipe = dir.File("pipe");
  // Both names are needed: --html takes the path as it is, while --report adds .docx and meets the
  // second pipe.
  for (const std::string& p : {pipe, pipe + ".docx"}) ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  // The folder given to --diagrams is a usable one; the obstacle is a folder in the place of one
  // of the pictures. So the single targets have to be checked and not just their parent.
  fs::create_directories(dir.File("pictures/gauss-network.svg"));
  fs::create_directory(dir.File("report.html"));
  const std::string krl = std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.KRL";
  const std::pair<std::string, std::string> cases[] = {
      {"--report " + pipe, pipe + ".docx"},  // the extension is added to a name without one
      {"--html " + pipe, pipe},
      {"--html /dev/null", "/dev/null"},
      {"--html " + dir.File("report.html"), dir.File("report.html")},
      {"--diagrams " + dir.File("pictures"), dir.File("pictures/gauss-network.svg")},
  };
  for (const auto& [args, target] : cases) {
    const CliRun r = RunCli("adjust " + krl + " " + args);
    EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.err;
    // The whole of stderr is compared, since a second message would mean that the run had gone on
    // after the refusal.
    EXPECT_EQ(r.err, "koral-cli: " + target + " 不是普通文件\n") << args;
    EXPECT_EQ(r.out, "") << args;
  }
  for (const std::string& p : {pipe, pipe + ".docx"}) {
    // stat looks at the pipe without opening it and so cannot block. That it is still a pipe shows
    // that no report was moved over it.
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << p;
  }
  EXPECT_TRUE(fs::is_directory(dir.File("report.html")));
}

// The project is accepted with a datum at 0, 0, 0, but adjust cannot build the network from there.
// Of the triangle's three points the two besides the datum are left without coordinates. It counts
// as a finding, exit code 1, and is told on stdout.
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
  // A project that cannot be found is bad input and not wrong usage, so it is checked here for its
  // code and name and not through the helper.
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
  // The second line leaves the first two fields blank and the third gives one name alone. Both are
  // rows carried on from the line before, which is why the written table has blanks in their
  // place.
  const std::string angles = dir.Write("angles.txt", "GP01 GP02 GP03\r\n,,GP04\r\nGP05\r\n");
  // The loops are given in GBK, so that the reading of that encoding is covered too. An entry has
  // the form session, blank, point, and the loop returns to its start.
  const std::string loops = dir.Write("loops.txt", *Utf8ToGbk("1 GP01 1|GP02 1|GP03 1|GP01\r\n"));
  const fs::path out = dir.File("out");
  // --encoding gbk is for the files under --out. Stdout stays UTF-8, so it is searched directly
  // below, while the files are decoded first.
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
  // That a value comes back shows that the whole report could be decoded as GBK, with no stray
  // UTF-8 bytes in it.
  EXPECT_TRUE(GbkToUtf8(TempDir::Read(out / "report.txt")).has_value());
}

TEST_F(CliAdjust, TunnelAndAngleArgumentsAreChecked) {
  const std::string sample = std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.KRL";
  // The points A to D are not in the network, yet the reason must name the bad number. The form of
  // the arguments is therefore checked before the points are looked up.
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
  const CliRun three =
      RunCli("adjust " + sample + " --tunnel GP01,GP02 --breakthrough 1,2 --face-azimuth 10");
  // The number of names found is part of the message: GP01,GP02 are two where four are needed.
  EXPECT_TRUE(three.err.starts_with("koral-cli: --tunnel 需要4个点名, 给了2个\n")) << three.err;
  // Blanks around the names and numbers of a list do not count.
  const CliRun spaced = RunCli("adjust " + sample +
                               " --tunnel 'GP01, GP02 ,GP04,GP03' --breakthrough ' 10240,52305 '"
                               " --face-azimuth 174.0321");
  // The single quotes are for the shell, which would otherwise split the lists at their blanks.
  EXPECT_EQ(spaced.exitCode, 0) << spaced.err;
  EXPECT_NE(spaced.out.find("在贯通面上产生的误差：My="), std::string::npos) << spaced.out;
  // A line of the angle file may have up to three names: backsight, station and foresight. Four
  // are refused with the line number.
  const std::string bad = dir.Write("angles.txt", "A B C D\r\n");
  const CliRun r = RunCli("adjust " + sample + " --angles " + bad);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("第1行"), std::string::npos) << r.err;
  // A route point that is not in the network.
  const CliRun t = RunCli("adjust " + sample +
                          " --tunnel GP01,GP02,GP04,NOPE --breakthrough 1,2 --face-azimuth 90");
  // The form is right and three of the names are known, so this one is found out later, when the
  // route is matched to the network, and still ends with 2.
  EXPECT_EQ(t.exitCode, 2);
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

// A triangle whose side GP01-GP02 was observed twice, the second time
// 4 cm off across the line: its rows are shown in magenta, the verdict on
// the repeated baselines in red.
const std::string kRepeatedSide =
    kTriangle +
    "GP01 GP02 -1492.6728 -831.5453 725.0380 2.2E-06 3.4E-06 2.9E-06 -9E-07 6E-07 -1.3E-06 2\r\n";

TEST_F(CliAdjust, MarksAndColoursOnStdout) {
  struct Case {
    const char* args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Leading line breaks tie a pattern to the start of a line. Magenta rows get "~ " and red lines
  // "! " with --marks. With colours on, the escape sequence comes first and the mark stands inside
  // it. The pattern "\n! \n" must be absent because an empty line gets no mark.
  const Case cases[] = {
      {"", {"\nGP01 GP02    -1492.6728", "\n重复向量有超限测边!\n"}, {"\n! ", "\n~ ", "\x1b["}},
      {"--marks",
       {"\n~ GP01 GP02    -1492.6728", "\n! 重复向量有超限测边!\n"},
       {"\x1b[", "\n! \n"}},
      {"--color always", {"\x1b[35mGP01 GP02", "\x1b[31m重复向量有超限测边!\x1b[0m\n"}, {"\n~ "}},
      {"--color always --marks", {"\x1b[35m~ GP01 GP02", "\x1b[31m! 重复向量有超限测边!"}, {}},
      {"--color never --marks", {"\n~ GP01 GP02"}, {"\x1b["}},
      // Not a terminal: auto prints no colours.
      {"--color auto", {"\n重复向量有超限测边!\n"}, {"\x1b["}},
  };
  const std::string krl = Project(kRepeatedSide);
  for (const Case& c : cases) {
    const CliRun r = RunCli("adjust " + krl + " " + c.args);
    // A repeated baseline beyond its limit is reported but does not stop the adjustment, so the
    // code stays 0.
    EXPECT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
    for (const std::string& p : c.present) {
      EXPECT_NE(r.out.find(p), std::string::npos) << c.args << ": " << p << "\n" << r.out;
    }
    for (const std::string& a : c.absent) {
      EXPECT_EQ(r.out.find(a), std::string::npos) << c.args << ": " << a << "\n" << r.out;
    }
  }
  ExpectUsageError("adjust " + krl + " --color rainbow", "--color");
}

TEST_F(CliAdjust, EveryFileUnderOutInTheChosenEncoding) {
  // The network with the repeated side is used because it gives both a magenta row and a red line
  // for the rich-text check at the end.
  const std::string krl = Project(kRepeatedSide);
  const fs::path utf8 = dir.File("utf8"), gbk = dir.File("gbk");
  ASSERT_EQ(RunCli("adjust " + krl + " --out " + utf8.string()).exitCode, 0);
  ASSERT_EQ(RunCli("adjust " + krl + " --out " + gbk.string() + " --encoding gbk").exitCode, 0);
  for (const char* table : {"ADOvector.csv", "ADOwgs84.csv", "ADOblh.csv", "ADOgauscoor.csv"}) {
    // The tables carry a byte-order mark in UTF-8 and none in GBK, so the first three bytes are
    // cut off before comparing. The logs further down have no mark in either encoding and are
    // compared whole.
    const std::string u = TempDir::Read(utf8 / table), g = TempDir::Read(gbk / table);
    ASSERT_TRUE(u.starts_with("\xEF\xBB\xBF")) << table;
    ASSERT_NE(u.find("GP01"), std::string::npos) << table;
    EXPECT_EQ(GbkToUtf8(g), u.substr(3)) << table;
  }
  for (const char* log : {"report.txt", "repeated.txt", "loops.txt"}) {
    const std::string u = TempDir::Read(utf8 / log), g = TempDir::Read(gbk / log);
    EXPECT_FALSE(u.starts_with("\xEF\xBB\xBF")) << log;
    EXPECT_EQ(GbkToUtf8(g), u) << log;
  }
  // The pane as rich text: the same lines as report.txt, in their colours;
  // the RTF is the same whatever the encoding.
  const std::string rtf = TempDir::Read(utf8 / "report.rtf");
  EXPECT_EQ(rtf, TempDir::Read(gbk / "report.rtf"));
  // The rich text is read back into lines with their colours. Joined with CRLF, their texts must
  // give report.txt exactly, which ties the two files together.
  const std::vector<LogLine> lines = ReadRtf(rtf, "report.rtf");
  std::string text;
  bool magenta = false, red = false;
  for (const LogLine& l : lines) {
    text += l.text + "\r\n";
    // A row counts when colour and text agree on the same line, so a magenta line elsewhere does
    // not satisfy the check.
    magenta = magenta || (l.colour == kMagenta && l.text.starts_with("GP01 GP02"));
    red = red || (l.colour == kRed && l.text == "重复向量有超限测边!");
  }
  EXPECT_EQ(text, TempDir::Read(utf8 / "report.txt"));
  EXPECT_TRUE(magenta);
  EXPECT_TRUE(red);
}

TEST_F(CliAdjust, BadInputIsRefusedBeforeTheRun) {
  const std::string good = Project(kTriangle);
  // A good project is taken as bytes, and the broken ones are made by changing single places in
  // it. The offsets belong to the fixed layout of 488 bytes.
  const std::string bytes = TempDir::Read(good);
  std::string oldHeader = bytes;
  // Replaces four characters of the header with an older version number of the same length, so
  // that what follows keeps its place.
  oldHeader.replace(23, 4, "1.30");
  std::string bothWrong = oldHeader;
  // A wrong header alone is a warning, as the run with oldHeader further down shows. Together with
  // a value out of range the file is taken to be no project at all.
  bothWrong[202] = 5;  // ellipsoid
  std::string typeWrong = oldHeader;
  typeWrong[206] = 2;  // datum coordinate type
  const std::string plain = dir.Write("plain.txt", "not a folder");
  struct Case {
    const char* name;
    std::string project;  // bytes written as the project; empty: the good one
    std::string args;
    std::string err;  // the message, after "koral-cli: "
  };
  const std::string notProject = dir.File("p.KRL") + " 不是KORAL工程文件";
  // The cases part what is no project from a project with something wrong. 488 zero bytes have a
  // wrong header but values within range, so they pass as a project and fail for want of a vector
  // file. A right header with 300 bytes is told as a short file. The bare name gone.vct is looked
  // up in the project's working directory, hence the full path in its message.
  const Case cases[] = {
      {"a text file", "GP01 GP02 1 2 3\r\n", "", notProject},
      {"old header, ellipsoid out of range", bothWrong, "", notProject},
      {"old header, coordinate type out of range", typeWrong, "", notProject},
      {"a short text file", "KORAL", "", notProject},
      {"an empty file", "", "", notProject},
      // Only the header is wrong: warned of, and then the vector file is missing.
      {"488 bytes of nothing", std::string(488, '\0'), "",
       "工程文件 " + dir.File("p.KRL") + " 没有给出基线向量文件"},
      {"header right, file short", bytes.substr(0, 300), "",
       "工程文件 " + dir.File("p.KRL") + " 只有 300 字节, 应有 488 字节"},
      {"vector file named on the line missing", bytes, "--vectors gone.vct",
       "基线向量文件 " + dir.File("gone.vct") + " 不存在"},
      {"out below a regular file", bytes, "--out " + plain + "/out",
       "无法创建输出目录 " + plain + "/out: "},
      {"out is a regular file", bytes, "--out " + plain, "无法创建输出目录 " + plain + ": "},
  };
  for (const Case& c : cases) {
    const std::string krl = dir.Write("p.KRL", c.project);
    // p.KRL exists by now, so the count also shows that no output folder was made.
    const std::size_t before = dir.Entries().size();
    const CliRun r = RunCli("adjust " + krl + " " + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("koral-cli: " + c.err), std::string::npos) << c.name << "\n" << r.err;
    // The report of a run contains this word; its absence shows that the adjustment was never
    // started.
    EXPECT_EQ(r.out.find("平差"), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_EQ(dir.Entries().size(), before) << c.name;
    EXPECT_EQ(TempDir::Read(plain), "not a folder");
  }
  // A pipe is never opened for reading, so nothing waits for a writer.
  const std::string pipe = dir.File("pipe.KRL");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  CliRun r = RunCli("adjust " + pipe);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "koral-cli: " + pipe + " 不是普通文件\n");
  fs::remove(pipe);
  // A number no box can show, named by its setting.
  std::string nan = bytes;
  const double quiet = std::numeric_limits<double>::quiet_NaN();
  // memcpy puts the eight bytes of the number into the text whatever the alignment at offset 440.
  // The rest of the project stays valid, so this value alone is the cause.
  std::memcpy(nan.data() + 440, &quiet, sizeof quiet);  // customX
  r = RunCli("adjust " + dir.Write("p.KRL", nan));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "koral-cli: 工程文件中 customX 的值不是有效数字\n");
  EXPECT_EQ(r.out, "");
  // An old header alone is told and the run goes on, as in the workbook.
  const CliRun old = RunCli("adjust " + dir.Write("p.KRL", oldHeader));
  EXPECT_EQ(old.exitCode, 0) << old.err;
  EXPECT_NE(old.err.find("KORAL的版本不兼容！"), std::string::npos) << old.err;
  // The project's own vector file gone: named with its path, before any check.
  fs::remove(dir.File("net.vct"));
  const CliRun gone = RunCli("adjust " + good + " --out " + dir.File("out"));
  EXPECT_EQ(gone.exitCode, 2);
  // The name stored in the project is bare; the message gives the full path, so that the user sees
  // where it was looked for.
  EXPECT_TRUE(gone.err.starts_with("koral-cli: 基线向量文件 " + dir.File("net.vct") + " 不存在"))
      << gone.err;
  EXPECT_EQ(gone.out.find("重复"), std::string::npos) << gone.out;
  // The output folder must not be created before the inputs have been found.
  EXPECT_FALSE(fs::exists(dir.File("out")));
}

TEST_F(CliAdjust, AFolderInThePlaceOfAFileUnderOutIsRefusedBeforeTheRun) {
  const std::string krl = Project(kTriangle);
  // The folder is no set the command wrote: nothing is run or replaced.
  for (const char* blocked : {"ADOwgs84.csv", "report.txt", "report.rtf", "loops.txt"}) {
    // A folder of its own for each name, so that a refusal belongs to the one obstacle in it.
    const fs::path out = dir.File(std::string("out-") + blocked);
    fs::create_directories(out / blocked);
    const CliRun r = RunCli("adjust " + krl + " --out " + out.string());
    EXPECT_EQ(r.exitCode, 2) << blocked;
    EXPECT_EQ(r.out.find("平差"), std::string::npos) << blocked;
    const std::string firstLine = r.err.substr(0, r.err.find('\n'));
    // The message names the output folder, not the blocked file: the folder as a whole is refused
    // because the command did not write it.
    EXPECT_NE(firstLine.find(out.string()), std::string::npos) << blocked << "\n" << r.err;
    EXPECT_TRUE(fs::is_directory(out / blocked)) << blocked;
  }
}

TEST_F(CliAdjust, InputToMendEndsTheCommandOnStderr) {
  std::string allMarked = kTriangle;
  // Turns the line ending " 1" into " 1 *", which marks the vector as not to be used. The result
  // with its CRLF is six characters long, and at += 6 steps over it to the next line.
  for (std::size_t at = 0; (at = allMarked.find(" 1\r\n", at)) != std::string::npos; at += 6) {
    allMarked.replace(at, 2, " 1 *");
  }
  struct Case {
    const char* name;
    std::string vct;
    std::string extra;  // settings of the project
    std::string message;
  };
  // Both inputs can be read without an error and the project accepts them. They are found wanting
  // when the run begins, which is why the message is in the report as well as on stderr.
  const Case cases[] = {
      {"datum far out", kTriangle, "--set datumX=1e300", "起算点坐标 datumX 超出范围"},
      {"every vector marked", allMarked, "", "没有可用的基线向量（全部标记为*）"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli("adjust " + Project(c.vct, c.extra));
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_NE(r.err.find("koral-cli: " + c.message + "\n"), std::string::npos) << c.name << "\n"
                                                                               << r.err;
    // Shown in the report too, before the command's own message.
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
  }
}

// Runs on the files of the source tree as they are. Without --out the results go to stdout, so the
// checkout is not written to.
TEST_F(CliAdjust, TheReadmeTunnelExampleRunsFromTheCheckout) {
  const std::string samples = std::string(KORAL_SOURCE_DIR) + "/data/samples/";
  const CliRun r = RunCli("adjust " + samples + "sample.KRL --tunnel GP01,GP02,GP04,GP03" +
                          " --breakthrough 10240,52305 --face-azimuth 174.0321 --angles " +
                          samples + "angles.txt");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The example must run without a single warning, and that includes one about the project's
  // version.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("  后视    测站   前视   距离    角度"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

// Gives its tests the sample project, which has an independent system set up, where a project made
// from the defaults has none.
class CliReports : public Cli {
 protected:
  const std::string sample = std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.KRL";
};

TEST_F(CliReports, TheSampleWritesItsReportsAndDiagrams) {
  // Neither docs nor pictures exists beforehand, so the command has to make the folders. The
  // report is named without an extension and in Chinese, and must appear with .docx added.
  const CliRun r = RunCli("adjust " + sample + " --report " + dir.File("docs/成果") + " --html " +
                          dir.File("docs/report.html") + " --diagrams " + dir.File("pictures") +
                          " --diagram-title 示例 --ellipses 0 --coord-columns 点名,x,y" +
                          " --coord-title 坐标 --no-side-table");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string docx = TempDir::Read(dir.File("docs/成果.docx"));
  // A docx file is a zip archive, and those begin with the letters PK. The content is not looked
  // at here.
  EXPECT_EQ(docx.substr(0, 2), "PK");
  const std::string html = TempDir::Read(dir.File("docs/report.html"));
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_NE(html.find("示例"), std::string::npos);  // the diagram's title in the page too
  // Two networks in three formats make six files.
  for (const char* stem : {"gauss-network", "independent-network"}) {
    for (const char* ext : {".svg", ".pdf", ".dxf"}) {
      EXPECT_TRUE(fs::exists(dir.File(std::string("pictures/") + stem + ext))) << stem << ext;
    }
  }
  EXPECT_NE(TempDir::Read(dir.File("pictures/gauss-network.svg")).find("示例"), std::string::npos);
}

TEST_F(CliReports, ReportsAreRefusedWithoutTheirResults) {
  // A new project computes no independent system; a run stopped at its
  // branch points has no results at all.
  const auto project = [this](const std::string& name, const std::string& vct) {
    // The files take their names from the project, so the two projects can lie side by side in the
    // folder.
    dir.Write(name + ".vct", vct);
    const std::string krl = dir.File(name + ".KRL");
    EXPECT_EQ(RunCli("project --new " + krl + " --set workingDirectory=. --set vectorFileName=" +
                     name + ".vct --set datumPoint=GP01 --set datumX=-1334998.9" +
                     " --set datumY=5328512.4 --set datumZ=3231580")
                  .exitCode,
              0);
    return krl;
  };
  const std::string first =
      "GP01 GP02 -1492.6728 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n"
      "GP02 GP03 -1428.0869 433.1661 -1254.0658 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n";
  // The third vector leads back to GP01 and closes the loop, so this network can be adjusted where
  // the chain made from the same two lines has a branch point.
  const std::string triangle =
      project("triangle", first +
                              "GP03 GP01 2920.7605 398.3392 529.0287 2.2E-06 3.4E-06 "
                              "2.9E-06 0 0 0 1\r\n");
  // The option is kept with the path, so that a run of the chain in the table stops at its branch
  // point.
  const std::string chain = project("chain", first) + " --branch-points stop";
  struct Case {
    std::string args;
    std::string inErr;
    const char* unwritten;
  };
  // The triangle is adjusted but has no independent system, and the docx report needs one. The
  // chain yields no results, so the page and the pictures have nothing to show either.
  const Case cases[] = {
      {"adjust " + triangle + " --report " + dir.File("r.docx"), "无法生成报表", "r.docx"},
      {"adjust " + chain + " --report " + dir.File("r.docx"), "无法生成报表", "r.docx"},
      {"adjust " + chain + " --html " + dir.File("r.html"), "平差报告", "r.html"},
      {"adjust " + chain + " --diagrams " + dir.File("d"), "网形图", "d/gauss-network.svg"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.args);
    // A stopped run alone would end with 1. A report that was asked for and cannot be made turns
    // that into 2.
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir.File(c.unwritten))) << c.args;
  }
}

// a.KRL does not exist, and the reason must still name the option or its value: the report options
// are checked before the project is opened. Column choices without --report are refused as well,
// naming the option they depend on.
TEST_F(CliReports, ReportOptionsAreChecked) {
  const std::pair<std::string, std::string> cases[] = {
      {"adjust a.KRL --report r.docx --coord-columns 点名,高程", "高程"},
      {"adjust a.KRL --report r.docx --side-columns 起点,x", "--side-columns"},
      {"adjust a.KRL --coord-columns 点名", "--report"},
      {"adjust a.KRL --diagrams d --diagram-scale 1:500", "1:500"},
      {"adjust a.KRL --diagrams d --ellipses big", "--ellipses"},
  };
  for (const auto& [args, named] : cases) ExpectUsageError(args, named);
}

}  // namespace
}  // namespace koral
