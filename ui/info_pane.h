#pragma once
// The information pane: the application's log below the child windows,
// with its pop-up menu to open, save, clear, resize and print it.

#include "ui/dialogs.h"
#include "ui/rich_log_view.h"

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

  // The commands of the pop-up menu.
  void OpenFile();
  void SaveFile();
  void ClearPane();
  void LargerFont();
  void SmallerFont();
  void PrintPane();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  DialogRunner& dialogs_;
  QPrinter& printer_;
  // The pane's own dialogs: opening lists every file, saving asks nothing.
  SharedFileDialog openDialog_;
  SharedFileDialog saveDialog_;
  QMenu* popup_;
  QList<QAction*> replacing_;  // open and clear
};

}  // namespace koral
