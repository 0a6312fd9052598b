#pragma once
// Hints as the windows give them: "short|long". The short part is the tool
// tip, the long part the text of the status bar; a hint without "|" is both.

#include <QString>

class QAction;
class QWidget;

namespace koral {

QString ShortHint(const QString& hint);
QString LongHint(const QString& hint);

void SetHint(QWidget* widget, const QString& hint);
void SetHint(QAction* action, const QString& hint);

}  // namespace koral
