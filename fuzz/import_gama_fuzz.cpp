// The gama import reader on any bytes, with the point-name rules and the
// vector lines of the result.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vectors/import_baselines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string path = fuzz::WriteInput("input.gama", fuzz::Bytes(data, size));
  fuzz::Guarded([&] {
    const ImportResult result = ImportBaselines(*ParseImportFormat("gama"), {path}, {});
    ImportSummaryLines(result);
    ImportedVectorLines(result.vectors);
  });
  return 0;
}
