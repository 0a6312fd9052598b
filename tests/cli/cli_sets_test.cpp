// koral-cli adjust's statistics, control points and output sets, and
// koral-cli import, as a user runs them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "support/run_cli.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

using testing_support::CliRun;
using testing_support::RunCli;
using testing_support::RunProgram;
using testing_support::TempDir;

// Runs the koral-cli program on data from the source tree and on files made in a test folder, and
// judges it by exit code, stdout, stderr and what is left on disk. A test writes its inputs into
// its fixture's folder, runs project, import or adjust there, and reads the results back, so tests
// share nothing but the constants below. Where a command must refuse or fail, the test notes the
// state of the folder first and compares it afterwards, because a failed command has to leave
// earlier files as they were. For output folders, Listed reads the manifest, FilesIn the names on
// disk and SetContents the bytes.
const std::string kSource = KORAL_SOURCE_DIR;
const std::string kSample = kSource + "/data/samples/sample.KRL";
const std::string kGhilani = kSource + "/data/realnets/ghilani-gnss/";

// Plain substring search, with no regard to line starts. An empty part is found in any text, so a
// table row that leaves an expectation empty asserts nothing through it.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Splits at CRLF and drops the line ends. It knows nothing of quoting, so it suits files whose
// fields hold no line breaks. Besides the CSV tables it reads the manifest of an output set.
std::vector<std::string> CsvLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    // A tail without CRLF is not counted: "a\r\nb" gives just "a". A file cut off in its last line
    // therefore shows up as one row too few.
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// gtest builds a new fixture object for each test, so names such as "out" or "bad.txt" can be used
// again in other tests without meeting.
class CliSets : public testing::Test {
 protected:
  TempDir dir;

  // A new project in the test folder: the textbook network from A, with
  // `extra` settings.
  std::string GhilaniProject(const std::string& name, const std::string& extra = "") {
    // The project file lies in the test folder while its working directory is the data folder, so
    // file names in the settings, the control file among them, are looked up beside the textbook
    // data. The extra text follows the last FIELD=VALUE after a blank and so continues the same
    // --set list.
    const std::string krl = dir.File(name);
    const CliRun r = RunCli("project --new " + krl + " --set workingDirectory=" + kGhilani +
                            " vectorFileName=ghilani-gnss.vct datumPoint=A datumX=402.35087"
                            " datumY=-4652995.30109 datumZ=4349760.77753 " +
                            extra);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one. After a failure the path is still returned and the caller's
    // own run fails as well.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return krl;
  }
};

// ---- statistics ------------------------------------------------------------

TEST_F(CliSets, WeightsAndVarianceComponentsReachTheSummaryAndBadFilesStopBeforeTheRun) {
  // The first run, without weight options, fixes what the defaults look like in the summary: the
  // covariance model, factor 1 and a null vce. The second run has to differ from it in all three.
  const fs::path plain = dir.File("plain"), vce = dir.File("vce");
  const CliRun r0 = RunCli("adjust " + kSample + " --out " + plain.string());
  ASSERT_EQ(r0.exitCode, 0) << r0.err;
  const nlohmann::json s0 = nlohmann::json::parse(TempDir::Read(plain / "summary.json"));
  EXPECT_EQ(s0.at("weights").at("model"), "covariance");
  EXPECT_EQ(s0.at("weights").at("factor"), 1.0);
  EXPECT_TRUE(s0.at("vce").is_null());

  // Sessions 1 and 2 share the label early. Session 3 is not named in the file and has to come
  // back as a group of its own under its number, which gives the two groups checked below.
  dir.Write("groups.txt", "1 early\r\n2 early\r\n");
  const CliRun r = RunCli("adjust " + kSample + " --weight-factor 2 --vce-groups " +
                          dir.File("groups.txt") + " --out " + vce.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "权模型:协方差乘因子, F=2.0000"));
  EXPECT_TRUE(Has(r.out, "{--------方差分量估计--------}"));
  const nlohmann::json s = nlohmann::json::parse(TempDir::Read(vce / "summary.json"));
  EXPECT_EQ(s.at("weights").at("model"), "factor");
  EXPECT_EQ(s.at("weights").at("factor"), 2.0);
  const nlohmann::json& groups = s.at("vce").at("groups");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups.contains("early") && groups.contains("3"));
  // At convergence a group's vtpv equals its redundancy, since its weights have been scaled until
  // its own variance estimate is one. The tolerance of 1e-4 leaves room for where the iteration
  // stops.
  for (const auto& [label, g] : groups.items()) {
    EXPECT_NEAR(g.at("vtpv").get<double>() / g.at("redundancy").get<double>(), 1.0, 1e-4) << label;
  }
  // A count above one shows that the weights were changed and the network adjusted again. With the
  // ratio vtpv to redundancy at 1 in both groups, the ratio of the sums is 1 too, and so is its
  // root Mo.
  EXPECT_GT(s.at("vce").at("iterations").get<int>(), 1);
  EXPECT_NEAR(s.at("mo").get<double>(), 1.0, 1e-3);

  // A file that cannot be read, or a model's number that is wrong, ends the
  // command before the run, naming the file and line; nothing is written.
  dir.Write("bad.txt", "GP01 1\r\nGP02\r\n");
  const struct {
    std::string args;
    std::string message;
  } refused[] = {
      {"--centring-file " + dir.File("bad.txt"),
       "文件 " + dir.File("bad.txt") + " 第2行: 应为 点名 对中误差 (毫米)"},
      {"--vce-groups " + dir.File("bad.txt"),
       "文件 " + dir.File("bad.txt") + " 第2行: 应为 观测时段 分组名"},
      {"--weight-factor 0", "协方差因子 0 不是正数"},
      {"--weight-factor 2 --centring-mm 1", "--weight-factor 与对中误差的选项属于不同的权模型"},
  };
  for (const auto& c : refused) {
    // The cases share one folder name. That works because no case may create it; if one did, the
    // later cases would report it too.
    const fs::path out = dir.File("refused");
    const CliRun bad = RunCli("adjust " + kSample + " " + c.args + " --out " + out.string());
    EXPECT_EQ(bad.exitCode, 2) << c.args;
    EXPECT_TRUE(Has(bad.err, c.message)) << bad.err;
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
}

