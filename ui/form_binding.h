#pragma once
// The controls of a workbook window and the fields of its form: one widget
// for each entry of kWorkbookControls, found under the window by its
// component name, copied into the form before an engine command and back
// after it. The eight point boxes also share the form's point names as
// their items.

#include <QStringList>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "project/form_state.h"
#include "project/settings.h"

class QComboBox;
class QStringListModel;
class QWidget;

namespace koral {

// The row of kSettingsFields whose control is the form field `control`.
template <typename T>
constexpr const SettingsField& SettingOf(T WorkbookForm::*control) {
  for (const SettingsField& f : kSettingsFields) {
    const auto* shown = std::get_if<T WorkbookForm::*>(&f.control);
    if (shown && *shown == control) return f;
  }
  throw std::logic_error("no setting is shown in that field");
}

// A control of a setting kept in the project's side file, given by what is
// the widget's own (its component name and how it is bound) and the form
// field it shows; its caption is the setting's, in kSettingsFields.
template <typename T>
constexpr FormControl SideFileControl(const char* control, FormControl::Binding binding,
                                      T WorkbookForm::*field) {
  return {control, binding, field, SettingOf(field).caption};
}

// The settings page's controls of the settings kept in the project's side
// file (the rejection method, its critical value, the statistics, the
// control-point file, the known points of the plane adjustment, the height
// fit's file, model, geoid and delta, the weights, the seven parameters with
// their convention and the local control-point file), bound like those of
// kWorkbookControls.
// Built when the program starts: the sanitizers' null checks keep the
// captions' look-up out of constant evaluation.
inline const auto kSideFileControls = std::to_array<FormControl>({
    SideFileControl("RadioGroup3", FormControl::Binding::ItemIndex, &WorkbookForm::rejectionMethod),
    SideFileControl("Edit19", FormControl::Binding::Text, &WorkbookForm::criticalValue),
    SideFileControl("CheckBox10", FormControl::Binding::Checked, &WorkbookForm::statistics),
    SideFileControl("Edit20", FormControl::Binding::Text, &WorkbookForm::controlFile),
    SideFileControl("planeControlEdit", FormControl::Binding::Text,
                    &WorkbookForm::planeControlFile),
    SideFileControl("planeScaleRotationBox", FormControl::Binding::Checked,
                    &WorkbookForm::planeScaleRotation),
    SideFileControl("Edit21", FormControl::Binding::Text, &WorkbookForm::heightsFile),
    SideFileControl("ComboBox12", FormControl::Binding::ItemIndex, &WorkbookForm::heightModel),
    SideFileControl("ComboBox13", FormControl::Binding::Text, &WorkbookForm::heightGeoid),
    SideFileControl("Edit22", FormControl::Binding::Text, &WorkbookForm::heightDelta),
    SideFileControl("ComboBox14", FormControl::Binding::ItemIndex, &WorkbookForm::weightModel),
    SideFileControl("Edit23", FormControl::Binding::Text, &WorkbookForm::weightFactor),
    SideFileControl("Edit24", FormControl::Binding::Text, &WorkbookForm::centringMm),
    SideFileControl("Edit25", FormControl::Binding::Text, &WorkbookForm::weightPpm),
    SideFileControl("Edit26", FormControl::Binding::Text, &WorkbookForm::centringFile),
    SideFileControl("CheckBox11", FormControl::Binding::Checked, &WorkbookForm::estimateVariances),
    SideFileControl("Edit27", FormControl::Binding::Text, &WorkbookForm::vceGroupsFile),
    SideFileControl("Edit28", FormControl::Binding::Text, &WorkbookForm::datumTx),
    SideFileControl("Edit29", FormControl::Binding::Text, &WorkbookForm::datumTy),
    SideFileControl("Edit30", FormControl::Binding::Text, &WorkbookForm::datumTz),
    SideFileControl("Edit31", FormControl::Binding::Text, &WorkbookForm::datumRx),
    SideFileControl("Edit32", FormControl::Binding::Text, &WorkbookForm::datumRy),
    SideFileControl("Edit33", FormControl::Binding::Text, &WorkbookForm::datumRz),
    SideFileControl("Edit34", FormControl::Binding::Text, &WorkbookForm::datumScale),
    SideFileControl("ComboBox15", FormControl::Binding::ItemIndex, &WorkbookForm::datumConvention),
    SideFileControl("Edit35", FormControl::Binding::Text, &WorkbookForm::localControlFile),
});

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
