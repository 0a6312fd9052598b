#pragma once
// A coloured log of lines: the information pane and the workbook's two logs
// are each one. Lines are only appended; each keeps the colour that was
// current when it came. Views observe a log; the command-line tool prints it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace koral {

// 24-bit colour in blue-green-red order (0x00BBGGRR).
using Colour = std::uint32_t;

inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kRed = 0x0000FF;
inline constexpr Colour kGreen = 0x008000;
inline constexpr Colour kMagenta = 0xFF00FF;

struct LogLine {
  Colour colour = kBlack;
  std::string text;
  bool operator==(const LogLine&) const = default;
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

  const std::vector<LogLine>& Lines() const { return lines_; }
  Colour CurrentColour() const { return colour_; }
  int BeepCount() const { return beeps_; }

  void SetColour(Colour colour) { colour_ = colour; }
  void Append(std::string text);
  void Clear();
  // Replaces every line, as when a saved log is opened into a view; the
  // current colour becomes that of the last line.
  void Assign(std::vector<LogLine> lines);
  void Beep();

  // The texts of the lines alone, for printing and saving as plain text.
  std::vector<std::string> Texts() const;

  int AddObserver(Observer observer);
  void RemoveObserver(int id);
  void SetBeepHook(BeepHook hook) { beepHook_ = std::move(hook); }

 private:
  void Notify(Change change);

  std::vector<LogLine> lines_;
  Colour colour_ = kBlack;
  int beeps_ = 0;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserverId_ = 1;
  BeepHook beepHook_;
};

// The one way of reporting: sets the log's colour, appends the text in it
// and beeps when asked. Never fails for its caller.
void PostLine(Colour colour, const std::string& text, bool beep, RichLog& target) noexcept;

// Appends the text in the log's current colour, without a beep.
void AppendPlain(RichLog& target, const std::string& text) noexcept;

// Sets the log's current colour without appending anything.
void SetPaneColour(RichLog& target, Colour colour) noexcept;

// A check that reports on its own page log and, while the user asks for it
// (a "to the information pane" check box), in the information pane too.
class PageAndPane {
 public:
  PageAndPane(RichLog& page, RichLog& pane, bool toPane)
      : page_(page), pane_(pane), toPane_(toPane) {}
  // The line on the page, and in the pane when asked; no beep.
  void operator()(Colour colour, const std::string& text) const noexcept {
    PostLine(colour, text, false, page_);
    if (toPane_) PostLine(colour, text, false, pane_);
  }
  RichLog& Page() const { return page_; }
  RichLog& Pane() const { return pane_; }
  bool ToPane() const { return toPane_; }

 private:
  RichLog& page_;
  RichLog& pane_;
  bool toPane_;
};

}  // namespace koral