// Two runs of the same project, one plain and one with --statistics, show what the option adds:
// two files, a section at the end of the report and the test values in the summary.
TEST_F(CliSets, StatisticsOnlyWhenAskedFor) {
  const fs::path plain = dir.File("plain"), stats = dir.File("stats");
  const CliRun r0 = RunCli("adjust " + kSample + " --out " + plain.string());
  ASSERT_EQ(r0.exitCode, 0) << r0.err;
  EXPECT_FALSE(Has(r0.out, "统计检验与可靠性"));
  for (const char* f : {"statistics.csv", "ellipses.csv"}) {
    EXPECT_FALSE(fs::exists(plain / f)) << f;
  }
  // The summary is always written; its tests are null without the statistics.
  const nlohmann::json untested = nlohmann::json::parse(TempDir::Read(plain / "summary.json"));
  // These keys come from the adjustment and the closure checks themselves, so they are filled
  // without the option. at() throws on a missing key, so a renamed key fails here as well.
  for (const char* key : {"points", "vectors_in_use", "accepted", "dof", "loops_checked",
                          "loops_exceeded", "repeated_checked", "repeated_exceeded"}) {
    EXPECT_TRUE(untested.at(key).is_number_integer()) << key;
  }
  EXPECT_TRUE(untested.at("rejected").is_array());
  EXPECT_GT(untested.at("mo").get<double>(), 0);
  // Mo is the root of vtpv over the degrees of freedom, so the three values must agree. With Mo
  // 0.5 and 12 degrees of freedom, vtpv would be 0.25 * 12 = 3.
  EXPECT_NEAR(untested.at("vtpv").get<double>(),
              std::pow(untested.at("mo").get<double>(), 2) * untested.at("dof").get<double>(),
              1e-9);
  // Null and absent mean different things in the summary. These keys stay in place with a null
  // value when no test was made, whereas heights and plane below are left out altogether when
  // their input file was not given.
  for (const char* key : {"chi2_lower", "chi2_upper", "global_test_passed", "critical_value",
                          "max_abs_w"}) {
    EXPECT_TRUE(untested.at(key).is_null()) << key;
  }
  EXPECT_EQ(untested.at("rejection_method"), "rule");
  EXPECT_FALSE(untested.contains("heights")) << "no heights file, no key";
  EXPECT_FALSE(untested.contains("plane")) << "no known points file, no key";

  const CliRun r = RunCli("adjust " + kSample + " --statistics --out " + stats.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("{------统计检验与可靠性------}"), std::string::npos) << r.out;
  // The section comes after the lines of the default run, which are unchanged.
  EXPECT_TRUE(r.out.starts_with(r0.out));

  const nlohmann::json summary = nlohmann::json::parse(TempDir::Read(stats / "summary.json"));
  EXPECT_EQ(summary["rejection_method"], "rule");
  EXPECT_TRUE(summary["critical_value"].is_null());
  EXPECT_TRUE(summary["rejected"].is_array());
  EXPECT_TRUE(summary["dof"].is_number_integer());
  const std::vector<std::string> rows = CsvLines(TempDir::Read(stats / "statistics.csv"));
  ASSERT_FALSE(rows.empty());
  // The byte-order mark stands in a literal of its own because a hex escape takes in as many hex
  // digits as follow: written in one piece, the f of "from" would be read as part of the \xBF.
  EXPECT_EQ(rows[0],
            "\xEF\xBB\xBF"
            "from,to,session,vx,vy,vz,wx,wy,wz,rx,ry,rz");
  // One row per accepted vector plus the header line: nine accepted vectors make ten lines.
  // Rejected vectors get no row.
  EXPECT_EQ(rows.size(), summary["accepted"].get<std::size_t>() + 1);
  const std::vector<std::string> ellipses = CsvLines(TempDir::Read(stats / "ellipses.csv"));
  // ASSERT, because the first data row is read by index below and a file with just a header would
  // be read past its end.
  ASSERT_GT(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0],
            "\xEF\xBB\xBF"
            "system,kind,from,to,a,b,azimuth_deg,a95,b95");
  EXPECT_TRUE(ellipses[1].starts_with("gauss,point,")) << ellipses[1];
}

