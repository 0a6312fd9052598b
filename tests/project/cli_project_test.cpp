// koral-cli project, as a user runs it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "project/project_file.h"
#include "project/settings.h"
#include "support/run_cli.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::CliRun;
using testing_support::RunCli;
using testing_support::TempDir;

// gtest builds a new fixture object for each test, so names such as P.KRL can recur between tests
// without meeting a file left by another one.
class ProjectCli : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ProjectCli, WritesANewProjectAndPrintsItBack) {
  const std::string path = dir.File("new.KRL");
  // One --set takes several name=value pairs and may itself be repeated; both forms are mixed
  // here.
  const CliRun made = RunCli("project --new " + path +
                             " --set workingDirectory=. vectorFileName=net.vct datumPoint=A:GP01"
                             " --set datumX=-1334998.9 useGivenMeridian=true fixedErrorMm=8"
                             " tunnelExitPoint=测量控制点甲乙丙丁戊己");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Eleven Chinese characters take 22 GBK bytes, two more than the field holds. The excess is
  // reported on stderr, but the command still succeeds.
  EXPECT_NE(made.err.find("tunnelExitPoint 超过 20 字节"), std::string::npos) << made.err;

  // The expected settings hold the values as stored, not as typed: GP01 without its A: prefix, and
  // the exit point with ten characters instead of eleven. The argument "ignored" is replaced on
  // the next line.
  ProjectSettings expected = DefaultProjectSettings("ignored");
  expected.workingDirectory = ".";
  expected.vectorFileName = "net.vct";
  expected.datumPoint = "GP01";
  expected.datumX = -1334998.9;
  expected.useGivenMeridian = true;
  expected.fixedErrorMm = 8;
  expected.tunnelExitPoint = "测量控制点甲乙丙丁戊";
  // Comparing whole files also covers the settings that the command line did not name, which must
  // keep their defaults.
  EXPECT_EQ(TempDir::Read(path), EncodeProjectFile(expected));

  const CliRun shown = RunCli("project " + path);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // Equal output means that creating a project prints the values as stored, already cut. Reading
  // them back therefore has nothing left to warn about.
  EXPECT_EQ(shown.out, made.out);
  EXPECT_EQ(shown.err, "");
  EXPECT_TRUE(
      shown.out.starts_with("workingDirectory=.\nvectorFileName=net.vct\n"
                            "ellipsoidIndex=0\nfixedErrorMm=8\n"))
      << shown.out;
  // The newline at both ends of each pattern pins a whole line, so a longer name ending the same
  // way or a longer value cannot match.
  for (const char* line : {"\ndatumPoint=GP01\n", "\nuseGivenMeridian=true\n",
                           "\nuseFalseEasting=true\n", "\ndatumX=-1334998.9\n",
                           "\nfalseEastingKm=50\n", "\ntunnelExitPoint=测量控制点甲乙丙丁戊\n"}) {
    EXPECT_NE(shown.out.find(line), std::string::npos) << line;
  }
}

TEST_F(ProjectCli, RefusesWhatItCannotWrite) {
  struct Case {
    std::string args;
    int exitCode;
    const char* message;
  };
  const std::string p = dir.File("p.KRL");
  // The numeric cases sit just past a limit or break the syntax: 300 does not fit in a byte, 4
  // follows the last ellipsoid choice 3, and 1,5 has a decimal comma. A pair without --set before
  // it gets the usage text.
  const Case cases[] = {
      {"project --new " + p + " --set colour=red", 2, "未知的设置项 'colour'"},
      {"project --new " + p + " --set fixedErrorMm=300", 2, "不是0到255之间的整数"},
      {"project --new " + p + " --set ellipsoidIndex=4", 2, "超出范围"},
      {"project --new " + p + " --set datumX=1,5", 2, "不是数"},
      {"project --new " + p + " --set useFalseEasting=maybe", 2, "不是 true 或 false"},
      {"project --fields --new " + p, 2, "--fields"},
      {"project --new " + p + " datumX=1", 2, "usage"},
      {"project --new", 2, "usage"},
      {"project", 2, "usage"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // A refused command must leave neither a project nor a side file. This check needs the
    // directory empty, so the existing p.KRL is written after the loop.
    EXPECT_TRUE(dir.Entries().empty()) << c.args;
  }
  dir.Write("p.KRL", "keep");
  // The arguments are valid here, so the existing file is the sole reason to refuse, and its
  // content must survive.
  const CliRun r = RunCli("project --new " + p);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("已存在"), std::string::npos);
  EXPECT_EQ(TempDir::Read(p), "keep");
}

