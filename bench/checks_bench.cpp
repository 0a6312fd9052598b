// The checks the adjustment command runs before it adjusts, on generated
// networks: the repeated-baseline check, the synchronous loop search and
// the closures of the loops it found, each as the workbook command posting
// its lines, and the loop closures' computation alone. The closures judge
// their loops in parts on the pool, sized by --threads=N (1 unless given).
//
//   build/bench/koral-checks-bench --benchmark_filter='Closures/points:100000' --threads=4

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "bench/bench_main.h"
#include "checks/workbook_checks.h"
#include "tools/netgen.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

// One workbook per network size, its vectors in use and its loop list
// filled as the adjustment command leaves them for the closures.
struct Checked {
  fs::path dir;
  std::unique_ptr<AppState> app;
  std::unique_ptr<Workbook> wb;

  explicit Checked(int points) {
    NetworkParams params;
    params.points = points;
    params.seed = 20261220;
    params.blunders = std::max(1, points / 500);
    GeneratedNetwork net = GenerateNetwork(params);
    dir = fs::temp_directory_path() /
          ("koral-checks-bench-" + std::to_string(::getpid()) + "-" + std::to_string(points));
    fs::create_directories(dir);
    app = std::make_unique<AppState>(dir.string());
    wb = std::make_unique<Workbook>(*app);
    wb->vectorsInUse = ShareVectors(std::move(net.vectors));
    wb->capturedA = 10;
    wb->capturedB = 5;
    wb->form.loopLines = FindSynchronousLoops(*wb->vectorsInUse);
  }
  ~Checked() {
    wb.reset();
    fs::remove_all(dir);
  }
};

Workbook& Network(int points) {
  static std::map<int, std::unique_ptr<Checked>> networks;
  std::unique_ptr<Checked>& n = networks[points];
  if (!n) n = std::make_unique<Checked>(points);
  return *n->wb;
}

// The information pane collects what every run posts; emptied untimed.
void ClearPane(benchmark::State& state, Workbook& wb) {
  state.PauseTiming();
  wb.App().infoPane.Clear();
  state.ResumeTiming();
}

void RepeatedBaselines(benchmark::State& state) {
  Workbook& wb = Network(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckRepeatedBaselines(wb));
    ClearPane(state, wb);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(wb.vectorsInUse->size()));
}

void LoopSearch(benchmark::State& state) {
  Workbook& wb = Network(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FindSynchronousLoops(*wb.vectorsInUse));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(wb.vectorsInUse->size()));
}

void Closures(benchmark::State& state) {
  Workbook& wb = Network(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeLoopClosures(wb));
    ClearPane(state, wb);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(wb.form.loopLines.size()));
}

// The walk over the vectors without the lines posted.
void MeasureLoops(benchmark::State& state) {
  Workbook& wb = Network(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const LoopMeter meter(*wb.vectorsInUse);
    double sum = 0;
    for (const std::string& line : wb.form.loopLines) sum += meter.Measure(line).wx;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(wb.form.loopLines.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("points")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(RepeatedBaselines)->Apply(Sizes);
BENCHMARK(LoopSearch)->Apply(Sizes);
BENCHMARK(Closures)->Apply(Sizes);
BENCHMARK(MeasureLoops)->Apply(Sizes);

}  // namespace
}  // namespace koral

int main(int argc, char** argv) {
  return koral::RunBenchmarksOnThreads(argc, argv);
}
