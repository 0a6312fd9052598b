/*
 * Drives the pane through a whole main window and compares what its item model shows with what the
 * log behind it holds. Lines go in through PostLine and AppendPlain, on the test's thread or on a
 * worker; rows from a worker turn up once the test runs its event loop, so those cases join first
 * and then wait with QTRY_COMPARE. File and print commands take their answers from the scripted
 * dialogs, which must be filled before the command is called. The last two cases put a bare
 * RichLogView on a log of their own, without a form.
 */
#include "ui/info_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <thread>

#include "core/rtf.h"
#include "form_fixture.h"

namespace koral {
namespace {

class InfoPaneTest : public FormTest {
 protected:
  RichLog& Log() { return form_->InfoLog(); }
  InfoPane* Pane() { return form_->Pane(); }
  // Reads the model and not the log, so lines that are posted but not yet taken by the view are
  // missing here.
  QStringList Shown() {
    QStringList texts;
    const QAbstractItemModel* model = Pane()->model();
    for (int i = 0; i < model->rowCount(); ++i) texts << model->index(i, 0).data().toString();
    return texts;
  }
  // The colour the pane shows line i in.
  QColor ShownColour(int i) {
    // A row without a colour would give an invalid QColor, which is not equal to QColor(0, 0, 0),
    // so black has to be set as well.
    return Pane()->model()->index(i, 0).data(Qt::ForegroundRole).value<QColor>();
  }
};

TEST_F(InfoPaneTest, ShowsEachLineInItsColourAndAPlainAppendKeepsTheColour) {
  PostLine(kRed, "基线 A-B 超限", true, Log());
  // No colour is passed here: row 1 is expected red because row 0 was.
  AppendPlain(Log(), "plain after red");
  PostLine(kBlack, "black", false, Log());
  // An empty text still takes a row, with its own colour, so the line after it is row 4.
  PostLine(kGreen, "", false, Log());
  PostLine(kMagenta, "重复基线", false, Log());
  EXPECT_EQ(Shown(), (QStringList{"基线 A-B 超限", "plain after red", "black", "", "重复基线"}));
  EXPECT_EQ(ShownColour(0), QColor(255, 0, 0));
  EXPECT_EQ(ShownColour(1), QColor(255, 0, 0));
  EXPECT_EQ(ShownColour(2), QColor(0, 0, 0));
  EXPECT_EQ(ShownColour(3), QColor(0, 128, 0));
  EXPECT_EQ(ShownColour(4), QColor(255, 0, 255));
  // Of the five lines, the first alone was posted with true.
  EXPECT_EQ(Log().BeepCount(), 1);
}

TEST_F(InfoPaneTest, ClearingEmptiesItAndTheNextLineIsTheFirst) {
  PostLine(kRed, "old", false, Log());
  Pane()->ClearPane();
  EXPECT_TRUE(Log().Lines().empty());
  EXPECT_EQ(Shown(), QStringList{});
  // Black after a red line: a colour left over from before the clearing would show in row 0.
  PostLine(kBlack, "new", false, Log());
  EXPECT_EQ(Shown(), QStringList{"new"});
  EXPECT_EQ(ShownColour(0), QColor(0, 0, 0));
}

TEST_F(InfoPaneTest, ALineWithABreakStaysOneLine) {
  PostLine(kBlack, "two\nrows", false, Log());
  PostLine(kBlack, "next", false, Log());
  EXPECT_EQ(Pane()->model()->rowCount(), 2);
}

TEST_F(InfoPaneTest, PopupMenuHasItsCommandsAndHints) {
  QStringList items;
  // A separator has neither text nor hint and so joins to a bare "|", the seventh entry expected
  // below.
  for (QAction* a : Pane()->PopupMenu()->actions()) items << a->text() + "|" + a->statusTip();
  EXPECT_EQ(items,
            (QStringList{"打开&O|打开rtf文件", "保存&S|保存信息提示栏中的内容到文件",
                         "清除&R|清除信息提示栏中的内容", "增大字号|增大信息提示栏中的文字字号",
                         "减小字号|减小信息提示栏中的文字字号", "打印|打印信息提示栏中的内容", "|",
                         "查找&F...|在信息提示栏中查找文字"}));
}

TEST_F(InfoPaneTest, FontGrowsAndShrinksByAPoint) {
  const double start = Pane()->FontPoints();
  Pane()->LargerFont();
  EXPECT_NEAR(Pane()->FontPoints(), start + 1, 0.01);
  Pane()->SmallerFont();
  Pane()->SmallerFont();
  EXPECT_NEAR(Pane()->FontPoints(), start - 1, 0.01);
  // A hundred more steps of one point run into the lower bound, where the size must stay at 1 or
  // above.
  for (int i = 0; i < 100; ++i) Pane()->SmallerFont();
  EXPECT_GE(Pane()->FontPoints(), 1.0);
}

TEST_F(InfoPaneTest, SavesRichTextWithoutAskingAndOpensItBack) {
  PostLine(kGreen, "平差中未发现粗差!", false, Log());
  PostLine(kRed, "闭合差超限", true, Log());
  AppendPlain(Log(), "W=12.3mm");
  // A copy, since ClearPane empties the log below and the file is then compared with what was
  // there before.
  const std::vector<LogLine> saved = Log().Lines();
  // Gives the save a file to replace; without it, the lack of a question would prove nothing.
  WriteGbk(Path("log.rtf"), "an older file");
  dialogs_->File(Path("log.rtf"));
  Pane()->SaveFile();
  EXPECT_EQ(dialogs_->shown.back().state.title, "保存");
  EXPECT_TRUE(dialogs_->questions.empty());  // replaced without a question
  const std::string rtf = Bytes(Path("log.rtf"));
  EXPECT_TRUE(LooksLikeRtf(rtf));
  EXPECT_EQ(ReadRtf(rtf, "log.rtf"), saved);

  Pane()->ClearPane();
  dialogs_->File(Path("log.rtf"));
  Pane()->OpenFile();
  EXPECT_EQ(Log().Lines(), saved);
  EXPECT_EQ(Shown(), (QStringList{"平差中未发现粗差!", "闭合差超限", "W=12.3mm"}));
  EXPECT_EQ(ShownColour(0), QColor(0, 128, 0));
  EXPECT_EQ(ShownColour(2), QColor(255, 0, 0));
  // The colour of the last line opened is the one that goes on.
  AppendPlain(Log(), "more");
  EXPECT_EQ(ShownColour(3), QColor(255, 0, 0));
}

TEST_F(InfoPaneTest, OpensPlainGbkTextInBlackAndReportsWhatItCannotRead) {
  PostLine(kRed, "kept", false, Log());
  WriteGbk(Path("plain.txt"), "第一行\r\nsecond\r\n");
  dialogs_->File(Path("plain.txt"));
  Pane()->OpenFile();
  // The break that ends the file opens no third line, and "kept" is replaced, its red not carried
  // over.
  EXPECT_EQ(Log().Lines(), (std::vector<LogLine>{{kBlack, "第一行"}, {kBlack, "second"}}));

  WriteFileAtomic(Path("broken.rtf").toStdString(), "{\\rtf1 text\r\n\\'zz}");
  dialogs_->File(Path("broken.rtf"));
  Pane()->OpenFile();
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_TRUE(dialogs_->messages[0].contains(QStringLiteral("第2行")));
  EXPECT_EQ(Log().Lines().size(), 2u);  // as it was
}

TEST_F(InfoPaneTest, PrintsToPdfUnderItsJobName) {
  PostLine(kRed, "打印测试", false, Log());
  // pdfPath is still empty, so the fake dialog counts the call and returns false.
  Pane()->PrintPane();  // cancelled
  EXPECT_EQ(dialogs_->printDialogs, 1);
  dialogs_->pdfPath = Path("pane.pdf");
  Pane()->PrintPane();
  EXPECT_EQ(form_->Printer().docName(), "KORAL后处理信息");
  QFile pdf(Path("pane.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

TEST_F(InfoPaneTest, LinesPostedOnAWorkerThreadArriveInOrderAndInTheirColours) {
  PostLine(kBlack, "before", false, Log());
  std::thread worker([this] {
    for (int i = 0; i < 2000; ++i) {
      PostLine(i % 2 ? kRed : kGreen, "line " + std::to_string(i), i == 1999, Log());
    }
  });
  worker.join();
  // Nothing of the worker's lines is shown before the pane's own thread
  // takes them.
  EXPECT_EQ(Pane()->model()->rowCount(), 1);
  QTRY_COMPARE(Pane()->model()->rowCount(), 2001);
  const QStringList shown = Shown();
  EXPECT_EQ(shown[1], "line 0");
  EXPECT_EQ(shown[2000], "line 1999");
  EXPECT_EQ(ShownColour(1), QColor(0, 128, 0));
  EXPECT_EQ(ShownColour(2000), QColor(255, 0, 0));
  EXPECT_EQ(Log().BeepCount(), 1);
}

// The rows are the log's own lines: those a worker posts while the pane is
// shown (over more than one chunk of the log's entries) are painted, found
// and counted as they come and after.
TEST_F(InfoPaneTest, LinesAWorkerPostsWhileThePaneIsShownArePaintedFoundAndCounted) {
  form_->resize(600, 400);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  PostLine(kBlack, "before", false, Log());
  Pane()->RunStarted();
  constexpr int kLines = 9000;
  // Atomic because the loop below reads it while the worker may be writing it.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      PostLine(i % 100 == 0 ? kRed : kBlack, "worker line " + std::to_string(i), false, Log());
    }
    done = true;
  });
  while (!done) {
    QApplication::processEvents();
    Pane()->viewport()->repaint();
    // The result is ignored: in the first rounds there may be no worker line to find yet.
    Pane()->Find(QStringLiteral("worker line"));
  }
  worker.join();
  QTRY_COMPARE(Pane()->model()->rowCount(), kLines + 1);
  EXPECT_TRUE(Pane()->Find(QStringLiteral("WORKER LINE 8999")));
  EXPECT_EQ(Pane()->currentIndex().row(), kLines);
  EXPECT_EQ(Shown()[4097], "worker line 4096");
  EXPECT_EQ(ShownColour(1), QColor(255, 0, 0));
  EXPECT_EQ(ShownColour(2), QColor(0, 0, 0));
  Pane()->RunEnded();
  EXPECT_EQ(Pane()->LastRunRedLines(), kLines / 100);
  EXPECT_TRUE(Pane()->NextRedLine());
  EXPECT_EQ(Pane()->currentIndex().row(), 1);
}

TEST_F(InfoPaneTest, SelectedLinesAreCopiedALineEach) {
  for (const char* text : {"第一行", "second", "third"}) PostLine(kBlack, text, false, Log());
  // The later row is selected first, yet the text must come out in row order and without the
  // unselected row between.
  Pane()->selectionModel()->select(Pane()->model()->index(2, 0), QItemSelectionModel::Select);
  Pane()->selectionModel()->select(Pane()->model()->index(0, 0), QItemSelectionModel::Select);
  QTest::keyClick(Pane(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "第一行\nthird");
}

TEST_F(InfoPaneTest, ALineWiderThanThePaneCanBeScrolledTo) {
  form_->resize(600, 400);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  PostLine(kBlack, "short", false, Log());
  QApplication::processEvents();
  // With no room to scroll for the short line, the range that appears later must come from the
  // long one.
  EXPECT_EQ(Pane()->horizontalScrollBar()->maximum(), 0);
  PostLine(kBlack, std::string(300, 'W') + "终", false, Log());
  QTRY_VERIFY(Pane()->horizontalScrollBar()->maximum() > 0);
  // Rows keep one height whatever their text.
  EXPECT_EQ(Pane()->visualRect(Pane()->model()->index(0, 0)).height(),
            Pane()->visualRect(Pane()->model()->index(1, 0)).height());
}

TEST_F(InfoPaneTest, WhileLockedThePaneIsNeitherClearedNorReplaced) {
  PostLine(kRed, "kept", false, Log());
  Pane()->SetLinesLocked(true);
  Pane()->ClearPane();
  Pane()->OpenFile();
  EXPECT_EQ(Log().Lines().size(), 1u);
  // No file dialog was shown, so OpenFile gave up before asking for a name.
  EXPECT_TRUE(dialogs_->shown.empty());
  Pane()->SetLinesLocked(false);
  Pane()->ClearPane();
  EXPECT_TRUE(Log().Lines().empty());
}

// A page log is cleared and filled again on the worker: until the view
// takes the reset, the rows it still has show nothing of the lines gone.
TEST(RichLogView, FollowsAWorkerThatClearsTheLogAndPostsAgain) {
  RichLog log;
  for (int i = 0; i < 5000; ++i) PostLine(kBlack, "old " + std::to_string(i), false, log);
  // Made after the lines were posted: the view has to take up what the log already holds.
  RichLogView view(log);
  ASSERT_EQ(view.model()->rowCount(), 5000);
  std::thread worker([&] {
    log.Clear();
    for (int i = 0; i < 3; ++i) PostLine(kGreen, "new " + std::to_string(i), false, log);
  });
  worker.join();
  EXPECT_EQ(view.model()->rowCount(), 5000);
  // The log has "new 0" as its first line by now, but the view still counts 5000 old rows, so row
  // 0 gives no data rather than a line from after the clearing.
  EXPECT_FALSE(view.model()->index(0, 0).data().isValid());
  EXPECT_FALSE(view.model()->index(0, 0).data(Qt::ForegroundRole).isValid());
  QTRY_COMPARE(view.model()->rowCount(), 3);
  EXPECT_EQ(view.model()->index(2, 0).data().toString(), "new 2");
  EXPECT_EQ(view.model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
  EXPECT_EQ(view.ShownLines().size(), 3u);
}

TEST(RichLogView, LeavesTheLogWhenDestroyed) {
  RichLog log;
  { RichLogView view(log); }
  // The view is gone at the end of its block while the log lives on; a log still calling it here
  // would reach a destroyed object.
  PostLine(kRed, "after the view", true, log);
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
}  // namespace koral
