/*
 * Splits a hint at its first bar and puts the two parts on a widget or an action.
 */
#include "ui/hints.h"

#include <QAction>
#include <QWidget>

namespace koral {

QString ShortHint(const QString& hint) {
  const auto bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.left(bar);
}

// Later bars stay in the text: "a|b|c" gives "b|c".
QString LongHint(const QString& hint) {
  const auto bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.mid(bar + 1);
}

void SetHint(QWidget* widget, const QString& hint) {
  widget->setToolTip(ShortHint(hint));
  widget->setStatusTip(LongHint(hint));
}

void SetHint(QAction* action, const QString& hint) {
  action->setToolTip(ShortHint(hint));
  action->setStatusTip(LongHint(hint));
}

}  // namespace koral
