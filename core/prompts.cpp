/*
 * Answers a command's questions from a prepared script and wraps the file dialogs for callers.
 * Each scripted question is first recorded in asked_, then Next takes the front answer if its kind
 * fits; with the script used up, yes/no and text questions fall back on a default, while file
 * questions raise. The two free functions at the end build a dialog request and work with any
 * Prompts.
 */
#include "core/prompts.h"

#include <stdexcept>

#include "core/text.h"
#include "core/text_file.h"

namespace koral {

namespace {

const char* KindName(ScriptedPrompts::Kind kind) {
  switch (kind) {
    case ScriptedPrompts::Kind::YesNo:
      return "yes/no question";
    case ScriptedPrompts::Kind::Text:
      return "text input";
    case ScriptedPrompts::Kind::OpenFile:
      return "file to open";
    case ScriptedPrompts::Kind::OpenFiles:
      return "files to open";
    case ScriptedPrompts::Kind::SaveFile:
      return "file to save";
    case ScriptedPrompts::Kind::Message:
      return "message";
  }
  return "?";
}

}  // namespace

// Turns the single choice into a list of one path, or an empty list after a cancel.
std::vector<std::string> Prompts::FilesToOpen(const FileDialogRequest& request) {
  std::vector<std::string> paths;
  if (auto path = FileToOpen(request)) paths.push_back(std::move(*path));
  return paths;
}

// Returns nothing only when the script is used up; a scripted cancel comes back as an Answer whose
// value is empty. The caller must have added its question to asked_ first, since the error text
// reads the last entry there.
std::optional<ScriptedPrompts::Answer> ScriptedPrompts::Next(Kind kind) {
  if (script_.empty()) return std::nullopt;
  Answer answer = script_.front();
  if (answer.kind != kind) {
    throw std::logic_error(std::string("scripted prompts: expected a ") + KindName(answer.kind) +
                           ", was asked a " + KindName(kind) + ": " + asked_.back().text);
  }
  // Removed only after the kind check, so a mismatched answer is still at the front when the error
  // is raised.
  script_.pop_front();
  return answer;
}

// The answer lies in whether a value is present, not in its text: Yes() stores "yes" and gives
// true, No() stores nothing and gives false.
bool ScriptedPrompts::AskYesNo(const std::string& caption, const std::string& question) {
  asked_.push_back({Kind::YesNo, caption, question, {}});
  if (auto answer = Next(Kind::YesNo)) return answer->value.has_value();
  if (defaultYesNo_) return *defaultYesNo_;
  throw std::logic_error("scripted prompts: no answer for the question: " + question);
}

std::optional<std::string> ScriptedPrompts::InputText(const std::string& caption,
                                                      const std::string& prompt,
                                                      const std::string& /*initial*/) {
  asked_.push_back({Kind::Text, caption, prompt, {}});
  if (auto answer = Next(Kind::Text)) return answer->value;
  // The outer optional says whether a default is set, the inner one what it is; a default that is
  // set but empty acts as a cancelled input.
  if (defaultText_) return *defaultText_;
  throw std::logic_error("scripted prompts: no answer for the input: " + prompt);
}

// The title serves as the recorded text, with an unset one shown as empty; the stored request
// still tells the two apart.
std::optional<std::string> ScriptedPrompts::FileToOpen(const FileDialogRequest& request) {
  asked_.push_back({Kind::OpenFile, "", request.title.value_or(""), request});
  if (auto answer = Next(Kind::OpenFile)) return answer->value;
  throw std::logic_error("scripted prompts: no file to open");
}

std::vector<std::string> ScriptedPrompts::FilesToOpen(const FileDialogRequest& request) {
  asked_.push_back({Kind::OpenFiles, "", request.title.value_or(""), request});
  if (auto answer = Next(Kind::OpenFiles)) return answer->paths;
  throw std::logic_error("scripted prompts: no files to open");
}

std::optional<std::string> ScriptedPrompts::FileToSave(const FileDialogRequest& request) {
  asked_.push_back({Kind::SaveFile, "", request.title.value_or(""), request});
  if (auto answer = Next(Kind::SaveFile)) return answer->value;
  throw std::logic_error("scripted prompts: no file to save");
}

// Takes nothing from the script, so messages need no scripted answer and cannot upset the order of
// the others.
void ScriptedPrompts::Message(const std::string& text) {
  asked_.push_back({Kind::Message, "", text, {}});
}

std::vector<std::string> ScriptedPrompts::Messages() const {
  std::vector<std::string> messages;
  for (const Asked& a : asked_) {
    if (a.kind == Kind::Message) messages.push_back(a.text);
  }
  return messages;
}

std::optional<std::string> ChooseFileToOpen(Prompts& prompts, const std::string& title,
                                            const std::string& initialDir) {
  FileDialogRequest request;
  if (!Trim(title).empty()) request.title = title;
  if (!Trim(initialDir).empty()) request.initialDir = initialDir;
  return prompts.FileToOpen(request);
}

std::optional<std::string> SaveMemoAs(Prompts& prompts, const std::string& title,
                                      const std::string& initialDir,
                                      const std::vector<std::string>& lines) {
  FileDialogRequest request;
  if (!title.empty()) request.title = title;
  if (!Trim(initialDir).empty()) request.initialDir = initialDir;
  request.confirmOverwrite = true;
  request.confirmCreate = true;
  request.refuseReadOnly = true;
  auto path = prompts.FileToSave(request);
  // Runs before the path is returned, so a caller that gets a path knows the lines were written; a
  // write error passes through instead.
  if (path) WriteTextLines(*path, lines);
  return path;
}

}  // namespace koral
