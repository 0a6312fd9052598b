// The main window as a day's work uses it: recent projects across a
// restart, find in the information pane, the count of a run's red lines,
// the help menu, and the layout on a laptop screen with the pane's height
// remembered.

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>

#include "ui/app_settings.h"
#include "ui/info_pane.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

class DesktopTest : public WorkbookTest {
 protected:
  DesktopTest() {
    // Every test starts as on a machine KORAL never ran on.
    AppSettings().clear();
  }
  ~DesktopTest() override { AppSettings().clear(); }

  // The main window closed and started again, as a user does the next day.
  void Restart(QRect geometry = QRect(0, 0, 1200, 860)) {
    form_.reset();
    auto dialogs = std::make_unique<FakeDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TMainForm>(std::move(dialogs));
    form_->setGeometry(geometry);
    form_->show();
    QApplication::setActiveWindow(form_.get());
  }

  QMenu* Recent() const { return form_->MenuOf(TMainForm::Menu::FileRecent); }
  QStringList RecentItems() const {
    QStringList items;
    for (QAction* a : Recent()->actions()) items << a->text();
    return items;
  }

  // A copy of the sample project under another name, beside its vectors.
  QString SampleProject(const QString& name) {
    if (!QFileInfo::exists(Path("sample.vct"))) CopySample("sample.vct");
    const QString path = dir_.filePath(name);
    QFile::remove(path);
    QFile::copy(SampleFile("sample.KRL"), path);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }

  static void Post(RichLog& log, Colour colour, const char* text) {
    PostLine(colour, text, false, log);
  }

  static int SelectedRow(const InfoPane* pane) {
    return pane->currentIndex().isValid() ? pane->currentIndex().row() : -1;
  }
};

// ---------------------------------------------------------------- recent projects

TEST_F(DesktopTest, RecentProjectsAreListedNewestFirstAcrossARestart) {
  // Present in the file menu, disabled, before any project was opened.
  EXPECT_TRUE(form_->MenuOf(TMainForm::Menu::File)->actions().contains(Recent()->menuAction()));
  EXPECT_EQ(Recent()->title(), "最近的工程");
  EXPECT_FALSE(Recent()->isEnabled());
  EXPECT_TRUE(RecentItems().isEmpty());

  const QString first = SampleProject(QStringLiteral("A.KRL"));
  const QString second = SampleProject(QStringLiteral("B.KRL"));
  form_->OpenProject(first);
  form_->OpenProject(second);
  // A project that could not be read is not offered again.
  WriteGbk(Path("broken.KRL"), "no project");
  form_->OpenProject(Path("broken.KRL"));
  EXPECT_EQ(RecentItems(), (QStringList{"&1 " + second, "&2 " + first}));

  Restart();
  EXPECT_TRUE(Recent()->isEnabled());
  EXPECT_EQ(RecentItems(), (QStringList{"&1 " + second, "&2 " + first}));
  // Chosen, the project opens in a workbook and comes to the head.
  Recent()->actions().at(1)->trigger();
  auto* wb = qobject_cast<Tfrmworkbook*>(form_->ActiveChild());
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->windowTitle(), first);
  EXPECT_EQ(RecentItems(), (QStringList{"&1 " + first, "&2 " + second}));

  // Eight at most: the oldest drops off.
  for (int i = 0; i < 8; ++i) form_->OpenProject(SampleProject(QStringLiteral("P%1.KRL").arg(i)));
  const QStringList items = RecentItems();
  ASSERT_EQ(items.size(), 8);
  EXPECT_EQ(items.front(), "&1 " + dir_.filePath(QStringLiteral("P7.KRL")));
  EXPECT_EQ(items.back(), "&8 " + dir_.filePath(QStringLiteral("P0.KRL")));
  EXPECT_FALSE(items.join(' ').contains(QStringLiteral("B.KRL")));

  // A project deleted since is named and leaves the list.
  QFile::remove(dir_.filePath(QStringLiteral("P7.KRL")));
  const auto windows = form_->ChildArea()->subWindowList().size();
  Recent()->actions().at(0)->trigger();
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0],
            "工程文件 " + dir_.filePath(QStringLiteral("P7.KRL")) + " 不存在");
  EXPECT_EQ(form_->ChildArea()->subWindowList().size(), windows);
  EXPECT_EQ(RecentItems().size(), 7);
  EXPECT_EQ(RecentItems().front(), "&1 " + dir_.filePath(QStringLiteral("P6.KRL")));
}

