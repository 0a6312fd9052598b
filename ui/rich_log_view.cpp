#include "ui/rich_log_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

namespace koral {

QColor ToQColor(Colour colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

RichLogView::RichLogView(RichLog& log, QWidget* parent) : QPlainTextEdit(parent), log_(log) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont font = QApplication::font();
  font.setPixelSize(17);
  setFont(font);
  fontPoints_ = 17.0 * 72.0 / logicalDpiY();
  observer_ =
      log_.AddObserver([this](const RichLog&, RichLog::Change change) { OnLogChanged(change); });
  log_.SetBeepHook([] { QApplication::beep(); });
  ShowAll();
}

RichLogView::~RichLogView() {
  log_.RemoveObserver(observer_);
  log_.SetBeepHook({});
}

void RichLogView::ChangeFontSize(double deltaPoints) {
  fontPoints_ = std::clamp(fontPoints_ + deltaPoints, 1.0, 200.0);
  QFont f = font();
  f.setPointSizeF(fontPoints_);
  setFont(f);
}

void RichLogView::OnLogChanged(RichLog::Change change) {
  if (change == RichLog::Change::Reset) {
    ShowAll();
    return;
  }
  const auto& lines = log_.Lines();
  // Lines are only ever appended; catch up with all that came.
  while (shownLines_ < static_cast<int>(lines.size())) {
    AppendLine(lines[static_cast<std::size_t>(shownLines_)]);
  }
  ScrollToEndSoon();
}

void RichLogView::AppendLine(const LogLine& line) {
  QTextCharFormat format;
  format.setForeground(ToQColor(line.colour));
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  if (shownLines_ == 0) {
    cursor.setBlockCharFormat(format);
  } else {
    cursor.insertBlock(QTextBlockFormat(), format);
  }
  // One block per line, also for a text that holds a line break.
  QString text = QString::fromStdString(line.text);
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  text.remove(QLatin1Char('\r'));
  cursor.insertText(text, format);
  ++shownLines_;
}

// Scrolling lays the whole text out; a burst of lines scrolls once, when
// the window next gets to it.
void RichLogView::ScrollToEndSoon() {
  if (scrollPending_) return;
  scrollPending_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  });
}

void RichLogView::ShowAll() {
  clear();
  shownLines_ = 0;
  for (const LogLine& line : log_.Lines()) AppendLine(line);
  ScrollToEndSoon();
}

}  // namespace koral
