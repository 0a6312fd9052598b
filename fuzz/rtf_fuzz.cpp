// The RTF reader, over bytes as a caller hands them and over a file as the
// information pane opens it (rich text or, failing the check, plain text).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/rtf.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string_view bytes = fuzz::Bytes(data, size);
  LooksLikeRtf(bytes);
  fuzz::Guarded([&] {
    const std::vector<LogLine> lines = ReadRtf(bytes, "input.rtf");
    // Saving the opened pane writes what was read; reading that again must
    // give the same lines, or a round of open and save changes the log.
    if (ReadRtf(WriteRtf(lines), "again.rtf") != lines) std::abort();
  });
  const std::string path = fuzz::WriteInput("input.rtf", bytes);
  fuzz::Guarded([&] { ReadLogFile(path); });
  return 0;
}
