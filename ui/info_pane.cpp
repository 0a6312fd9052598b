/*
 * Adds menu commands, a find bar and a count of red lines to the log view. RunStarted and RunEnded
 * bracket a run and leave its rows in runStart_ and runEnd_, the range NextRedLine goes round. The
 * methods that count or search rows flush the lines model first, so that lines already posted are
 * included. The enabled state of the actions in replacing_ serves as the lock: SetLinesLocked sets
 * it, and OpenFile and ClearPane test it.
 */
#include "ui/info_pane.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QScrollBar>
#include <QToolButton>
#include <cmath>

#include "core/error.h"
#include "core/rtf.h"
#include "core/text_file.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/text_encoding.h"

namespace koral {

namespace {

constexpr const char* kPrintJobName = "KORAL后处理信息";

// Rich text as the pane saves it, or plain text in GBK or UTF-8 (the
// command-line tool writes its reports in UTF-8), every line black.
std::vector<LogLine> ReadPaneFile(const std::string& path) {
  // The format is told from the file's bytes, not from its extension.
  if (LooksLikeRtf(ReadFileBytes(path))) return ReadLogFile(path);
  std::vector<LogLine> lines;
  for (std::string& text : ReadTextFileDetected(path).lines) {
    lines.push_back({kBlack, std::move(text)});
  }
  return lines;
}

}  // namespace

InfoPane::InfoPane(RichLog& log, DialogRunner& dialogs, QPrinter& printer, QWidget* parent)
    : RichLogView(log, parent),
      dialogs_(dialogs),
      printer_(printer),
      openDialog_(dialogs, FileDialogMode::Open, {}),
      saveDialog_(dialogs, FileDialogMode::Save, {QStringLiteral("保存"), {}, {}, {}, {}}),
      popup_(new QMenu(this)),
      findAction_(new QAction(QStringLiteral("查找&F..."), this)),
      findBar_(new QFrame(this)),
      findBox_(new QLineEdit),
      findStatus_(new ValueLabel(QStringLiteral("查找结果"))) {
  setObjectName(QStringLiteral("RichEdit1"));
  struct Item {
    const char* caption;
    const char* hint;
    void (InfoPane::*command)();
  };
  static constexpr Item kItems[] = {
      {"打开&O", "打开rtf文件", &InfoPane::OpenFile},
      {"保存&S", "保存信息提示栏中的内容到文件", &InfoPane::SaveFile},
      {"清除&R", "清除信息提示栏中的内容", &InfoPane::ClearPane},
      {"增大字号", "增大信息提示栏中的文字字号", &InfoPane::LargerFont},
      {"减小字号", "减小信息提示栏中的文字字号", &InfoPane::SmallerFont},
      {"打印", "打印信息提示栏中的内容", &InfoPane::PrintPane},
  };
  for (const Item& item : kItems) {
    // The pane is the action's parent, so that its hint reaches the main
    // window's status bar.
    auto* action = new QAction(QString::fromUtf8(item.caption), this);
    SetHint(action, QString::fromUtf8(item.hint));
    connect(action, &QAction::triggered, this, item.command);
    popup_->addAction(action);
    // Open comes before Clear in kItems, so replacing_.front() is Open and replacing_.back() is
    // Clear. OpenFile and ClearPane rely on that order.
    if (item.command == &InfoPane::OpenFile || item.command == &InfoPane::ClearPane) {
      replacing_.append(action);
    }
  }

  // Find works in every window of the application: the pane is always there.
  findAction_->setShortcut(QKeySequence::Find);
  findAction_->setShortcutContext(Qt::WindowShortcut);
  SetHint(findAction_, QStringLiteral("在信息提示栏中查找文字"));
  connect(findAction_, &QAction::triggered, this, &InfoPane::ShowFindBar);
  addAction(findAction_);
  popup_->addSeparator();
  popup_->addAction(findAction_);

  auto* frame = static_cast<QFrame*>(findBar_);
  frame->setObjectName(QStringLiteral("FindBar"));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  Named(findBox_, "FindBox", QStringLiteral("查找"));
  findBox_->setPlaceholderText(QStringLiteral("查找"));
  findBox_->setFixedWidth(180);
  findBox_->installEventFilter(this);
  // The box was made without a parent; adding it to the layout makes the frame its parent and
  // owner.
  layout->addWidget(findBox_);
  struct Button {
    const char* name;
    const char* caption;
    const char* hint;
    std::function<void()> run;
  };
  const Button buttons[] = {
      {"FindPrevious", "上一个", "查找上一个 (Shift+Enter)",
       [this] { Find(findBox_->text(), true); }},
      {"FindNext", "下一个", "查找下一个 (Enter)", [this] { Find(findBox_->text()); }},
      {"FindClose", "关闭", "关闭查找 (Esc)", [this] { findBar_->hide(); }},
  };
  for (const Button& b : buttons) {
    auto* button = Named(new QToolButton, b.name, QString::fromUtf8(b.caption));
    button->setText(QString::fromUtf8(b.caption));
    SetHint(button, QString::fromUtf8(b.hint));
    connect(button, &QToolButton::clicked, this, b.run);
    layout->addWidget(button);
  }
  findStatus_->setObjectName(QStringLiteral("FindStatus"));
  layout->addWidget(findStatus_);
  // Typing finds from the line found last, so that the match grows in place.
  connect(findBox_, &QLineEdit::textEdited, this,
          [this](const QString& text) { Find(text, false, true); });
  findBar_->hide();

  // A pane opened from a file or cleared holds no line of the last run.
  connect(LinesModel(), &QAbstractItemModel::modelReset, this, [this] {
    // A finished run at rows 40 to 90 becomes 0 to 0, an empty range for NextRedLine. During a run
    // runEnd_ stays -1 and the run now counts from row 0. Before the first run both stay -1.
    if (runStart_ >= 0) runStart_ = 0;
    runEnd_ = std::min(runEnd_, 0);
  });
}

void InfoPane::ShowFindBar() {
  findStatus_->clear();
  findBar_->show();
  // The bar lies over the viewport, another child of the pane, so it has to be brought to the
  // front.
  findBar_->raise();
  PlaceFindBar();
  findBox_->setFocus();
  findBox_->selectAll();
}

void InfoPane::PlaceFindBar() {
  findBar_->adjustSize();
  const QRect area = viewport()->geometry();
  // The bar's right edge follows the viewport's, which leaves the scroll bar uncovered. In a
  // viewport from 0 to 299 a bar 400 wide would start at -101; max puts it at 0, so that the find
  // box stays in sight.
  findBar_->move(std::max(area.left(), area.right() - findBar_->width()), area.top());
}

void InfoPane::resizeEvent(QResizeEvent* event) {
  RichLogView::resizeEvent(event);
  if (findBar_->isVisible()) PlaceFindBar();
}

bool InfoPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == findBox_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Find(findBox_->text(), key->modifiers() & Qt::ShiftModifier);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      findBar_->hide();
      setFocus();
      return true;
    }
  }
  return RichLogView::eventFilter(watched, event);
}

