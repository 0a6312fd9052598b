// Text files of other programs in the editor and the information pane: UTF-8
// as well as GBK, each saved again in the encoding it came in.

#include "ui/text_encoding.h"

#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTest>

#include "core/error.h"
#include "form_fixture.h"
#include "ui/info_pane.h"
#include "ui/mdi_child.h"

namespace koral {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

TEST(TextEncoding, DetectsByTheBytes) {
  const std::string gbkChinese = *Utf8ToGbk("基线 A-B");
  struct Case {
    const char* what;
    std::string bytes;
    TextEncoding expected;
  } cases[] = {
      {"empty", "", TextEncoding::Gbk},
      {"plain ASCII", "A B 1.0\r\n", TextEncoding::Gbk},
      {"a byte-order mark alone", kBom, TextEncoding::Utf8WithBom},
      {"a mark before ASCII", kBom + "A\r\n", TextEncoding::Utf8WithBom},
      {"Chinese in UTF-8", "基线 A-B\n", TextEncoding::Utf8},
      {"Chinese in GBK", gbkChinese, TextEncoding::Gbk},
      {"a four-byte character", "\xF0\x9F\x98\x80", TextEncoding::Utf8},
      // Both readings hold; the two-byte UTF-8 one would be Cyrillic.
      {"GBK that is also two-byte UTF-8", *Utf8ToGbk("一"), TextEncoding::Gbk},
      {"degrees and a Cyrillic letter", "30\xC2\xB0 \xD0\x96", TextEncoding::Gbk},
      {"degrees beside Chinese", "30° 基线", TextEncoding::Utf8},
      {"UTF-8 cut in a character", "基\xE7\xBA", TextEncoding::Gbk},
      {"an overlong slash", "\xC0\xAF", TextEncoding::Gbk},
      {"a surrogate", "\xED\xA0\x80", TextEncoding::Gbk},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", TextEncoding::Gbk},
      {"a stray continuation byte", "A\x80", TextEncoding::Gbk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectTextEncoding(c.bytes), c.expected) << c.what;
  }
}

class EncodedFilesTest : public FormTest {
 protected:
  TMDIChild* OpenInEditor(const QString& path) {
    form_->OpenTextFile(path);
    return qobject_cast<TMDIChild*>(form_->ActiveChild());
  }
  void SaveEdited(TMDIChild* editor, const QString& path) {
    editor->Memo()->moveCursor(QTextCursor::End);
    editor->Memo()->insertPlainText(QStringLiteral("、改"));
    dialogs_->File(path);
    dialogs_->yesNo = {true};
    form_->SaveActive();
  }
};

// Each encoding in and out: the editor shows the text and, after an edit at
// the end, writes the same bytes with the edit in the same encoding.
TEST_F(EncodedFilesTest, EditorSavesInTheEncodingItOpened) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string savedTail;  // what the edit adds to the last line
    TextEncoding encoding;
  } cases[] = {
      {"GBK", *Utf8ToGbk("点名 GP01\r\n末行"), *Utf8ToGbk("、改") + "\r\n", TextEncoding::Gbk},
      {"UTF-8", "点名 GP01\r\n末行", "、改\r\n", TextEncoding::Utf8},
      {"UTF-8 with its mark", kBom + "点名 GP01\r\n末行", "、改\r\n", TextEncoding::Utf8WithBom},
      // A character GBK has no place for stays as it came.
      {"UTF-8 beyond GBK", "点名 ☃\r\n末行", "、改\r\n", TextEncoding::Utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path("file.txt");
    WriteFileAtomic(path.toStdString(), c.bytes);
    TMDIChild* editor = OpenInEditor(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Encoding(), c.encoding);
    EXPECT_TRUE(editor->Memo()->toPlainText().startsWith(QStringLiteral("点名 ")));
    EXPECT_TRUE(editor->Memo()->toPlainText().endsWith(QStringLiteral("末行")));
    SaveEdited(editor, path);
    EXPECT_EQ(Bytes(path), c.bytes + c.savedTail);
    form_->ChildArea()->closeAllSubWindows();
  }
}

TEST_F(EncodedFilesTest, NewDocumentIsSavedAsGbk) {
  form_->NewTextFile();
  auto* editor = qobject_cast<TMDIChild*>(form_->ActiveChild());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Encoding(), TextEncoding::Gbk);
  editor->Memo()->setPlainText(QStringLiteral("基线"));
  dialogs_->File(Path("new.txt"));
  form_->SaveActive();
  EXPECT_EQ(Bytes(Path("new.txt")), *Utf8ToGbk("基线") + "\r\n");
}

TEST_F(EncodedFilesTest, BadGbkIsStillRefusedWithItsLine) {
  // Neither valid UTF-8 nor valid GBK: 0xFF never starts a GBK character.
  WriteFileAtomic(Path("bad.txt").toStdString(), "ok\r\n\xFF\xFF\r\n");
  EXPECT_EQ(OpenInEditor(Path("bad.txt")), nullptr);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->messages[0].contains(QStringLiteral("2")))
      << dialogs_->messages[0].toStdString();
}

TEST_F(EncodedFilesTest, PaneOpensUtf8AndGbkText) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8 as the command line writes its report", "平差报告\n  GP01 通过\n"},
      {"UTF-8 with its mark", kBom + "平差报告\r\n  GP01 通过\r\n"},
      {"GBK", *Utf8ToGbk("平差报告\r\n  GP01 通过\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileAtomic(Path("report.txt").toStdString(), c.bytes);
    dialogs_->File(Path("report.txt"));
    form_->Pane()->OpenFile();
    EXPECT_EQ(form_->InfoLog().Lines(),
              (std::vector<LogLine>{{kBlack, "平差报告"}, {kBlack, "  GP01 通过"}}));
  }
  // Rich text is still read as rich text.
  WriteFileAtomic(Path("pane.rtf").toStdString(),
                  "{\\rtf1 {\\colortbl;\\red255\\green0\\blue0;}\\cf1 red\\par}");
  dialogs_->File(Path("pane.rtf"));
  form_->Pane()->OpenFile();
  EXPECT_EQ(form_->InfoLog().Lines(), (std::vector<LogLine>{{kRed, "red"}}));
}

}  // namespace
}  // namespace koral
