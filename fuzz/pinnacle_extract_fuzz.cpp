// The Pinnacle extraction over one report, its session answered "A".

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vectors/report_extract.h"
#include "vectors/vector_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string path = fuzz::WriteInput("input.txt", fuzz::Bytes(data, size));
  RichLog pane;
  ScriptedPrompts prompts;
  prompts.SetDefaultText(std::string("A"));
  std::vector<std::string> result;
  if (ExtractPinnacle({path}, result, pane, prompts, PinnacleChecks{})) {
    // What an extraction writes is a vector file; the settings page must be
    // able to read it back.
    ReadVectorLines(result);
  }
  return 0;
}
