// koral-cli datum, run as a user runs it: the last lines of apply are the
// points, estimate's JSON holds what a script reads, bad input exits 2.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include <filesystem>

#include "core/text_file.h"
#include "datum/bursa_wolf.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::RunCli;
using testing_support::TempDir;

std::string LastLine(const std::string& out) {
  // The newlines at the end go first, or the last line would be the empty text after them. If no
  // newline is left, rfind returns npos, npos + 1 wraps to 0 and the whole text is returned.
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}

TEST(CliDatum, ApplyPrintsTheIogpExampleInEitherConvention) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  WriteTextLines(in, {"# WGS 72", "P1 3657660.66 255768.55 5201382.11"});
  // By hand for the first case: 0.554″ is 2.685868e-6 rad, so x becomes 3657660.66 - 0.68696 =
  // 3657659.97304, and 0.219 ppm adds 0.80103 to give 3657660.77407. The coordinate frame
  // convention turns the sign of the rotation, hence the same result from -0.554. The exact
  // rotation takes off a further x·rz²/2, about 0.000013 m, which is the difference in the last
  // case.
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
  // Both runs write to this one file, so it has to be read between them.
  const std::string json = dir.File("p.json");
  const auto r = RunCli("datum estimate " + common + " --json " + json);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("position-vector"), std::string::npos);
  EXPECT_NE(r.out.find("coordinate-frame"), std::string::npos);
  // A line of common points holds the name, the source coordinates and the target ones. The
  // targets are rounded to 1e-6 m, so the parameters come back closely but not exactly.
  const nlohmann::json j = nlohmann::json::parse(TempDir::Read(json));
  EXPECT_NEAR(j["tz"].get<double>(), 4.5, 1e-3);
  EXPECT_NEAR(j["rz"].get<double>(), 0.554, 1e-3);
  EXPECT_NEAR(j["s"].get<double>(), 0.219, 1e-3);
  for (const char* key : {"sigma_tx", "sigma_rz", "sigma_s", "sigma0"})
    EXPECT_TRUE(j.contains(key));
  EXPECT_FALSE(j.contains("centroid"));
  // One residual for each axis, found under the point's name.
  EXPECT_EQ(j["residuals"]["D"].size(), 3u);

  // The centroid belongs to this model alone; the first run's JSON must not have it. Its three
  // values are the coordinates of the point about which the model rotates.
  const auto mb = RunCli("datum estimate " + common + " --model molodensky-badekas --json " + json);
  ASSERT_EQ(mb.exitCode, 0) << mb.err;
  EXPECT_EQ(nlohmann::json::parse(TempDir::Read(json))["centroid"].size(), 3u);
}

