#pragma once
// Small controls the windows share, and the accessible names they carry.

#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QToolButton;

namespace koral {

// A caption as a screen reader says it: without the "&" of its mnemonic.
QString AccessibleText(const QString& caption);
// The widget is found under its caption or its label's text.
void SetAccessibleCaption(QWidget* widget, const QString& caption);

// The interface texts are UTF-8 in the sources.
inline QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A widget under its component name, found by that name and by its caption.
template <typename W>
W* Named(W* widget, const char* name, const QString& caption) {
  widget->setObjectName(QString::fromLatin1(name));
  SetAccessibleCaption(widget, caption);
  return widget;
}

// A label for a box; a box without an accessible name of its own is found
// under the label's text.
QLabel* LabelFor(const QString& text, QWidget* buddy);

// A label that shows a value (a result, the diagram's scale, a count, a
// folder). A screen reader finds it under its caption, its accessible name,
// and reads what it shows as its value and its description, as a sighted
// user reads it; SetValue tells assistive technology of each change.
class ValueLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ValueLabel(const QString& caption = {}, QWidget* parent = nullptr);

  void SetValue(const QString& text);
  // The text as read, without the markup of a rich-text label.
  QString ShownText() const;
};

// A value label of one line that cuts a text too long for its room with
// "…" instead of drawing it beyond, and asks for no width of its own: what
// stands beside it keeps its room.
class ElidedLabel : public ValueLabel {
 public:
  using ValueLabel::ValueLabel;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as drawn in the room the label has.
  QString DrawnText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A QLabel's text set as shown; a value label tells assistive technology.
void SetLabelText(QLabel* label, const QString& text);

// An up-down control: two small arrows with a position in a range. With a
// buddy box the arrows step the number in the box; without one they only
// report the click, for a handler that decides what it means.
class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(int minimum, int maximum, int position, QWidget* parent = nullptr);

  int Position() const { return position_; }
  void SetPosition(int position);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  // The box whose number the arrows step; its number is the position.
  void SetBuddy(QLineEdit* buddy) { buddy_ = buddy; }

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  // +1 for the upper arrow, -1 for the lower one.
  void clicked(int step);

 private:
  void Step(int step);

  int minimum_;
  int maximum_;
  int position_;
  QLineEdit* buddy_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
};

// A group of radio buttons under a caption, one of which is chosen.
class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  // -1 when none is chosen.
  int ItemIndex() const;
  void SetItemIndex(int index);
  QAbstractButton* Button(int index) const;

 signals:
  // The user chose an item.
  void itemChosen(int index);

 private:
  QButtonGroup* buttons_;
};

}  // namespace koral
