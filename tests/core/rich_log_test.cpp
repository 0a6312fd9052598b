#include "core/rich_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace koral {
namespace {

using Lines = std::vector<LogLine>;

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
    seen.push_back(change == RichLog::Change::Appended ? "+" + l.Lines().back().text : "reset");
  });
  PostLine(kRed, "one", true, log);
  AppendPlain(log, "two");
  log.Clear();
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
  int id = 0;
  id = log.AddObserver([&](const RichLog&, RichLog::Change) {
    ++first;
    log.RemoveObserver(id);
  });
  log.AddObserver([&](const RichLog&, RichLog::Change) { ++second; });
  AppendPlain(log, "a");
  AppendPlain(log, "b");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
}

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
