/*
 * Checks the text editor window by driving the main form the way a user would. A test writes GBK
 * files to the fixture's folder, queues answers in dialogs_, runs the form's open and save
 * commands, then compares the bytes on disk, the editor's path and the dialogs that were shown.
 * Answers must be queued before the command that asks for them; a file dialog with no answer left
 * counts as cancelled.
 */
#include "ui/mdi_child.h"

#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTest>

#include "form_fixture.h"

namespace koral {
namespace {

class TextEditorTest : public FormTest {
 protected:
  // Null when no child is active or the active one is another kind of window, which is how a
  // refused open shows itself.
  TMDIChild* Editor() const { return qobject_cast<TMDIChild*>(form_->ActiveChild()); }
  TMDIChild* OpenThroughDialog(const QString& path) {
    dialogs_->File(path);
    form_->OpenTextFile();
    return Editor();
  }
};

// Blank lines, leading blanks, tabs and Chinese text, the way reports are.
const std::string kReport = "  基线向量   DX=-1234.5678\r\n\r\n点名\tA01\t测站\r\nlast line\r\n";

TEST_F(TextEditorTest, RoundTripsAGbkFileByteForByte) {
  WriteGbk(Path("report.txt"), kReport);
  const std::string original = Bytes(Path("report.txt"));
  TMDIChild* editor = OpenThroughDialog(Path("report.txt"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Path(), Path("report.txt"));
  // The editor holds plain line feeds and no end for the last line. Saving has to bring back the
  // carriage returns and the final line end to match the file.
  EXPECT_EQ(editor->Memo()->toPlainText(),
            QString::fromUtf8("  基线向量   DX=-1234.5678\n\n点名\tA01\t测站\nlast line"));

  dialogs_->File(Path("report.txt"));
  dialogs_->yesNo = {true};  // replace it
  form_->SaveActive();
  EXPECT_EQ(Bytes(Path("report.txt")), original);

  dialogs_->File(Path("copy.txt"));
  form_->SaveActiveAs();
  EXPECT_EQ(Bytes(Path("copy.txt")), original);
}

TEST_F(TextEditorTest, SaveOfAnOpenedFileProposesItsPathThenWritesWithoutAsking) {
  WriteGbk(Path("a.txt"), "一\r\n");
  TMDIChild* editor = OpenThroughDialog(Path("a.txt"));
  ASSERT_NE(editor, nullptr);
  // An opened path is only a proposal. The editor counts as named after its first successful save,
  // so the first Save still shows the dialog.
  EXPECT_FALSE(editor->HasFileName());

  dialogs_->File(Path("b.txt"));
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.back().state.fileName, Path("a.txt"));
  EXPECT_EQ(dialogs_->shown.back().state.title, "KORAL保存文件");
  EXPECT_EQ(Bytes(Path("b.txt")), *Utf8ToGbk("一\r\n"));
  EXPECT_EQ(editor->Path(), Path("b.txt"));
  EXPECT_TRUE(editor->HasFileName());
  EXPECT_FALSE(form_->SaveButton()->isEnabled());

  editor->Memo()->appendPlainText(QStringLiteral("二"));
  EXPECT_TRUE(form_->SaveButton()->isEnabled());
  const auto dialogsShown = dialogs_->shown.size();
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.size(), dialogsShown);
  EXPECT_EQ(Bytes(Path("b.txt")), *Utf8ToGbk("一\r\n二\r\n"));
  EXPECT_EQ(Bytes(Path("a.txt")), *Utf8ToGbk("一\r\n"));
}

TEST_F(TextEditorTest, SaveAsAlwaysAsksAndACancelChangesNothing) {
  form_->NewTextFile();
  TMDIChild* editor = Editor();
  editor->Memo()->setPlainText(QStringLiteral("x"));

  form_->SaveActiveAs();  // cancelled
  EXPECT_EQ(editor->Path(), "1");
  EXPECT_FALSE(editor->HasFileName());
  EXPECT_FALSE(QFile::exists(Path("1")));
  // So Save still asks instead of writing "1" where the user never chose.
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.size(), 2u);
  EXPECT_EQ(dialogs_->shown.back().state.fileName, "1");
  EXPECT_FALSE(QFile::exists(Path("1")));

