#pragma once
// What a command may ask of its user. The desktop answers with dialogs;
// tests and the command-line tool answer from a script. No engine code
// waits on a widget.

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace koral {

// A request to a file dialog. A field left empty (nullopt) keeps whatever
// the dialog showed last, as the shared dialogs of the main window do.
struct FileDialogRequest {
  std::optional<std::string> title;
  std::optional<std::string> initialDir;
  std::optional<std::string> fileName;
  std::optional<std::string> defaultExt;
  std::optional<std::string> filter;
  bool confirmOverwrite = true;  // save: ask before replacing a file
  bool confirmCreate = false;    // save: ask before creating a new file
  bool refuseReadOnly = false;   // save: refuse a read-only file
};

class Prompts {
 public:
  virtual ~Prompts() = default;

  virtual bool AskYesNo(const std::string& caption, const std::string& question) = 0;
  // The text entered, or nothing when cancelled.
  virtual std::optional<std::string> InputText(const std::string& caption,
                                               const std::string& prompt,
                                               const std::string& initial) = 0;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<std::string> FileToOpen(const FileDialogRequest& request) = 0;
  // The open dialog letting the user pick several files: the chosen paths
  // in the dialog's order, none when cancelled. Where a front end has no
  // such dialog, the single-file one stands in.
  virtual std::vector<std::string> FilesToOpen(const FileDialogRequest& request);
  virtual std::optional<std::string> FileToSave(const FileDialogRequest& request) = 0;
  virtual void Message(const std::string& text) = 0;
  // The file name the open dialog holds now (the last one chosen through
  // it), empty when it never had one; some messages name it after a cancel.
  virtual std::string OpenDialogFileName() const { return {}; }
};

// Answers from a script given in advance, in order, and records every
// question. A question whose kind does not match the next answer, or that
// comes when the script is used up and no default is set, raises
// std::logic_error: a test then fails loudly instead of hanging or guessing.
class ScriptedPrompts : public Prompts {
 public:
  enum class Kind { YesNo, Text, OpenFile, OpenFiles, SaveFile, Message };
  struct Asked {
    Kind kind;
    std::string caption;
    std::string text;  // the question, prompt or message
    FileDialogRequest request;
  };

  ScriptedPrompts& Yes() { return Push(Kind::YesNo, std::string("yes")); }
  ScriptedPrompts& No() { return Push(Kind::YesNo, std::nullopt); }
  ScriptedPrompts& Text(std::optional<std::string> answer) { return Push(Kind::Text, answer); }
  ScriptedPrompts& OpenFile(std::optional<std::string> path) { return Push(Kind::OpenFile, path); }
  ScriptedPrompts& SaveFile(std::optional<std::string> path) { return Push(Kind::SaveFile, path); }
  // The paths chosen in a multi-select open dialog; none means cancelled.
  ScriptedPrompts& OpenFiles(std::vector<std::string> paths) {
    script_.push_back({Kind::OpenFiles, std::nullopt, std::move(paths)});
    return *this;
  }

  // Answers used once the script is used up; unset means "raise".
  void SetDefaultYesNo(std::optional<bool> answer) { defaultYesNo_ = answer; }
  void SetDefaultText(std::optional<std::optional<std::string>> answer) { defaultText_ = answer; }

  bool AskYesNo(const std::string& caption, const std::string& question) override;
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override;
  std::optional<std::string> FileToOpen(const FileDialogRequest& request) override;
  std::vector<std::string> FilesToOpen(const FileDialogRequest& request) override;
  std::optional<std::string> FileToSave(const FileDialogRequest& request) override;
  void Message(const std::string& text) override;

  const std::vector<Asked>& AskedQuestions() const { return asked_; }
  std::vector<std::string> Messages() const;
  bool ScriptUsedUp() const { return script_.empty(); }

 private:
  struct Answer {
    Kind kind;
    std::optional<std::string> value;
    std::vector<std::string> paths;  // OpenFiles only
  };
  ScriptedPrompts& Push(Kind kind, std::optional<std::string> value) {
    script_.push_back({kind, std::move(value), {}});
    return *this;
  }
  std::optional<Answer> Next(Kind kind);

  std::deque<Answer> script_;
  std::vector<Asked> asked_;
  std::optional<bool> defaultYesNo_;
  std::optional<std::optional<std::string>> defaultText_;
};

// The open dialog with a title and an initial folder, each set only when it
// is not blank. The chosen path, or nothing when cancelled.
std::optional<std::string> ChooseFileToOpen(Prompts& prompts, const std::string& title,
                                            const std::string& initialDir);

// The save dialog (asking before overwriting or creating a file, refusing
// read-only files); on confirmation the lines are written as GBK with CR LF.
// The chosen path, or nothing when cancelled. Raises FileError when the
// file cannot be written.
std::optional<std::string> SaveMemoAs(Prompts& prompts, const std::string& title,
                                      const std::string& initialDir,
                                      const std::vector<std::string>& lines);

}  // namespace koral
