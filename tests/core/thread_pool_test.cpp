// Work started on the pool beside the caller's own, at one, two and eight
// threads.

#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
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

}  // namespace
}  // namespace koral
