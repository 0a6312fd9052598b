// koral-cli rename, run as a user runs it on a folder of raw files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::CliRun;
using testing_support::RunCli;
using testing_support::TempDir;

// Checks koral-cli rename on temporary folders of small files, by exit code, messages and the
// names left behind. The fixture writes five files that differ in first letter, receiver number or
// session letter, each holding its own name, and Run puts that folder before the options. Refused
// arguments are expected to give code 2, a renaming that could not be carried out code 1. A
// separate test covers paths that are no folder.
class CliRename : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* n :
         {"B1109A02.123", "E1109A02.123", "B1125A02.123", "B1109B02.123", "X1109A02.123"}) {
      dir.Write(n, n);
    }
  }
  CliRun Run(const std::string& args) { return RunCli("rename " + dir.Path() + " " + args); }
  TempDir dir;
};

TEST_F(CliRename, RenamesTheDaysSessionByReceiverRows) {
  const CliRun r = Run("--day 123 --session a --receiver 1109=GP01 --receiver 1125=GP02");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Session a matches the A in the names. B1109B02.123 stays because it belongs to session B, and
  // X1109A02.123 because its first letter is taken in only with --all-files, as the next test
  // shows.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"BGP01A02.123", "EGP01A02.123", "BGP02A02.123",
                                                  "B1109B02.123", "X1109A02.123"}));
  EXPECT_NE(r.out.find("B1109A02.123 -> BGP01A02.123"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("修改完成！"), std::string::npos);
}

TEST_F(CliRename, AllFilesDryRunAndRefusals) {
  CliRun r = Run("--day 123 --session A --receiver 1109=GP01 --all-files --dry-run");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("X1109A02.123 -> XGP01A02.123"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.Entries().count("X1109A02.123")) << "a dry run renames nothing";

  struct Case {
    const char* args;
    int exitCode;
    const char* err;
  };
  // Occupies the name B1109A02.123 would get, for the last case; the content read at the end shows
  // that this file was not overwritten.
  dir.Write("BGP01A02.123", "already there");
  // The escaped quotes keep "1109 =GP02" one argument, and its number has to count as 1109 despite
  // the space.
  for (const Case& c :
       {Case{"--day 123 --session A --receiver 1109=GP01 --receiver \"1109 =GP02\"", 2,
             "点名重复！"},
        Case{"--day 123 --session A --receiver 1109=../x", 2, "路径"},
        Case{"--day 123 --session A --receiver 1109", 2, "NUMBER=POINT"},
        Case{"--day 123 --session A --receiver 1=a --receiver 2=b --receiver 3=c "
             "--receiver 4=d --receiver 5=e",
             2, "最多4个"},
        Case{"--session A --receiver 1109=GP01", 2, "--day"},
        // B1109A02.123 would become the BGP01A02.123 that exists.
        Case{"--day 123 --session A --receiver 1109=GP01", 1, "1109号没有修改成功！"}}) {
    r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_EQ(TempDir::Read(dir.File("BGP01A02.123")), "already there");
}

// A folder that is not there, or a path that is no folder, renames nothing
// and says so instead of reporting the renaming done.
TEST(CliRenameFolder, RefusesWhatIsNoFolder) {
  const TempDir dir;
  const std::string file = dir.Write("B1109A02.123", "x");
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string folder;
    const char* err;
  };
  // Looking up a path below a regular file fails with ENOTDIR, not ENOENT, yet it has to be
  // reported as 不存在 just like the missing folder.
  for (const Case& c : {Case{dir.File("missing"), "不存在"}, Case{file, "不是目录"},
                        Case{fifo, "不是目录"}, Case{"/dev/null", "不是目录"},
                        Case{file + "/sub", "不存在"}}) {
    const CliRun r =
        RunCli("rename " + c.folder + " --day 123 --session A --receiver 1109=GP01");
    EXPECT_EQ(r.exitCode, 2) << c.folder << "\n" << r.err;
    EXPECT_NE(r.err.find(c.folder), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.folder << "\n" << r.err;
    EXPECT_EQ(r.out.find("修改完成！"), std::string::npos) << r.out;
  }
  // B1109A02.123 fits the options given, so its unchanged name shows that no run fell back to the
  // folder around the refused path.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"B1109A02.123", "pipe"}));
}

}  // namespace
}  // namespace koral
