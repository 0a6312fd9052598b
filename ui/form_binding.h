#pragma once
// The controls of a workbook window and the fields of its form: one widget
// for each entry of kWorkbookControls, found under the window by its
// component name, copied into the form before an engine command and back
// after it. The eight point boxes also share the form's point names as
// their items.

#include <QStringList>
#include <array>
#include <string>
#include <vector>

#include "project/form_state.h"

class QComboBox;
class QStringListModel;
class QWidget;

namespace koral {

// The settings page's controls of the settings kept in the project's side
// file (the rejection method, its critical value, the statistics, the
// control-point file, the height fit's file, model, geoid and delta), bound
// like those of kWorkbookControls.
extern const std::array<FormControl, 8> kSideFileControls;

class FormBinding {
 public:
  // Every control of kWorkbookControls and kSideFileControls must be under
  // `root`.
  explicit FormBinding(QWidget* root);

  // Controls to form.
  void Read(WorkbookForm& form);
  // Form to controls; a control already showing its value is left alone.
  void Write(const WorkbookForm& form);

  // The widget of a control, by its component name; null when unknown.
  QWidget* Widget(const char* control) const;
  // The point boxes in the order of kPointBoxes.
  const std::vector<QComboBox*>& PointBoxes() const { return pointBoxes_; }

 private:
  struct Bound {
    const FormControl* control;
    QWidget* widget;
  };
  void ReadOne(const Bound& bound, WorkbookForm& form);
  void WriteOne(const Bound& bound, const WorkbookForm& form);

  std::vector<Bound> bound_;
  std::vector<QComboBox*> pointBoxes_;
  QStringListModel* pointNames_;
  std::vector<std::string> shownPointNames_;
  // Lists and memos are large after a big run; they are written only when
  // they change, and a memo is read only after the user edited it.
  std::vector<std::string> shownItems_;
  std::vector<std::string> shownLines_;
  bool linesEdited_ = false;
  bool writing_ = false;
};

}  // namespace koral