// Every line of the statistics section can be written in GBK.
TEST_F(CliSets, StatisticsFilesFollowTheEncoding) {
  // The same run is written in both encodings and the files compared after decoding, so the test
  // needs no expected table of its own and stays valid when the numbers change.
  const fs::path utf8 = dir.File("u"), gbk = dir.File("g");
  ASSERT_EQ(RunCli("adjust " + kSample + " --statistics --out " + utf8.string()).exitCode, 0);
  ASSERT_EQ(
      RunCli("adjust " + kSample + " --statistics --encoding gbk --out " + gbk.string()).exitCode,
      0);
  for (const char* f : {"statistics.csv", "ellipses.csv"}) {
    // The UTF-8 file opens with a three-byte mark, which substr(3) cuts off; the GBK file has none
    // and is decoded from its first byte. GbkToUtf8 gives no value for bytes that are not GBK, and
    // that never equals a string, so bad bytes fail the comparison too.
    const std::string u = TempDir::Read(utf8 / f), g = TempDir::Read(gbk / f);
    ASSERT_TRUE(u.starts_with("\xEF\xBB\xBF")) << f;
    EXPECT_EQ(GbkToUtf8(g), u.substr(3)) << f;
  }
  // JSON is UTF-8 by its own rule.
  EXPECT_EQ(TempDir::Read(utf8 / "summary.json"), TempDir::Read(gbk / "summary.json"));
}

// Settles which source wins for the rejection method and its critical value: the command line over
// the project's side file, and the side file over the built-in 3.29.
TEST_F(CliSets, RejectionMethodFromTheSideFileAndTheCommandLine) {
  const std::string snooping = GhilaniProject("s.KRL", "rejectionMethod=1 criticalValue=2.5");
  const std::string plain = GhilaniProject("p.KRL");
  struct Case {
    std::string args;
    std::string standard;  // the rejection standard line, empty: none expected
    const char* method;    // of summary.json
    double critical;       // 0: null
  };
  // In order: method and 2.5 both from the side file; --critical replaces the number and keeps the
  // method; --rejection rule turns snooping off, and the stored 2.5 is then not reported; the
  // plain project has no stored value, so 3.29 applies. The printed limit has two decimals, so 4
  // shows as 4.00.
  const Case cases[] = {
      {"adjust " + snooping, "粗差检查标准:数据探测法,|w|>2.50。", "snooping", 2.5},
      {"adjust " + snooping + " --critical 4", "粗差检查标准:数据探测法,|w|>4.00。", "snooping", 4},
      {"adjust " + snooping + " --rejection rule --statistics", "", "rule", 0},
      {"adjust " + plain + " --rejection snooping", "粗差检查标准:数据探测法,|w|>3.29。",
       "snooping", 3.29},
  };
  for (const Case& c : cases) {
    // All four runs write to the same folder. From the second on, the run replaces the set the one
    // before it left, so the summary read below belongs to the current case.
    const fs::path out = dir.File("out");
    const CliRun r = RunCli(c.args + " --out " + out.string());
    ASSERT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
    if (!c.standard.empty()) {
      EXPECT_TRUE(Has(r.out, c.standard)) << c.args << "\n" << r.out;
    }
    // Checked in both directions: the line on the standard must appear when snooping is on and
    // must not appear when the rule is used.
    EXPECT_EQ(Has(r.out, "数据探测法,|w|"), !c.standard.empty()) << c.args;
    const nlohmann::json summary = nlohmann::json::parse(TempDir::Read(out / "summary.json"));
    EXPECT_EQ(summary["rejection_method"], c.method) << c.args;
    // Zero marks a case without a critical value; it is not a limit that could be asked for here.
    if (c.critical == 0) {
      EXPECT_TRUE(summary["critical_value"].is_null()) << c.args;
    } else {
      EXPECT_DOUBLE_EQ(summary["critical_value"].get<double>(), c.critical) << c.args;
    }
  }
  const std::pair<std::string, std::string> usage[] = {
      {"adjust " + plain + " --rejection maybe", "--rejection"},
      {"adjust " + plain + " --critical big", "--critical"},
  };
  for (const auto& [args, named] : usage) {
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2) << args;
    // The search stops at the first line of stderr because the usage text after it may list the
    // same option, and a match there would prove nothing about the reason given.
    EXPECT_TRUE(Has(r.err.substr(0, r.err.find('\n')), named)) << args << "\n" << r.err;
  }
}

