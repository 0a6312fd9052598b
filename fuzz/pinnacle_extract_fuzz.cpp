// The Pinnacle extraction over one report, its session answered "A".

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vectors/report_extract.h"

// Feeds the input to the extraction as a scratch file, with scripted prompts so that no question
// waits for a user; a KoralError is not caught here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string path = fuzz::WriteInput("input.txt", fuzz::Bytes(data, size));
  RichLog pane;
  ScriptedPrompts prompts;
  prompts.SetDefaultText(std::string("A"));
  std::vector<std::string> result;
  ExtractPinnacle({path}, result, pane, prompts, PinnacleChecks{});
  return 0;
}
