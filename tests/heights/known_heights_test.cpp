// The known heights file: its lines, its two encodings, and every line it
// cannot take named with the file and the line.

#include "heights/known_heights.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/gbk.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::TempDir;

// Six of the nine lines give a point; the comment and blank lines still count towards the numbers
// of the lines after them.
TEST(KnownHeights, PointsCheckPointsCommentsAndBlankLines) {
  const std::string text =
      "# 已知水准点 (正常高, 米)\r\n"
      "GP01 669.100\r\n"
      "\r\n"
      "  GP02\t657.0042   # 四等水准\n"
      "GP03,678.5,check\r"
      "GP04 649.45 检核\r\n"
      "GP05 -12.5e0 CHECK\r\n"
      "水准点#1 100\r\n"
      "   # an indented comment\r\n";
  const KnownHeightsFile file = ParseKnownHeights(text, "k.txt");
  EXPECT_EQ(file.path, "k.txt");
  // Asserted because the loop below indexes expected by the points read; a seventh would run past
  // its end.
  ASSERT_EQ(file.points.size(), 6u);
  // The # in 水准点#1 stays in the name, while the one after the blanks on GP02's line starts a
  // comment.
  const struct {
    const char* name;
    double height;
    bool check;
    int line;
  } expected[] = {
      {"GP01", 669.1, false, 2}, {"GP02", 657.0042, false, 4}, {"GP03", 678.5, true, 5},
      {"GP04", 649.45, true, 6}, {"GP05", -12.5, true, 7},     {"水准点#1", 100, false, 8},
  };
  for (std::size_t i = 0; i < file.points.size(); ++i) {
    EXPECT_EQ(file.points[i].name, expected[i].name) << i;
    EXPECT_EQ(file.points[i].height, expected[i].height) << i;
    EXPECT_EQ(file.points[i].check, expected[i].check) << i;
    EXPECT_EQ(file.points[i].line, expected[i].line) << i;
  }
}

TEST(KnownHeights, GbkUtf8AndAByteOrderMarkReadAlike) {
  const std::string utf8 = "甲1 10.5\r\n乙2 11.25 检核\r\n";
  // A byte order mark left in place would stick to the first name, so points[0] is the one that
  // shows it was dropped.
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, Utf8ToGbkOrThrow(utf8)}) {
    const KnownHeightsFile file = ParseKnownHeights(bytes, "k.txt");
    ASSERT_EQ(file.points.size(), 2u);
    EXPECT_EQ(file.points[0].name, "甲1");
    EXPECT_EQ(file.points[1].name, "乙2");
    EXPECT_TRUE(file.points[1].check);
  }
}

TEST(KnownHeights, EveryLineItCannotTakeIsNamed) {
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"GP01\r\n", "文件 k.txt 第1行: 应为 点名 正常高H (米), 检核点再加 check 或 检核"},
      {"GP01 1 check x\r\n", "文件 k.txt 第1行: 应为 点名 正常高H (米), 检核点再加 check 或 检核"},
      {"# x\r\nGP01 1,5\r\n", "文件 k.txt 第2行: 第3列应为 check 或 检核: 5"},
      {"GP01 1.2.3\r\n", "文件 k.txt 第1行: 高程不是数: 1.2.3"},
      {"GP01 1e999\r\n", "文件 k.txt 第1行: 高程不是数: 1e999"},
      {"GP01 nan\r\n", "文件 k.txt 第1行: 高程不是数: nan"},
      {"GP01 1 checked\r\n", "文件 k.txt 第1行: 第3列应为 check 或 检核: checked"},
      {"gp01 1\n\nGP01 2\n", "文件 k.txt 第3行: 点名GP01与第1行重复"},
      {"GP01 1\r\nGP\x81\x20 2\r\n", "文件 k.txt 第2行: 既不是UTF-8也不是GBK文本"},
  };
  for (const auto& c : cases) {
    try {
      ParseKnownHeights(c.bytes, "k.txt");
      // Without this a line that is wrongly accepted would pass unnoticed, as nothing would be
      // thrown to compare.
      ADD_FAILURE() << c.bytes << " was read";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(KnownHeights, AFileThatIsNotThereOrIsAFolder) {
  const TempDir dir;
  const std::string missing = dir.File("k.txt");
  EXPECT_THROW(
      {
        try {
          ReadKnownHeights(missing);
        } catch (const FileError& e) {
          EXPECT_EQ(std::string(e.what()), "已知高程文件 " + missing + " 不存在");
          // Thrown again so that EXPECT_THROW still sees the exception after its text has been
          // checked.
          throw;
        }
      },
      FileError);
  EXPECT_THROW(ReadKnownHeights(dir.Path()), FileError);
  const std::string path = dir.Write("k.txt", Utf8ToGbkOrThrow("测点 12.5\r\n"));
  EXPECT_EQ(ReadKnownHeights(path).points.at(0).name, "测点");
  // An empty file is no error; it just has no points.
  EXPECT_TRUE(ReadKnownHeights(dir.Write("empty.txt", "")).points.empty());
}

}  // namespace
}  // namespace koral
