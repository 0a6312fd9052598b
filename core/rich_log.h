#pragma once
// A coloured log of lines: the information pane and the workbook's two logs
// are each one. Lines are only appended; each keeps the colour that was
// current when it came. Views observe a log; the command-line tool prints it.

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace koral {

// 24-bit colour in blue-green-red order (0x00BBGGRR).
using Colour = std::uint32_t;

inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kRed = 0x0000FF;
inline constexpr Colour kGreen = 0x008000;
inline constexpr Colour kMagenta = 0xFF00FF;
// Warnings that do not stop a job: a dark yellow, readable on white.
inline constexpr Colour kYellow = 0x0086B8;

struct LogLine {
  Colour colour = kBlack;
  std::string text;

  bool operator==(const LogLine&) const = default;
};

// A line where the log keeps it: valid while the log is neither cleared
// nor assigned.
struct LogLineView {
  Colour colour = kBlack;
  std::string_view text;
};

// The lines of a log. A report of a national network runs to millions of
// lines, so the texts lie back to back in large blocks and each line costs
// a small entry beside its text; neither grows by copying what is there,
// and neither a text nor an entry moves once written.
// Reading a line as a LogLine copies its text; View() and Text() do not.
//
// One thread at a time appends (the one that owns the log) and reads
// directly. Another thread reads through a LogLinesReading: a line, once
// counted, is never changed, so the appending thread goes on while the
// other one reads.
class LogLines {
 public:
  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::size_t size() const { return count_.load(std::memory_order_acquire); }
  bool empty() const { return size() == 0; }
  std::string_view Text(std::size_t i) const {
    const Entry& e = At(i);
    return {e.data, e.size};
  }
  Colour ColourOf(std::size_t i) const { return At(i).colour; }
  LogLineView View(std::size_t i) const { return {ColourOf(i), Text(i)}; }
  LogLine operator[](std::size_t i) const { return {ColourOf(i), std::string(Text(i))}; }
  LogLine front() const { return (*this)[0]; }
  LogLine back() const { return (*this)[size() - 1]; }
  // Bytes of text in all lines, for a writer that sizes its buffer.
  std::size_t TextBytes() const { return textBytes_; }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = LogLine;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = LogLine;
    const_iterator() = default;
    const_iterator(const LogLines* lines, std::size_t i) : lines_(lines), i_(i) {}
    LogLine operator*() const { return (*lines_)[i_]; }
    // it->text reads a copy of the line.
    struct Arrow {
      LogLine line;
      const LogLine* operator->() const { return &line; }
    };
    Arrow operator->() const { return {(*lines_)[i_]}; }
    LogLine operator[](difference_type n) const {
      return (*lines_)[i_ + static_cast<std::size_t>(n)];
    }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { return {lines_, i_++}; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { return {lines_, i_--}; }
    const_iterator& operator+=(difference_type n) {
      return i_ += static_cast<std::size_t>(n), *this;
    }
    const_iterator& operator-=(difference_type n) {
      return i_ -= static_cast<std::size_t>(n), *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.i_ == b.i_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.i_ <=> b.i_;
    }

   private:
    const LogLines* lines_ = nullptr;
    std::size_t i_ = 0;
  };
  using value_type = LogLine;
  using iterator = const_iterator;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // A copy of every line, for a caller that keeps them apart from the log.
  std::vector<LogLine> ToVector() const { return {begin(), end()}; }
  operator std::vector<LogLine>() const { return ToVector(); }  // NOLINT: a copy on purpose
  friend bool operator==(const LogLines& a, const std::vector<LogLine>& b);

 private:
  friend class RichLog;
  friend class LogLinesReading;
  void Push(Colour colour, std::string_view text);
  void Clear();
  // Moves every line of `other` after these, the texts where they lie.
  void Splice(LogLines& other);

  struct Entry {
    const char* data;
    std::uint32_t size;
    Colour colour;
  };
  // Entries lie in chunks of a fixed size, made as the lines come.
  static constexpr std::size_t kChunkShift = 12;
  static constexpr std::size_t kChunkLines = std::size_t{1} << kChunkShift;
  const Entry& At(std::size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkLines - 1)]; }

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::atomic<std::size_t> count_{0};     // lines written in full
  std::atomic<std::uint64_t> clears_{0};  // times everything went
  // Held shared by every reading; the appending thread holds it alone only
  // to add a chunk to the list or to let everything go.
  mutable std::shared_mutex moving_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockFree_ = 0;  // room left in the last block
  std::size_t textBytes_ = 0;
};

