/*
 * Keeps log lines as small entries pointing into large text blocks, and reports changes to
 * observers. A line passes from the posting helpers through the log's current colour into a block,
 * then an entry, and is counted last, so another thread sees finished lines. A shared mutex guards
 * the chunk list that such readers index. Observers are called on the changing thread once the
 * mutex is released.
 */
#include "core/rich_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace koral {

namespace {

// Texts are kept in blocks of this size; a longer text gets a block of its
// own.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

void LogLines::Push(Colour colour, std::string_view text) {
  // An entry stores its length in 32 bits, so a longer text is refused before anything changes.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("log line too long");
  }
  // An empty text points at the literal and takes no block space.
  const char* data = "";
  if (text.size() > kBlockBytes) {
    // A block of its own, placed before the current one, which stays open.
    auto own = std::make_unique_for_overwrite<char[]>(text.size());
    std::memcpy(own.get(), text.data(), text.size());
    data = own.get();
    // The block last in the list is the one blockFree_ describes. With no block yet, the long one
    // becomes last, but blockFree_ is 0, so the next non-empty text opens a fresh block.
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
  } else if (!text.empty()) {
    // Texts are never split; the rest of the old block is given up. After a text of 1,000,000
    // bytes 48,576 remain, so one of 100,000 starts a new block.
    if (text.size() > blockFree_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
      blockFree_ = kBlockBytes;
    }
    char* at = blocks_.back().get() + (kBlockBytes - blockFree_);
    std::memcpy(at, text.data(), text.size());
    blockFree_ -= text.size();
    data = at;
  }
  const std::size_t n = count_.load(std::memory_order_relaxed);
  if ((n >> kChunkShift) == chunks_.size()) {
    auto chunk = std::make_unique_for_overwrite<Entry[]>(kChunkLines);
    // Growing the list may relocate the chunk pointers while a reader indexes them; the chunks
    // themselves stay put.
    const std::unique_lock<std::shared_mutex> lock(moving_);
    chunks_.push_back(std::move(chunk));
  }
  chunks_[n >> kChunkShift][n & (kChunkLines - 1)] = {data, static_cast<std::uint32_t>(text.size()),
                                                      colour};
  textBytes_ += text.size();
  // Counted only once written: a reader takes no line before this.
  count_.store(n + 1, std::memory_order_release);
}

void LogLines::Clear() {
  const std::unique_lock<std::shared_mutex> lock(moving_);
  count_.store(0, std::memory_order_release);
  // Lets a view notice a clear even if the log has since grown back to the same number of lines.
  clears_.fetch_add(1, std::memory_order_release);
  chunks_.clear();
  blocks_.clear();
  blockFree_ = 0;
  textBytes_ = 0;
}

void LogLines::Splice(LogLines& other) {
  if (&other == this) return;
  const std::size_t n = size(), m = other.size();
  if (n == 0) {
    // Nothing here to keep in place: the other's entries become these.
    const std::unique_lock<std::shared_mutex> lock(moving_);
    chunks_.swap(other.chunks_);
    count_.store(m, std::memory_order_release);
  } else {
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t at = n + i;
      if ((at >> kChunkShift) == chunks_.size()) {
        auto chunk = std::make_unique_for_overwrite<Entry[]>(kChunkLines);
        const std::unique_lock<std::shared_mutex> lock(moving_);
        chunks_.push_back(std::move(chunk));
      }
      // Copies only pointer, length and colour, so the other's blocks must be taken over below
      // before it is cleared.
      chunks_[at >> kChunkShift][at & (kChunkLines - 1)] = other.At(i);
      count_.store(at + 1, std::memory_order_release);
    }
  }
  if (!other.blocks_.empty()) {
    // The last of the other's blocks is the one still open, if any: it
    // becomes this one's.
    const std::unique_lock<std::shared_mutex> lock(moving_);
    std::move(other.blocks_.begin(), other.blocks_.end(), std::back_inserter(blocks_));
    // Room left in this log's former last block is abandoned, since blockFree_ can describe only
    // the new last one.
    blockFree_ = other.blockFree_;
  }
  textBytes_ += other.textBytes_;
  other.blocks_.clear();
  other.Clear();
}

bool operator==(const LogLines& a, const std::vector<LogLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a.ColourOf(i) != b[i].colour || a.Text(i) != b[i].text) return false;
  }
  return true;
}

void RichLog::Append(std::string_view text) {
  lines_.Push(colour_, text);
  Notify(Change::Appended);
}

void RichLog::Clear() {
  lines_.Clear();
  Notify(Change::Reset);
}

void RichLog::Assign(const std::vector<LogLine>& lines) {
  // Clears the lines directly, so that observers get one Reset after the refill and none for the
  // empty state between.
  lines_.Clear();
  for (const LogLine& line : lines) lines_.Push(line.colour, line.text);
  if (!lines.empty()) colour_ = lines.back().colour;
  Notify(Change::Reset);
}

void RichLog::TakeLines(RichLog& other) {
  if (&other == this) return;
  // Read before the splice, which empties the other log. If it has no lines, the current colour
  // stays.
  if (!other.lines_.empty()) colour_ = other.lines_.ColourOf(other.lines_.size() - 1);
  lines_.Splice(other.lines_);
  Notify(Change::Reset);
  other.Notify(Change::Reset);
}

void RichLog::Beep() {
  ++beeps_;
  if (beepHook_) beepHook_();
}

std::vector<std::string> RichLog::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) texts.emplace_back(lines_.Text(i));
  return texts;
}

int RichLog::AddObserver(Observer observer) {
  observers_.push_back({nextObserverId_, std::move(observer)});
  return nextObserverId_++;
}

// An unknown id is ignored. Ids are not reused, so a stale one cannot remove a later observer.
void RichLog::RemoveObserver(int id) {
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if (it->id != id) continue;
    if (notifying_ > 0) {
      // Erasing now could destroy the callback that is running or the node Notify stands on; the
      // mark also keeps it from being called again.
      it->removed = true;
    } else {
      observers_.erase(it);
    }
    return;
  }
}

void RichLog::Notify(Change change) {
  if (observers_.empty()) return;
  // Those added while the others are told wait for the next change.
  const std::size_t count = observers_.size();
  // An observer may change the log and so nest this call; only the outermost one erases marked
  // watchers.
  ++notifying_;
  try {
    auto it = observers_.begin();
    for (std::size_t k = 0; k < count; ++k, ++it) {
      if (!it->removed) it->observer(*this, change);
    }
  } catch (...) {
    // Marked watchers stay listed, skipped, until a later notification completes. Observers after
    // the throwing one are not told of this change.
    --notifying_;
    throw;
  }
  if (--notifying_ == 0) observers_.remove_if([](const Watcher& w) { return w.removed; });
}

// If an observer throws, the line is already in the log, but the beep is skipped.
void PostLine(Colour colour, std::string_view text, bool beep, RichLog& target) noexcept {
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
