#include "core/rich_log.h"

#include <algorithm>

namespace koral {

void RichLog::Append(std::string text) {
  lines_.push_back({colour_, std::move(text)});
  Notify(Change::Appended);
}

void RichLog::Clear() {
  lines_.clear();
  Notify(Change::Reset);
}

void RichLog::Assign(std::vector<LogLine> lines) {
  lines_ = std::move(lines);
  if (!lines_.empty()) colour_ = lines_.back().colour;
  Notify(Change::Reset);
}

void RichLog::Beep() {
  ++beeps_;
  if (beepHook_) beepHook_();
}

std::vector<std::string> RichLog::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const LogLine& line : lines_) texts.push_back(line.text);
  return texts;
}

int RichLog::AddObserver(Observer observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void RichLog::RemoveObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void RichLog::Notify(Change change) {
  // An observer may remove itself while being told; walk a copy.
  const auto observers = observers_;
  for (const auto& entry : observers) entry.second(*this, change);
}

void PostLine(Colour colour, const std::string& text, bool beep, RichLog& target) noexcept {
  try {
    target.SetColour(colour);
    target.Append(text);
    if (beep) target.Beep();
  } catch (...) {
    // Reporting must never end the command that reports.
  }
}

void AppendPlain(RichLog& target, const std::string& text) noexcept {
  try {
    target.Append(text);
  } catch (...) {
  }
}

void SetPaneColour(RichLog& target, Colour colour) noexcept {
  target.SetColour(colour);
}

}  // namespace koral
