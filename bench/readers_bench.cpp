// The readers on large inputs: the vector listing, the Pinnacle extraction
// and the XML reader, to show that their cost grows with the input's size and no
// faster.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "core/prompts.h"
#include "core/rich_log.h"
#include "core/text_file.h"
#include "vectors/import_xml.h"
#include "vectors/report_extract.h"
#include "vectors/vector_file.h"
#include "vectors/vector_listing.h"

namespace koral {
namespace {

// Vector lines with a session of their own every few lines, as the large
// files that were slow had them.
std::vector<std::string> VectorLines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    lines.push_back("P" + std::to_string(i % 40000) + " Q" + std::to_string((i * 7) % 40000) +
                    " 1234.5678 -2345.6789 3456.789 1.2e-05 1.1e-05 2.3e-05 -3e-07 4e-07 -5e-07 S" +
                    std::to_string(i / 3));
  }
  return lines;
}

// The lines are built before the loop, so only the scan and the listing made from its records and
// point names are timed.
void VectorListing(benchmark::State& state) {
  const std::vector<std::string> lines = VectorLines(static_cast<int>(state.range(0)));
  std::size_t out = 0;
  for (auto _ : state) {
    const VectorFileScan scan = ScanVectorLines(lines);
    out = VectorFileListing("net.vct", scan.records, scan.pointNames).size();
    benchmark::DoNotOptimize(out);
  }
  // Complexity() fits the times against this number; it has to be the input's line count, not the
  // size of the listing.
  state.SetComplexityN(state.range(0));
  state.counters["lines"] = static_cast<double>(out);
}
// Four sizes, each four times the last: 16384, 65536, 262144 and 1048576 lines. With no order
// named, Complexity() picks the curve that fits best.
BENCHMARK(VectorListing)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A Pinnacle report of many blocks, every one with new stations.
std::string PinnacleReport(int blocks) {
  // Block i names its stations A and B with i appended, so no station recurs and the number of
  // different stations is twice the number of blocks.
  std::string r = "Pinnacle vector report\r\n";
  for (int i = 0; i < blocks; ++i) {
    const std::string a = "A" + std::to_string(i), b = "B" + std::to_string(i);
    r += "Vector: " + a + " -> " + b + "\r\n";
    r += a + "  30.39.43.64531  104.30.15.25000  512.3456\r\n";
    r += b + "  30.40.01.12345  104.31.02.50000  498.7654\r\n";
    r += "Solution\r\nSolution type: Fixed\r\nStatistics\r\n";
    r += "Vector length std. dev. (mm) 4.0\r\nPDOP: 2.10  RDOP: 0.150\r\nRatio: 98.5\r\n";
    r += "DX 1234.5678 0.250000\r\nDY -2345.6789 0.010000 0.500000 L 2000.0000\r\n";
    r += "DZ 3456.7890 -0.020000 0.030000 0.750000\r\n";
  }
  return r;
}

void PinnacleExtraction(benchmark::State& state) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("koral-bench-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/report.txt";
  // Written once, ahead of the loop; every iteration extracts from this same file, so it must stay
  // in place until the timing ends.
  WriteFileAtomic(file, PinnacleReport(static_cast<int>(state.range(0))));
  std::size_t lines = 0;
  for (auto _ : state) {
    // Pane, prompts, result and checks are new in each iteration, so nothing piles up from one
    // extraction to the next and the count taken below belongs to a single one.
    RichLog pane;
    ScriptedPrompts prompts;
    prompts.SetDefaultText(std::optional<std::string>("A"));
    std::vector<std::string> result;
    PinnacleChecks checks;
    ExtractPinnacle({file}, result, pane, prompts, checks);
    lines = result.size();
    benchmark::DoNotOptimize(lines);
  }
  // The folder's name holds only the process id, so all sizes share it; each removes it before the
  // next writes its own report.
  std::filesystem::remove_all(dir);
  state.SetComplexityN(state.range(0));
  state.counters["vectors"] = static_cast<double>(lines);
}
// Four sizes again, from 1024 to 65536 blocks by factors of four.
BENCHMARK(PinnacleExtraction)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// One element of many attributes, each checked against the others for a
// repeated name.
void XmlManyAttributes(benchmark::State& state) {
  std::string xml = "<a";
  for (int i = 0; i < state.range(0); ++i) {
    xml += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
  }
  xml += "/>";
  std::size_t attributes = 0;
  for (auto _ : state) {
    attributes = ParseXml(xml, "many.xml").Root().attributes.size();
    benchmark::DoNotOptimize(attributes);
  }
  state.SetComplexityN(state.range(0));
  state.counters["attributes"] = static_cast<double>(attributes);
}
BENCHMARK(XmlManyAttributes)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace koral

BENCHMARK_MAIN();
