#pragma once
// The main window: the area of the child windows, the information pane
// below it, the menus, the tool bar and the status bar. It owns what the
// windows share: the pane's log, the open and save dialogs, the printer and
// the new-document counter.
//
// A kind of child window joins the application in CreateChildCommands: its
// commands go into the menus (and the tool bar) there, and AddChild shows a
// new window of it; a child whose menus join the menu bar, or that answers
// Save, Save As or the adjustment, does so through ChildWindow.

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QPrinter>
#include <QUrl>
#include <functional>
#include <memory>

#include "core/rich_log.h"
#include "project/workbook.h"
#include "ui/child_window.h"
#include "ui/dialogs.h"

class QLabel;
class QMdiArea;
class QProgressBar;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QToolBar;

namespace koral {

class ElidedLabel;
class InfoPane;
class Tfrmworkbook;

// The application's icon: three control points and their baselines.
QIcon ApplicationIcon();

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // Without a runner the real dialogs are used.
  explicit TMainForm(std::unique_ptr<DialogRunner> dialogs = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  // What every window shares: the information pane's log, the global
  // working directory, the new-document counter.
  AppState& App() { return *app_; }
  RichLog& InfoLog() { return app_->infoPane; }
  InfoPane* Pane() const { return pane_; }
  Prompts& SharedPrompts() { return *prompts_; }
  SharedFileDialog& OpenDialog() { return *openDialog_; }
  SharedFileDialog& SaveDialog() { return *saveDialog_; }
  DialogRunner& Dialogs() { return *dialogs_; }
  QPrinter& Printer() { return printer_; }

  // The new-document counter, shared by every kind of new document: the
  // number for the next one, counted on.
  int TakeDocumentNumber() { return app_->newDocumentCounter++; }

  enum class Menu { File, FileNew, FileOpen, FileRecent, Edit, Tools, Window, Help };
  QMenu* MenuOf(Menu menu) const;
  QToolBar* ToolBar() const { return toolBar_; }
  // Adds a command at the end of a menu; a menu with commands shows.
  QAction* AddCommand(Menu menu, const QString& caption, const QKeySequence& shortcut,
                      std::function<void()> run);
  QAction* SaveButton() const { return saveButton_; }
  QAction* AdjustButton() const { return adjustButton_; }
  QAction* MapButton() const { return mapButton_; }
  QAction* NewWorkbookItem() const { return newWorkbookItem_; }
  QAction* OpenProjectItem() const { return openProjectItem_; }

  QMdiArea* ChildArea() const { return mdiArea_; }
  // A child that fills the area takes the room right of and below its
  // place; any other keeps its size where that room allows. Either way its
  // lower edge (a workbook's page tabs) is in sight.
  QMdiSubWindow* AddChild(ChildWindow* child, bool fillArea = false);
  QMdiSubWindow* FindChildByCaption(const QString& caption) const;
  ChildWindow* ActiveChild() const;

  // Commands of the menus and buttons.
  Tfrmworkbook* NewWorkbook();
  void OpenProject();
  // A new workbook loads the project. A file that is no project at all is
  // refused with its message and opens nothing (null); a file that cannot
  // be read leaves the workbook with its defaults, told is whether the user
  // hears of it.
  Tfrmworkbook* OpenProject(const QString& path, bool tellFailure = false);
  void NewTextFile();
  void OpenTextFile();
  void OpenTextFile(const QString& path);
  void SaveActive();
  void SaveActiveAs();
  void TileHorizontally();
  void TileVertically();
  void MinimizeAll();
  void ArrangeIcons();
  // The pane 50 pixels high, directly above the status bar.
  void CompactPane();
  // The pane's share of the height of the area and the pane together: a
  // quarter at first, then as the user last moved the splitter, in this
  // session or an earlier one.
  double PaneShare() const { return paneShare_; }
  QSplitter* Splitter() const { return splitter_; }

  // "最近的工程": the projects last opened, newest first.
  void OpenRecentProject(const QString& path);
  void FillRecentMenu();

  // "用户手册" (F1) and "关于KORAL".
  void ShowUserGuide();
  void ShowAbout();
  // The guide's first page where it is installed (or in the build tree);
  // empty when it is nowhere.
  static QString UserGuidePath();
  // Opens a document in the desktop's viewer; tests look instead.
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
  // A document or a folder opened with the desktop's program for it, as
  // every window opens one; false when none would.
  bool OpenUrl(const QUrl& url);
  // "上次平差…红色信息", shown after the first run.
  QLabel* RedLinesLabel() const { return redLinesLabel_; }

  // One adjustment command runs at a time in the application: the
  // workbooks share the information pane and the working directory. False
  // when another one is running.
  bool BeginAdjustment(ChildWindow* child);
  void EndAdjustment(ChildWindow* child);
  bool AdjustmentRunning() const { return !runningAdjustment_.isNull(); }
  // The stage of the running command, beside a busy indicator.
  void ShowBusy(const QString& stage);
  QLabel* BusyLabel() const { return busyLabel_; }
  // The hint of the control or command under the mouse, in the status bar
  // beside its messages (never over them); empty when none shows.
  QString StatusHint() const;
  ElidedLabel* HintLabel() const { return hintLabel_; }

 signals:
  void adjustmentBusyChanged(bool busy);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateChildCommands();
  void OnChildActivated();
  void MergeMenus(ChildWindow* child);
  void FillWindowMenu();
  void EditCommand(const char* method);
  void Tile(bool sideBySide);
  void DeleteChildren();
  void UpdateCommands();
  void ApplyPaneShare();
  void OnRunLinesCounted(int redLines);
  void ShowHint(const QString& hint);

  std::unique_ptr<DialogRunner> dialogs_;
  std::unique_ptr<AppState> app_;
  std::unique_ptr<SharedFileDialog> openDialog_;
  std::unique_ptr<SharedFileDialog> saveDialog_;
  std::unique_ptr<QtPrompts> prompts_;
  QPrinter printer_;

  QMdiArea* mdiArea_;
  QSplitter* splitter_;
  InfoPane* pane_;
  QToolBar* toolBar_ = nullptr;
  QLabel* readyLabel_ = nullptr;
  ElidedLabel* hintLabel_ = nullptr;  // the status tip shown, cut to its room
  QLabel* busyLabel_ = nullptr;
  QLabel* redLinesLabel_ = nullptr;
  QProgressBar* busyBar_ = nullptr;

  QMenu* fileMenu_ = nullptr;
  QMenu* newMenu_ = nullptr;
  QMenu* openMenu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* toolsMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QList<QAction*> windowCommands_;

  QAction* saveItem_ = nullptr;
  QAction* saveAsItem_ = nullptr;
  QAction* cutItem_ = nullptr;
  QAction* copyItem_ = nullptr;
  QAction* pasteItem_ = nullptr;
  QAction* cascadeItem_ = nullptr;
  QAction* tileHorizontalItem_ = nullptr;
  QAction* tileVerticalItem_ = nullptr;
  // The tool bar's save button is enabled and disabled apart from the menu
  // item, which always works.
  QAction* saveButton_ = nullptr;
  QAction* adjustButton_ = nullptr;
  QAction* mapButton_ = nullptr;
  QAction* newWorkbookItem_ = nullptr;
  QAction* openProjectItem_ = nullptr;

  QPointer<ChildWindow> activeChild_;
  QPointer<ChildWindow> runningAdjustment_;
  bool closeWhenDone_ = false;
  QList<QPointer<QAction>> mergedMenus_;
  double paneShare_ = 0.25;
  std::function<bool(const QUrl&)> urlOpener_;
};

}  // namespace koral
