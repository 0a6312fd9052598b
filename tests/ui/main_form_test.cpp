/*
 * Drives the main window through its own commands and checks what a user would see: captions,
 * menus, tool bar, status bar, and the layout of child windows and pane. The tests work on form_
 * and read dialogs_ to learn whether a dialog was shown. MenuChild plays a child that brings menus
 * and an adjustment and counts the calls the form routes to it, while text files serve as children
 * without either. Much of what is checked depends on which child is active.
 */
#include "ui/main_form.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "form_fixture.h"
#include "ui/info_pane.h"
#include "ui/mdi_child.h"

namespace koral {
namespace {

// A child with menus of its own and the adjustment, as a workbook has.
class MenuChild : public ChildWindow {
 public:
  // Default member initialisers run before this body, so process_ already exists when the action
  // is added. The caption given here is also the key by which tests find the child again.
  explicit MenuChild(const QString& caption) {
    setWindowTitle(caption);
    process_->addAction(QStringLiteral("计算边长和方位"));
  }
  QList<MergedMenu> MergedMenus() const override {
    return {{process_, MenuSlot::AfterEdit}, {extract_, MenuSlot::AfterTools}};
  }
  void Save() override { ++saves; }
  bool RunsAdjustment() const override { return true; }
  void RunAdjustment() override { ++adjustments; }
  void closeEvent(QCloseEvent* event) override {
    ++closeEvents;
    QWidget::closeEvent(event);
  }

  // Both menus are owned by the child through Qt parentage and are deleted with it; the menu bar
  // only shows them while the child is active.
  QMenu* process_ = new QMenu(QStringLiteral("&R处理"), this);
  QMenu* extract_ = new QMenu(QStringLiteral("&Q提取向量"), this);
  int saves = 0;
  int adjustments = 0;
  int closeEvents = 0;
};

class MainFormTest : public FormTest {
 protected:
  // isVisible here is the action's own flag, so it works before the form is shown. Passing false
  // also counts hidden entries, which catches a merged menu that was hidden instead of removed.
  QStringList MenuBarTitles(bool visibleOnly) const {
    QStringList titles;
    for (QAction* a : form_->menuBar()->actions()) {
      if (!visibleOnly || a->isVisible()) titles << a->text();
    }
    return titles;
  }
  // subWindowList defaults to creation order, so the captions come in the order the children were
  // opened, whichever is active.
  QStringList Captions() const {
    QStringList captions;
    for (QMdiSubWindow* sub : form_->ChildArea()->subWindowList()) captions << sub->windowTitle();
    return captions;
  }
};

TEST_F(MainFormTest, StartsWithItsCaptionPaneAndReadyStatus) {
  form_->showMaximized();
  // The heights compared below are settled only once the window is on screen and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  EXPECT_EQ(form_->windowTitle(), "GPS后处理软件");
  EXPECT_TRUE(form_->isMaximized());
  auto* splitter = qobject_cast<QSplitter*>(form_->centralWidget());
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->widget(0), form_->ChildArea());
  EXPECT_EQ(splitter->widget(1), form_->Pane());
  // The handle's pixels are taken off before the split: a splitter 604 high leaves 600, so the
  // pane should be 150, give or take one for rounding.
  EXPECT_EQ(splitter->handleWidth(), 4);
  // A quarter of the height the area and the pane share.
  EXPECT_NEAR(form_->Pane()->height(), (splitter->height() - splitter->handleWidth()) / 4.0, 1.0);
  EXPECT_EQ(form_->statusBar()->height(), 19);
  auto* ready = form_->statusBar()->findChild<QLabel*>();
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->text(), "就绪");
  EXPECT_TRUE(ready->isVisible());
  EXPECT_FALSE(form_->AdjustButton()->isEnabled());
  EXPECT_EQ(form_->AdjustButton()->statusTip(), "平差前务必确认设置");

