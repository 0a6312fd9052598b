// The O-file extraction over one report.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vectors/report_extract.h"

// Runs the extraction on the input as a scratch file; without Guarded around the call, even a
// KoralError leaves the harness.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string path = fuzz::WriteInput("input.txt", fuzz::Bytes(data, size));
  RichLog pane;
  std::vector<std::string> result;
  ExtractOFile({path}, result, pane);
  return 0;
}
