#pragma once
// A view of a RichLog: every line in its colour, kept in step with the log
// as lines come. The log is the model; the view never changes it.
//
// A report of a large network runs to millions of lines, so the view is a
// list of rows of one height: it lays out and paints only the lines in
// sight, and it keeps no copy of them: its rows are the first lines of the
// log, read from the log's own storage (core/rich_log.h, LogLinesReading).
// Lines may be posted from a worker thread; the posting thread only tells
// the view that lines came, and the view takes them on its own thread as
// soon as it gets to it: until then its rows stay as they were. Everything
// the view offers (copy, save, print) reads the rows it shows.

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/rich_log.h"

class QPrinter;

namespace koral {

// 0x00BBGGRR as a Qt colour.
QColor ToQColor(Colour colour);

// The lines of a log as rows: the text, and the line's colour as the
// foreground.
class LogLinesModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit LogLinesModel(RichLog& log, QObject* parent = nullptr);
  ~LogLinesModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The lines shown, in order, read on the model's thread. While the
  // reading lives, nothing may be posted to the log on this thread, nor may
  // a signal of the model be sent (the views it reaches read too).
  LogLinesReading Lines() const { return LogLinesReading(log_.Lines(), shown_); }
  std::size_t LineCount() const { return shown_; }
  // The width of the widest line in pixels of the font, as far as it is
  // known without measuring every line.
  int WidestLine() const { return widest_; }
  void SetFont(const QFont& font);

  // Takes what the log's thread has posted; run on the model's thread.
  void Flush();

 signals:
  void linesAdded();

 private:
  void OnLogChanged();
  void Measure(const LogLinesReading& lines, std::size_t first);

  RichLog& log_;
  int observer_ = 0;
  // The rows: the first lines of the log as it was after this many clears.
  std::size_t shown_ = 0;
  std::uint64_t shownClears_ = 0;
  std::atomic<bool> flushQueued_{false};
  QFont font_;
  int widest_ = 0;
  int widestColumns_ = 0;
};

class RichLogView : public QListView {
  Q_OBJECT
 public:
  explicit RichLogView(RichLog& log, QWidget* parent = nullptr);
  ~RichLogView() override;

  RichLog& Log() const { return log_; }
  LogLinesModel* LinesModel() const { return model_; }
  // What the view shows, read on its own thread (LogLinesModel::Lines).
  LogLinesReading ShownLines() const { return model_->Lines(); }

  // The font size, in points; changes apply to every line.
  double FontPoints() const { return fontPoints_; }
  void ChangeFontSize(double deltaPoints);

  // Every line, in its colour, on the printer.
  void Print(QPrinter& printer) const;

 public slots:
  // The selected lines as plain text on the clipboard, one per line.
  void copy();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyFont();
  void OnLinesAdded();

  RichLog& log_;
  LogLinesModel* model_;
  // Kept here: the font's own size is in pixels at first, rounded when read.
  double fontPoints_ = 0;
  bool scrollPending_ = false;
  int laidOutWidth_ = 0;
};

}  // namespace koral