  // Only commands whose windows exist are offered.
  EXPECT_EQ(MenuBarTitles(true), (QStringList{"&F文件", "&E编辑", "&T工具", "&W窗口", "&H帮助"}));
  QStringList tools;
  for (QAction* a : form_->MenuOf(TMainForm::Menu::Tools)->actions()) {
    if (!a->isSeparator()) tools << a->text();
  }
  EXPECT_EQ(tools, (QStringList{"提取数据", "修改文件名", "单项计算"}));
  // Separators are not skipped in this list or the next, so one added to either submenu would fail
  // the comparison.
  QStringList newItems;
  for (QAction* a : form_->MenuOf(TMainForm::Menu::FileNew)->actions()) newItems << a->text();
  EXPECT_EQ(newItems, (QStringList{"&N新建GPS项目", "文本文件"}));
  QStringList openItems;
  for (QAction* a : form_->MenuOf(TMainForm::Menu::FileOpen)->actions()) openItems << a->text();
  EXPECT_EQ(openItems, (QStringList{"工程项目", "文本文件"}));
  QStringList buttons;
  for (QAction* a : form_->ToolBar()->actions()) {
    // iconText is the caption a tool button shows; unless set, Qt derives it from the action's
    // text without the mnemonic mark.
    if (!a->isSeparator()) buttons << a->iconText();
  }
  EXPECT_EQ(buttons, (QStringList{"新建", "打开", "保存", "剪切", "复制", "粘贴", "层叠", "水平",
                                  "垂直", "提取数据", "组网平差", "控制网地图"}));
  EXPECT_EQ(form_->OpenProjectItem()->toolTip(), "打开KRL工程文件");
  EXPECT_EQ(form_->NewWorkbookItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
}

TEST_F(MainFormTest, AHintShowsInTheStatusBarAndReadyComesBack) {
  form_->show();
  auto* ready = form_->statusBar()->findChild<QLabel*>();
  // The pane's pop-up items reach the main window's status bar.
  QAction* clear = form_->Pane()->PopupMenu()->actions().at(2);
  // Called without a target, showStatusText sends a tip event to the action's parent, from where
  // it climbs the parent widgets. No mouse has to hover.
  clear->showStatusText();
  EXPECT_EQ(form_->StatusHint(), "清除信息提示栏中的内容");
  EXPECT_FALSE(ready->isVisible());
  // An empty tip is what Qt sends when the pointer leaves an item, so the form has to read it as
  // the end of the hint.
  QStatusTipEvent none{QString()};
  QApplication::sendEvent(form_.get(), &none);
  EXPECT_TRUE(ready->isVisible());
}

TEST_F(MainFormTest, NewDocumentsAreNumberedByOneSharedCounter) {
  form_->NewTextFile();
  form_->NewTextFile();
  form_->NewTextFile();
  // Another kind of new document takes the next number.
  EXPECT_EQ(form_->TakeDocumentNumber(), 4);
  // Number 4 was taken without opening a window, so this file gets 5 and the captions jump from 3
  // to 5.
  form_->NewTextFile();
  EXPECT_EQ(Captions(), (QStringList{"1", "2", "3", "5"}));
}

TEST_F(MainFormTest, AnActiveChildsMenusJoinTheMenuBarInTheirPlaces) {
  form_->show();
  auto* child = new MenuChild(QStringLiteral("工作簿-1"));
  form_->AddChild(child);
  // Adding a child makes it active, so its menus merge at once: one after Edit, one after Tools, 5
  // + 2 = 7 titles.
  EXPECT_EQ(MenuBarTitles(false), (QStringList{"&F文件", "&E编辑", "&R处理", "&T工具", "&Q提取向量",
                                               "&W窗口", "&H帮助"}));
  EXPECT_TRUE(form_->AdjustButton()->isEnabled());
  form_->AdjustButton()->trigger();
  EXPECT_EQ(child->adjustments, 1);

  form_->NewTextFile();
  EXPECT_EQ(MenuBarTitles(false), (QStringList{"&F文件", "&E编辑", "&T工具", "&W窗口", "&H帮助"}));
  EXPECT_FALSE(form_->AdjustButton()->isEnabled());
  // The text file is still the active child here, so the request alone must enable the button.
  emit child->adjustButtonWanted(true);  // its settings confirmed
  EXPECT_TRUE(form_->AdjustButton()->isEnabled());

  form_->ChildArea()->setActiveSubWindow(form_->FindChildByCaption(QStringLiteral("工作簿-1")));
  EXPECT_EQ(MenuBarTitles(false).size(), 7);
  form_->ChildArea()->closeActiveSubWindow();
  // Deletion of a closed window waits for the event loop, which is not running here, so pending
  // deletes are delivered by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(MenuBarTitles(false), (QStringList{"&F文件", "&E编辑", "&T工具", "&W窗口", "&H帮助"}));
}

TEST_F(MainFormTest, SaveGoesToTheActiveChildOnly) {
  auto* workbook = new MenuChild(QStringLiteral("工作簿-1"));
  form_->AddChild(workbook);
  form_->NewTextFile();
  form_->SaveActive();
  EXPECT_EQ(workbook->saves, 0);
  EXPECT_EQ(dialogs_->shown.size(), 1u);  // the editor's save dialog
  // Activating the workbook moves the target of the save: its counter reaches 1 while the dialog
  // count stays at 1, so the editor was not saved again.
  form_->ChildArea()->setActiveSubWindow(form_->FindChildByCaption(QStringLiteral("工作簿-1")));
  form_->SaveActive();
  EXPECT_EQ(workbook->saves, 1);
  EXPECT_EQ(dialogs_->shown.size(), 1u);
}

TEST_F(MainFormTest, ClosingTheMainWindowClosesChildrenWithoutAsking) {
  form_->show();
  // QPointer turns null when its object is destroyed, so the check below tells a deleted child
  // from a hidden one. No posted events are flushed, so the child must be gone when close returns.
  QPointer<MenuChild> child = new MenuChild(QStringLiteral("提取O文件数据"));
  form_->AddChild(child);
  EXPECT_TRUE(form_->close());
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(dialogs_->shown.empty());
}

TEST_F(MainFormTest, WindowCommandsArrangeTheChildren) {
  form_->resize(900, 700);
  form_->show();
  for (int i = 0; i < 3; ++i) form_->NewTextFile();
  const QList<QMdiSubWindow*> windows = form_->ChildArea()->subWindowList();

  form_->TileVertically();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(windows[i]->y(), 0);
    EXPECT_EQ(windows[i]->height(), form_->ChildArea()->viewport()->height());
    if (i > 0) {
      // QRect::right is x + width - 1: a window at 0 with width 300 ends at 299 and its neighbour
      // starts at 300. bottom works the same way below.
      EXPECT_EQ(windows[i]->x(), windows[i - 1]->geometry().right() + 1);
    }
  }
  form_->TileHorizontally();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(windows[i]->x(), 0);
    EXPECT_EQ(windows[i]->width(), form_->ChildArea()->viewport()->width());
    if (i > 0) {
      EXPECT_EQ(windows[i]->y(), windows[i - 1]->geometry().bottom() + 1);
    }
  }

  QMenu* menu = form_->MenuOf(TMainForm::Menu::Window);
  // Emitted by hand so that the list of windows is brought up to date without popping the menu up.
  // Each child adds its position as mnemonic, then its caption.
  emit menu->aboutToShow();
  QStringList items;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) items << a->text();
  }
  EXPECT_EQ(items, (QStringList{"&C层叠", "&H水平", "&V垂直", "&M最小化", "&A重排", "&1 1", "&2 2",
                                "&3 3"}));

  form_->MinimizeAll();
  const int bottom = form_->ChildArea()->viewport()->height();
  for (QMdiSubWindow* w : windows) {
    EXPECT_TRUE(w->isMinimized());
    EXPECT_EQ(w->geometry().bottom() + 1, bottom);
  }
}

