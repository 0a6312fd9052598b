// The coordinate results of one completed run on a generated network: the
// geodetic, Gauss and (with range(1) = 1) independent coordinates with their
// precision, every listing line and the five tables; and the run's own
// listing after its solve, the residuals and the WGS-84 coordinates with
// the vector table's residual fields and the WGS-84 table. The adjustment
// runs once, before the timing.
//
//   build/bench/koral-results-bench --benchmark_filter='Results/points:20000'
//   build/bench/koral-results-bench --benchmark_filter=RunListing --threads=4
//   build/bench/koral-results-bench --threads=4   # the listings formatted on 4 threads
//
// The pool is sized once per process: --threads=N (default 1, the order of
// a run without the pool) sets it before the benchmarks start.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "adjust/workbook_adjustment.h"
#include "bench/bench_main.h"
#include "core/text.h"
#include "core/text_file.h"
#include "bench_main.h"
#include "core/thread_pool.h"
#include "results/workbook_results.h"
#include "tools/netgen.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order declared, and that order matters: the folder must exist
// before the application state is given its path, and the workbook is built on that state.
struct CompletedRun {
  fs::path dir;
  GeneratedNetwork net;
  AppState app;
  Workbook workbook;
  std::optional<AdjustmentResult> result;

  // Static, like Folder, because both are called from the constructor's initialiser list, before
  // the other members exist.
  static GeneratedNetwork Generate(int points) {
    NetworkParams p;
    p.points = points;
    p.seed = 20261220;
    p.blunders = 0;
    return GenerateNetwork(p);
  }
  // Process id and point count in the name keep apart two benchmarks running at once and the two
  // sizes of one run.
  static fs::path Folder(int points) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("koral-results-bench-" + std::to_string(::getpid()) + "-" + std::to_string(points));
    fs::create_directories(dir);
    return dir;
  }

  explicit CompletedRun(int points)
      : dir(Folder(points)), net(Generate(points)), app(dir.string()), workbook(app) {
    // The vector file is on disk before the form that names it is confirmed and the adjustment
    // runs.
    WriteTextLines((dir / "net.vct").string(), net.lines);
    WorkbookForm& form = workbook.form;
    form.directory = dir.string();
    form.vectorFileName = "net.vct";
    form.datumPoint = net.datumName;
    form.datumX = FormatFixedTrimmed(net.datum.x, 4);
    form.datumY = FormatFixedTrimmed(net.datum.y, 4);
    form.datumZ = FormatFixedTrimmed(net.datum.z, 4);
    // Leaving here keeps the result empty, which is how the caller learns that there is nothing to
    // measure.
    if (!workbook.ConfirmSettings()) return;
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    // The run hands its result back through the last argument; whatever an unfinished run may have
    // left there is dropped.
    if (RunAdjustment(workbook, prompts, result) != RunOutcome::Completed) result.reset();
  }
  ~CompletedRun() { fs::remove_all(dir); }
};

void Results(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const bool independent = state.range(1) != 0;
  CompletedRun run(points);
  if (!run.result) {
    state.SkipWithError("run did not complete");
    return;
  }
  WorkbookForm form = run.workbook.form;
  form.convertToCustom = independent;
  form.customRefPoint = run.result->pointList[0];
  form.customAzimuthFrom = run.result->pointList[0];
  form.customAzimuthTo = run.result->pointList[1];
  form.customX = "10000";
  form.customY = "50000";
  form.customAzimuth = "45.3015";
  std::size_t lines = 0;
  for (auto _ : state) {
    RichLog pane;
    std::map<TableId, std::unique_ptr<Table>> tables;
    const ResultsContext ctx{form, pane,
                             [&tables](TableId id) -> Table& {
                               auto& t = tables[id];
                               if (!t) t = std::make_unique<Table>(SchemaOf(id));
                               t->Open("");
                               return *t;
                             },
                             nullptr};
    CoordinateResults out;
    ComputeCoordinateResults(*run.result, ctx, out);
    lines = pane.Lines().size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["vectors"] = static_cast<double>(run.result->vectors->size());
  state.counters["report_lines"] = static_cast<double>(lines);
}
BENCHMARK(Results)
    ->ArgNames({"points", "independent"})
    ->ArgsProduct({{2000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void RunListing(benchmark::State& state) {
  CompletedRun run(static_cast<int>(state.range(0)));
  if (!run.result) {
    state.SkipWithError("run did not complete");
    return;
  }
  const AdjustmentSettings settings = AdjustmentSettingsOf(run.workbook);
  const AdjustmentFindings findings;  // no control points to list
  const std::unique_ptr<AdjustmentTables> tables = WorkbookAdjustmentTables(run.workbook);
  std::size_t lines = 0;
  for (auto _ : state) {
    RichLog pane;
    ListRunResults(*run.workbook.vectorsInUse, findings, *run.result, settings, pane, *tables);
    lines = pane.Lines().size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["vectors"] = static_cast<double>(run.workbook.vectorsInUse->size());
  state.counters["report_lines"] = static_cast<double>(lines);
}
BENCHMARK(RunListing)->ArgName("points")->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace koral

int main(int argc, char** argv) {
  return koral::RunBenchmarksOnThreads(argc, argv);
}
