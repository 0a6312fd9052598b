// The geoid unit over PROJ: EGM96 from proj-data, a user's own grid file,
// points outside a grid, and the grids that cannot be had.

#include "heights/geoid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "support/gtx_grid.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::GtxBytes;
using testing_support::GtxGrid;
using testing_support::TempDir;

// EGM96 must be there: scripts/bootstrap installs proj-data, which has it.
// Its absence fails the test with the message a user would see, never
// skips it.
GeoidModel Egm96() {
  try {
    return GeoidModel({GeoidChoice::Kind::Egm96, {}});
  } catch (const KoralError& e) {
    ADD_FAILURE() << e.what() << " — scripts/bootstrap installs proj-data, which has "
                  << kEgm96Grid;
    // Thrown on so that the calling test stops here; there is no model to go on with. The failure
    // added above carries the hint about the missing grid.
    throw;
  }
}

TEST(GeoidChoice, TheWordsAndAPath) {
  struct Case {
    const char* text;
    GeoidChoice choice;
    const char* written;
  } cases[] = {
      {"", {}, "none"},
      {" none ", {}, "none"},
      {"NONE", {}, "none"},
      {"egm96", {GeoidChoice::Kind::Egm96, {}}, "egm96"},
      {"EGM96", {GeoidChoice::Kind::Egm96, {}}, "egm96"},
      {"grids/中国.gtx", {GeoidChoice::Kind::File, "grids/中国.gtx"}, "grids/中国.gtx"},
  };
  // Reading is checked against the choice and writing against the text, so the words come back
  // trimmed and in small letters while a path comes back unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseGeoidChoice(c.text), c.choice) << c.text;
    EXPECT_EQ(GeoidChoiceText(ParseGeoidChoice(c.text)), c.written) << c.text;
  }
}

// NGA's published check points of EGM96 (the 15' grid, bilinear: within
// 6 cm), each longitude also given the other way round.
TEST(Egm96, NgaCheckPointsInEitherFormOfLongitude) {
  const GeoidModel geoid = Egm96();
  EXPECT_EQ(geoid.Name(), "EGM96");
  EXPECT_EQ(geoid.Grid(), kEgm96Grid);
  const struct {
    double lat, lon, n;
  } points[] = {
      {38.628155, 269.779155, -31.628}, {-14.621217, 305.021114, -2.969},
      {46.874319, 102.448729, -43.575}, {-23.617446, 133.874712, 15.871},
      {38.625473, 359.9995, 50.066},    {-0.466744, 0.0023, 17.329},
  };
  for (const auto& p : points) {
    const std::optional<double> east = geoid.Undulation(p.lat, p.lon);
    // 360 degrees less names the same meridian: 269.779155 becomes -90.220845. The points at
    // 359.9995 and 0.0023 lie on both sides of the Greenwich seam, where a grid lookup has to wrap
    // around.
    const std::optional<double> west = geoid.Undulation(p.lat, p.lon - 360);
    ASSERT_TRUE(east && west) << p.lat << " " << p.lon;
    EXPECT_NEAR(*east, p.n, 0.06) << p.lat << " " << p.lon;
    EXPECT_NEAR(*west, *east, 1e-9) << p.lat << " " << p.lon;
  }
  EXPECT_FALSE(geoid.Undulation(90.5, 0)) << "no latitude beyond the pole";
  EXPECT_FALSE(geoid.Undulation(0, std::nan("")));
}

class UserGrid : public testing::Test {
 protected:
  // N = 10 (B - 30) + (L - 104) on 30..31 N, 104..105 E: bilinear
  // interpolation gives it exactly between the nodes.
  std::string WriteGrid(const std::string& name) {
    GtxGrid g;
    g.south = 30;
    g.west = 104;
    g.value = [](double b, double l) { return 10 * (b - 30) + (l - 104); };
    return dir.Write(name, GtxBytes(g));
  }
  TempDir dir;
};

TEST_F(UserGrid, PROJInterpolatesItAndRefusesWhatItDoesNotCover) {
  // The name holds a blank and Chinese characters. Blanks separate the parameters of a PROJ
  // string, so the path has to reach the library whole.
  const std::string path = WriteGrid("区域 grid.gtx");
  const GeoidModel geoid({GeoidChoice::Kind::File, path});
  EXPECT_EQ(geoid.Name(), path);
  // Worked out by the formula of WriteGrid: at 30.25, 104.75 it is 10 x 0.25 + 0.75 = 3.25. The
  // longitude -255.5 is 104.5 and so inside, -75.5 is 284.5 and outside; the corner 31, 105 still
  // belongs to the grid.
  const struct {
    double lat, lon;
    std::optional<double> n;
  } cases[] = {
      {30.25, 104.75, 3.25}, {30.5, 104, 5.0},  {31, 105, 11.0},    {30.1, 104.2, 1.2},
      {30.5, -255.5, 5.5},   {29.9, 104.5, {}}, {30.5, 105.01, {}}, {31.2, 104.5, {}},
      {-30.5, 104.5, {}},    {30.5, -75.5, {}},
  };
  for (const auto& c : cases) {
    const std::optional<double> n = geoid.Undulation(c.lat, c.lon);
    ASSERT_EQ(n.has_value(), c.n.has_value()) << c.lat << " " << c.lon;
    if (c.n) {
      // GTX files hold 32-bit floats, whose step near 10 is about 1e-6, so the tolerance leaves
      // room for that rounding.
      EXPECT_NEAR(*n, *c.n, 1e-5) << c.lat << " " << c.lon;
    }
  }
  EXPECT_EQ(OutsideGeoidMessage("点 GP01", 29.9, 104.5, geoid),
            "点 GP01 (B=29.9°, L=104.5°) 在大地水准面格网 " + path + " 之外");
}

TEST_F(UserGrid, ARelativePathIsTakenFromTheWorkingDirectory) {
  WriteGrid("g.gtx");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const GeoidModel geoid({GeoidChoice::Kind::File, "g.gtx"});
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow. Doing it before the checks also shows that the model has kept the full path: the
  // relative one would no longer lead to the grid.
  std::filesystem::current_path(before);
  EXPECT_EQ(geoid.Grid(), (std::filesystem::path(dir.Path()) / "g.gtx").string());
  EXPECT_NEAR(*geoid.Undulation(30.5, 104.5), 5.5, 1e-5);
}

TEST_F(UserGrid, GridsThatCannotBeHadAreRefusedWithTheirNames) {
  const std::string missing = dir.File("nothere.gtx");
  const std::string text = dir.Write("notes.gtx", "这不是格网\n");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "大地水准面格网文件 " + missing + " 不存在"},
      {dir.Path(), "大地水准面格网 " + dir.Path() + " 不是普通文件"},
      {text, text + " 不是PROJ能读取的大地水准面格网 (GTX或GeoTIFF)"},
  };
  for (const auto& c : cases) {
    try {
      const GeoidModel geoid({GeoidChoice::Kind::File, c.path});
      ADD_FAILURE() << c.path << " was opened";
    } catch (const InputError& e) {
      // The constructor itself has to refuse, not the first query. Just the start of the message
      // is compared, so details may follow it.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
  }
}

}  // namespace
}  // namespace koral