// ---------------------------------------------------------------- the information pane

TEST_F(DesktopTest, CtrlFFindsTextInThePaneGoingRoundBothWays) {
  RichLog& log = form_->InfoLog();
  Post(log, kBlack, "重复基线检验");
  Post(log, kRed, "GP01-GP02 闭合差超限");
  Post(log, kBlack, "闭合环检验");
  Post(log, kGreen, "gp03-gp04 闭合差合格");
  InfoPane* pane = form_->Pane();

  // Ctrl+F from wherever the focus is in the window.
  QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(pane->FindBar()->isVisible());
  EXPECT_TRUE(pane->FindBox()->hasFocus());
  EXPECT_TRUE(form_->MenuOf(TMainForm::Menu::Edit)->actions().contains(pane->FindAction()));

  // Typing finds the first line holding the text, letter case ignored.
  QTest::keyClicks(pane->FindBox(), QStringLiteral("GP0"));
  EXPECT_EQ(SelectedRow(pane), 1);
  QTest::keyClick(pane->FindBox(), Qt::Key_Return);
  EXPECT_EQ(SelectedRow(pane), 3);
  QTest::keyClick(pane->FindBox(), Qt::Key_Return);  // round to the top
  EXPECT_EQ(SelectedRow(pane), 1);
  QTest::keyClick(pane->FindBox(), Qt::Key_Return, Qt::ShiftModifier);  // round to the bottom
  EXPECT_EQ(SelectedRow(pane), 3);
  auto* status = pane->FindBar()->findChild<QLabel*>(QStringLiteral("FindStatus"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "第4行");

  // Typed on, the text still matches where it is.
  QTest::keyClicks(pane->FindBox(), QStringLiteral("3"));
  EXPECT_EQ(SelectedRow(pane), 3);
  // No line holds it: said so, the selection kept.
  QTest::keyClicks(pane->FindBox(), QStringLiteral("x"));
  EXPECT_EQ(SelectedRow(pane), 3);
  EXPECT_EQ(status->text(), "找不到“GP03x”");
  Click(pane->FindBar()->findChild<QAbstractButton*>(QStringLiteral("FindPrevious")));
  EXPECT_EQ(SelectedRow(pane), 3);

  QTest::keyClick(pane->FindBox(), Qt::Key_Escape);
  EXPECT_FALSE(pane->FindBar()->isVisible());
  EXPECT_TRUE(pane->hasFocus());
}

TEST_F(DesktopTest, TheStatusBarCountsTheRedLinesOfTheLastRunAlone) {
  // Red lines from before the run are not the run's.
  Post(form_->InfoLog(), kRed, "之前的红色信息");
  // A repeated baseline far off its first measurement: the check posts red.
  CopySample("sample.vct");
  const std::string vectors = *GbkToUtf8(Bytes(Path("sample.vct")));
  CopySample("sample.KRL");
  Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
  ASSERT_NE(wb, nullptr);
  QLabel* label = form_->RedLinesLabel();
  EXPECT_FALSE(label->isVisible());

  const auto runAndCount = [&] {
    const std::size_t before = form_->InfoLog().Lines().size();
    PressF8(wb->Pages());
    WaitForRun(wb);
    int red = 0;
    const LogLines& lines = form_->InfoLog().Lines();
    for (std::size_t i = before; i < lines.size(); ++i) red += lines[i].colour == kRed;
    return red;
  };
  const int clean = runAndCount();
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(form_->Pane()->LastRunRedLines(), clean);
  if (clean == 0) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Value),
              "上次平差没有红色信息");
  }

  // The first baseline again, 0.2 m off in X, as another session.
  WriteGbk(Path("sample.vct"),
           vectors +
               "GP01 GP02 -1492.4728 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 "
               "-9.0E-07 6.0E-07 -1.3E-06 3\r\n");
  wb->ConfirmButton()->click();
  const int red = runAndCount();
  EXPECT_EQ(form_->Pane()->LastRunRedLines(), red);
  EXPECT_GT(red, clean);
  {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Value),
              QStringLiteral("上次平差有%1行红色信息").arg(red));
    // The link goes to the run's first red line, then on.
    emit label->linkActivated(QStringLiteral("#red"));
    const auto row = static_cast<std::size_t>(form_->Pane()->currentIndex().row());
    const LogLinesReading shown = form_->Pane()->ShownLines();
    EXPECT_EQ(shown.ColourOf(row), kRed);
    EXPECT_NE(shown.Text(row), "之前的红色信息");
  }
}

