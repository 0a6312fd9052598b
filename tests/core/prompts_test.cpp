/*
 * Checks the prompt object that answers from a script, and the helpers that pick a file to open or
 * save lines to a chosen file. A test queues answers on a ScriptedPrompts, asks the questions
 * directly or through ChooseFileToOpen and SaveMemoAs, and then reads AskedQuestions to see what
 * the dialog was given. Answers are taken in the order they were queued, so each must be there
 * before its question comes, unless a default is set. Tests that write files do so in a TempDir
 * and compare its bytes and entries afterwards.
 */
#include "core/prompts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "shown.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::Shown;

using testing_support::TempDir;

TEST(ScriptedPrompts, AnswersInOrderAndRecordsTheQuestions) {
  ScriptedPrompts prompts;
  // A queued std::nullopt is an answer too: it stands for a cancelled dialog and takes its place
  // in the order like any other.
  prompts.Yes().No().Text("abc").Text(std::nullopt).OpenFile("in.vct").SaveFile(std::nullopt);
  EXPECT_TRUE(prompts.AskYesNo("KORAL", "继续?"));
  EXPECT_FALSE(prompts.AskYesNo("KORAL", "覆盖?"));
  EXPECT_EQ(prompts.InputText("名称", "点名", "P1"), "abc");
  EXPECT_EQ(prompts.InputText("名称", "点名", ""), std::nullopt);
  prompts.Message("完成");
  FileDialogRequest open;
  open.title = "打开";
  EXPECT_EQ(prompts.FileToOpen(open), "in.vct");
  EXPECT_EQ(prompts.FileToSave({}), std::nullopt);
  EXPECT_TRUE(prompts.ScriptUsedUp());

  const auto& asked = prompts.AskedQuestions();
  // Six answers were queued but seven records are expected, because Message is recorded without
  // using up an answer. It therefore sits at index 4 and the file dialogs at 5 and 6.
  ASSERT_EQ(asked.size(), 7u);
  EXPECT_EQ(asked[0].kind, ScriptedPrompts::Kind::YesNo);
  EXPECT_EQ(asked[0].caption, "KORAL");
  EXPECT_EQ(asked[1].text, "覆盖?");
  EXPECT_EQ(asked[2].kind, ScriptedPrompts::Kind::Text);
  EXPECT_EQ(asked[2].text, "点名");
  EXPECT_EQ(asked[4].kind, ScriptedPrompts::Kind::Message);
  EXPECT_EQ(asked[5].request.title, "打开");
  EXPECT_EQ(asked[6].kind, ScriptedPrompts::Kind::SaveFile);
  EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"完成"}));
}

TEST(ScriptedPrompts, UnexpectedQuestionFailsLoudly) {
  // The answer waiting is a Yes, so a text question throws instead of converting it or looking
  // further along the script.
  ScriptedPrompts wrongKind;
  wrongKind.Yes();
  EXPECT_THROW(wrongKind.InputText("c", "p", ""), std::logic_error);
  ScriptedPrompts empty;
  EXPECT_THROW(empty.AskYesNo("c", "q"), std::logic_error);
  EXPECT_THROW(empty.InputText("c", "p", ""), std::logic_error);
  EXPECT_THROW(empty.FileToOpen({}), std::logic_error);
  EXPECT_THROW(empty.FileToSave({}), std::logic_error);
  EXPECT_NO_THROW(empty.Message("messages need no answer"));
}