// ---- control points --------------------------------------------------------

TEST_F(CliSets, ControlPointsFromTheOptionOrTheSideFile) {
  // The degrees of freedom show whether the control points were used. Thirteen vectors give 39
  // equations. With the datum alone five points are unknown, 39 - 15 = 24; with the control file
  // one more point is held, 39 - 12 = 27.
  const std::string control = kGhilani + "ghilani-gnss.control.txt";
  const std::string alone = GhilaniProject("a.KRL");
  const std::string side = GhilaniProject("c.KRL", "controlFile=ghilani-gnss.control.txt");
  // The project can be made with a control file that does not exist, because the name is followed
  // when adjust runs. This gives the case where the option has to take the place of a bad setting.
  const std::string wrongSide = GhilaniProject("w.KRL", "controlFile=gone.txt");
  const std::string badFile = dir.Write("bad.txt", "A 1 2\r\n");
  struct Case {
    std::string args;
    int exitCode;
    std::string inOut;
    std::string inErr;
  };
  const Case cases[] = {
      {"adjust " + alone + " --statistics", 0, "自由度f=24", ""},
      {"adjust " + alone + " --control " + control + " --statistics", 0, "自由度f=27", ""},
      {"adjust " + side, 0, "Mo=0.7075m", ""},
      // The option holds over the side file's name.
      {"adjust " + wrongSide + " --control " + control, 0, "Mo=0.7075m", ""},
      {"adjust " + wrongSide, 2, "", "gone.txt"},
      {"adjust " + alone + " --control " + badFile, 2, "", badFile + " 第1行"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
    EXPECT_TRUE(Has(r.out, c.inOut)) << c.args << "\n" << r.out;
    EXPECT_TRUE(Has(r.err, c.inErr)) << c.args << "\n" << r.err;
  }
  // The counter-check: without control points the same network gives another Mo, so finding 0.7075
  // above does show that they took part.
  EXPECT_FALSE(Has(RunCli("adjust " + alone).out, "Mo=0.7075m"));
}

// ---- import ----------------------------------------------------------------

TEST_F(CliSets, ImportsEachFormat) {
  struct Case {
    const char* format;
    std::string file;
    std::string args;
    std::string summary;  // the file's line after its path
    // The first name is passed to -o. Further names are files the import makes beside it, named
    // after the output with another ending: gama.vct brings gama.control.txt.
    std::vector<std::string> written;
  };
  const std::string imports = kSource + "/data/imports/";
  const Case cases[] = {
      {"asc",
       imports + "trimble-asc/skiasciisample.asc",
       "",
       ": 基线 3 条，时段 1 个，标记“*” 0 条，跳过 0 个\n",
       {"ski.vct"}},
      {"dynaml",
       imports + "dynaml/gnss-networkmsr.xml",
       "--scale 2",
       ": 基线 133 条，时段 130 个，标记“*” 0 条，跳过 1 个\n",
       {"dyn.vct"}},
      {"gama",
       imports + "gama/ghilani-gnss-v1.xml",
       "",
       ": 基线 13 条，时段 13 个，标记“*” 0 条，跳过 0 个\n",
       {"gama.vct", "gama.control.txt"}},
  };
  // The outputs stay in the test folder after the loop, because the comparison of scales below
  // reads dyn.vct again.
  for (const Case& c : cases) {
    const std::string out = dir.File(c.written[0]);
    const CliRun r = RunCli("import --format " + std::string(c.format) + " " + c.file + " " +
                            c.args + " -o " + out);
    ASSERT_EQ(r.exitCode, 0) << c.format << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    // The summary line must be the first output and begin with the path exactly as it was given on
    // the command line.
    EXPECT_TRUE(r.out.starts_with(c.file + c.summary)) << c.format << "\n" << r.out;
    for (const std::string& f : c.written) {
      EXPECT_TRUE(Has(r.out, "已写出: " + dir.File(f) + "\n")) << f << "\n" << r.out;
    }
  }
  // The variance factor reaches the file: the first DynaML vector's XX
  // term is twice the source's.
  const CliRun once = RunCli("import --format dynaml " + imports +
                             "dynaml/gnss-networkmsr.xml -o " + dir.File("once.vct"));
  ASSERT_EQ(once.exitCode, 0);
  // Reads field n, counted from 0, of a vector file's first line by stepping over n blanks. Fields
  // must be parted by single blanks. In a line that starts "A B 1 2 3 4", field 5 is the 4, the
  // first covariance term after two names and three components.
  const auto field = [](const std::string& file, int n) {
    const std::string line = TempDir::Read(file).substr(0, TempDir::Read(file).find('\r'));
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = line.find(' ', at) + 1;
    return std::stod(line.substr(at, line.find(' ', at) - at));
  };
  EXPECT_DOUBLE_EQ(field(dir.File("dyn.vct"), 5), 2 * field(dir.File("once.vct"), 5));
}

// The vector file and the control-point file beside it change together or
// not at all: the control points (174 bytes) can be written, the vector
// file (1245 bytes) cannot.
TEST_F(CliSets, AnImportThatCannotWriteEveryFileChangesNone) {
  const std::string xml = kSource + "/data/imports/gama/ghilani-gnss-v1.xml";
  // The prefix comes before the program's path in the shell command, so limits set there hold for
  // koral-cli alone and not for the test itself.
  const auto import = [&](const TempDir& folder, const std::string& prefix) {
    return RunProgram(prefix + KORAL_CLI,
                      "import --format gama " + xml + " -o " + folder.File("out.vct"));
  };
  struct Case {
    const char* name;
    std::string prefix;                // of the shell command
    std::function<void()> arrange;     // after the old files are written
    const char* inErr;
  };
  // Writing past the limit normally kills a process with SIGXFSZ. With the signal ignored, which
  // is inherited by the started program, the write returns an error instead, and the command can
  // report it. In the second case the folder remains writable, so replacing the file by a rename
  // would be possible; the command has to look at the file's own mode to refuse.
  const Case cases[] = {
      // 512 bytes at most per file, whoever runs the test.
      {"file size limit", "trap '' XFSZ; ulimit -f 1; ", [] {}, "out.vct"},
      {"read-only vector file", "",
       [&] { fs::permissions(dir.File("out.vct"), fs::perms::owner_read); }, "只读"},
      {"control file is a pipe", "",
       [&] {
         // The vector file stays an ordinary file here and could be replaced, so the refusal has
         // to come from its companion before either is touched.
         fs::remove(dir.File("out.control.txt"));
         ASSERT_EQ(mkfifo(dir.File("out.control.txt").c_str(), 0600), 0);
       },
       "out.control.txt 不是普通文件"},
  };
  for (const Case& c : cases) {
    // Clears what the case before left, because a read-only file or a pipe under these names would
    // spoil the writing of the old files that follows.
    for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
    dir.Write("out.vct", "old vectors");
    dir.Write("out.control.txt", "old control");
    // Must follow the two writes: it changes the files just made.
    c.arrange();
    const CliRun r = import(dir, c.prefix);
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.out << r.err;
    EXPECT_TRUE(Has(r.err, c.inErr)) << c.name << "\n" << r.err;
    EXPECT_EQ(TempDir::Read(dir.File("out.vct")), "old vectors") << c.name;
    // In the pipe case there is no old text to compare, and opening a pipe that has no writer
    // would block the test for good.
    if (fs::is_regular_file(dir.File("out.control.txt"))) {
      EXPECT_EQ(TempDir::Read(dir.File("out.control.txt")), "old control") << c.name;
    }
    // The exact listing also catches temporary files left in the folder.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out.vct", "out.control.txt"})) << c.name;
  }
  // And on a disk that fills up: three pages hold the two old files and the
  // new control points, not the new vector file.
  const testing_support::SmallTmpfs disk(12);
  // Mounting may not be possible where the test runs. The skip comes after the table above, so
  // those cases have been checked in either case.
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  disk.Dir().Write("out.vct", "old vectors");
  disk.Dir().Write("out.control.txt", "old control");
  const CliRun r = import(disk.Dir(), "");
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "磁盘空间不足")) << r.err;
  EXPECT_EQ(TempDir::Read(disk.Dir().File("out.vct")), "old vectors");
  EXPECT_EQ(TempDir::Read(disk.Dir().File("out.control.txt")), "old control");
  EXPECT_EQ(disk.Dir().Entries(), (std::set<std::string>{"out.vct", "out.control.txt"}));
  // With room again the import goes through.
  disk.Dir().Write("out.vct", "");
  // Counting one page per small file, the two old files and the new control points fill three
  // pages and the new vector file would need a fourth. Emptying the one and removing the other
  // frees two pages, enough for both new files.
  fs::remove(disk.Dir().File("out.control.txt"));
  EXPECT_EQ(import(disk.Dir(), "").exitCode, 0);
}

