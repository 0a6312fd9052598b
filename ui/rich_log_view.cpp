#include "ui/rich_log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace koral {

namespace {

// Room beside the text in each row, in pixels.
constexpr int kRowMargin = 8;

// How long lines of a worker wait to be shown with those that follow them.
constexpr int kBatchMs = 40;

QString ShownText(std::string_view text) {
  // One row per line, also for a text that holds a line break.
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
  shown.remove(QLatin1Char('\r'));
  return shown;
}

bool OnThreadOf(const QObject* object) {
  return QThread::currentThread() == object->thread();
}

}  // namespace

QColor ToQColor(Colour colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

// ---------------------------------------------------------------- LogLinesModel

LogLinesModel::LogLinesModel(RichLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(log) {
  observer_ = log_.AddObserver([this](const RichLog&, RichLog::Change) { OnLogChanged(); });
  const LogLinesReading lines(log_.Lines());
  shown_ = lines.size();
  shownClears_ = lines.Clears();
}

LogLinesModel::~LogLinesModel() {
  log_.RemoveObserver(observer_);
}

// On the thread that changed the log: nothing is read there, the model's
// thread takes the lines when it gets to them.
void LogLinesModel::OnLogChanged() {
  if (OnThreadOf(this)) {
    Flush();
  } else if (!flushQueued_.exchange(true)) {
    // A worker posts faster than anyone reads: its lines are shown in
    // batches, a few tens of times a second, each a layout of the view.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(kBatchMs, this, &LogLinesModel::Flush); },
        Qt::QueuedConnection);
  }
}

void LogLinesModel::Flush() {
  flushQueued_ = false;
  std::size_t count = 0;
  bool reset = false;
  {
    // Lines measured with the reading held, rows told after it is let go:
    // the views read again as they are told.
    const LogLinesReading lines(log_.Lines());
    count = lines.size();
    reset = lines.Clears() != shownClears_;
    if (reset) {
      shownClears_ = lines.Clears();
      widest_ = 0;
      widestColumns_ = 0;
      Measure(lines, 0);
    } else if (count > shown_) {
      Measure(lines, shown_);
    } else {
      return;
    }
  }
  if (reset) {
    beginResetModel();
    shown_ = count;
    endResetModel();
  } else {
    beginInsertRows({}, static_cast<int>(shown_), static_cast<int>(count) - 1);
    shown_ = count;
    endInsertRows();
  }
  emit linesAdded();
}

void LogLinesModel::SetFont(const QFont& font) {
  font_ = font;
  widest_ = 0;
  widestColumns_ = 0;
  Measure(Lines(), 0);
}

void LogLinesModel::Measure(const LogLinesReading& lines, std::size_t first) {
  // Measuring every line would cost what showing it costs. A line's width
  // follows its width in columns (a Chinese character takes two, as in the
  // GBK listings), so only a line with more columns than any before is
  // measured.
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view text = lines.Text(i);
    int columns = 0;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        ++columns;
      } else if ((byte & 0xC0) != 0x80) {
        columns += 2;
      }
    }
    if (columns <= widestColumns_) continue;
    widestColumns_ = columns;
    widest_ = std::max(widest_, QFontMetrics(font_).horizontalAdvance(ShownText(text)));
  }
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_);
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(shown_)) return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ForegroundRole: {
      const LogLinesReading lines = Lines();
      // The log's thread may have cleared it since the rows were told: the
      // row shows nothing until the reset comes.
      if (lines.Clears() != shownClears_ || row >= lines.size()) return {};
      if (role == Qt::DisplayRole) return ShownText(lines.Text(row));
      return ToQColor(lines.ColourOf(row));
    }
    case Qt::SizeHintRole:
      return QSize(widest_ + kRowMargin, QFontMetrics(font_).height());
    default:
      return {};
  }
}

// ---------------------------------------------------------------- RichLogView

RichLogView::RichLogView(RichLog& log, QWidget* parent)
    : QListView(parent), log_(log), model_(new LogLinesModel(log, this)) {
  setModel(model_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  // The selection stays in sight when the pane loses the focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight,
             p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(p);

  QFont f = QApplication::font();
  f.setPixelSize(17);
  setFont(f);
  fontPoints_ = 17.0 * 72.0 / logicalDpiY();
  ApplyFont();

  connect(model_, &LogLinesModel::linesAdded, this, &RichLogView::OnLinesAdded);
  // The log may beep on a worker thread; the sound is made here.
  log_.SetBeepHook([] {
    if (QThread::currentThread() == qApp->thread()) {
      QApplication::beep();
    } else {
      QMetaObject::invokeMethod(
          qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    }
  });
  OnLinesAdded();
}

RichLogView::~RichLogView() {
  log_.SetBeepHook({});
}

void RichLogView::ChangeFontSize(double deltaPoints) {
  fontPoints_ = std::clamp(fontPoints_ + deltaPoints, 1.0, 200.0);
  QFont f = font();
  f.setPointSizeF(fontPoints_);
  setFont(f);
  ApplyFont();
}

void RichLogView::ApplyFont() {
  model_->SetFont(font());
  laidOutWidth_ = model_->WidestLine();
  // Rows of one size are measured once; a new size is measured again.
  doItemsLayout();
}

// Lines come in bursts; the view moves to the last line once, when it next
// gets to it.
void RichLogView::OnLinesAdded() {
  if (model_->WidestLine() > laidOutWidth_) {
    laidOutWidth_ = model_->WidestLine();
    scheduleDelayedItemsLayout();
  }
  if (scrollPending_) return;
  scrollPending_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    scrollToBottom();
  });
}

void RichLogView::copy() {
  QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList texts;
  for (const QModelIndex& row : rows) texts << row.data().toString();
  QApplication::clipboard()->setText(texts.join(QLatin1Char('\n')));
}

void RichLogView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    copy();
    return;
  }
  QListView::keyPressEvent(event);
}

void RichLogView::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  // Lines that came while the view was hidden were scrolled to at a size it
  // did not have.
  scrollToBottom();
}

void RichLogView::Print(QPrinter& printer) const {
  // The document is made only for the printer: the view itself never lays
  // out more than it shows.
  QTextDocument document;
  document.setDefaultFont(font());
  QTextCursor cursor(&document);
  {
    const LogLinesReading lines = ShownLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      QTextCharFormat format;
      format.setForeground(ToQColor(lines.ColourOf(i)));
      if (i > 0) cursor.insertBlock();
      cursor.insertText(ShownText(lines.Text(i)), format);
    }
  }
  document.print(&printer);
}

}  // namespace koral
