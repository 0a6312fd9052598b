/*
 * Drives a RichLog through PostLine, AppendPlain and SetPaneColour, then compares the stored
 * lines, the colour in force, the beep count and the calls observers received. That colour is
 * state shared between calls: a coloured post leaves it behind, and a plain append picks it up.
 * Later tests choose text sizes around the storage block size, move lines between logs, and read
 * through LogLinesReading while another thread writes. Expected lines are gathered in a plain
 * vector beside the log, so order, colour and text are compared at once.
 */
#include "core/rich_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace koral {
namespace {

using Lines = std::vector<LogLine>;

// Red sits in the lowest byte and blue in the highest, so 0x0000FF is red. Magenta reads the same
// in either byte order and could not reveal a swap; red does.
TEST(RichLog, ColoursAreBlueGreenRed) {
  EXPECT_EQ(kBlack, 0x000000u);
  EXPECT_EQ(kRed, 0x0000FFu);
  EXPECT_EQ(kGreen, 0x008000u);
  EXPECT_EQ(kMagenta, 0xFF00FFu);
}

TEST(PostLine, RedWithBeepThenBlack) {
  RichLog log;
  int hookCalls = 0;
  log.SetBeepHook([&] { ++hookCalls; });
  PostLine(kRed, "文件不存在!", true, log);
  EXPECT_EQ(log.Lines(), (Lines{{kRed, "文件不存在!"}}));
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(log.BeepCount(), 1);
  PostLine(kBlack, "ok", false, log);
  EXPECT_EQ(log.Lines(), (Lines{{kRed, "文件不存在!"}, {kBlack, "ok"}}));
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(log.CurrentColour(), kBlack);
}

// The count belongs to the log itself and rises even when no hook is set.
TEST(PostLine, BeepsWithoutAHook) {
  RichLog log;
  PostLine(kRed, "x", true, log);
  EXPECT_EQ(log.BeepCount(), 1);
}

TEST(AppendPlain, TakesTheColourLeftInForce) {
  RichLog log;
  AppendPlain(log, "first");
  PostLine(kRed, "error", false, log);
  AppendPlain(log, "still red");
  SetPaneColour(log, kGreen);
  AppendPlain(log, "green");
  // An empty text still makes a line of its own, in the colour in force.
  AppendPlain(log, "");
  EXPECT_EQ(log.Lines(), (Lines{{kBlack, "first"},
                                {kRed, "error"},
                                {kRed, "still red"},
                                {kGreen, "green"},
                                {kGreen, ""}}));
  EXPECT_EQ(log.BeepCount(), 0);
}

TEST(SetPaneColour, AppendsNothing) {
  RichLog log;
  int told = 0;
  log.AddObserver([&](const RichLog&, RichLog::Change) { ++told; });
  SetPaneColour(log, kMagenta);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(log.CurrentColour(), kMagenta);
  EXPECT_EQ(told, 0);
}

TEST(RichLog, ClearThenPostStartsAtTheFirstLine) {
  RichLog log;
  PostLine(kGreen, "a", false, log);
  PostLine(kRed, "b", false, log);
  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
  PostLine(kBlack, "c", false, log);
  EXPECT_EQ(log.Lines(), (Lines{{kBlack, "c"}}));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"c"}));
}

TEST(RichLog, ObserversAreToldOfEveryChange) {
  RichLog log;
  std::vector<std::string> seen;
  const int id = log.AddObserver([&](const RichLog& l, RichLog::Change change) {
    // Reading back() here relies on the line being stored before observers are told.
    seen.push_back(change == RichLog::Change::Appended ? "+" + l.Lines().back().text : "reset");
  });
  PostLine(kRed, "one", true, log);
  AppendPlain(log, "two");
  log.Clear();
  // Assign tells observers once, as a reset, however many lines it brings, and leaves the colour
  // of its last line in force.
  log.Assign({{kGreen, "three"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"+one", "+two", "reset", "reset"}));
  EXPECT_EQ(log.CurrentColour(), kGreen);
  log.RemoveObserver(id);
  AppendPlain(log, "unseen");
  EXPECT_EQ(seen.size(), 4u);
}

TEST(RichLog, ObserverMayRemoveItselfWhileBeingTold) {
  RichLog log;
  int first = 0, second = 0;
  // Declared before the lambda so that it can be captured by reference; the callback reads it only
  // on the first append, when AddObserver has already filled it in.
  int id = 0;
  id = log.AddObserver([&](const RichLog&, RichLog::Change) {
    ++first;
    log.RemoveObserver(id);
  });
  log.AddObserver([&](const RichLog&, RichLog::Change) { ++second; });
  AppendPlain(log, "a");
  AppendPlain(log, "b");
  EXPECT_EQ(first, 1);
  // Told of both lines: the removal of the observer before it, in the middle of the first notice,
  // must not make the log skip this one.
  EXPECT_EQ(second, 2);
}

