/*
 * Gives the shared controls their behaviour, and the names, values and change events that
 * assistive technology reads. Captions pass through AccessibleText before they become accessible
 * names. The first ValueLabel installs a factory, through which Qt gets a ValueLabelAccessible for
 * such a label; that object reads from ShownText, and ElidedLabel draws from the same text. A
 * shown value should therefore change through SetValue or SetLabelText, since a bare setText skips
 * the events SetValue sends. UpDown and RadioGroup turn the clicks of their buttons into one
 * signal of their own.
 */
#include "ui/controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QPainter>
#include <QTextDocument>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace koral {

QString AccessibleText(const QString& caption) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // The character after an ampersand is taken as it stands: "&File" gives "File" and "A && B"
    // gives "A & B". An ampersand at the very end is kept.
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    text += caption[i];
  }
  return text;
}

void SetAccessibleCaption(QWidget* widget, const QString& caption) {
  widget->setAccessibleName(AccessibleText(caption));
}

QLabel* LabelFor(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  SetAccessibleCaption(label, text);
  // A box without a caption of its own is found under its label's text.
  if (buddy->accessibleName().isEmpty()) SetAccessibleCaption(buddy, text);
  return label;
}

// ---------------------------------------------------------------- ValueLabel

namespace {

// What assistive technology asks of a value label: its caption as the name,
// what it shows as the value and, unless one was set, as the description.
class ValueLabelAccessible : public QAccessibleWidget {
 public:
  explicit ValueLabelAccessible(ValueLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    const auto* label = static_cast<const ValueLabel*>(widget());
    switch (t) {
      case QAccessible::Name:
        return label->accessibleName().isEmpty() ? label->ShownText() : label->accessibleName();
      case QAccessible::Value:
        return label->ShownText();
      case QAccessible::Description:
        return label->accessibleDescription().isEmpty() ? label->ShownText()
                                                        : label->accessibleDescription();
      default:
        return QAccessibleWidget::text(t);
    }
  }
};

QAccessibleInterface* ValueLabelFactory(const QString&, QObject* object) {
  // The cast also matches classes derived from ValueLabel, such as ElidedLabel. Null for other
  // objects lets Qt go on to its other factories.
  if (auto* label = qobject_cast<ValueLabel*>(object)) return new ValueLabelAccessible(label);
  return nullptr;
}

}  // namespace

ValueLabel::ValueLabel(const QString& caption, QWidget* parent) : QLabel(parent) {
  // A static local is initialised once, so the factory is installed with the first label and not
  // again for later ones.
  static const bool installed = [] {
    QAccessible::installFactory(ValueLabelFactory);
    return true;
  }();
  (void)installed;
  if (!caption.isEmpty()) SetAccessibleCaption(this, caption);
}

QString ValueLabel::ShownText() const {
  const QString shown = text();
  // For AutoText this is the same guess QLabel makes when it draws, so markup is removed just
  // where it is not shown as text.
  if (textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText();
  }
  return shown;
}

void ValueLabel::SetValue(const QString& text) {
  // Setting the same text again sends no event, so a screen reader is not made to repeat it.
  if (text == this->text()) return;
  setText(text);
  QAccessibleValueChangeEvent value(this, ShownText());
  QAccessible::updateAccessibility(&value);
  // The shown text stands in for the description while none is set, so just then the description
  // has changed too.
  if (accessibleDescription().isEmpty()) {
    QAccessibleEvent description(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
  }
}

QSize ElidedLabel::sizeHint() const {
  return {0, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::DrawnText() const {
  // The cut is made on the text without markup, so it cannot fall inside a tag; text() itself
  // stays whole for screen readers.
  return fontMetrics().elidedText(ShownText(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   DrawnText());
}

void SetLabelText(QLabel* label, const QString& text) {
  if (auto* value = qobject_cast<ValueLabel*>(label)) {
    value->SetValue(text);
  } else if (label->text() != text) {
    label->setText(text);
  }
}

UpDown::UpDown(int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(maximum),
      position_(std::clamp(position, minimum, maximum)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QToolButton* arrow : {up_, down_}) {
    arrow->setArrowType(arrow == up_ ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAccessibleName(arrow == up_ ? QStringLiteral("增大") : QStringLiteral("减小"));
    arrow->setAutoRepeat(true);
    // A click on an arrow leaves the keyboard focus where it was, for instance in the buddy box.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setFixedSize(16, 11);
    layout->addWidget(arrow);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  setFixedSize(16, 22);
}

void UpDown::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
}

void UpDown::Step(int step) {
  if (buddy_) {
    bool ok = false;
    const int shown = buddy_->text().trimmed().toInt(&ok);
    // A number typed into the box replaces the stored position before the step. With a range of 0
    // to 10, "7" steps up to 8, and "12" is first clamped to 10 and stays there. Text that is no
    // number is ignored, and the step starts from the last position.
    if (ok) position_ = std::clamp(shown, minimum_, maximum_);
    position_ = std::clamp(position_ + step, minimum_, maximum_);
    buddy_->setText(QString::number(position_));
  }
  // Sent after the box has its new number, so a handler can read it there; sent also when the
  // range allowed no step.
  emit clicked(step);
}

// ---------------------------------------------------------------- RadioGroup

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  SetAccessibleCaption(this, caption);
  auto* layout = new QVBoxLayout(this);
  for (qsizetype i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    SetAccessibleCaption(button, items[i]);
    // The item's index serves as the button's id, which lets checkedId and idClicked speak in
    // indexes.
    buttons_->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
  }
  connect(buttons_, &QButtonGroup::idClicked, this, &RadioGroup::itemChosen);
}

int RadioGroup::ItemIndex() const {
  return buttons_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* button = buttons_->button(index)) {
    button->setChecked(true);
  } else if (QAbstractButton* checked = buttons_->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for that moment. This is how an index without a button, such as -1, clears the choice.
    buttons_->setExclusive(false);
    checked->setChecked(false);
    buttons_->setExclusive(true);
  }
}

QAbstractButton* RadioGroup::Button(int index) const {
  return buttons_->button(index);
}

}  // namespace koral
