/*
 * Turns the pane's pop-up menu into actions on the shared log and the view that shows it. Opening
 * reads a file into lines and assigns them to the log, clearing empties it, and saving or printing
 * works from what the view shows. The commands that replace lines check a lock that the main
 * window sets during an adjustment. File errors arrive as KoralError and end in a message box.
 */
#include "ui/info_pane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPrinter>
#include <cmath>

#include "core/error.h"
#include "core/rtf.h"
#include "core/text_file.h"
#include "ui/hints.h"
#include "ui/text_encoding.h"

namespace koral {

namespace {

constexpr const char* kPrintJobName = "KORAL后处理信息";

// Rich text as the pane saves it, or plain text in GBK or UTF-8 (the
// command-line tool writes its reports in UTF-8), every line black.
std::vector<LogLine> ReadPaneFile(const std::string& path) {
  // The content decides, not the extension: the bytes are read once to choose the reader, which
  // then reads the file again itself.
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
      popup_(new QMenu(this)) {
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
    // The table's order matters here: open comes before clear, so OpenFile finds its action at the
    // front of replacing_ and ClearPane at the back.
    if (item.command == &InfoPane::OpenFile || item.command == &InfoPane::ClearPane) {
      replacing_.append(action);
    }
  }
}

// Saving, font size and printing stay available, as they leave the lines alone.
void InfoPane::SetLinesLocked(bool locked) {
  for (QAction* action : replacing_) action->setEnabled(!locked);
}

void InfoPane::contextMenuEvent(QContextMenuEvent* event) {
  popup_->exec(event->globalPos());
}

void InfoPane::OpenFile() {
  // A disabled action stops only the menu; this check also covers direct calls.
  if (!replacing_.front()->isEnabled()) return;
  const auto path = openDialog_.Execute({});
  if (!path) return;
  try {
    // The file is read completely before Assign runs, so a failed read leaves the log as it was.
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
  // The printer is shared with the main window, so the job name is set anew before each print.
  printer_.setDocName(QString::fromUtf8(kPrintJobName));
  if (!dialogs_.RunPrintDialog(printer_)) return;
  Print(printer_);
}

}  // namespace koral
