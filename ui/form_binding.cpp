/*
 * Copies values between the widgets of a workbook window and a WorkbookForm. The constructor looks
 * each table entry up once and keeps it with its widget in bound_; Read and Write then walk bound_
 * and switch on the binding kind, casting the widget to learn its class. List and memo contents go
 * through shownItems_ and shownLines_, copies of what was last exchanged with the form, while
 * writing_ and linesEdited_ together tell a user's edit of the memo from a write by Write.
 */
#include "ui/form_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <stdexcept>

#include "ui/controls.h"
#include "ui/file_lists.h"

namespace koral {

namespace {

QString ToQ(const std::string& s) {
  return QString::fromStdString(s);
}

std::string FromQ(const QString& s) {
  return s.toStdString();
}

QStringList ToQList(const std::vector<std::string>& items) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& item : items) list << ToQ(item);
  return list;
}

// T must be the type of member pointer the entry holds, or std::get throws
// std::bad_variant_access. The switches below pick it by binding: string for Text, int for
// ItemIndex and Position, bool for Checked, a vector of strings for Items and Lines.
template <typename T>
T& Field(WorkbookForm& form, const FormControl& c) {
  return form.*std::get<T WorkbookForm::*>(c.member);
}

template <typename T>
const T& Field(const WorkbookForm& form, const FormControl& c) {
  return form.*std::get<T WorkbookForm::*>(c.member);
}

// A list whose items carry the values the form keeps is read and written by
// those; one marked "pathItems" takes a value it has no item for (a file
// chosen) as a new item before its last.
void SetText(QComboBox* box, const QString& text) {
  if (box->isEditable()) {
    if (box->currentText() != text) box->setEditText(text);
    return;
  }
  // Item data is matched before the caption, as TextOf also prefers the data when it reads the box
  // back.
  int item = box->findData(text);
  if (item < 0) item = box->findText(text);
  if (item < 0 && !text.isEmpty() && box->property("pathItems").toBool()) {
    // With items A, B and a last one, count is 3 and the new item goes in at 2, pushing the last
    // to 3; item is then already the index to select.
    item = box->count() - 1;
    box->insertItem(item, text, text);
  }
  box->setCurrentIndex(item);
}

QString TextOf(const QComboBox* box) {
  const QVariant data = box->currentData();
  return !box->isEditable() && data.isValid() ? data.toString() : box->currentText();
}

}  // namespace

// The name model is a child of root and lives as long as it does. bound_ points at the table
// entries themselves, and the memo's handler holds `this`, so the binding must neither move nor go
// away while the memo can still signal.
FormBinding::FormBinding(QWidget* root) : pointNames_(new QStringListModel(root)) {
  const auto bind = [&](const FormControl& c) {
    QWidget* widget = root->findChild<QWidget*>(QString::fromLatin1(c.control));
    if (!widget) throw std::logic_error(std::string("no control ") + c.control);
    bound_.push_back({&c, widget});
    if (c.binding == FormControl::Binding::Lines) {
      auto* memo = qobject_cast<QPlainTextEdit*>(widget);
      QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this] {
        // setPlainText in WriteOne emits this signal too; without the test a write would pass for
        // a user's edit.
        if (!writing_) linesEdited_ = true;
      });
    }
  };
  for (const FormControl& c : kWorkbookControls) bind(c);
  for (const FormControl& c : kSideFileControls) bind(c);
  // The point boxes share one list of names; none adds to it what is typed.
  for (std::string WorkbookForm::*box : kPointBoxes) {
    for (const Bound& b : bound_) {
      // Tested first, as std::get on the next line throws for an entry whose member is not a
      // string.
      if (b.control->binding != FormControl::Binding::Text) continue;
      if (std::get<std::string WorkbookForm::*>(b.control->member) != box) continue;
      auto* combo = qobject_cast<QComboBox*>(b.widget);
      combo->setModel(pointNames_);
      combo->setInsertPolicy(QComboBox::NoInsert);
      pointBoxes_.push_back(combo);
    }
  }
}

QWidget* FormBinding::Widget(const char* control) const {
  for (const Bound& b : bound_) {
    if (qstrcmp(b.control->control, control) == 0) return b.widget;
  }
  return nullptr;
}

void FormBinding::Read(WorkbookForm& form) {
  for (const Bound& b : bound_) ReadOne(b, form);
}