// Carries the data through the three commands in turn: import writes the vectors and fixed points,
// project refers to them, adjust computes. An import that merely looked right would fail at the
// last step.
TEST_F(CliSets, TheImportedTextbookNetworkAdjusts) {
  const std::string out = dir.File("g.vct");
  ASSERT_EQ(
      RunCli("import --format gama " + kSource + "/data/imports/gama/ghilani-gnss-v1.xml -o " + out)
          .exitCode,
      0);
  // The first station of the file as the datum, at its given place.
  const std::string krl = dir.File("g.KRL");
  // The working directory "." has to mean the project's own folder, since that is where g.vct was
  // written.
  ASSERT_EQ(RunCli("project --new " + krl +
                   " --set workingDirectory=. vectorFileName=g.vct datumPoint=A"
                   " datumX=402.35087 datumY=-4652995.30109 datumZ=4349760.77753")
                .exitCode,
            0);
  const CliRun r = RunCli("adjust " + krl);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Has(r.out, "单位权中误差(Unit Weight): Mo=")) << r.out;
  // Held to the fixed points the import wrote beside it: the book's result.
  const CliRun held = RunCli("adjust " + krl + " --control " + dir.File("g.control.txt"));
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_TRUE(Has(held.out, "Mo=0.7075m")) << held.out;
}

