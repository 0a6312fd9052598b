// The pool's calls as their callers rely on them, at whatever size the pool
// has on this machine.

#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace koral {
namespace {

// Many windows of small chunks: every text is made once and taken once, in
// order, by the calling thread; a list shorter than a chunk too.
TEST(FormatInOrder, TakesEveryTextInOrderOnTheCallingThread) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{100000}}) {
    std::vector<std::atomic<int>> made(count);
    std::vector<std::size_t> taken;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    FormatInOrder(
        count, 16,
        [&](std::size_t i, std::string& text) {
          EXPECT_TRUE(text.empty());
          text = "#" + std::to_string(i * 7);
          ++made[i];
        },
        [&](std::size_t i, const std::string& text) {
          elsewhere |= std::this_thread::get_id() != caller;
          EXPECT_EQ(text, "#" + std::to_string(i * 7));
          taken.push_back(i);
        });
    EXPECT_FALSE(elsewhere) << count;
    std::vector<std::size_t> all(count);
    std::iota(all.begin(), all.end(), std::size_t{0});
    EXPECT_EQ(taken, all) << count;
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(made[i], 1) << i;
  }
}

TEST(FormatInOrder, AFailureToMakeTakesNothingOfItsWindow) {
  std::vector<std::size_t> taken;
  EXPECT_THROW(FormatInOrder(
                   100000, 16,
                   [](std::size_t i, std::string& text) {
                     if (i == 50000) throw std::runtime_error("no text");
                     text = std::to_string(i);
                   },
                   [&](std::size_t i, const std::string&) { taken.push_back(i); }),
               std::runtime_error);
  EXPECT_LE(taken.size(), 50000u);
  for (std::size_t k = 0; k < taken.size(); ++k) ASSERT_EQ(taken[k], k);
}

// Parts that start calls of their own, as a file whose lines are formed in
// chunks does, inside a call whose caller then helps with them.
TEST(ForEach, PartsThatStartCallsOfTheirOwnEnd) {
  const std::size_t parts = 3 * WorkerThreads() + 1;
  std::vector<std::size_t> sums(parts, 0);
  ForEach(parts, [&](std::size_t p) {
    std::vector<std::size_t> values(1000 * (p + 1), 0);
    ForEachChunk(values.size(), p + 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) values[i] = i;
    });
    sums[p] = std::accumulate(values.begin(), values.end(), std::size_t{0});
  });
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t n = 1000 * (p + 1);
    EXPECT_EQ(sums[p], n * (n - 1) / 2) << p;
  }
}

}  // namespace
}  // namespace koral