void InfoPane::SelectRow(int row) {
  const QModelIndex index = model()->index(row, 0);
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::PositionAtCenter);
}

bool InfoPane::Find(const QString& text, bool backward, bool fromCurrent) {
  LinesModel()->Flush();
  const int count = model()->rowCount();
  if (text.isEmpty() || count == 0) {
    findStatus_->clear();
    return false;
  }
  // With no current line the search starts just outside the rows: forward at -1, so row 0 comes
  // first, backward at count, so the last row does.
  const int current = currentIndex().isValid() ? currentIndex().row() : (backward ? count : -1);
  const int step = backward ? -1 : 1;
  const int first = fromCurrent && currentIndex().isValid() ? current : current + step;
  for (int k = 0; k < count; ++k) {
    // The remainder of a negative number is negative in C++, hence the added count. With 5 rows,
    // going backward from row 1, the order is 0, 4, 3, 2, 1: the current row comes last, so a sole
    // match finds itself again.
    const int row = ((first + step * k) % count + count) % count;
    if (model()->index(row, 0).data().toString().contains(text, Qt::CaseInsensitive)) {
      SelectRow(row);
      SetLabelText(findStatus_, QStringLiteral("第%1行").arg(row + 1));
      findStatus_->setStyleSheet(QString());
      return true;
    }
  }
  SetLabelText(findStatus_, QStringLiteral("找不到“%1”").arg(text));
  findStatus_->setStyleSheet(QStringLiteral("color: red"));
  return false;
}