void FormBinding::ReadOne(const Bound& b, WorkbookForm& form) {
  const FormControl& c = *b.control;
  QWidget* w = b.widget;
  using B = FormControl::Binding;
  switch (c.binding) {
    case B::Text:
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        Field<std::string>(form, c) = FromQ(edit->text());
      } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        Field<std::string>(form, c) = FromQ(TextOf(box));
      } else if (auto* label = qobject_cast<QLabel*>(w)) {
        Field<std::string>(form, c) = FromQ(label->text());
      } else if (auto* dirs = qobject_cast<DirectoryListBox*>(w)) {
        Field<std::string>(form, c) = FromQ(dirs->Directory());
      }
      return;
    case B::ItemIndex:
      if (auto* box = qobject_cast<QComboBox*>(w)) {
        Field<int>(form, c) = box->currentIndex();
      } else if (auto* group = qobject_cast<RadioGroup*>(w)) {
        Field<int>(form, c) = group->ItemIndex();
      }
      return;
    case B::Checked:
      Field<bool>(form, c) = qobject_cast<QCheckBox*>(w)->isChecked();
      return;
    case B::Position:
      Field<int>(form, c) = qobject_cast<UpDown*>(w)->Position();
      return;
    case B::Items:
      // Only the engine fills the list.
      Field<std::vector<std::string>>(form, c) = shownItems_;
      return;
    case B::Lines:
      if (linesEdited_) {
        const QString text = qobject_cast<QPlainTextEdit*>(w)->toPlainText();
        shownLines_.clear();
        // split would give one empty line for an empty text, so that case is left with no lines at
        // all. The text "a\nb\n" gives three: "a", "b" and an empty one.
        if (!text.isEmpty()) {
          for (const QString& line : text.split(QLatin1Char('\n')))
            shownLines_.push_back(FromQ(line));
        }
        linesEdited_ = false;
      }
      Field<std::vector<std::string>>(form, c) = shownLines_;
      return;
  }
}

void FormBinding::Write(const WorkbookForm& form) {
  writing_ = true;
  // Items before texts: a new list would otherwise clear a box's text.
  if (form.pointBoxItems != shownPointNames_) {
    shownPointNames_ = form.pointBoxItems;
    pointNames_->setStringList(ToQList(shownPointNames_));
  }
  for (const Bound& b : bound_) WriteOne(b, form);
  writing_ = false;
}

void FormBinding::WriteOne(const Bound& b, const WorkbookForm& form) {
  const FormControl& c = *b.control;
  QWidget* w = b.widget;
  using B = FormControl::Binding;
  switch (c.binding) {
    case B::Text: {
      const QString text = ToQ(Field<std::string>(form, c));
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // Setting an equal text again would drop the selection and the undo history, so it is
        // skipped.
        if (edit->text() != text) {
          edit->setText(text);
          // The start of a long number is the part that tells it.
          edit->setCursorPosition(0);
        }
      } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        SetText(box, text);
      } else if (auto* label = qobject_cast<QLabel*>(w)) {
        SetLabelText(label, text);
      } else if (auto* dirs = qobject_cast<DirectoryListBox*>(w)) {
        // A directory that is not there cannot be shown; the list keeps its own.
        if (dirs->Directory() != text) dirs->SetDirectory(text);
      }
      return;
    }
    case B::ItemIndex: {
      const int index = Field<int>(form, c);
      if (auto* box = qobject_cast<QComboBox*>(w)) {
        if (box->currentIndex() != index) box->setCurrentIndex(index);
      } else if (auto* group = qobject_cast<RadioGroup*>(w)) {
        if (group->ItemIndex() != index) group->SetItemIndex(index);
      }
      return;
    }
    case B::Checked: {
      auto* check = qobject_cast<QCheckBox*>(w);
      if (check->isChecked() != Field<bool>(form, c)) check->setChecked(Field<bool>(form, c));
      return;
    }
    case B::Position:
      qobject_cast<UpDown*>(w)->SetPosition(Field<int>(form, c));
      return;
    case B::Items: {
      const auto& items = Field<std::vector<std::string>>(form, c);
      // Refilling the list would lose its selection and scroll position, so equal items end here.
      if (items == shownItems_) return;
      shownItems_ = items;
      auto* list = qobject_cast<QListWidget*>(w);
      list->clear();
      list->addItems(ToQList(items));
      return;
    }
    case B::Lines: {
      const auto& lines = Field<std::vector<std::string>>(form, c);
      // shownLines_ is out of date once the user has typed, so equality with it proves nothing
      // then: with "a" shown and "ab" typed, a form still holding "a" must be written to bring the
      // memo back.
      if (!linesEdited_ && lines == shownLines_) return;
      shownLines_ = lines;
      linesEdited_ = false;
      qobject_cast<QPlainTextEdit*>(w)->setPlainText(ToQList(lines).join(QLatin1Char('\n')));
      return;
    }
  }
}

}  // namespace koral
