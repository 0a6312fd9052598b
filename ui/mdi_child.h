#pragma once
// The text editor child window: one plain text filling the window, read as
// GBK or UTF-8 and written back in the same encoding with CR LF, saved
// through the main window's shared save dialog. Its caption is its file's
// path.

#include <memory>

#include "core/prompts.h"
#include "ui/child_window.h"
#include "ui/text_encoding.h"

class QPlainTextEdit;

namespace koral {

class TMDIChild : public ChildWindow {
  Q_OBJECT
 public:
  // A window for the path, filled from the file when it exists, empty
  // otherwise. When the file exists but cannot be read the user is told and
  // there is no window: saving an empty text over it would lose it.
  static std::unique_ptr<TMDIChild> Open(const QString& path, Prompts& prompts);

  void Save() override;
  void SaveAs() override;
  // The text differs from the one read or last written.
  bool HasUnsavedChanges() const override;

  bool HasFileName() const { return hasFileName_; }
  QString Path() const { return windowTitle(); }
  QPlainTextEdit* Memo() const { return memo_; }
  // The encoding the file was read in and is saved in; GBK for a new one.
  TextEncoding Encoding() const { return encoding_; }

  // The text as the lines of a file, and back.
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);

 private:
  TMDIChild(const QString& path, Prompts& prompts);
  bool WriteTo(const std::string& path);

  Prompts& prompts_;
  QPlainTextEdit* memo_;  // the text being edited
  bool hasFileName_ = false;
  QString savedText_;  // as read or last written
  TextEncoding encoding_ = TextEncoding::Gbk;
};

}  // namespace koral