TEST(RichLog, ObserverMayAddAnotherOrRemoveALaterOneWhileBeingTold) {
  RichLog log;
  int added = 0, later = 0;
  int laterId = 0;
  // Keeps the callback from adding another observer on the second append, which would blur the
  // count in added.
  bool once = true;
  log.AddObserver([&](const RichLog&, RichLog::Change) {
    if (!once) return;
    once = false;
    log.AddObserver([&](const RichLog&, RichLog::Change) { ++added; });
    log.RemoveObserver(laterId);
  });
  laterId = log.AddObserver([&](const RichLog&, RichLog::Change) { ++later; });
  AppendPlain(log, "a");  // the new one waits for the next line, the removed one is not told
  AppendPlain(log, "b");
  EXPECT_EQ(added, 1);
  EXPECT_EQ(later, 0);
}

// Texts lie in blocks of 1 MiB; a line never straddles two, and one longer
// than a block gets its own while the lines around it keep filling the
// current one.
TEST(LogLines, KeepEveryTextWhateverItsSizeAndPlace) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Sizes sit on the edges: 10 and kBlock - 10 add up to exactly one block, and so do 5, 0, 7 and
  // kBlock - 12, with the oversized 3 * kBlock falling among them.
  const std::vector<std::size_t> sizes = {2 * kBlock, 0,           10, kBlock - 10, 10,
                                          1,          kBlock,      5,  0,           3 * kBlock,
                                          7,          kBlock - 12, 12, kBlock + 1,  2};
  RichLog log;
  Lines expected;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string text(sizes[i], static_cast<char>('a' + i));
    // Marks both ends so that a shifted or cut text shows up. The comma keeps both assignments
    // under the check, since front() and back() need a non-empty string; a text of one character
    // ends up as '>'.
    if (!text.empty()) text.front() = '<', text.back() = '>';
    const Colour colour = i % 2 ? kRed : kGreen;
    PostLine(colour, text, false, log);
    expected.push_back({colour, text});
  }
  ASSERT_EQ(log.Lines().size(), expected.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.Lines().Text(i), expected[i].text) << i;
    EXPECT_EQ(log.Lines().View(i).colour, expected[i].colour) << i;
    bytes += expected[i].text.size();
  }
  EXPECT_EQ(log.Lines().TextBytes(), bytes);
  EXPECT_EQ(log.Lines(), expected);
  EXPECT_EQ(log.Lines().ToVector(), expected);
  EXPECT_EQ(log.Texts().back(), expected.back().text);

  log.Assign({{kMagenta, "x"}, {kBlack, ""}});
  EXPECT_EQ(log.Lines(), (Lines{{kMagenta, "x"}, {kBlack, ""}}));
  EXPECT_EQ(log.Lines().TextBytes(), 1u);
  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
  AppendPlain(log, "after");
  EXPECT_EQ(log.Lines().back().text, "after");
}

// Lines taken from another log keep their texts where they lie; lines
// posted after them go on filling the block the moved ones left open, and
// write over none of them.
TEST(RichLog, TakeLinesMovesLinesWithoutTheirTexts) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // The first part totals kBlock - 10, leaving ten bytes of a block; the third is empty, to show
  // that taking nothing still counts as a reset on both sides.
  const std::vector<std::vector<std::size_t>> parts = {
      {10, kBlock - 20}, {30, 2 * kBlock, 5}, {}, {kBlock, 0, 7}};
  RichLog into;
  int resets = 0;
  into.AddObserver([&](const RichLog&, RichLog::Change c) {
    if (c == RichLog::Change::Reset) ++resets;
  });
  Lines expected;
  std::size_t bytes = 0;
  char fill = 'a';
  // Records the line in expected whichever log receives it, so expected holds the final order in
  // into only because each part is taken before the next post there.
  auto post = [&](RichLog& log, Colour colour, std::size_t size) {
    std::string text(size, fill++);
    if (!text.empty()) text.front() = '<', text.back() = '>';
    PostLine(colour, text, false, log);
    expected.push_back({colour, text});
    bytes += size;
  };
  for (const std::vector<std::size_t>& part : parts) {
    RichLog from;
    int fromResets = 0;
    from.AddObserver([&](const RichLog&, RichLog::Change c) {
      if (c == RichLog::Change::Reset) ++fromResets;
    });
    for (const std::size_t size : part) post(from, expected.size() % 2 ? kRed : kGreen, size);
    // Must be read before TakeLines: an empty part has to leave this colour unchanged, while any
    // other brings the colour of its last line.
    const Colour before = into.CurrentColour();
    into.TakeLines(from);
    EXPECT_TRUE(from.Lines().empty());
    EXPECT_EQ(from.Lines().TextBytes(), 0u);
    EXPECT_EQ(fromResets, 1);
    EXPECT_EQ(into.CurrentColour(), part.empty() ? before : expected.back().colour);
    post(into, kMagenta, kBlock / 4);
  }
  EXPECT_EQ(resets, 4);
  EXPECT_EQ(into.Lines(), expected);
  EXPECT_EQ(into.Lines().TextBytes(), bytes);
}