TEST_F(MainFormTest, DoubleClickOnTheStatusBarMakesThePaneSmall) {
  form_->resize(800, 600);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  QTest::mouseDClick(form_->statusBar(), Qt::LeftButton);
  EXPECT_EQ(form_->Pane()->height(), 50);
  // The pane's geometry is relative to the splitter, which is the central widget, so the two can
  // be compared: the pane shrinks from above and its lower edge stays put.
  EXPECT_EQ(form_->Pane()->geometry().bottom() + 1, form_->centralWidget()->height());
}

TEST_F(MainFormTest, EditCommandsActOnTheFocusedText) {
  form_->show();
  // Qt has a focus widget only within the active window; without this the focus check below could
  // fail.
  QApplication::setActiveWindow(form_.get());
  form_->NewTextFile();
  auto* editor = qobject_cast<TMDIChild*>(form_->ActiveChild());
  editor->Memo()->setPlainText(QStringLiteral("A-B 基线"));
  editor->Memo()->setFocus();
  editor->Memo()->selectAll();
  ASSERT_EQ(QApplication::focusWidget(), editor->Memo());
  form_->MenuOf(TMainForm::Menu::Edit)->actions().at(0)->trigger();  // cut
  EXPECT_TRUE(editor->Memo()->toPlainText().isEmpty());
  EXPECT_EQ(QApplication::clipboard()->text(), "A-B 基线");
  form_->MenuOf(TMainForm::Menu::Edit)->actions().at(2)->trigger();  // paste
  // The cut left no selection, so the second paste adds to the first instead of replacing it.
  form_->MenuOf(TMainForm::Menu::Edit)->actions().at(2)->trigger();
  EXPECT_EQ(editor->Memo()->toPlainText(), "A-B 基线A-B 基线");
}

}  // namespace
}  // namespace koral