TEST_F(ProjectCli, ReadsDamagedFilesAsTheWorkbookDoes) {
  std::string bytes = EncodeProjectFile(ProjectSettings{});
  std::string old = bytes;
  // Byte 0 is the length and the text starts at byte 1. "KORAL file format Ver " has 22
  // characters, so the version number starts at 23.
  old.replace(23, 4, "1.30");
  CliRun r = RunCli("project " + dir.Write("old.KRL", old));
  EXPECT_EQ(r.exitCode, 0);
  // The parts of the warning are joined by " / " here, where ProjectVersionWarning separates them
  // with carriage returns.
  EXPECT_NE(r.err.find("KORAL的版本不兼容！ / KORAL file format Ver 1.30"), std::string::npos)
      << r.err;
  std::string wide = bytes;
  // Byte 202 is the ellipsoid choice. A value outside 0..3 read from a file is reported and still
  // printed as 5, whereas --set refuses such a value.
  wide[202] = 5;
  r = RunCli("project " + dir.Write("wide.KRL", wide));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("椭球选择 5 超出范围"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\nellipsoidIndex=5\n"), std::string::npos);
  // Both at once: no project file at all.
  old[202] = 5;
  const std::string both = dir.Write("both.KRL", old);
  r = RunCli("project " + both);
  EXPECT_EQ(r.exitCode, 2);
  // The whole of stderr is compared, so neither the version warning nor the range message may
  // appear beside the refusal.
  EXPECT_EQ(r.err, "koral-cli: " + both + " 不是KORAL工程文件\n");
  EXPECT_EQ(r.out, "");

  // One byte short of the 488 that a project file needs, so not a single setting is printed.
  r = RunCli("project " + dir.Write("short.KRL", bytes.substr(0, 487)));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("只有 487 字节"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunCli("project " + dir.File("none.KRL"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("none.KRL"), std::string::npos);
}

TEST_F(ProjectCli, RefusesPipesAndNumbersThatAreNoNumbers) {
  const std::string pipe = dir.File("pipe.KRL");
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. A
  // command that simply opened the path would hang this test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  CliRun r = RunCli("project " + pipe);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "koral-cli: " + pipe + " 不是普通文件\n");
  EXPECT_EQ(r.out, "");
  struct Case {
    const char* field;
    std::size_t offset;
    double value;
  };
  // The doubles start at byte 384 and take 8 bytes each: customX is number 7 counting from 0, so
  // 384 + 56 = 440, and breakthroughY fills the last eight bytes, 480 to 487.
  const Case cases[] = {
      {"datumX", 384, std::numeric_limits<double>::quiet_NaN()},
      {"customX", 440, std::numeric_limits<double>::infinity()},
      {"breakthroughY", 480, -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    std::string bytes = EncodeProjectFile(ProjectSettings{});
    // The bytes are patched directly to put the value into an otherwise valid file. memcpy is used
    // because the offset need not be aligned for a double.
    std::memcpy(bytes.data() + c.offset, &c.value, sizeof c.value);
    r = RunCli("project " + dir.Write("n.KRL", bytes));
    EXPECT_EQ(r.exitCode, 2) << c.field;
    EXPECT_EQ(r.err, std::string("koral-cli: 工程文件中 ") + c.field + " 的值不是有效数字\n");
    EXPECT_EQ(r.out, "") << c.field;
  }
}

TEST_F(ProjectCli, SettingsBeyondTheFileGoToItsSideFile) {
  const std::string path = dir.File("s.KRL");
  const CliRun made =
      RunCli("project --new " + path + " --set statistics=true controlFile=held.txt");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The side file's name is the full project name plus .ini, not the name with its extension
  // replaced.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"s.KRL", "s.KRL.ini"}));
  EXPECT_EQ(TempDir::Read(path).size(), kProjectFileBytes);
  const CliRun shown = RunCli("project " + path);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, made.out);
  EXPECT_NE(shown.out.find("\ncontrolFile=held.txt\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\nstatistics=true\n"), std::string::npos) << shown.out;
  // At their defaults, the side settings need no file.
  ASSERT_EQ(RunCli("project --new " + dir.File("d.KRL") + " --set statistics=false").exitCode, 0);
  EXPECT_FALSE(dir.Entries().contains("d.KRL.ini"));
}

// The project and its side file are written together or not at all, and
// the same command goes through once the cause is gone.
TEST_F(ProjectCli, ANewProjectAndItsSideFileTogetherOrNeither) {
  // Both settings matter: datumPoint goes into the project file and statistics into the side file,
  // so the command has two files to write.
  const auto make = [](const std::string& path) {
    return RunCli("project --new " + path + " --set datumPoint=GP01 statistics=true");
  };
  // A read-only side file left by an earlier project of the same name.
  const std::string path = dir.File("P.KRL");
  const std::string side = dir.Write("P.KRL.ini", "[later]\r\nkey=kept\r\n");
  ASSERT_EQ(chmod(side.c_str(), 0444), 0);
  CliRun r = make(path);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("P.KRL.ini"), std::string::npos) << r.err;
  // P.KRL must be absent after the failure. If it stayed behind, the same command below would be
  // refused because the project already exists.
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"P.KRL.ini"});
  ASSERT_EQ(chmod(side.c_str(), 0644), 0);
  r = make(path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"P.KRL", "P.KRL.ini"}));
  // The side file is updated rather than replaced: a section that this command knows nothing of
  // keeps its key.
  EXPECT_NE(TempDir::Read(side).find("key=kept"), std::string::npos);

  // A disk with room for one of the two files.
  const testing_support::SmallTmpfs disk(4);
  // Where the small disk cannot be mounted, the test ends here as skipped, after the read-only
  // case above has been checked.
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  r = make(disk.Dir().File("P.KRL"));
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("磁盘空间不足"), std::string::npos) << r.err;
  EXPECT_TRUE(disk.Dir().Entries().empty());
}

