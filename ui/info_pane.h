#pragma once
// The information pane: the application's log below the child windows,
// with its pop-up menu to open, save, clear, resize and print it, and a find
// bar (Ctrl+F) over its top right corner. It counts the red lines each
// adjustment posts, so that the main window can say how many there were.

#include "ui/dialogs.h"
#include "ui/rich_log_view.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;

namespace koral {

class InfoPane : public RichLogView {
  Q_OBJECT
 public:
  InfoPane(RichLog& log, DialogRunner& dialogs, QPrinter& printer, QWidget* parent = nullptr);

  QMenu* PopupMenu() const { return popup_; }

  // While a command posts to the pane from another thread, the commands
  // that replace or clear its lines wait.
  void SetLinesLocked(bool locked);

  // Ctrl+F: shows the find bar and puts the focus in it. The main window
  // shows the same action in its edit menu.
  QAction* FindAction() const { return findAction_; }
  void ShowFindBar();
  QWidget* FindBar() const { return findBar_; }
  QLineEdit* FindBox() const { return findBox_; }
  // Selects the next line (the one before, backward) holding the text,
  // letter case ignored, going round at the end; from the current line
  // itself when `fromCurrent`. False, with the selection kept, when no
  // line holds it.
  bool Find(const QString& text, bool backward = false, bool fromCurrent = false);

  // An adjustment starts and ends: the lines posted in between are its own.
  void RunStarted();
  void RunEnded();
  // Red lines the last run posted; -1 before the first run.
  int LastRunRedLines() const { return lastRunRedLines_; }
  // Selects the next red line of the last run, going round.
  bool NextRedLine();

  // The commands of the pop-up menu.
  void OpenFile();
  void SaveFile();
  void ClearPane();
  void LargerFont();
  void SmallerFont();
  void PrintPane();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void runLinesCounted(int redLines);

 private:
  DialogRunner& dialogs_;
  QPrinter& printer_;
  // The pane's own dialogs: opening lists every file, saving asks nothing.
  SharedFileDialog openDialog_;
  SharedFileDialog saveDialog_;
  QMenu* popup_;
  QList<QAction*> replacing_;  // open and clear

  void PlaceFindBar();
  void SelectRow(int row);

  QAction* findAction_;
  QWidget* findBar_;
  QLineEdit* findBox_;
  QLabel* findStatus_;
  // Rows of the view: where the running or last run began, and where it
  // ended; -1 when no run began.
  int runStart_ = -1;
  int runEnd_ = -1;
  int lastRunRedLines_ = -1;
};

}  // namespace koral