// ---------------------------------------------------------------- help

TEST_F(DesktopTest, F1OpensTheInstalledGuideAndAboutNamesTheVersion) {
  QMenu* help = form_->MenuOf(TMainForm::Menu::Help);
  ASSERT_NE(help, nullptr);
  QStringList items;
  for (QAction* a : help->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"用户手册", "关于KORAL"}));

  std::vector<QUrl> opened;
  form_->SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  // Nowhere to be found: the user is told.
  const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_DIRS", dir_.path().toUtf8());
  QTest::keyClick(form_.get(), Qt::Key_F1);
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], "找不到用户手册，请重新安装KORAL");

  // Where the build puts it, as an installation does under /usr/share.
  qputenv("XDG_DATA_DIRS", KORAL_BINARY_DIR "/share");
  QTest::keyClick(form_.get(), Qt::Key_F1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("/koral/guide/index.html")));
  EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isFile());
  qputenv("XDG_DATA_DIRS", dataDirs);

  help->actions().at(1)->trigger();
  ASSERT_EQ(dialogs_->messages.size(), 2u);
  EXPECT_TRUE(dialogs_->messages[1].startsWith(QStringLiteral("KORAL 0.")));
}

// ---------------------------------------------------------------- a laptop screen

TEST_F(DesktopTest, OnALaptopScreenTheWorkbookFitsAndThePaneKeepsItsShare) {
  Restart(QRect(0, 0, 1366, 768));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  // Of the window open at the time.
  const auto share = [this] {
    const QList<int> sizes = form_->Splitter()->sizes();
    return static_cast<double>(sizes[1]) / (sizes[0] + sizes[1]);
  };
  // A quarter of the height at first.
  EXPECT_NEAR(share(), 0.25, 0.01);

  CopySample("sample.vct");
  CopySample("sample.KRL");
  Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
  ASSERT_NE(wb, nullptr);
  QApplication::processEvents();
  // The workbook fills the area, its page tabs in sight above the pane.
  QMdiSubWindow* sub = form_->ChildArea()->currentSubWindow();
  const QRect area = form_->ChildArea()->viewport()->rect();
  EXPECT_EQ(sub->geometry(), area);
  QTabBar* tabs = wb->Pages()->tabBar();
  const QRect tabsInArea(tabs->mapTo(form_->ChildArea()->viewport(), QPoint(0, 0)), tabs->size());
  EXPECT_TRUE(area.contains(tabsInArea)) << tabsInArea.bottom() << " " << area.bottom();
  EXPECT_TRUE(tabs->isVisible());

  // The settings page, taller than the room, scrolls inside its tab: its
  // last button comes into sight.
  auto* scroll = qobject_cast<QScrollArea*>(wb->Pages()->currentWidget());
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  QPushButton* adjust = wb->AdjustButton();
  scroll->ensureWidgetVisible(adjust);
  QApplication::processEvents();
  const QRect button(adjust->mapTo(scroll->viewport(), QPoint(0, 0)), adjust->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(button));

  // The user gives the pane more room; the next start keeps it.
  QSplitterHandle* handle = form_->Splitter()->handle(1);
  const QPoint middle = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, middle);
  QTest::mouseMove(handle, middle - QPoint(0, 120));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 120));
  const double moved = share();
  EXPECT_GT(moved, 0.35);
  EXPECT_NEAR(form_->PaneShare(), moved, 0.001);
  Restart(QRect(0, 0, 1366, 768));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  EXPECT_NEAR(share(), moved, 0.01);
  // A larger window keeps the share, not the height.
  form_->resize(1600, 1000);
  QApplication::processEvents();
  EXPECT_NEAR(share(), moved, 0.01);
}

}  // namespace
}  // namespace koral