TEST(ScriptedPrompts, SeveralFilesToOpen) {
  ScriptedPrompts prompts;
  // The empty list is an answer meaning that nothing was chosen; it is not the same as a script
  // with no answer left.
  prompts.OpenFiles({"a.txt", "b.txt"}).OpenFiles({}).OpenFile("c.txt");
  FileDialogRequest request;
  request.title = "选择一个或多个O文件名:";
  request.fileName = "o*.*";
  EXPECT_EQ(prompts.FilesToOpen(request), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(prompts.FilesToOpen({}).empty());
  // A single-file answer is not one for the multi-select dialog.
  EXPECT_THROW(prompts.FilesToOpen({}), std::logic_error);
  // The call that threw is counted as well: a question is recorded even when no fitting answer is
  // found for it.
  ASSERT_EQ(prompts.AskedQuestions().size(), 3u);
  EXPECT_EQ(prompts.AskedQuestions()[0].kind, ScriptedPrompts::Kind::OpenFiles);
  EXPECT_EQ(prompts.AskedQuestions()[0].text, "选择一个或多个O文件名:");
  EXPECT_EQ(prompts.AskedQuestions()[0].request.fileName, "o*.*");
  ScriptedPrompts empty;
  EXPECT_THROW(empty.FilesToOpen({}), std::logic_error);
}

// A front end with only the single-file dialog still answers the question.
TEST(Prompts, SeveralFilesFallBackToTheSingleFileDialog) {
  // The qualified call goes past the ScriptedPrompts override to the base implementation, which
  // builds its result from the single-file question. A chosen file becomes a list of one, a cancel
  // becomes an empty list.
  class SingleOnly : public ScriptedPrompts {
   public:
    std::vector<std::string> FilesToOpen(const FileDialogRequest& request) override {
      return Prompts::FilesToOpen(request);
    }
  };
  SingleOnly prompts;
  prompts.OpenFile("one.txt").OpenFile(std::nullopt);
  EXPECT_EQ(prompts.FilesToOpen({}), (std::vector<std::string>{"one.txt"}));
  EXPECT_TRUE(prompts.FilesToOpen({}).empty());
}

TEST(ScriptedPrompts, DefaultsAnswerOnceTheScriptIsUsedUp) {
  ScriptedPrompts prompts;
  prompts.No();
  // The scripted No still comes first, although the default is set after it; the default only
  // steps in when the script has run out.
  prompts.SetDefaultYesNo(true);
  prompts.SetDefaultText(std::optional<std::string>("default"));
  EXPECT_FALSE(prompts.AskYesNo("c", "scripted"));
  EXPECT_TRUE(prompts.AskYesNo("c", "default"));
  EXPECT_EQ(prompts.InputText("c", "p", ""), "default");
  // An empty optional is itself a default: the question is then answered as cancelled, where a
  // prompt without any default would throw.
  prompts.SetDefaultText(std::optional<std::string>());
  EXPECT_EQ(prompts.InputText("c", "p", ""), std::nullopt);
}

// In the expected fields std::nullopt means that the request must leave the option unset, which
// differs from setting it to an empty text.
struct OpenCase {
  std::string title, dir;
  std::optional<std::string> expectedTitle, expectedDir;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << Shown(c.title) << " " << Shown(c.dir);
}

class ChooseFileToOpenCases : public testing::TestWithParam<OpenCase> {};

TEST_P(ChooseFileToOpenCases, SetsOnlyWhatIsNotBlank) {
  const OpenCase& c = GetParam();
  ScriptedPrompts prompts;
  prompts.OpenFile("/data/a.vct");
  EXPECT_EQ(ChooseFileToOpen(prompts, c.title, c.dir), "/data/a.vct");
  const FileDialogRequest& r = prompts.AskedQuestions().at(0).request;
  EXPECT_EQ(r.title, c.expectedTitle);
  EXPECT_EQ(r.initialDir, c.expectedDir);
  EXPECT_EQ(r.fileName, std::nullopt);
  EXPECT_EQ(r.filter, std::nullopt);
}

// Blankness only decides whether a value is passed on; the value itself is not trimmed. A title of
// blank and tab stays unset, while " T " arrives with both its blanks.
INSTANTIATE_TEST_SUITE_P(ChooseFileToOpen, ChooseFileToOpenCases,
                         testing::Values(OpenCase{"打开基线文件", "/data", "打开基线文件", "/data"},
                                         OpenCase{"", "", std::nullopt, std::nullopt},
                                         OpenCase{"  \t", " ", std::nullopt, std::nullopt},
                                         OpenCase{" T ", " /d ", " T ", " /d "}));

TEST(ChooseFileToOpen, CancelGivesNothing) {
  ScriptedPrompts prompts;
  prompts.OpenFile(std::nullopt);
  EXPECT_EQ(ChooseFileToOpen(prompts, "t", "d"), std::nullopt);
}

TEST(SaveMemoAs, WritesGbkLinesEachEndedByCrLf) {
  TempDir dir;
  const std::string file = dir.File("memo.txt");
  ScriptedPrompts prompts;
  prompts.SaveFile(file);
  EXPECT_EQ(SaveMemoAs(prompts, "保存", dir.File(""), {"点 1", "", "end"}), file);
  // In GBK the character 点 is the two bytes B5 E3, not its three UTF-8 bytes. The empty line adds
  // a bare CR LF, and the last line is ended as well.
  EXPECT_EQ(TempDir::Read(file), "\xB5\xE3 1\r\n\r\nend\r\n");
}

TEST(SaveMemoAs, RequestCarriesTheDialogOptions) {
  ScriptedPrompts prompts;
  // Cancelling is enough here, since the request is recorded whatever the answer, and no file gets
  // written.
  prompts.SaveFile(std::nullopt);
  SaveMemoAs(prompts, "保存结果", "/data/项目 2024", {});
  const FileDialogRequest& r = prompts.AskedQuestions().at(0).request;
  EXPECT_EQ(r.title, "保存结果");
  EXPECT_EQ(r.initialDir, "/data/项目 2024");
  EXPECT_TRUE(r.confirmOverwrite);
  EXPECT_TRUE(r.confirmCreate);
  EXPECT_TRUE(r.refuseReadOnly);
}

// Title and folder follow different rules: a title of one blank is passed on, a folder of two
// blanks is not. ChooseFileToOpen, by contrast, drops a blank title too.
TEST(SaveMemoAs, TitleSetWhenNotEmptyFolderWhenNotBlank) {
  struct Case {
    std::string title, dir;
    std::optional<std::string> expectedTitle, expectedDir;
  };
  for (const Case& c : {Case{"", "", std::nullopt, std::nullopt},
                        Case{" ", "  ", " ", std::nullopt}, Case{"T", "/d", "T", "/d"}}) {
    ScriptedPrompts prompts;
    prompts.SaveFile(std::nullopt);
    SaveMemoAs(prompts, c.title, c.dir, {"x"});
    const FileDialogRequest& r = prompts.AskedQuestions().at(0).request;
    EXPECT_EQ(r.title, c.expectedTitle) << "[" << c.title << "]";
    EXPECT_EQ(r.initialDir, c.expectedDir) << "[" << c.dir << "]";
  }
}

TEST(SaveMemoAs, CancelWritesNothing) {
  TempDir dir;
  const std::string existing = dir.Write("old.txt", "old");
  ScriptedPrompts prompts;
  prompts.SaveFile(std::nullopt);
  EXPECT_EQ(SaveMemoAs(prompts, "t", dir.File(""), {"new"}), std::nullopt);
  EXPECT_EQ(TempDir::Read(existing), "old");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"old.txt"});
}

TEST(SaveMemoAs, FileThatCannotBeWrittenIsAFileError) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  ScriptedPrompts prompts;
  // Two ways to fail: the first path is an existing folder, the second lies in a folder that does
  // not exist and must not be created on the way.
  prompts.SaveFile(dir.File("folder")).SaveFile(dir.File("none/x.txt"));
  EXPECT_THROW(SaveMemoAs(prompts, "t", "", {"x"}), FileError);
  EXPECT_THROW(SaveMemoAs(prompts, "t", "", {"x"}), FileError);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"folder"});
}

TEST(SaveMemoAs, LineOutsideGbkWritesNothing) {
  TempDir dir;
  const std::string file = dir.Write("memo.txt", "old\r\n");
  ScriptedPrompts prompts;
  prompts.SaveFile(file);
  // Only the emoji has no GBK form. The first line could be written, yet the old content must
  // survive, so no byte may reach the file before all lines are converted.
  EXPECT_THROW(SaveMemoAs(prompts, "t", "", {"ok", "Ω≠😀"}), KoralError);
  EXPECT_EQ(TempDir::Read(file), "old\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"memo.txt"});
}

}  // namespace
}  // namespace koral