TEST(CliDatum, RefusesBadInputWithExitTwo) {
  TempDir dir;
  const std::string in = dir.File("in.txt"), common = dir.File("c.txt");
  WriteTextLines(in, {"P1 1 2"});
  WriteTextLines(common, {"A 1 2 3 4 5 6", "B 7 8 9 10 11 12"});
  // The point file has two coordinates instead of three, yet the first two cases must still report
  // the option that is wrong. Two common points give 6 equations for 7 unknowns, so the estimate
  // needs a third, which makes 9.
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

// --- the local datum in a run of adjust ------------------------------------

const std::string kSource = KORAL_SOURCE_DIR;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// WGS-84 to the local datum of these tests, position vector.
const SevenParameters kToLocal{{-84.31, 101.22, -58.07}, {2.5, -1.75, 3.2}, 23.5};

// The sample project copied into a folder of its own, with its adjusted
// WGS-84 coordinates from a first run.
class CliLocalDatum : public testing::Test {
 protected:
  // Works on copies because a project's folder also takes the side file that one test writes. The
  // first run supplies the coordinates from which LocalFile makes its control points, so the tests
  // need no fixed numbers for the sample.
  void SetUp() override {
    for (const char* f : {"sample.KRL", "sample.vct"}) {
      std::filesystem::copy_file(kSource + "/data/samples/" + f, dir.File(f));
    }
    const auto r = RunCli("adjust " + Project() + " --encoding gbk --out " + dir.File("wgs"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& line : ReadTextLines(dir.File("wgs/ADOwgs84.csv"))) {
      const std::vector<std::string> f = Fields(line);
      // Keeps rows of a name and three numbers; the heading also has four fields and is told apart
      // by its text, which std::stod could not convert.
      if (f.size() == 4 && f[0].find("点名") == std::string::npos) {
        names.push_back(f[0]);
        wgs.push_back({std::stod(f[1]), std::stod(f[2]), std::stod(f[3])});
      }
    }
    // The tests use points 0 to 3, and LocalFile indexes names and wgs without checking the range.
    ASSERT_GE(names.size(), 4u);
  }

  // Splits at commas and keeps empty fields, so "a,,b" gives three and an empty line gives one.
  // Quotation marks have no special meaning.
  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1) {
      f.push_back(line.substr(at, comma - at));
    }
    f.push_back(line.substr(at));
    return f;
  }

  std::string Project() const { return dir.File("sample.KRL"); }

  // The local coordinates of the points chosen, "NAME X Y Z" and the
  // deviations (mm) of the weighted ones.
  std::string LocalFile(const std::vector<std::pair<std::size_t, std::string>>& points) {
    std::vector<std::string> lines;
    for (const auto& [k, sigmas] : points) {
      // The control points are the first run's coordinates carried over by kToLocal, so an
      // adjustment held to them should find parameters close to it.
      const Xyz3 x = ApplyBursaWolf(kToLocal, RotationConvention::PositionVector, false, wgs[k]);
      char text[160];
      // With no deviations given, the line ends after Z and the point is held; with three, it is
      // weighted. Four decimals round the coordinates by up to 0.00005 m.
      std::snprintf(text, sizeof text, "%s %.4f %.4f %.4f %s", names[k].c_str(), x[0], x[1], x[2],
                    sigmas.c_str());
      lines.push_back(text);
    }
    // The name is fixed, so a second call replaces the file of the first. Use one file before
    // asking for the next.
    const std::string path = dir.File("local.txt");
    WriteTextLines(path, lines);
    return path;
  }

  TempDir dir;
  std::vector<std::string> names;
  std::vector<Xyz3> wgs;
};

TEST_F(CliLocalDatum, ConstrainedAdjustmentListsTablesAndSummarises) {
  // Three held points and a weighted one, which the summary line below counts separately.
  const std::string local = LocalFile({{0, ""}, {1, ""}, {2, ""}, {3, "5 5 8"}});
  const std::string out = dir.File("out");
  const std::string html = dir.File("report.html");
  const auto r = RunCli("adjust " + Project() + " --local-control " + local +
                        " --encoding gbk --out " + out + " --html " + html);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "{--------三维约束平差--------}"));
  EXPECT_TRUE(Has(r.out, "已知点4个: 固定3个, 加权1个"));
  EXPECT_TRUE(Has(TempDir::Read(html), "三维约束平差地方坐标"));
  const std::vector<std::string> table = ReadTextLines(out + "/ADOlocalxyz.csv");
  ASSERT_EQ(table.size(), names.size() + 1);
  EXPECT_EQ(table[0], "点名,X,Y,Z,MX,MY,MZ");
  // A held point keeps its given coordinates, without error.
  const std::vector<std::string> first = Fields(table[1]);
  const Xyz3 given = ApplyBursaWolf(kToLocal, RotationConvention::PositionVector, false, wgs[0]);
  EXPECT_EQ(first[0], names[0]);
  // The margin covers the rounding to four decimals in LocalFile and in the table.
  EXPECT_NEAR(std::stod(first[1]), given[0], 1e-4);
  EXPECT_EQ(first[4], "0");
  const nlohmann::json j = nlohmann::json::parse(TempDir::Read(out + "/summary.json"));
  const nlohmann::json& l = j["local"];
  // The true scale is the 23.5 of kToLocal. The margin follows the estimate's own deviation, and
  // 1e-3 keeps it from vanishing when that deviation is tiny.
  EXPECT_NEAR(l["scale_ppm"].get<double>(), 23.5, 4 * l["scale_ppm_sigma"].get<double>() + 1e-3);
  ASSERT_EQ(l["rotations_arcsec"].size(), 3u);
  ASSERT_EQ(l["rotations_arcsec_sigma"].size(), 3u);
  EXPECT_TRUE(l.contains("mo"));
  // The geodetic results that follow are of the local coordinates.
  const auto plain = RunCli("adjust " + Project());
  // Compares everything from the geodetic heading to the end with a run without control points. If
  // a heading were absent, find would return npos and substr would throw, so the test cannot pass
  // on two empty texts.
  EXPECT_NE(r.out.substr(r.out.find("{-------输出大地坐标-------}")),
            plain.out.substr(plain.out.find("{-------输出大地坐标-------}")));
}