TEST_F(CliSets, ImportFailuresNameFileAndLineAndWriteNothing) {
  const std::string imports = kSource + "/data/imports/";
  const std::string xml = TempDir::Read(imports + "gama/ghilani-gnss-v1.xml");
  const std::string asc = TempDir::Read(imports + "trimble-asc/skiasciisample.asc");
  struct Case {
    const char* name;
    const char* format;
    // The input is named "in", without an extension, so the format can come from --format alone.
    std::string bytes;  // of the file "in"
    std::string inErr;  // after the file's path
  };
  // The XML is cut in half, so it ends inside open elements. The ASC text is kept up to its first
  // Vector= and given a line whose fields are no numbers. Just the start of the line number is
  // matched, since the number depends on the sample.
  const Case cases[] = {
      {"truncated XML", "gama", xml.substr(0, xml.size() / 2), " 第"},
      {"empty XML", "dynaml", "", " 第"},
      {"garbled Vector line", "asc", asc.substr(0, asc.find("Vector=")) + "Vector=:x:y:A:B:1:2\r\n",
       " 第"},
  };
  for (const Case& c : cases) {
    const std::string in = dir.Write("in", c.bytes);
    // Counted after the input is written, so an equal count afterwards means that the import added
    // nothing.
    const std::size_t before = dir.Entries().size();
    const CliRun r = RunCli("import --format " + std::string(c.format) + " " + in + " -o " +
                            dir.File("out.vct"));
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_TRUE(r.err.starts_with("koral-cli: 文件 " + in + c.inErr)) << c.name << "\n" << r.err;
    EXPECT_EQ(dir.Entries().size(), before) << c.name;
  }
  // A second file that fails keeps the first one's vectors out as well.
  const CliRun two = RunCli("import --format gama " + imports + "gama/ghilani-gnss-v1.xml " +
                            dir.File("missing.xml") + " -o " + dir.File("out.vct"));
  // The first file is good and the second is missing. That out.vct does not exist shows that the
  // inputs are read before writing starts.
  EXPECT_EQ(two.exitCode, 2);
  EXPECT_TRUE(Has(two.err, "missing.xml")) << two.err;
  EXPECT_FALSE(fs::exists(dir.File("out.vct")));

  // The files a and b do not exist. The reason must still name the option, so the arguments are
  // checked before a file is opened.
  const std::pair<std::string, std::string> usage[] = {
      {"import --format csv a -o b", "--format"},
      {"import a -o b", "--format"},
      {"import --format asc -o b", "FILE"},
      {"import --format asc a", "-o"},
      {"import --format asc a --scale x -o b", "--scale"},
  };
  for (const auto& [args, named] : usage) {
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_TRUE(Has(r.err.substr(0, r.err.find('\n')), named)) << args << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, "usage: koral-cli import")) << args;
  }
}

// ---- output sets -----------------------------------------------------------

std::set<std::string> Listed(const fs::path& dir) {
  // The manifest has a fixed first line that marks the folder as written by the command, then one
  // relative path per line.
  const std::vector<std::string> lines = CsvLines(TempDir::Read(dir / ".koral-output"));
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.empty() ? "" : lines[0], "koral-cli output set");
  // The checks above do not stop the function, so an empty manifest has to be allowed for: begin()
  // is then not moved and the result is an empty set.
  return std::set<std::string>(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
}

// Folders are left out, so an empty one goes unseen and has to be checked by itself. Paths get
// forward slashes to compare with the manifest, which is dropped from the result because it does
// not list itself.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) files.insert(e.path().lexically_relative(dir).generic_string());
  }
  files.erase(".koral-output");
  return files;
}

