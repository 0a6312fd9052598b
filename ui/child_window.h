#pragma once
// What the main window knows of its children. A child that has menus of its
// own hands them out here; they join the main menu bar while the child is
// the active one. The main window's Save, Save As and adjustment commands go
// to the active child, which does whatever they mean for it.

#include <QList>
#include <QWidget>

class QMenu;

namespace koral {

class DialogRunner;

// Where a child's menu joins the main menu bar.
enum class MenuSlot {
  AfterEdit,   // between the edit and the tools menus
  AfterTools,  // between the tools and the window menus
};

struct MergedMenu {
  QMenu* menu;
  MenuSlot slot;
};

class ChildWindow : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // The child owns these menus; the main window only shows them.
  virtual QList<MergedMenu> MergedMenus() const { return {}; }

  virtual void Save() {}
  virtual void SaveAs() {}

  // The window holds what its file does not: a setting that differs from the
  // one loaded or saved, an edit, a new result. Closing it then asks.
  virtual bool HasUnsavedChanges() const { return false; }
  // The file the question names; the caption unless the window says better.
  virtual QString DocumentName() const { return windowTitle(); }
  // What "保存" of that question does; Save unless the window saves its
  // changes otherwise.
  virtual void SaveChanges() { Save(); }

  // Asks "保存 / 不保存 / 取消" when there are unsaved changes: true when
  // the window may go (saved, or the user let the changes go), false for
  // 取消 and for a save that did not happen (its dialog cancelled, or it
  // failed).
  bool MayClose();
  // The dialogs the question is asked with; the main window sets them as it
  // takes the child in. Without them nothing is asked.
  void SetDialogs(DialogRunner* dialogs) { dialogs_ = dialogs; }

  // A child that runs the adjustment enables the adjustment button while
  // it is active.
  virtual bool RunsAdjustment() const { return false; }
  virtual void RunAdjustment() {}

 signals:
  void saveButtonWanted(bool enabled);
  void adjustButtonWanted(bool enabled);

 protected:
  // Closing asks about unsaved changes; 取消 keeps the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  DialogRunner* dialogs_ = nullptr;
};

}  // namespace koral
