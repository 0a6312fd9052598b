// The side file beside a project: its settings loaded into the project's,
// then the save planned over it, which keeps the lines it does not know.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "project/side_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  fuzz::WriteInput("P.KRL.ini", fuzz::Bytes(data, size));
  const std::string project = fuzz::Scratch().File("P.KRL");
  ProjectSettings settings;
  LoadSideSettings(project, settings);
  // A changed setting makes the plan rewrite the file around it.
  settings.rejectMultiple = static_cast<unsigned char>(settings.rejectMultiple + 1);
  fuzz::Guarded([&] { PlanSideFile(project, settings); });
  return 0;
}
