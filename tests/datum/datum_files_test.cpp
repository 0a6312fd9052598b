// The readers of the common-point file and the point list, and the
// parameters of the command line.

#include "datum/datum_files.h"
#include "datum/datum_toolbox.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "support/temp_dir.h"

using koral::testing_support::TempDir;

namespace koral {
namespace {

TEST(ReadCommonPoints, ReadsPointsSkippingCommentsAndBlanks) {
  TempDir dir;
  const std::string path = dir.File("common.txt");
  // The second point line starts with a tab, has a double blank and uses exponent form, and must
  // still be read.
  WriteTextLines(path, {"# 公共点", "", "A 1 2 3 4 5 6", "\t点B  -1.5 0 0 1e3 2 3"});
  const std::vector<CommonPoint> pts = ReadCommonPoints(path);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1].name, "点B");
  EXPECT_EQ(pts[1].source, (Xyz3{-1.5, 0, 0}));
  EXPECT_EQ(pts[1].target, (Xyz3{1000, 2, 3}));
}

TEST(ReadCommonPoints, NamesTheLineItCannotRead) {
  TempDir dir;
  const std::string path = dir.File("c.txt");
  const struct {
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {{"A 1 2 3 4 5"}, "第1行: 应为 点名 Xs Ys Zs Xt Yt Zt (米)"},
      {{"A 1 2 3 4 5 6", "B 1 2 x 4 5 6"}, "第2行: Zs不是数: x"},
      {{"A 1 2 3 4 5 nan"}, "第1行: Zt不是数: nan"},
      {{"A 1 2 3 4 5 6", "#", "a 1 2 3 4 5 6"}, "第3行: 点名a与第1行重复"},
  };
  for (const auto& c : cases) {
    WriteTextLines(path, c.lines);
    try {
      ReadCommonPoints(path);
      ADD_FAILURE() << c.message;
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), "文件 " + path + " " + c.message);
    }
  }
  // A file that cannot be opened gives the same error type as one that cannot be read through.
  EXPECT_THROW(ReadCommonPoints(dir.File("missing.txt")), FileError);
}

TEST(ReadPointList, ReadsNameAndThreeCoordinates) {
  TempDir dir;
  const std::string path = dir.File("in.txt");
  WriteTextLines(path, {"GP01 -1334998.9 5328512.4 3231580", "GP02 1 2"});
  try {
    // One bad line refuses the whole list, although the first line is good.
    ReadPointList(path);
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), "文件 " + path + " 第2行: 应为 点名 X Y Z (米)");
  }
  WriteTextLines(path, {"GP01 -1334998.9 5328512.4 3231580"});
  const std::vector<NamedPoint> pts = ReadPointList(path);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].xyz, (Xyz3{-1334998.9, 5328512.4, 3231580}));
  // Lines count from 1, as in the messages.
  EXPECT_EQ(pts[0].line, 1);
}

TEST(ParseSevenParameters, SevenFiniteNumbersOrNothing) {
  // Order: three translations, three rotations, scale.
  EXPECT_EQ(ParseSevenParameters("0,0,4.5,0,0,0.554,0.219"),
            (SevenParameters{{0, 0, 4.5}, {0, 0, 0.554}, 0.219}));
  EXPECT_EQ(ParseSevenParameters(" 1, 2 ,3,4,5,6,7"), (SevenParameters{{1, 2, 3}, {4, 5, 6}, 7}));
  // Too few, too many, not a number, infinite, and an empty field. Unlike the toolbox boxes in the
  // test below, an empty field here is not read as 0.
  for (const char* bad :
       {"", "1,2,3,4,5,6", "1,2,3,4,5,6,7,8", "1,2,3,4,5,6,x", "1,2,3,4,5,6,inf", "1,,3,4,5,6,7"}) {
    EXPECT_FALSE(ParseSevenParameters(bad).has_value()) << bad;
  }
}

// The toolbox page: the IOGP example through the list, separators kept, a
// short line left empty; an estimate fills the boxes in the convention asked.
TEST(DatumToolbox, TransformsTheListAndFillsTheBoxes) {
  // The empty second box counts as 0.
  const SevenParameters p = ParametersFromTexts({"0", "", "4.5", "0", "0", "0.554", "0.219"});
  EXPECT_EQ(
      TransformPointLines(
          p, RotationConvention::PositionVector, false,
          {"P1 3657660.66 255768.55 5201382.11", "P2,3657660.66,255768.55,5201382.11", "P3 1 2"}),
      (std::vector<std::string>{"P1     3657660.7741      255778.4300     5201387.7491",
                                "P2 ,   3657660.7741 ,    255778.4300 ,   5201387.7491", ""}));
  TempDir dir;
  const std::string path = dir.File("common.txt");
  // The targets follow from the same parameters in the position vector form, so the estimate has
  // known values to find.
  WriteTextLines(path,
                 {"A 3657660.66 255768.55 5201382.11 3657660.774067 255778.430008 5201387.749103",
                  "B 3650000 260000 5200000 3650000.101024 260009.860360 5200005.638800",
                  "C 3660000 250000 5210000 3660000.130073 250009.885028 5210005.640990"});
  // Asked for in the other convention than the points were made with, so the z rotation must come
  // back as -0.554 while the translation stays as it is.
  const ToolboxEstimate cf =
      EstimateFromCommonPoints(path, DatumModel::BursaWolf, RotationConvention::CoordinateFrame);
  EXPECT_EQ(cf.boxes[2], "4.5000");
  // The common points are given to the micrometre only.
  EXPECT_NEAR(ParseNumber(cf.boxes[5]), -0.554, 1e-4);
  EXPECT_NE(cf.lines.front().find("公共点3个"), std::string::npos);
}

}  // namespace
}  // namespace koral
