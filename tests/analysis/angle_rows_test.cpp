/*
 * Writes small angle files byte for byte, reads them with ReadAngleRows and compares the rows, or
 * the text of the error, with what is expected. The rows are flattened to one string, so a single
 * comparison covers their number, order and names. The reader leaves a missing name empty even
 * when the row above has one: "A,,C" after "A,B,C" gives "A||C".
 */
#include "analysis/angle_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/gbk.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::TempDir;

std::string Rows(const std::vector<AngleRow>& rows) {
  std::string text;
  for (const AngleRow& r : rows) text += r.backsight + "|" + r.station + "|" + r.foresight + ";";
  return text;
}

TEST(AngleRows, BlanksCommasAndCarriedOverNames) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string rows;  // backsight|station|foresight; per row
  };
  // Blank-separated names are aligned to the right, so a lone GP05 is a foresight and "B C" has no
  // backsight.
  const Case cases[] = {
      {"blank-separated, runs of blanks", "A B C\r\n  D   E   F  \r\n", "A|B|C;D|E|F;"},
      {"blank lines skipped, any line end, no last one", "\r\nA B C\n\n   \rD E F", "A|B|C;D|E|F;"},
      {"one or two names are the last ones", "GP05\r\nB C\r\n", "||GP05;|B|C;"},
      {"commas keep blank names and trim the others", ",,D\r\n A , B ,C\r\nA,,C\r\n",
       "||D;A|B|C;A||C;"},
      {"a comma line of fewer fields", "B,C\r\n", "|B|C;"},
      {"names read from GBK", *Utf8ToGbk("隧道口 出口 进口\r\n"), "隧道口|出口|进口;"},
      {"an empty file", "", ""},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    EXPECT_EQ(Rows(ReadAngleRows(dir.Write("angles.txt", c.bytes))), c.rows) << c.name;
  }
}

TEST(AngleRows, ABadLineIsNamedWithItsFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // after "文件 PATH "
  };
  const Case cases[] = {
      {"four names, counting the blank line", "A B C\r\n\r\nA B C D\r\n",
       "第3行: 应为 后视 测站 前视 三个点名"},
      {"a trailing comma is a fourth field", "A,B,C,\r\n", "第1行: 应为 后视 测站 前视 三个点名"},
      {"not GBK", "A B C\r\nA \xFF\xFF C\r\n", "第2行不是有效的GBK文本"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const std::string path = dir.Write("angles.txt", c.bytes);
    try {
      ReadAngleRows(path);
      // Reached only when nothing was thrown; an exception of another type passes the handler and
      // fails the test.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "文件 " + path + " " + c.message) << c.name;
    }
  }
  // A file that does not exist raises the same type as a bad line.
  const TempDir dir;
  EXPECT_THROW(ReadAngleRows(dir.File("none.txt")), FileError);
}

}  // namespace
}  // namespace koral
