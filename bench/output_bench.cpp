// The outputs of a large run: the information pane as rich text and as GBK
// text, on lines shaped like those of a 100 000-point network's report
// (mostly ASCII figures, short runs of Chinese labels). The rich text's
// lines are escaped on the pool:
//
//   build/bench/koral-output-bench --benchmark_filter=RichText --threads=4

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "core/rich_log.h"
#include "core/rtf.h"
#include "core/text_file.h"
#include "bench_main.h"

namespace koral {
namespace {

std::vector<LogLine> ReportLines(int count) {
  static const char* const kShapes[] = {
      "G000234 G000235    -1698.1893   -1027.5226     807.5260 00170",
      "长度S=   2902.3425m",
      "限差：Δx=    0.0455 Δy=    0.0339 Δz=    0.0293 Δs=    0.0498 ",
      "Wx=   -0.0054m",
      "限差Δ=    0.0053m （同步环限差：Δ=(√N)σ）",
      "总长度S= 4027.8480m",
  };
  static const Colour kColours[] = {kBlack, kRed, kMagenta, kGreen};
  std::vector<LogLine> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    lines.push_back({kColours[i % 4], kShapes[(i * 7) % 6]});
  }
  return lines;
}

void RichText(benchmark::State& state) {
  const std::vector<LogLine> lines = ReportLines(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = WriteRtf(lines).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(RichText)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

void GbkText(benchmark::State& state) {
  const std::vector<LogLine> lines = ReportLines(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const LogLine& line : lines) {
      AppendUtf8AsGbk(out, line.text);
      out += "\r\n";
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(GbkText)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

// The streaming writer into a file: what the disk's page cache costs on top.
void RichTextFile(benchmark::State& state) {
  const std::vector<LogLine> lines = ReportLines(static_cast<int>(state.range(0)));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "koral-output-bench";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "report.rtf").string();
  for (auto _ : state) WriteRtfFile(file, lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(file)) *
                          state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(RichTextFile)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace koral

int main(int argc, char** argv) {
  return koral::RunBenchmarksOnThreads(argc, argv);
}
