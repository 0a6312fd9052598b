// The whole adjustment run on generated networks: reading the vector file,
// confirming the settings, the run with its rejections and final
// covariance, the coordinate results and every listing line; the
// two-dimensional constrained adjustment beside the run it follows.
//
//   build/bench/koral-bench --benchmark_filter='Run/points:2000/results:1'
//   build/bench/koral-bench --benchmark_filter='PlaneAdjustment'
//
// Peak memory is the process's high-water mark (ru_maxrss); run one size
// per process for a clean figure.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "adjust/local_constrained.h"
#include "adjust/solver.h"
#include "adjust/plane_adjustment.h"
#include "adjust/workbook_adjustment.h"
#include "command/adjustment_command.h"
#include "core/ellipsoid.h"
#include "core/text.h"
#include "core/text_file.h"
#include "datum/bursa_wolf.h"
#include "dense_oracle.h"
#include "memory_tables.h"
#include "results/coordinate_results.h"
#include "results/workbook_results.h"
#include "tools/netgen.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

// blunders < 0: one per 500 points.
NetworkParams Params(int points, int blunders = -1) {
  NetworkParams p;
  p.points = points;
  p.seed = 20261220;
  p.blunders = blunders < 0 ? std::max(1, points / 500) : blunders;
  return p;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Files {
  fs::path dir;
  GeneratedNetwork net;
  explicit Files(int points, int blunders = -1) : net(GenerateNetwork(Params(points, blunders))) {
    dir = fs::temp_directory_path() /
          ("koral-bench-" + std::to_string(::getpid()) + "-" + std::to_string(points));
    fs::create_directories(dir);
    WriteTextLines((dir / "net.vct").string(), net.lines);
  }
  ~Files() { fs::remove_all(dir); }
  // The workbook's settings for the network's file and datum.
  void PointAt(Workbook& wb) const {
    wb.form.directory = dir.string();
    wb.form.vectorFileName = "net.vct";
    wb.form.datumPoint = net.datumName;
    wb.form.datumX = FormatFixedTrimmed(net.datum.x, 4);
    wb.form.datumY = FormatFixedTrimmed(net.datum.y, 4);
    wb.form.datumZ = FormatFixedTrimmed(net.datum.z, 4);
  }
};

// range(1) = 0 stops after the adjustment run, 1 adds the coordinate
// results, so that the two stages can be told apart.
void Run(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const bool withResults = state.range(1) != 0;
  const Files files(points);
  std::size_t rejected = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    AppState app(files.dir.string());
    Workbook wb(app);
    files.PointAt(wb);
    if (!wb.ConfirmSettings()) state.SkipWithError("confirm failed");
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    std::optional<AdjustmentResult> result;
    if (RunAdjustment(wb, prompts, result) != RunOutcome::Completed) {
      state.SkipWithError("run stopped");
      break;
    }
    if (withResults) {
      CoordinateResults coords;
      ComputeCoordinateResults(wb, *result, coords, nullptr);
    }
    rejected = 0;
    for (char f : result->rejected) rejected += f ? 1 : 0;
    lines = app.infoPane.Lines().size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["vectors"] = static_cast<double>(files.net.vectors.size());
  state.counters["rejected"] = static_cast<double>(rejected);
  state.counters["report_lines"] = static_cast<double>(lines);
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(Run)
    ->ArgNames({"points", "results"})
    ->ArgsProduct({{100, 500, 2000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The whole adjustment command, with and without the statistics section
// (range(1)): what the statistics cost beside everything else.
void Command(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const bool statistics = state.range(1) != 0;
  const Files files(points);
  for (auto _ : state) {
    AppState app(files.dir.string());
    Workbook wb(app);
    files.PointAt(wb);
    wb.form.statistics = statistics;
    if (!wb.ConfirmSettings()) state.SkipWithError("confirm failed");
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    WorkbookResults results;
    if (RunAdjustmentCommand(wb, results, prompts, nullptr).outcome != CommandOutcome::Completed) {
      state.SkipWithError("command did not complete");
      break;
    }
    benchmark::DoNotOptimize(results.statistics);
  }
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(Command)
    ->ArgNames({"points", "statistics"})
    ->ArgsProduct({{2000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The whole command on the same network without and with 20 blunders: what
// the rejection loop (each rejection, then each rejected vector tried again)
// adds to a run.
void Rejections(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const Files files(points, static_cast<int>(state.range(1)));
  std::size_t rejected = 0;
  for (auto _ : state) {
    AppState app(files.dir.string());
    Workbook wb(app);
    files.PointAt(wb);
    if (!wb.ConfirmSettings()) state.SkipWithError("confirm failed");
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    WorkbookResults results;
    if (RunAdjustmentCommand(wb, results, prompts, nullptr).outcome != CommandOutcome::Completed) {
      state.SkipWithError("command did not complete");
      break;
    }
    rejected = 0;
    for (char f : results.adjustment->rejected) rejected += f ? 1 : 0;
  }
  state.counters["rejected"] = static_cast<double>(rejected);
}
BENCHMARK(Rejections)
    ->ArgNames({"points", "blunders"})
    ->ArgsProduct({{10000, 50000}, {0, 20}})
    ->Unit(benchmark::kMillisecond);

// The variance component estimation with two groups (every other session
// stated too optimistic by a factor of 4) against the plain run of the same
// network, and one solve of it (a factorisation of the normal matrix and its
// solve) as the unit: kind 0 the plain run, 1 the run with the estimation,
// 2 one solve, 3 what each solve of the estimation does at the least beside
// its selected inversion: the weights formed from the covariances, the
// solve, the solve that refreshes the residuals and the search for gross
// errors.
void VarianceComponents(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  GeneratedNetwork net = GenerateNetwork(Params(points, 0));
  std::vector<tvectordata> vectors = net.vectors;
  for (std::size_t r = 0; r < vectors.size(); ++r) {
    if (net.baselines[r].session % 2 == 0) continue;
    for (float* t : {&vectors[r].dxx, &vectors[r].dyy, &vectors[r].dzz, &vectors[r].dxy,
                     &vectors[r].dxz, &vectors[r].dyz}) {
      *t /= 4;
    }
  }
  AdjustmentSettings settings;
  settings.datum = {net.datumName, 0, FormatFixedTrimmed(net.datum.x, 4),
                    FormatFixedTrimmed(net.datum.y, 4), FormatFixedTrimmed(net.datum.z, 4)};
  settings.estimateVariances = kind == 1;
  for (std::size_t s = 0; s < net.sessions.size(); ++s) {
    settings.vceGroups.sessions.push_back({net.sessions[s].label, s % 2 ? "A" : "B", 0});
  }
  std::vector<std::string> names;
  for (const GeneratedPoint& p : net.points) names.push_back(p.name);
  std::size_t iterations = 0;
  if (kind == 2 || kind == 3) {
    std::vector<std::string> list = names;
    std::vector<Xyz> start;
    VectorEnds ends;
    ConstructNetwork(vectors, list, settings.datum, kEllipsoids[0].a,
                     static_cast<double>(std::sqrt(kEllipsoids[0].e2)), start, &ends);
    NetworkSolver solver(vectors, ends, list.size());
    std::vector<Matrix33> covariances = ModelledCovariances(vectors, settings.weights);
    const std::vector<char> rejected(vectors.size(), 0);
    const std::vector<double> tolerances =
        ResidualTolerances(vectors, ParseInt32(settings.rejectMultipleText), settings.fixedErrorMm,
                           settings.scaleErrorPpm);
    for (auto _ : state) {
      std::vector<Xyz> coords = start;
      solver.SetCovariances(covariances);
      benchmark::DoNotOptimize(solver.SolveAndUpdate(rejected, coords).status);
      if (kind == 3) {
        benchmark::DoNotOptimize(solver.SolveAndUpdate(rejected, coords).status);
        benchmark::DoNotOptimize(DetectGrossError(tolerances, rejected, solver.Residuals()));
      }
    }
    return;
  }
  const SharedVectors shared = ShareVectors(vectors);
  for (auto _ : state) {
    std::vector<std::string> list = names;
    NetworkAdjustment run(shared, list, settings);
    run.Construct();
    AdjustmentResult result;
    const AdjustmentFindings f = run.Solve(result);
    if (f.failure) state.SkipWithError("the run failed");
    iterations = f.variances ? f.variances->iterations.size() : 0;
    benchmark::DoNotOptimize(result.unitWeightError);
  }
  state.counters["solves"] = static_cast<double>(iterations);
}
BENCHMARK(VarianceComponents)
    ->ArgNames({"points", "kind"})
    ->ArgsProduct({{10000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
// The two-dimensional constrained adjustment beside the run it follows, on
// the same network: range(0) = 0 times the run (adjustment and coordinate
// results), 1 the section without the known points' compatibility, 2 the
// section with it. The known points are 20 of the run's own Gauss points,
// spread over the point list, moved by a similarity (25 ppm, 4", a shift of
// some hundred metres) as a client's grid would be; every fifth weighted.
struct PlaneFixture {
  Files files;
  std::optional<AdjustmentResult> run;
  CoordinateResults coordinates;
  PlaneControlFile known;

  PlaneFixture(int points, int knownPoints) : files(points, 0) {
    AppState app(files.dir.string());
    Workbook wb(app);
    files.PointAt(wb);
    if (!wb.ConfirmSettings()) return;
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    if (RunAdjustment(wb, prompts, run) != RunOutcome::Completed) {
      run.reset();
      return;
    }
    ComputeCoordinateResults(wb, *run, coordinates, nullptr);
    const double m = 25e-6, theta = 4.0 / 206264.80624709636;
    const std::size_t n = run->pointList.size();
    for (int k = 0; k < knownPoints; ++k) {
      const std::size_t i = static_cast<std::size_t>(k) * (n - 1) / (knownPoints - 1);
      const PlanePoint g = coordinates.gauss.points[i];
      PlaneKnownPoint p;
      p.name = run->pointList[i];
      p.x = -420.75 + (1 + m) * (std::cos(theta) * g.x - std::sin(theta) * g.y);
      p.y = 316.5 + (1 + m) * (std::sin(theta) * g.x + std::cos(theta) * g.y);
      if (k % 5 == 4) p.sigmaMm = std::pair{5.0, 5.0};
      p.line = k + 1;
      known.points.push_back(p);
    }
  }
};

void PlaneAdjustment(benchmark::State& state) {
  const int stage = static_cast<int>(state.range(0));
  static PlaneFixture fixture(10000, 20);
  if (!fixture.run) {
    state.SkipWithError("run stopped");
    return;
  }
  PlaneAdjustmentOptions options;
  options.compatibility = stage == 2;
  double mo = 0;
  for (auto _ : state) {
    if (stage == 0) {
      AppState app(fixture.files.dir.string());
      Workbook wb(app);
      fixture.files.PointAt(wb);
      if (!wb.ConfirmSettings()) state.SkipWithError("confirm failed");
      ScriptedPrompts prompts;
      prompts.SetDefaultYesNo(true);
      std::optional<AdjustmentResult> result;
      if (RunAdjustment(wb, prompts, result) != RunOutcome::Completed) {
        state.SkipWithError("run stopped");
        break;
      }
      CoordinateResults coords;
      ComputeCoordinateResults(wb, *result, coords, nullptr);
      mo = result->unitWeightError;
    } else {
      const PlaneAdjustmentResult r =
          RunPlaneAdjustment(*fixture.run, fixture.coordinates.gauss.plane, fixture.known, options);
      mo = r.mo;
    }
    benchmark::DoNotOptimize(mo);
  }
  state.counters["mo"] = mo;
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(PlaneAdjustment)->ArgName("stage")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void DenseOracle(benchmark::State& state) {
  const GeneratedNetwork net = GenerateNetwork(Params(static_cast<int>(state.range(0))));
  AdjustmentSettings settings;
  settings.datum = {net.datumName, 0, FormatFixedTrimmed(net.datum.x, 4),
                    FormatFixedTrimmed(net.datum.y, 4), FormatFixedTrimmed(net.datum.z, 4)};
  for (auto _ : state) {
    std::vector<std::string> points;
    for (const GeneratedPoint& p : net.points) points.push_back(p.name);
    testing_support::DenseResult out;
    testing_support::DenseAdjust(net.vectors, points, settings, out);
    benchmark::DoNotOptimize(out.result.unitWeightError);
  }
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(DenseOracle)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

// The three-dimensional constrained adjustment alone, from the true WGS-84
// coordinates to five held points of a local datum spread along the
// network, with the diagonal covariance blocks read as the listing does.
void LocalConstrained(benchmark::State& state) {
  const GeneratedNetwork net = GenerateNetwork(Params(static_cast<int>(state.range(0)), 0));
  std::vector<Xyz> wgs;
  for (const GeneratedPoint& p : net.points) wgs.push_back({p.truth.x, p.truth.y, p.truth.z});
  VectorEnds ends;
  for (const GeneratedBaseline& b : net.baselines) ends.emplace_back(b.from, b.to);
  const SevenParameters toLocal{{-84.31, 101.22, -58.07}, {2.5, -1.75, 3.2}, 23.5};
  std::vector<LocalKnownPoint> known;
  for (int k = 0; k < 5; ++k) {
    const std::size_t at = (wgs.size() - 1) * static_cast<std::size_t>(k) / 4;
    known.push_back({at,
                     ApplyBursaWolf(toLocal, RotationConvention::PositionVector, false, wgs[at]),
                     std::nullopt});
  }
  const std::vector<char> rejected(net.vectors.size(), 0);
  for (auto _ : state) {
    const LocalConstrainedResult r =
        AdjustLocalConstrained(net.vectors, ends, rejected, wgs, known);
    double sum = 0;
    for (std::size_t i = 0; i < wgs.size(); ++i) sum += r.covariance->Block(i, i).m[0][0];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(LocalConstrained)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace koral

BENCHMARK_MAIN();
