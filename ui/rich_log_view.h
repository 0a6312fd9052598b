#pragma once
// A view of a RichLog: every line in its colour, kept in step with the log
// as lines come. The log is the model; the view never changes it.

#include <QColor>
#include <QPlainTextEdit>

#include "core/rich_log.h"

namespace koral {

// 0x00BBGGRR as a Qt colour.
QColor ToQColor(Colour colour);

class RichLogView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit RichLogView(RichLog& log, QWidget* parent = nullptr);
  ~RichLogView() override;

  RichLog& Log() const { return log_; }

  // The font size, in points; changes apply to every line.
  double FontPoints() const { return fontPoints_; }
  void ChangeFontSize(double deltaPoints);

 private:
  void OnLogChanged(RichLog::Change change);
  void AppendLine(const LogLine& line);
  void ShowAll();
  void ScrollToEndSoon();

  RichLog& log_;
  int observer_ = 0;
  int shownLines_ = 0;
  // Kept here: the font's own size is in pixels at first, rounded when read.
  double fontPoints_ = 0;
  bool scrollPending_ = false;
};

}  // namespace koral
