// The pool's calls as their callers rely on them, and work started on the
// pool beside the caller's own, at one, two and eight threads.

#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_threads.h"

namespace koral {
namespace {

TEST(PoolTask, RunsItsWorkOnceBesideTheCaller) {
  if (const std::size_t threads = testing_support::TestThreads()) {
    ASSERT_EQ(WorkerThreads(), threads);
  }
  std::atomic<int> runs = 0;
  std::vector<int> written;
  std::thread::id ranOn;
  {
    PoolTask task([&] {
      ++runs;
      ranOn = std::this_thread::get_id();
      // Parts of its own, as the loop closures take.
      std::vector<int> parts(100);
      ForEach(parts.size(), [&](std::size_t i) { parts[i] = static_cast<int>(i); });
      written = parts;
    });
    // With one thread it has run already, on this thread.
    if (WorkerThreads() == 1) {
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(ranOn, std::this_thread::get_id());
    }
    task.Wait();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(written.size(), 100u);
    EXPECT_EQ(written[99], 99);
    task.Wait();
  }
  EXPECT_EQ(runs, 1);
}

TEST(PoolTask, ItsFailureComesAtEveryWaitAndNotFromTheDestructor) {
  PoolTask task([] { throw std::runtime_error("bad data"); });
  for (int wait = 0; wait < 2; ++wait) {
    try {
      task.Wait();
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "bad data");
    }
  }
  PoolTask unwaited([] { throw std::runtime_error("dropped"); });
}

// Every thread waits for a task it started while the others are busy as
// well: each wait runs its task itself rather than wait for a free worker.
TEST(PoolTask, WaitingNeedsNoFreeWorker) {
  const std::size_t parts = 4 * WorkerThreads();
  std::vector<int> done(parts, 0);
  ForEach(parts, [&](std::size_t i) {
    PoolTask task([&done, i] { done[i] = 1; });
    task.Wait();
  });
  EXPECT_EQ(std::count(done.begin(), done.end(), 1), static_cast<long>(parts));
}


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
