// koral-cli project, as a user runs it.

#include <gtest/gtest.h>

#include <string>

#include "project/project_file.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::CliRun;
using testing_support::RunCli;
using testing_support::TempDir;

class ProjectCli : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ProjectCli, WritesANewProjectAndPrintsItBack) {
  const std::string path = dir.File("new.KRL");
  const CliRun made = RunCli("project --new " + path +
                             " --set workingDirectory=. vectorFileName=net.vct datumPoint=A:GP01"
                             " --set datumX=-1334998.9 useGivenMeridian=true fixedErrorMm=8"
                             " tunnelExitPoint=测量控制点甲乙丙丁戊己");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.err.find("tunnelExitPoint 超过 20 字节"), std::string::npos) << made.err;

  ProjectSettings expected = DefaultProjectSettings("ignored");
  expected.workingDirectory = ".";
  expected.vectorFileName = "net.vct";
  expected.datumPoint = "GP01";
  expected.datumX = -1334998.9;
  expected.useGivenMeridian = true;
  expected.fixedErrorMm = 8;
  expected.tunnelExitPoint = "测量控制点甲乙丙丁戊";
  EXPECT_EQ(TempDir::Read(path), EncodeProjectFile(expected));

  const CliRun shown = RunCli("project " + path);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, made.out);
  EXPECT_EQ(shown.err, "");
  EXPECT_TRUE(
      shown.out.starts_with("workingDirectory=.\nvectorFileName=net.vct\n"
                            "ellipsoidIndex=0\nfixedErrorMm=8\n"))
      << shown.out;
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
  const Case cases[] = {
      {"project --new " + p + " --set colour=red", 2, "未知的设置项 'colour'"},
      {"project --new " + p + " --set fixedErrorMm=300", 1, "不是0到255之间的整数"},
      {"project --new " + p + " --set ellipsoidIndex=3", 1, "超出范围"},
      {"project --new " + p + " --set datumX=1,5", 1, "不是数"},
      {"project --new " + p + " --set useFalseEasting=maybe", 1, "不是 true 或 false"},
      {"project --new " + p + " datumX=1", 2, "usage"},
      {"project --new", 2, "usage"},
      {"project", 2, "usage"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_TRUE(dir.Entries().empty()) << c.args;
  }
  dir.Write("p.KRL", "keep");
  const CliRun r = RunCli("project --new " + p);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("已存在"), std::string::npos);
  EXPECT_EQ(TempDir::Read(p), "keep");
}

TEST_F(ProjectCli, ReadsDamagedFilesAsTheWorkbookDoes) {
  std::string bytes = EncodeProjectFile(ProjectSettings{});
  std::string old = bytes;
  old.replace(23, 4, "1.30");
  old[202] = 5;
  CliRun r = RunCli("project " + dir.Write("old.KRL", old));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("KORAL的版本不兼容！ / KORAL file format Ver 1.30"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("椭球选择 5 超出范围"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\nellipsoidIndex=5\n"), std::string::npos);

  r = RunCli("project " + dir.Write("short.KRL", bytes.substr(0, 487)));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("只有 487 字节"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunCli("project " + dir.File("none.KRL"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("none.KRL"), std::string::npos);
}

}  // namespace
}  // namespace koral
