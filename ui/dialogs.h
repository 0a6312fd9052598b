#pragma once
// The modal dialogs of the desktop: the file dialogs that the main window
// owns and lends to every window, message boxes, the input box and the
// printer dialogs. Windows never open a dialog themselves: they go through a
// DialogRunner, which tests replace so that nothing waits on a user.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/prompts.h"

class QPrinter;

namespace koral {

enum class FileDialogMode { Open, OpenMany, Save };

// What a file dialog shows. The filter is in the "description|pattern|..."
// form the windows are written with.
struct FileDialogState {
  QString title;
  QString initialDir;
  QString fileName;
  QString defaultExt;
  QString filter;
};

// The answers to "保存 / 不保存 / 取消".
enum class SaveChoice { Save, Discard, Cancel };

class DialogRunner {
 public:
  virtual ~DialogRunner() = default;

  // The chosen paths; none when the user cancelled.
  virtual QStringList RunFileDialog(FileDialogMode mode, const FileDialogState& state) = 0;
  virtual void ShowMessage(const QString& caption, const QString& text) = 0;
  virtual bool AskYesNo(const QString& caption, const QString& question) = 0;
  // Whether to save the changes of a window that is closing.
  virtual SaveChoice AskSaveChanges(const QString& caption, const QString& question) = 0;
  virtual std::optional<QString> AskText(const QString& caption, const QString& prompt,
                                         const QString& initial) = 0;
  // True when the user confirmed; the printer then holds the choices.
  virtual bool RunPrintDialog(QPrinter& printer) = 0;
  virtual bool RunPrinterSetup(QPrinter& printer) = 0;
};

// The real dialogs, modal to the parent window.
class QtDialogRunner : public DialogRunner {
 public:
  explicit QtDialogRunner(QWidget* parent) : parent_(parent) {}

  QStringList RunFileDialog(FileDialogMode mode, const FileDialogState& state) override;
  void ShowMessage(const QString& caption, const QString& text) override;
  bool AskYesNo(const QString& caption, const QString& question) override;
  SaveChoice AskSaveChanges(const QString& caption, const QString& question) override;
  std::optional<QString> AskText(const QString& caption, const QString& prompt,
                                 const QString& initial) override;
  bool RunPrintDialog(QPrinter& printer) override;
  bool RunPrinterSetup(QPrinter& printer) override;

 private:
  QPointer<QWidget> parent_;
};

// The name filters of a "description|pattern|..." filter in Qt's form. A
// pattern "*.*" becomes "*", so that files without an extension show too.
QStringList QtNameFilters(const QString& filter);

// The folder a new project and the first save of one start in: the folder
// last used for a project (kept between sessions in the user's settings),
// else the user's home.
QString StartFolder();
// A project was opened or saved there: the folder of that file is the one
// the next new project starts in.
void RememberFolderOf(const QString& file);

// The caption of message boxes that name no caption of their own.
extern const char* const kMessageCaption;

// A file dialog kept across its uses: a request sets only the fields it
// gives, and what it sets stays in force for later callers; a chosen file
// becomes the proposed name of the next use. The checks of a save dialog
// (existing folder, read-only and existing files, files to be created) run
// here, in the dialog's own texts, and send the user back to the dialog.
class SharedFileDialog {
 public:
  SharedFileDialog(DialogRunner& runner, FileDialogMode mode, FileDialogState initial)
      : runner_(runner), mode_(mode), state_(std::move(initial)) {}

  std::optional<std::string> Execute(const FileDialogRequest& request);
  // Several files at once, for an open dialog.
  std::vector<std::string> ExecuteMany(const FileDialogRequest& request);

  const FileDialogState& State() const { return state_; }

 private:
  void Apply(const FileDialogRequest& request);
  // The path as it will be written, or nothing when the user must choose again.
  std::optional<QString> CheckSavePath(QString path, const FileDialogRequest& request);

  DialogRunner& runner_;
  FileDialogMode mode_;
  FileDialogState state_;
};

// Prompts answered by the desktop's dialogs: the main window's shared open
// and save dialogs, message boxes and the input box.
class QtPrompts : public Prompts {
 public:
  QtPrompts(DialogRunner& runner, SharedFileDialog& open, SharedFileDialog& save)
      : runner_(runner), open_(open), save_(save) {}

  bool AskYesNo(const std::string& caption, const std::string& question) override;
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
  std::optional<std::string> FileToOpen(const FileDialogRequest& request) override;
  std::optional<std::string> FileToSave(const FileDialogRequest& request) override;
  void Message(const std::string& text) override;
  std::string OpenDialogFileName() const override { return open_.State().fileName.toStdString(); }

 private:
  DialogRunner& runner_;
  SharedFileDialog& open_;
  SharedFileDialog& save_;
};

}  // namespace koral