TEST_F(CliSets, TheOutFolderIsReplacedAsAWhole) {
  const fs::path out = dir.File("out");
  const std::string angles = kSource + "/data/samples/angles.txt";
  // The page and the pictures are directed into subfolders of the output folder, so they have to
  // become part of the set and of its manifest.
  CliRun r = RunCli("adjust " + kSample + " --statistics --angles " + angles + " --html " +
                    (out / "web/report.html").string() + " --diagrams " +
                    (out / "pictures").string() + " --out " + out.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> files = FilesIn(out);
  EXPECT_EQ(Listed(out), files);
  for (const char* f : {"angles.txt", "statistics.csv", "web/report.html",
                        "pictures/gauss-network.svg", "ADOwgs84.csv", "report.rtf"}) {
    EXPECT_TRUE(files.contains(f)) << f;
  }
  // A plain run over it leaves nothing of the first set behind.
  r = RunCli("adjust " + kSample + " --out " + out.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  files = FilesIn(out);
  EXPECT_EQ(Listed(out), files);
  // The folder "pictures" is asked for by name because FilesIn would not show it if it were left
  // behind empty.
  for (const char* f : {"angles.txt", "statistics.csv", "web/report.html", "pictures"}) {
    EXPECT_FALSE(fs::exists(out / f)) << f;
  }
  EXPECT_TRUE(files.contains("ADOwgs84.csv"));
  // Nothing beside the folder either.
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out"});

  // An empty folder is taken, and a link to a set stands for the set.
  fs::create_directory(dir.File("empty"));
  EXPECT_EQ(RunCli("adjust " + kSample + " --out " + dir.File("empty")).exitCode, 0);
  EXPECT_TRUE(fs::exists(dir.File("empty/report.txt")));
  fs::create_directory_symlink(out, dir.File("link"));
  // Replacing a set by renaming would put a folder where the link was. The link has to be followed
  // first, so that it stays a link and the new files appear in its target.
  EXPECT_EQ(RunCli("adjust " + kSample + " --statistics --out " + dir.File("link")).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
  EXPECT_TRUE(fs::exists(out / "statistics.csv"));
}

TEST_F(CliSets, AFolderThatIsNotASetIsRefusedBeforeTheRun) {
  const fs::path set = dir.File("set");
  ASSERT_EQ(RunCli("adjust " + kSample + " --out " + set.string()).exitCode, 0);
  struct Case {
    const char* name;
    std::string folder;
    // A trailing slash makes the stranger a folder; otherwise a small file is written under that
    // name.
    const char* stranger;  // relative to the folder
    std::string inErr;
  };
  const Case cases[] = {
      {"somebody's folder", dir.File("mine"), "notes.txt", "notes.txt"},
      {"a set with a file added", set.string(), "notes.txt", "notes.txt"},
      {"a set with a folder added", set.string(), "extra/", "extra/"},
      {"a manifest of another form", dir.File("forged"), ".koral-output", "不是本命令写出的目录"},
  };
  for (const Case& c : cases) {
    const fs::path stranger = fs::path(c.folder) / c.stranger;
    fs::create_directories(c.folder);
    if (std::string(c.stranger).ends_with("/")) {
      fs::create_directories(stranger);
    } else {
      // Write takes names relative to the test folder, so the full path is turned back into such a
      // name.
      dir.Write(fs::relative(stranger, dir.Path()).string(), "mine");
    }
    // FilesIn shows neither folders nor the manifest, so for "extra/" and the false manifest the
    // existence check after the run does the work.
    const std::set<std::string> before = FilesIn(c.folder);
    const CliRun r = RunCli("adjust " + kSample + " --out " + c.folder);
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_TRUE(r.err.starts_with("koral-cli: 输出目录 " + c.folder)) << c.name << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, c.inErr)) << c.name << "\n" << r.err;
    // Nothing on stdout means that the refusal came before the adjustment printed its first line.
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(FilesIn(c.folder), before) << c.name;
    EXPECT_TRUE(fs::exists(stranger)) << c.name;
    // The next two cases use the genuine set again. A stranger left in it would be found there as
    // well and blur which one caused the refusal.
    fs::remove_all(stranger);
  }
}

TEST_F(CliSets, AFailedWriteLeavesTheOldSet) {
  const fs::path out = dir.File("out");
  ASSERT_EQ(RunCli("adjust " + kSample + " --statistics --out " + out.string()).exitCode, 0);
  // The second run asks for GBK and no statistics, so a set that was replaced, even in part, would
  // differ from the old one in the bytes of this table or in its list of files.
  const std::string old = TempDir::Read(out / "ADOwgs84.csv");
  const std::set<std::string> oldFiles = FilesIn(out);
  // A file-size limit of 8 kB (16 blocks of the shell's 512 bytes) fails the
  // writing of the rich-text report, whoever runs the test.
  const CliRun r = RunProgram("trap '' XFSZ; ulimit -f 16; " + std::string(KORAL_CLI),
                              "adjust " + kSample + " --encoding gbk --out " + out.string());
  EXPECT_EQ(r.exitCode, 2);
  // Named in the folder it was meant for.
  EXPECT_TRUE(r.err.starts_with("koral-cli: ")) << r.err;
  // The set is written elsewhere before it takes its place; the message must still give the path
  // the user knows.
  EXPECT_TRUE(Has(r.err, (out / "report.rtf").string())) << r.err;
  EXPECT_EQ(FilesIn(out), oldFiles);
  EXPECT_EQ(TempDir::Read(out / "ADOwgs84.csv"), old);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out"});
}

// Every byte of every file of a set, to see that nothing of it changed.
std::map<std::string, std::string> SetContents(const fs::path& dir) {
  // Unlike FilesIn it keeps the manifest, so a rewritten manifest counts as a change.
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      contents[entry.path().lexically_relative(dir).string()] = TempDir::Read(entry.path());
    }
  }
  return contents;
}

