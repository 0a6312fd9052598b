#pragma once
// What the main window knows of its children. A child that has menus of its
// own hands them out here; they join the main menu bar while the child is
// the active one. The main window's Save, Save As and adjustment commands go
// to the active child, which does whatever they mean for it.

#include <QList>
#include <QWidget>

class QMenu;

namespace koral {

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

  // A child that runs the adjustment enables the adjustment button while
  // it is active.
  virtual bool RunsAdjustment() const { return false; }
  virtual void RunAdjustment() {}

 signals:
  void saveButtonWanted(bool enabled);
  void adjustButtonWanted(bool enabled);
};

}  // namespace koral
