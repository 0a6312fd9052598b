// The working tables at the size of a national network's vector table: filling
// it row by row, reading every cell as text (as the CSV files do) and the
// key index the adjustment stores its residuals through; and the workbook
// loading a generated network's vector file into its table, as a run's
// settings are confirmed.
//
//   build/bench/koral-table-bench --benchmark_filter='TableFill/330000'
//   build/bench/koral-table-bench --benchmark_filter=VectorLoad --threads=4
//
// The pool is sized once per process: --threads=N (default 1, a load from
// the top on the calling thread) sets it before the benchmarks start.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/bench_main.h"
#include "core/text_file.h"
#include "core/thread_pool.h"
#include "bench_main.h"
#include "project/table.h"
#include "project/workbook.h"
#include "project/working_tables.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using V = VectorField;

std::string PointName(std::size_t i) {
  return (i % 5 == 0 ? "gp" : "GP") + std::to_string(i % 100000);
}

// Rows as the vector loader fills them: two point names, a session, a flag
// for some, and twelve numbers.
void FillVectors(Table& t, std::size_t rows) {
  const FieldMap<V> f(t);
  const V numbers[] = {V::DX,  V::DY,  V::DZ,  V::Vdx, V::Vdy, V::Vdz,
                       V::Dxx, V::Dyy, V::Dzz, V::Dxy, V::Dxz, V::Dyz};
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t row = t.AppendRow();
    t.SetText(row, f[V::From], PointName(i));
    t.SetText(row, f[V::To], PointName(i * 7 + 1));
    t.SetText(row, f[V::Session], std::to_string(i / 3 % 100000));
    if (i % 50 == 0) t.SetText(row, f[V::Status], "*");
    double x = 1234.5678 + static_cast<double>(i) * 0.001;
    for (V n : numbers) {
      t.SetNumber(row, f[n], x);
      x = x * -0.37 + 1e-6;
    }
  }
}

Table VectorTable(std::size_t rows) {
  Table t(SchemaOf(TableId::ADOvector));
  t.Open("");
  FillVectors(t, rows);
  return t;
}

void TableFill(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Table t(SchemaOf(TableId::ADOvector));
    t.Open("");
    FillVectors(t, rows);
    benchmark::DoNotOptimize(t.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(TableFill)->Arg(10000)->Arg(330000)->Unit(benchmark::kMillisecond);

void TableText(benchmark::State& state) {
  const Table t = VectorTable(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::size_t row = 0; row < t.RowCount(); ++row) {
      for (std::size_t f = 0; f < t.FieldCount(); ++f) bytes += t.Text(row, f).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(TableText)->Arg(10000)->Arg(330000)->Unit(benchmark::kMillisecond);

void TableAppendText(benchmark::State& state) {
  const Table t = VectorTable(static_cast<std::size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (std::size_t row = 0; row < t.RowCount(); ++row) {
      for (std::size_t f = 0; f < t.FieldCount(); ++f) {
        t.AppendText(out, row, f);
        out += ',';
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(TableAppendText)->Arg(10000)->Arg(330000)->Unit(benchmark::kMillisecond);

// Built once and asked once per row, with the keys in upper case.
void RowKeyIndexFind(benchmark::State& state) {
  const Table t = VectorTable(static_cast<std::size_t>(state.range(0)));
  const FieldMap<V> f(t);
  std::vector<std::string> keys;
  for (std::size_t row = 0; row < t.RowCount(); ++row) {
    for (V k : {V::From, V::To, V::Session}) {
      std::string s = t.Text(row, f[k]);
      for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      keys.push_back(std::move(s));
    }
  }
  for (auto _ : state) {
    const RowKeyIndex index(t, {f[V::From], f[V::To], f[V::Session]}, TextMatch::IgnoreAsciiCase);
    std::size_t found = 0;
    for (std::size_t i = 0; i + 2 < keys.size(); i += 3) {
      found += index.Find({keys[i], keys[i + 1], keys[i + 2]}).has_value();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(RowKeyIndexFind)->Arg(10000)->Arg(330000)->Unit(benchmark::kMillisecond);

// ConfirmSettings on a generated network's file: reading and decoding it,
// splitting its lines and filling the vector table, then the vectors in use
// and the point lists built from the table.
void VectorLoad(benchmark::State& state) {
  namespace fs = std::filesystem;
  NetworkParams p;
  p.points = static_cast<int>(state.range(0));
  p.seed = 20261220;
  p.blunders = 0;
  const GeneratedNetwork net = GenerateNetwork(p);
  const fs::path dir = fs::temp_directory_path() / ("koral-table-bench-" +
                                                    std::to_string(::getpid()));
  fs::create_directories(dir);
  WriteTextLines((dir / "net.vct").string(), net.lines);
  {
    AppState app(dir.string());
    Workbook workbook(app);
    workbook.form.directory = dir.string();
    workbook.form.vectorFileName = "net.vct";
    for (auto _ : state) {
      if (!workbook.ConfirmSettings()) state.SkipWithError("confirm failed");
      benchmark::DoNotOptimize(workbook.loadedRowCount);
    }
    state.counters["lines"] = static_cast<double>(net.lines.size());
    state.counters["threads"] = static_cast<double>(WorkerThreads());
  }
  fs::remove_all(dir);
}
BENCHMARK(VectorLoad)->ArgName("points")->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace koral

int main(int argc, char** argv) {
  return koral::RunBenchmarksOnThreads(argc, argv);
}
