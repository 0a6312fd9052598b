#pragma once
// main() of the benchmarks whose work goes on the pool. The pool is sized
// once per process: --threads=N (default 1, the order of a run without the
// pool) sets it before the benchmarks start.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/thread_pool.h"

namespace koral {

inline int PoolBenchmarkMain(int argc, char** argv) {
  std::size_t threads = 1;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--threads=")) {
      threads = static_cast<std::size_t>(std::stoul(arg.substr(10)));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  SetWorkerThreads(threads);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace koral