// The first lines of a log, read on a thread other than the one appending
// to it (a view on the window's thread while a worker posts): those there
// were when the reading was made, at most `limit`. While it lives they stay
// where they are (a clear waits for it) and lines may still be appended.
// Keep it for a short while, and append nothing to the same log on the same
// thread meanwhile.
class LogLinesReading {
 public:
  explicit LogLinesReading(const LogLines& lines,
                           std::size_t limit = std::numeric_limits<std::size_t>::max())
      : lines_(lines),
        lock_(lines.moving_),
        count_(std::min(limit, lines.size())),
        clears_(lines.clears_.load(std::memory_order_acquire)) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view Text(std::size_t i) const { return lines_.Text(i); }
  Colour ColourOf(std::size_t i) const { return lines_.ColourOf(i); }
  LogLineView View(std::size_t i) const { return lines_.View(i); }
  // How often the log was cleared (or assigned) before the reading: a view
  // that showed the lines of another count shows lines that are gone.
  std::uint64_t Clears() const { return clears_; }

 private:
  const LogLines& lines_;
  std::shared_lock<std::shared_mutex> lock_;
  std::size_t count_;
  std::uint64_t clears_;
};

class RichLog {
 public:
  enum class Change { Appended, Reset };
  // Told after every change; for Appended the new line is the last one.
  using Observer = std::function<void(const RichLog&, Change)>;
  using BeepHook = std::function<void()>;

  RichLog() = default;
  RichLog(const RichLog&) = delete;
  RichLog& operator=(const RichLog&) = delete;

  const LogLines& Lines() const { return lines_; }
  Colour CurrentColour() const { return colour_; }
  int BeepCount() const { return beeps_; }

  void SetColour(Colour colour) { colour_ = colour; }
  void Append(std::string_view text);
  void Clear();
  // Replaces every line, as when a saved log is opened into a view; the
  // current colour becomes that of the last line.
  void Assign(const std::vector<LogLine>& lines);
  // Moves every line of `other` after these without copying a text, and
  // leaves `other` empty; the current colour becomes that of the last line
  // moved. Told as a Reset, to the observers of both.
  void TakeLines(RichLog& other);
  void Beep();
  // The texts of the lines alone, for printing and saving as plain text.
  std::vector<std::string> Texts() const;

  int AddObserver(Observer observer);
  void RemoveObserver(int id);
  void SetBeepHook(BeepHook hook) { beepHook_ = std::move(hook); }

 private:
  void Notify(Change change);

  struct Watcher {
    int id;
    Observer observer;
    bool removed = false;
  };

  LogLines lines_;
  Colour colour_ = kBlack;
  int beeps_ = 0;
  // A list, so that an observer may add or remove observers while it is
  // told: removal during a notification is carried out after it.
  std::list<Watcher> observers_;
  int notifying_ = 0;
  int nextObserverId_ = 1;
  BeepHook beepHook_;
};

// The one way of reporting: sets the log's colour, appends the text in it
// and beeps when asked. Never fails for its caller.
void PostLine(Colour colour, std::string_view text, bool beep, RichLog& target) noexcept;

// Appends the text in the log's current colour, without a beep.
void AppendPlain(RichLog& target, const std::string& text) noexcept;

// Sets the log's current colour without appending anything.
void SetPaneColour(RichLog& target, Colour colour) noexcept;

}  // namespace koral
