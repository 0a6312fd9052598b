#pragma once
// The pool size a test program runs at: KORAL_TEST_THREADS, set by ctest
// for the programs registered with THREADS (tests/CMakeLists.txt), sets it
// before main, so before any part of the program uses the pool. Without it
// the pool has its usual size.

#include <cstddef>
#include <cstdlib>
#include <string>

#include "core/thread_pool.h"

namespace koral::testing_support {

// The size asked for, 0 when none was.
inline std::size_t TestThreads() {
  const char* text = std::getenv("KORAL_TEST_THREADS");
  return text ? static_cast<std::size_t>(std::stoul(text)) : 0;
}

inline const bool kTestThreadsSet = [] {
  if (const std::size_t threads = TestThreads()) SetWorkerThreads(threads);
  return true;
}();

}  // namespace koral::testing_support
