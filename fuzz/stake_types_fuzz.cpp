// The stake-type list imported through the open dialog.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "output/stake_types.h"

namespace {

struct Window {
  // wb is constructed from app, so app must stay declared first.
  koral::AppState app{koral::fuzz::Scratch().Path()};
  koral::Workbook wb{app};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  // Built on the first input and kept, so workbook state can carry over between inputs; prompts,
  // pane and pick list start fresh.
  static Window window;
  const std::string path = fuzz::WriteInput("types.txt", fuzz::Bytes(data, size));
  ScriptedPrompts prompts;
  prompts.OpenFile(path);
  RichLog pane;
  std::vector<std::string> pickList = DefaultStakeTypes();
  fuzz::Guarded([&] { ImportStakeTypes(window.wb, prompts, pane, pickList); });
  return 0;
}