TEST_F(CliLocalDatum, SevenParametersCarryTheResultsAndNameTheirConvention) {
  // These are the values of kToLocal with the three rotations negated, as the coordinate frame
  // convention needs for the same transformation. The side file does not exist yet, so this output
  // comes from the options alone.
  const auto r = RunCli("adjust " + Project() +
                        " --datum-params -84.31,101.22,-58.07,-2.5,1.75,-3.2,23.5"
                        " --convention coordinate-frame");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out,
                  "{--------坐标转换--------}\n转换参数 (坐标框架(coordinate-frame), 小角度旋转):\n"
                  "  tx =         -84.3100 m\n"));
  // The side file holds the same as the command line.
  WriteTextLines(Project() + ".ini", {"[datum]", "tx=-84.31", "ty=101.22", "tz=-58.07", "rx=-2.5",
                                      "ry=1.75", "rz=-3.2", "s=23.5", "convention=1"});
  // No datum option is given here; the parameters come from the file named after the project with
  // .ini added. The outputs must agree in full, so convention=1 has to select the coordinate frame
  // just as the option did.
  const auto side = RunCli("adjust " + Project());
  ASSERT_EQ(side.exitCode, 0) << side.err;
  EXPECT_EQ(side.out, r.out);
}

TEST_F(CliLocalDatum, RefusalsComeBeforeTheRunAndWriteNothing) {
  const std::string out = dir.File("refused");
  // Weighted points do not make up for held ones: three of them without a held point are refused
  // with the same message as two known points. The last case has enough held points and fails only
  // for being combined with seven parameters.
  const struct {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> points;
    std::string extra;
    std::string message;
  } cases[] = {
      {"two known", {{0, ""}, {1, ""}}, "", "三维约束平差至少需要三个已知点"},
      {"none held",
       {{0, "5 5 5"}, {1, "5 5 5"}, {2, "5 5 5"}},
       "",
       "三维约束平差至少需要三个已知点"},
      {"with seven parameters",
       {{0, ""}, {1, ""}, {2, ""}},
       " --datum-params 1,0,0,0,0,0,0",
       "七参数坐标转换与三维约束平差不能同时使用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunCli("adjust " + Project() + " --local-control " + LocalFile(c.points) +
                          c.extra + " --out " + out);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    // Nothing on standard output and no output folder: the refusal comes before the first heading
    // is printed and before the folder is made.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The names on the first and third lines are accepted as they stand; the message has to give the
  // line of the unknown point, the second.
  WriteTextLines(dir.File("unknown.txt"), {"GP01 1 2 3", "NOSUCH 4 5 6", "GP02 7 8 9"});
  const auto r = RunCli("adjust " + Project() + " --local-control " + dir.File("unknown.txt"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Has(r.err, "第2行: 点NOSUCH不是采用的基线向量中的点")) << r.err;
}

}  // namespace
}  // namespace koral
