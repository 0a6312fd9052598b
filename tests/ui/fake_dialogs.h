#pragma once
// Dialogs that answer from a script and remember what they were shown, so
// that no test waits on a modal window. An empty script cancels.

#include <QPrinter>
#include <deque>
#include <functional>
#include <vector>

#include "ui/dialogs.h"

namespace koral {

class FakeDialogs : public DialogRunner {
 public:
  struct Shown {
    FileDialogMode mode;
    FileDialogState state;
  };

  QStringList RunFileDialog(FileDialogMode mode, const FileDialogState& state) override {
    shown.push_back({mode, state});
    if (files.empty()) return {};
    QStringList answer = files.front();
    files.pop_front();
    return answer;
  }
  void ShowMessage(const QString&, const QString& text) override {
    messages.push_back(text);
    if (onShown) onShown(text);
  }
  bool AskYesNo(const QString&, const QString& question) override {
    questions.push_back(question);
    if (onShown) onShown(question);
    if (yesNo.empty()) return false;
    const bool answer = yesNo.front();
    yesNo.pop_front();
    return answer;
  }
  // Unscripted, the changes are let go, so that closing works as before.
  SaveChoice AskSaveChanges(const QString&, const QString& question) override {
    saveQuestions.push_back(question);
    if (saveChoices.empty()) return SaveChoice::Discard;
    const SaveChoice answer = saveChoices.front();
    saveChoices.pop_front();
    return answer;
  }
  std::optional<QString> AskText(const QString&, const QString& prompt, const QString&) override {
    questions.push_back(prompt);
    return std::nullopt;
  }
  bool RunPrintDialog(QPrinter& printer) override {
    ++printDialogs;
    if (pdfPath.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    return true;
  }
  bool RunPrinterSetup(QPrinter&) override { return false; }

  // The next file dialog answers with this path (empty: cancel).
  FakeDialogs& File(const QString& path) {
    files.push_back(path.isEmpty() ? QStringList() : QStringList{path});
    return *this;
  }

  // Runs while a message or a question is up, as a user looking at it.
  std::function<void(const QString&)> onShown;

  std::deque<QStringList> files;
  std::deque<bool> yesNo;
  std::deque<SaveChoice> saveChoices;
  std::vector<QString> saveQuestions;
  std::vector<Shown> shown;
  std::vector<QString> messages;
  std::vector<QString> questions;
  QString pdfPath;
  int printDialogs = 0;
};

}  // namespace koral
