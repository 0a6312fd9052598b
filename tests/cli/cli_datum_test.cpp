// koral-cli datum, run as a user runs it: the last lines of apply are the
// points, estimate's JSON holds what a script reads, bad input exits 2.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/text_file.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::RunCli;
using testing_support::TempDir;

std::string LastLine(const std::string& out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}

TEST(CliDatum, ApplyPrintsTheIogpExampleInEitherConvention) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  WriteTextLines(in, {"# WGS 72", "P1 3657660.66 255768.55 5201382.11"});
  const struct {
    std::string args;
    std::string convention;
    std::string last;
  } cases[] = {
      {"--params 0,0,4.5,0,0,0.554,0.219", "position-vector",
       "P1 3657660.774067 255778.430008 5201387.749103"},
      {"--params 0,0,4.5,0,0,-0.554,0.219 --convention coordinate-frame", "coordinate-frame",
       "P1 3657660.774067 255778.430008 5201387.749103"},
      // The exact rotation parts from the small-angle one in the second order.
      {"--params 0,0,4.5,0,0,-0.554,0.219 --convention coordinate-frame --exact",
       "coordinate-frame", "P1 3657660.774054 255778.430008 5201387.749103"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = RunCli("datum apply " + c.args + " " + in);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LastLine(r.out), c.last);
    EXPECT_NE(r.out.find(c.convention), std::string::npos);
  }
}

TEST(CliDatum, EstimateWritesTheJsonAScriptReads) {
  TempDir dir;
  const std::string common = dir.File("common.txt");
  // Made with tz = 4.5 m, rz = 0.554″ (position vector), s = 0.219 ppm.
  WriteTextLines(
      common, {
                  "A 3657660.66 255768.55 5201382.11 3657660.774067 255778.430008 5201387.749103",
                  "B 3650000 260000 5200000 3650000.101024 260009.860360 5200005.638800",
                  "C 3660000 250000 5210000 3660000.130073 250009.885028 5210005.640990",
                  "D 3655000 265000 5195000 3655000.088690 265009.874884 5195005.637705",
              });
  const std::string json = dir.File("p.json");
  const auto r = RunCli("datum estimate " + common + " --json " + json);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("position-vector"), std::string::npos);
  EXPECT_NE(r.out.find("coordinate-frame"), std::string::npos);
  const nlohmann::json j = nlohmann::json::parse(TempDir::Read(json));
  EXPECT_NEAR(j["tz"].get<double>(), 4.5, 1e-3);
  EXPECT_NEAR(j["rz"].get<double>(), 0.554, 1e-3);
  EXPECT_NEAR(j["s"].get<double>(), 0.219, 1e-3);
  for (const char* key : {"sigma_tx", "sigma_rz", "sigma_s", "sigma0"})
    EXPECT_TRUE(j.contains(key));
  EXPECT_FALSE(j.contains("centroid"));
  EXPECT_EQ(j["residuals"]["D"].size(), 3u);

  const auto mb = RunCli("datum estimate " + common + " --model molodensky-badekas --json " + json);
  ASSERT_EQ(mb.exitCode, 0) << mb.err;
  EXPECT_EQ(nlohmann::json::parse(TempDir::Read(json))["centroid"].size(), 3u);
}

TEST(CliDatum, RefusesBadInputWithExitTwo) {
  TempDir dir;
  const std::string in = dir.File("in.txt"), common = dir.File("c.txt");
  WriteTextLines(in, {"P1 1 2"});
  WriteTextLines(common, {"A 1 2 3 4 5 6", "B 7 8 9 10 11 12"});
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"datum apply --params 1,2,3 " + in, "--params 需要7个数, 给了3个"},
      {"datum apply --params 0,0,0,0,0,0,0 --convention left " + in, "--convention"},
      {"datum apply --params 0,0,0,0,0,0,0 " + in, "文件 " + in + " 第1行: 应为 点名 X Y Z (米)"},
      {"datum estimate " + common, "求七参数至少需要三个公共点"},
      {"datum estimate " + dir.File("none.txt"), "none.txt"},
      {"datum estimate " + common + " --model helmert", "--model"},
      {"datum", "缺少 estimate 或 apply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace koral