TEST_F(CliSets, ARunThatFailsOnItsInputLeavesTheOldSetAsItWas) {
  const fs::path out = dir.File("out");
  ASSERT_EQ(RunCli("adjust " + kSample + " --statistics --out " + out.string()).exitCode, 0);
  const auto old = SetContents(out);
  const std::string bad = dir.Write("bad.vct", "GP01 GP02 1 2 x 1 1 1 0 0 0 1\r\n");
  const std::string far = dir.Write(
      "far.vct", "GP01 GP02 -1.44E+50 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 0 0 0 1\r\n");
  // The failures come from different inputs: a control file that is not there, a component that is
  // no number, one that parses but is far out of range, an unknown datum point and a route of two
  // names. The old set must outlast them all.
  const std::pair<std::string, std::string> cases[] = {
      {"--control " + dir.File("missing.txt"), "missing.txt"},
      {"--vectors " + bad, "第1行"},
      {"--vectors " + far, "超出范围"},
      {"--datum ZZ", "ZZ"},
      {"--tunnel GP01,GP02", "--tunnel"},
  };
  for (const auto& [args, inErr] : cases) {
    const CliRun r = RunCli("adjust " + kSample + " " + args + " --out " + out.string());
    EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, inErr)) << args << "\n" << r.err;
    EXPECT_EQ(SetContents(out), old) << args;
    // The two vector files were written by the test. A further name would be a half-made set left
    // beside the folder.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out", "bad.vct", "far.vct"})) << args;
  }
}

// An old set whose folders were made read-only is still replaced, and
// nothing of it stays beside the new one. Only an ordinary user meets the
// read-only folders; as root the runs are made as one.
TEST_F(CliSets, AReadOnlyOldSetIsReplacedWithoutLeavingItBehind) {
  // Works on copies in the test folder, because the other user must be able to read the inputs and
  // write beside them. The vectors are named on the command line so that the copy is the one read.
  const std::string krl = dir.File("sample.KRL");
  const std::string vectors = "--vectors " + dir.File("sample.vct");
  fs::copy_file(kSample, krl);
  fs::copy_file(kSource + "/data/samples/sample.vct", dir.File("sample.vct"));
  std::string as;
  if (geteuid() == 0) {
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const std::string& path : {dir.Path(), krl, dir.File("sample.vct")}) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    // The program may lie below a folder the other user cannot enter. This is tried first, so that
    // such a place skips the test instead of failing it.
    if (RunProgram(as + "test", std::string("-x ") + KORAL_CLI).exitCode != 0) {
      GTEST_SKIP() << "an ordinary user cannot run " << KORAL_CLI << " where it was built";
    }
  }
  const fs::path out = dir.File("out");
  const std::string run = as + KORAL_CLI;
  ASSERT_EQ(RunProgram(run, "adjust " + krl + " " + vectors + " --diagrams " +
                                (out / "pictures").string() + " --out " + out.string())
                .exitCode,
            0);
  // Mode 0555 forbids adding or removing entries, so the old files cannot be deleted until the
  // folders are made writable again.
  for (const fs::path& folder : {out / "pictures", out}) {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  const CliRun r = RunProgram(run, "adjust " + krl + " " + vectors + " --out " + out.string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out", "sample.KRL", "sample.vct"}));
  EXPECT_FALSE(fs::exists(out / "pictures"));
}

// A run builds its set in a hidden folder named after the target and its process id. The next run
// for the same target has to clear such folders when their process is gone.
TEST_F(CliSets, WhatADeadRunLeftIsRemovedByTheNext) {
  const fs::path out = dir.File("out");
  ASSERT_EQ(RunCli("adjust " + kSample + " --out " + out.string()).exitCode, 0);
  // A pid no process can have, and one that is alive (this test's).
  const std::string dead = ".out.koral-2147483646.set";
  const std::string alive = ".out.koral-" + std::to_string(getpid()) + ".set";
  const std::string other = ".other.koral-2147483646.set";  // another folder's
  // A file and a subfolder in each, so that removal has to work on a tree and not just on an empty
  // folder.
  for (const std::string& s : {dead, alive, other}) {
    fs::create_directories(dir.File(s + "/sub"));
    dir.Write(s + "/report.txt", "old");
  }
  ASSERT_EQ(RunCli("adjust " + kSample + " --out " + out.string()).exitCode, 0);
  // The folder of the living process stays because that run could still be writing to it, and the
  // other one because it belongs to another target.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out", alive, other}));
}

}  // namespace
}  // namespace koral