TEST_F(ProjectCli, FieldsListsEverySettingWithTypeDefaultAndMeaning) {
  const CliRun r = RunCli("project --fields");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t end = r.out.find('\n', at);
    std::vector<std::string> cells;
    const std::string line = r.out.substr(at, end - at);
    // Empty cells are kept: "a\tb\t\td" gives four cells, the third empty. Without this a text
    // setting with an empty default would yield three cells and fail the size check below.
    for (std::size_t c = 0;;) {
      const std::size_t tab = line.find('\t', c);
      cells.push_back(line.substr(c, tab - c));
      if (tab == std::string::npos) break;
      c = tab + 1;
    }
    rows.push_back(cells);
    at = end + 1;
  }
  // Rows must come in the order of kSettingsFields. The assertion on the count keeps the indexing
  // in the loop within both tables.
  ASSERT_EQ(rows.size(), kSettingsFields.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 4u) << i;
    EXPECT_EQ(rows[i][0], kSettingsFields[i].name);
    EXPECT_EQ(rows[i][3], kSettingsFields[i].meaning);
    EXPECT_FALSE(rows[i][1].empty()) << rows[i][0];
  }
  struct Case {
    const char* name;
    const char* type;
    const char* byDefault;
  };
  const Case cases[] = {
      {"vectorFileName", "文本, 至多80字节", ""},   {"ellipsoidIndex", "选择, 0..3", "0"},
      {"fixedErrorMm", "整数, 0..255", "10"},       {"datumPoint", "文本, 至多20字节", ""},
      {"useFalseEasting", "true 或 false", "true"}, {"falseEastingKm", "数", "50"},
      {"heightModel", "选择, constant|plane|quadratic|multiquadric", "plane"},
      {"heightGeoid", "文本, 至多1024字节", "none"},
      {"heightDelta", "数", "1"},
  };
  // These rows are looked up by name, so adding or moving settings does not disturb them. The
  // assertion stops before a missing row is dereferenced.
  for (const Case& c : cases) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& cells) { return cells[0] == c.name; });
    ASSERT_NE(row, rows.end()) << c.name;
    EXPECT_EQ((*row)[1], c.type) << c.name;
    EXPECT_EQ((*row)[2], c.byDefault) << c.name;
  }
}

}  // namespace
}  // namespace koral
