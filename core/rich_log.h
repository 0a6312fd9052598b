#pragma once
// A coloured log of lines: the information pane and the workbook's two logs
// are each one. Lines are only appended; each keeps the colour that was
// current when it came. Views observe a log; the command-line tool prints it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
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
// a small entry beside its text; neither grows by copying what is there.
// Reading a line as a LogLine copies its text; View() and Text() do not.
class LogLines {
 public:
  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::string_view Text(std::size_t i) const {
    const Entry& e = entries_[i];
    return {e.data, e.size};
  }
  Colour ColourOf(std::size_t i) const { return entries_[i].colour; }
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
  void Push(Colour colour, std::string_view text);
  void Clear();
  // Moves every line of `other` after these, the texts where they lie.
  void Splice(LogLines& other);

  struct Entry {
    const char* data;
    std::uint32_t size;
    Colour colour;
  };
  std::deque<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockFree_ = 0;  // room left in the last block
  std::size_t textBytes_ = 0;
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
