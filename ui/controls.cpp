/*
 * Builds the small shared controls and gives them accessible names free of mnemonic marks. The
 * arrows of UpDown lead to Step, which reads the number in the buddy box, changes it and writes it
 * back before clicked is emitted. RadioGroup uses item positions as button ids, so an index leads
 * straight to its button.
 */
#include "ui/controls.h"

#include <QLabel>

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace koral {

QString AccessibleText(const QString& caption) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // Skips the mark and keeps the character after it: "&File" gives "File" and "A && B" gives "A
    // & B". A "&" at the very end stays.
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
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setFixedSize(16, 11);
    layout->addWidget(arrow);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  setFixedSize(16, 22);
}

// Leaves the buddy box as it is; a number in the box replaces this position at the next step.
void UpDown::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
}

void UpDown::Step(int step) {
  if (buddy_) {
    bool ok = false;
    const int shown = buddy_->text().trimmed().toInt(&ok);
    // With a range of 1 to 10 and "25" in the box, the position first becomes 10 and the lower
    // arrow then gives 9. If the text is no number, the last position is stepped instead.
    if (ok) position_ = std::clamp(shown, minimum_, maximum_);
    position_ = std::clamp(position_ + step, minimum_, maximum_);
    buddy_->setText(QString::number(position_));
  }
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
    buttons_->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
  }
  // idClicked follows clicks, not setChecked, so SetItemIndex does not emit itemChosen.
  connect(buttons_, &QButtonGroup::idClicked, this, &RadioGroup::itemChosen);
}

int RadioGroup::ItemIndex() const {
  return buttons_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* button = buttons_->button(index)) {
    button->setChecked(true);
  } else if (QAbstractButton* checked = buttons_->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so the rule is lifted for
    // this change. An index without a button, such as -1, thus clears the choice.
    buttons_->setExclusive(false);
    checked->setChecked(false);
    buttons_->setExclusive(true);
  }
}

QAbstractButton* RadioGroup::Button(int index) const {
  return buttons_->button(index);
}

}  // namespace koral