  // Two answers for two calls: Save As asks again although the first call already gave the editor
  // a name. With the two cancelled dialogs that makes four.
  dialogs_->File(Path("x.txt")).File(Path("y.txt"));
  form_->SaveActiveAs();
  form_->SaveActiveAs();
  EXPECT_EQ(dialogs_->shown.size(), 4u);
  EXPECT_EQ(editor->Path(), Path("y.txt"));
  EXPECT_EQ(Bytes(Path("y.txt")), "x\r\n");
}

TEST_F(TextEditorTest, AMissingPathGivesAnEmptyEditorThatAsksOnSave) {
  TMDIChild* editor = OpenThroughDialog(Path("not-there.txt"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Path(), Path("not-there.txt"));
  EXPECT_TRUE(editor->Memo()->toPlainText().isEmpty());
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.back().state.fileName, Path("not-there.txt"));
  EXPECT_EQ(dialogs_->shown.back().mode, FileDialogMode::Save);
}

TEST_F(TextEditorTest, ANewDocumentProposesItsNumberAndLoadsAFileOfThatName) {
  // The file has to exist before the second new document, which is numbered 2 and so loads it. No
  // file is called 3, so the third starts empty.
  WriteGbk(Path("2"), "已有的文件\r\n");
  form_->NewTextFile();
  form_->NewTextFile();
  EXPECT_EQ(Editor()->Path(), "2");
  EXPECT_EQ(Editor()->Memo()->toPlainText(), QString::fromUtf8("已有的文件"));
  form_->NewTextFile();
  EXPECT_TRUE(Editor()->Memo()->toPlainText().isEmpty());
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.back().state.fileName, "3");
}

TEST_F(TextEditorTest, AFileThatIsNotGbkOpensNoWindowAndStaysAsItWas) {
  WriteFileAtomic(Path("bad.txt").toStdString(), "ok\r\n\xFF\xFE\r\n");
  EXPECT_EQ(OpenThroughDialog(Path("bad.txt")), nullptr);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->messages[0].contains(QStringLiteral("第2行")))
      << dialogs_->messages[0].toStdString();
  EXPECT_TRUE(form_->ChildArea()->subWindowList().isEmpty());
}

TEST_F(TextEditorTest, TextOutsideGbkIsReportedAndTheFileKept) {
  WriteGbk(Path("a.txt"), "原文\r\n");
  TMDIChild* editor = OpenThroughDialog(Path("a.txt"));
  editor->Memo()->setPlainText(QString::fromUtf8("表情 😀"));
  dialogs_->File(Path("a.txt"));
  dialogs_->yesNo = {true};
  // The emoji has no GBK code, so the save fails even though the replacement was agreed to. The
  // old bytes must survive and the editor stays unnamed.
  form_->SaveActive();
  EXPECT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(Bytes(Path("a.txt")), *Utf8ToGbk("原文\r\n"));
  EXPECT_EQ(editor->Path(), Path("a.txt"));
  EXPECT_FALSE(editor->HasFileName());
}

TEST_F(TextEditorTest, AnotherCallersSaveTitleStaysForTheEditor) {
  FileDialogRequest extraction;
  extraction.title = "保存提取的基线向量数据";
  // The prompts are shared, so the title outlasts this cancelled dialog and shows on the editor's
  // next save.
  form_->SharedPrompts().FileToSave(extraction);  // cancelled
  form_->NewTextFile();
  form_->SaveActive();
  EXPECT_EQ(dialogs_->shown.back().state.title, "保存提取的基线向量数据");
}

}  // namespace
}  // namespace koral
