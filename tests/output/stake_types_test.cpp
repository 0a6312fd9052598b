/*
 * Checks that stake types are read from a GBK text file and appended to a pick list.
 * ScriptedPrompts stands in for the open dialog, and ImportStakeTypes returns whether the import
 * succeeded. The outcome goes to the info pane, green or red, with one beep per call. After a
 * cancel or a read error the list must be exactly what it was.
 */
#include "output/stake_types.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/gbk.h"
#include "support/scratch_workbook.h"

namespace koral {
namespace {

using testing_support::ScratchWorkbook;
using testing_support::TempDir;
using Names = std::vector<std::string>;

// Spelled out here rather than taken from DefaultStakeTypes(), so that a change of the defaults or
// of their order shows up.
const Names kBuiltIn = {"木桩", "砼铁心", "砼桩", "刻十", "刻石"};

// The shared open dialog keeps the name of the last file chosen in it.
class DialogWithName final : public ScriptedPrompts {
 public:
  explicit DialogWithName(std::string name) : name_(std::move(name)) {}
  // What the failure message names after a cancel, when no path was chosen.
  std::string OpenDialogFileName() const override { return name_; }

 private:
  std::string name_;
};

TEST(StakeTypes, ImportedLinesFollowTheBuiltInTypes) {
  ScratchWorkbook sw;
  RichLog& pane = sw.app.infoPane;
  Names pickList = DefaultStakeTypes();
  EXPECT_EQ(pickList, kBuiltIn);
  // The literals are UTF-8 and the file is GBK, so the import has to convert the lines back. 木桩 is
  // already a built-in type and is added all the same.
  const std::string file = sw.folder.Write("types.txt", Utf8ToGbkOrThrow("砼墩\r\n木桩\r\n"));

  for (std::size_t round = 1; round <= 2; ++round) {
    ScriptedPrompts prompts;
    prompts.OpenFile(file);
    EXPECT_TRUE(ImportStakeTypes(sw.wb, prompts, pane, pickList));
    // Seven entries after the first round and nine after the second.
    EXPECT_EQ(pickList.size(), 5 + 2 * round);  // duplicates kept
    const FileDialogRequest& req = prompts.AskedQuestions().at(0).request;
    EXPECT_EQ(req.title, "选择需要导入的桩点类型列表文本文件");
    EXPECT_EQ(req.initialDir, sw.folder.Path());
    EXPECT_EQ(req.filter, "All files (*.*)|*.*");
  }
  EXPECT_EQ(Names(pickList.begin() + 5, pickList.end()), (Names{"砼墩", "木桩", "砼墩", "木桩"}));
  EXPECT_EQ(pane.Lines(), (std::vector<LogLine>{{kGreen, "导入桩点类型成功！" + file},
                                                {kGreen, "导入桩点类型成功！" + file}}));
  // The pane is shared by both rounds, so this is one beep for each import.
  EXPECT_EQ(pane.BeepCount(), 2);
}

TEST(StakeTypes, LinesAsTheFileHasThem) {
  struct Case {
    const char* what;
    std::string bytes;
    Names added;
  };
  // Any of the three line ends closes a line, and an end after the last line opens no further one:
  // "a\r\n\r\n b \r\n" gives three entries, the blank one included. An empty file adds nothing but
  // still counts as a success.
  const Case cases[] = {
      {"LF ends, no end on the last", "a\nb", {"a", "b"}},
      {"CR ends", "a\rb\r", {"a", "b"}},
      {"blank lines and blanks kept", "a\r\n\r\n b \r\n", {"a", "", " b "}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    ScratchWorkbook sw;
    Names pickList;
    ScriptedPrompts prompts;
    prompts.OpenFile(sw.folder.Write("t.txt", c.bytes));
    EXPECT_TRUE(ImportStakeTypes(sw.wb, prompts, sw.app.infoPane, pickList)) << c.what;
    EXPECT_EQ(pickList, c.added) << c.what;
  }
}

TEST(StakeTypes, CancelledDialogSaysSoWithTheDialogsName) {
  // The dialog may still hold a name from earlier. It is only quoted in the message; the file is
  // not imported.
  for (const std::string& name : {std::string(), std::string("C:\\data\\types.txt")}) {
    ScratchWorkbook sw;
    Names pickList = DefaultStakeTypes();
    DialogWithName prompts(name);
    prompts.OpenFile(std::nullopt);
    EXPECT_FALSE(ImportStakeTypes(sw.wb, prompts, sw.app.infoPane, pickList));
    EXPECT_EQ(pickList, kBuiltIn);
    EXPECT_EQ(sw.app.infoPane.Lines(), (std::vector<LogLine>{{kRed, "导入桩点类型失败！" + name}}));
    EXPECT_EQ(sw.app.infoPane.BeepCount(), 1);
  }
}

TEST(StakeTypes, AnUnreadableFileAddsNothingAndNamesFileAndLine) {
  struct Case {
    const char* what;
    // A function, because the scratch folder exists only once the case runs.
    std::function<std::string(const TempDir& folder)> make;  // the path to choose
    std::string reason;                                      // how the second line starts
    std::string line;                                        // the line it names
  };
  const Case cases[] = {
      {"not GBK on line 3",
       [](const TempDir& d) {
         // In GBK 0x81 opens a two-byte character and 0x20 cannot be its second byte. The two good
         // lines before it must not be added either, so the list may change only after the whole
         // file has been decoded.
         return d.Write("bad.txt", Utf8ToGbkOrThrow("木桩\r\n刻石\r\n") + "\x81\x20\r\nx");
       },
       "文件 ", "第3行"},
      {"no such file", [](const TempDir& d) { return d.File("none.txt"); }, "无法打开文件 ", ""},
      {"a folder", [](const TempDir& d) { return d.Path(); }, "", ""},
  };
  for (const Case& c : cases) {
    ScratchWorkbook sw;
    RichLog& pane = sw.app.infoPane;
    Names pickList = DefaultStakeTypes();
    const std::string path = c.make(sw.folder);
    ScriptedPrompts prompts;
    prompts.OpenFile(path);
    EXPECT_FALSE(ImportStakeTypes(sw.wb, prompts, pane, pickList)) << c.what;
    EXPECT_EQ(pickList, kBuiltIn) << c.what;
    // Both lines are indexed below, so a missing one has to stop the test.
    ASSERT_EQ(pane.Lines().size(), 2u) << c.what;
    EXPECT_EQ(pane.Lines()[0], (LogLine{kRed, "导入桩点类型失败！" + path})) << c.what;
    EXPECT_EQ(pane.Lines()[1].colour, kRed);
    EXPECT_TRUE(pane.Lines()[1].text.starts_with(c.reason)) << pane.Lines()[1].text;
    EXPECT_NE(pane.Lines()[1].text.find(path), std::string::npos) << pane.Lines()[1].text;
    EXPECT_NE(pane.Lines()[1].text.find(c.line), std::string::npos) << pane.Lines()[1].text;
    // Two lines are posted, but the failure beeps once.
    EXPECT_EQ(pane.BeepCount(), 1);
  }
}

}  // namespace
}  // namespace koral
