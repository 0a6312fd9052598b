// koral-cli as a user runs it: exit codes, what reaches stdout and stderr.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/gbk.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("koral-cli-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Koral(const std::string& args) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    const std::string cmd = std::string(KORAL_CLI) + " " + args + " >" + out.string() + " 2>" +
                            err.string();
    const int status = std::system(cmd.c_str());
    CliRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  // Files other than the captured output.
  std::size_t FilesInDir() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const auto name = e.path().filename();
      if (name != "stdout" && name != "stderr") ++n;
    }
    return n;
  }

  fs::path dir_;
};

TEST_F(Cli, HelpAndUnknownCommand) {
  CliRun r = Koral("--help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("vectors"), std::string::npos);
  r = Koral("frobnicate");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("frobnicate"), std::string::npos);
}

TEST_F(Cli, VectorsListsTheSample) {
  const CliRun r = Koral(std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.vct");
  // Without the subcommand word the file name is an unknown command.
  EXPECT_EQ(r.exitCode, 2);
  const CliRun v = Koral("vectors " + std::string(KORAL_SOURCE_DIR) + "/data/samples/sample.vct");
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(v.out.find("基线 10 条, 采用 9 条, 剔除 1 条; 点 5 个; 时段 4 个"), std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("点名 (5): GP01 GP02 GP03 GP04 GP05"), std::string::npos);
  EXPECT_NE(v.out.find("GP01 - GP04  时段 4  第10行"), std::string::npos);
}

TEST_F(Cli, VectorsReadsGbkAndPrintsUtf8) {
  const std::string line = "隧道口 出口 1 2 3 1E-6 1E-6 1E-6 0 0 0 1\r\n";
  const std::string path = Write("gbk.vct", *Utf8ToGbk(line));
  const CliRun r = Koral("vectors " + path);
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
    const std::string path = Write("bad.vct", c.bytes);
    const std::size_t before = FilesInDir();
    const CliRun r = Koral("vectors " + path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(FilesInDir(), before);
  }
}

TEST_F(Cli, VectorsOnMissingAndEmptyFiles) {
  CliRun r = Koral("vectors " + (dir_ / "none.vct").string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("none.vct"), std::string::npos);
  r = Koral("vectors " + Write("empty.vct", ""));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("基线 0 条"), std::string::npos);
  r = Koral("vectors");
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace koral
