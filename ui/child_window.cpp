/*
 * Decides whether a child window may close, by asking about its unsaved changes and acting on the
 * answer.
 */
#include "ui/child_window.h"

#include <QCloseEvent>

#include "ui/dialogs.h"

namespace koral {

bool ChildWindow::MayClose() {
  if (!dialogs_ || !HasUnsavedChanges()) return true;
  const QString question =
      QStringLiteral("“%1”已经修改。\n要保存修改吗？").arg(DocumentName());
  switch (dialogs_->AskSaveChanges(QString::fromUtf8(kMessageCaption), question)) {
    case SaveChoice::Discard:
      return true;
    case SaveChoice::Cancel:
      return false;
    case SaveChoice::Save:
      break;
  }
  SaveChanges();
  // SaveChanges returns nothing, so whether it worked is read from the unsaved state itself.
  return !HasUnsavedChanges();
}

void ChildWindow::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace koral