void InfoPane::RunStarted() {
  // Taken in first, so that lines posted before the run are not counted as its own.
  LinesModel()->Flush();
  runStart_ = static_cast<int>(LinesModel()->LineCount());
  // Marks the run as not ended; NextRedLine finds nothing until RunEnded sets the end.
  runEnd_ = -1;
}

void InfoPane::RunEnded() {
  if (runStart_ < 0) return;
  // The worker has ended: everything it posted is in the log, and taken here.
  LinesModel()->Flush();
  {
    const LogLinesReading lines = ShownLines();
    runEnd_ = static_cast<int>(lines.size());
    // Keeps the range valid if the view now has fewer lines than at the start: start 50 with 30
    // lines becomes 30, and no red line is counted.
    runStart_ = std::min(runStart_, runEnd_);
    lastRunRedLines_ = 0;
    for (auto i = static_cast<std::size_t>(runStart_); i < lines.size(); ++i) {
      if (lines.ColourOf(i) == kRed) ++lastRunRedLines_;
    }
  }
  // Emitted after the block has let the reading go, so that no slot runs while it is held.
  emit runLinesCounted(lastRunRedLines_);
}

bool InfoPane::NextRedLine() {
  LinesModel()->Flush();
  int found = -1;
  {
    const LogLinesReading lines = ShownLines();
    const int end = std::min(runEnd_, static_cast<int>(lines.size()));
    const int start = std::max(runStart_, 0);
    // Also the way out before the first run, during a run and after a reset.
    if (end <= start) return false;
    const int current = currentIndex().isValid() ? currentIndex().row() : start - 1;
    const int span = end - start;
    for (int k = 1; k <= span && found < 0; ++k) {
      // For a run at rows 10 to 13 with row 11 current, the order is 12, 13, 10, 11. With nothing
      // selected, current is 9 and row 10 comes first. A current row outside the run is wrapped
      // into it, and k still covers each row once.
      const int row = start + ((current - start + k) % span + span) % span;
      if (lines.ColourOf(static_cast<std::size_t>(row)) == kRed) found = row;
    }
  }
  // Selected with the reading let go: the view reads the row again.
  if (found < 0) return false;
  SelectRow(found);
  return true;
}

void InfoPane::SetLinesLocked(bool locked) {
  for (QAction* action : replacing_) action->setEnabled(!locked);
}

void InfoPane::contextMenuEvent(QContextMenuEvent* event) {
  popup_->exec(event->globalPos());
}

void InfoPane::OpenFile() {
  // The command is public and can be called without the menu, so a disabled action alone would not
  // stop it.
  if (!replacing_.front()->isEnabled()) return;
  const auto path = openDialog_.Execute({});
  if (!path) return;
  try {
    // The file is read completely before Assign is called, so a failed read leaves the pane's
    // lines as they were.
    Log().Assign(ReadPaneFile(*path));
  } catch (const KoralError& e) {
    dialogs_.ShowMessage(QString::fromUtf8(kMessageCaption), QString::fromStdString(e.what()));
  }
}

void InfoPane::SaveFile() {
  FileDialogRequest request;
  request.confirmOverwrite = false;
  const auto path = saveDialog_.Execute(request);
  if (!path) return;
  RtfFont rtfFont;
  rtfFont.name = font().family().toStdString();
  // RTF gives font sizes in half points: 10.5 points become 21.
  rtfFont.halfPoints = static_cast<int>(std::lround(FontPoints() * 2));
  try {
    WriteRtfFile(*path, ShownLines(), rtfFont);
  } catch (const KoralError& e) {
    dialogs_.ShowMessage(QString::fromUtf8(kMessageCaption), QString::fromStdString(e.what()));
  }
}

void InfoPane::ClearPane() {
  if (!replacing_.back()->isEnabled()) return;
  Log().Clear();
}

void InfoPane::LargerFont() {
  ChangeFontSize(1);
}

void InfoPane::SmallerFont() {
  ChangeFontSize(-1);
}

void InfoPane::PrintPane() {
  // The printer is only referred to, not owned, so the job name is set again for each print.
  printer_.setDocName(QString::fromUtf8(kPrintJobName));
  if (!dialogs_.RunPrintDialog(printer_)) return;
  Print(printer_);
}

}  // namespace koral
