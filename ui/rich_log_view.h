#pragma once
// A view of a RichLog: every line in its colour, kept in step with the log
// as lines come. The log is the model; the view never changes it.
//
// A report of a large network runs to hundreds of thousands of lines, so the
// view is a list of rows of one height: it lays out and paints only the
// lines in sight. Lines may be posted from a worker thread; the view keeps
// its own copy of them, taken on the posting thread as each line comes, and
// shows them on its own thread as soon as it gets to it. Everything the
// view offers (copy, save, print) reads that copy, never the log.

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <atomic>
#include <mutex>
#include <vector>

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

  // The lines shown, in order.
  const std::vector<LogLine>& Lines() const { return lines_; }
  // The width of the widest line in pixels of the font, as far as it is
  // known without measuring every line.
  int WidestLine() const { return widest_; }
  void SetFont(const QFont& font);

  // Takes what the log's thread has posted; run on the model's thread.
  void Flush();

 signals:
  void linesAdded();

 private:
  void OnLogChanged(RichLog::Change change);
  void Measure(const LogLine& line);

  RichLog& log_;
  int observer_ = 0;
  std::vector<LogLine> lines_;
  std::mutex mutex_;
  std::vector<LogLine> pending_;  // posted, not yet shown
  bool pendingReset_ = false;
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
  // What the view shows, read on its own thread.
  const std::vector<LogLine>& ShownLines() const { return model_->Lines(); }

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