TEST(LogLines, IteratesLikeASequenceOfLines) {
  RichLog log;
  for (const char* text : {"one", "two", "three"}) PostLine(kBlack, text, false, log);
  const LogLines& lines = log.Lines();
  std::vector<std::string> texts;
  for (const LogLine& line : lines) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
  const auto it =
      std::find_if(lines.begin(), lines.end(), [](const LogLine& l) { return l.text == "two"; });
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(it - lines.begin(), 1);
  EXPECT_EQ(it->text, "two");
  EXPECT_EQ((lines.end() - 1)->text, "three");
}

TEST(LogLinesReading, HoldsTheLinesThereWereUpToItsLimit) {
  RichLog log;
  for (const char* text : {"one", "two", "three"}) PostLine(kRed, text, false, log);
  const LogLinesReading all(log.Lines());
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all.Text(2), "three");
  EXPECT_EQ(all.ColourOf(0), kRed);
  EXPECT_EQ(LogLinesReading(log.Lines(), 2).size(), 2u);
  // A limit above the number of lines is harmless: 9 over three lines still gives 3.
  EXPECT_EQ(LogLinesReading(log.Lines(), 9).size(), 3u);
  // Lines appended meanwhile are the next reading's.
  PostLine(kBlack, "four", false, log);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all.Clears(), 0u);
}

// A reader on another thread while the log's own thread appends over
// several chunks of entries, clears and appends again: every line a reading
// holds is the one written there in that generation of the log.
TEST(LogLinesReading, SeesWholeLinesWhileAnotherThreadAppendsAndClears) {
  RichLog log;
  constexpr int kLines = 10000;
  // Each text names its generation and index, such as "1:42", so a line left over from before a
  // clear cannot pass for a current one.
  auto text = [](std::uint64_t clears, std::size_t i) {
    return std::to_string(clears) + ":" + std::to_string(i);
  };
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint64_t g = 0; g < 3; ++g) {
      // Skipped for the first generation, so g equals the number of clears so far and can be
      // matched against Clears().
      if (g > 0) log.Clear();
      for (std::size_t i = 0; i < kLines; ++i) {
        PostLine(i % 3 ? kBlack : kRed, text(g, i), false, log);
      }
    }
    done = true;
  });
  int readings = 0;
  bool whole = true;
  // The second condition guarantees at least one reading even if the writer finishes before the
  // loop starts.
  while (!done || readings == 0) {
    const LogLinesReading lines(log.Lines());
    ++readings;
    // Visits indices 0, 1, 3, 7, 8, 10, 14 and so on, sampling the whole reading at less than half
    // the cost.
    for (std::size_t i = 0; i < lines.size() && whole; i += 1 + i % 7) {
      whole =
          lines.Text(i) == text(lines.Clears(), i) && lines.ColourOf(i) == (i % 3 ? kBlack : kRed);
    }
    ASSERT_TRUE(whole) << "reading " << readings;
  }
  // Only after the join is the last reading sure to hold the full third generation, with two
  // clears behind it.
  writer.join();
  const LogLinesReading last(log.Lines());
  EXPECT_EQ(last.Clears(), 2u);
  ASSERT_EQ(last.size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(last.Text(kLines - 1), text(2, kLines - 1));
}

// Both callbacks throw, yet the lines stay stored and the red stays in force for the plain append
// that follows.
TEST(PostLine, NeverFailsForItsCaller) {
  RichLog log;
  log.SetBeepHook([] { throw std::runtime_error("no sound card"); });
  log.AddObserver([](const RichLog&, RichLog::Change) { throw std::runtime_error("view gone"); });
  EXPECT_NO_THROW(PostLine(kRed, "posted", true, log));
  EXPECT_NO_THROW(AppendPlain(log, "appended"));
  EXPECT_EQ(log.Lines(), (Lines{{kRed, "posted"}, {kRed, "appended"}}));
}

}  // namespace
}  // namespace koral
