// The baseline vector file as the settings page and the listing read it:
// GBK lines, then the baselines, the points and the sessions of them.

#include <cstddef>
#include <cstdint>

#include "core/text_file.h"
#include "fuzz/fuzz_support.h"
#include "vectors/vector_file.h"
#include "vectors/vector_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string path = fuzz::WriteInput("input.vct", fuzz::Bytes(data, size));
  fuzz::Guarded([&] {
    const std::vector<std::string> lines = ReadTextLines(path);
    // Points are named by every line, baselines or not, before a bad one
    // stops the reading.
    const std::vector<std::string> points = CollectPointNames(lines);
    const std::vector<VectorRecord> records = ReadVectorLines(lines);
    const std::vector<tvectordata> inUse = VectorsInUse(records);
    PointListOf(inUse);
    CollectSessions(records);
    VectorFileListing(path, records, points);
    for (const VectorRecord& r : records) {
      VectorExportRow row{r.vector.from, r.vector.to, {}, r.vector.session, r.status};
      row.values = {r.vector.dx,  r.vector.dy,  r.vector.dz,  r.vector.dxx, r.vector.dyy,
                    r.vector.dzz, r.vector.dxy, r.vector.dxz, r.vector.dyz};
      WriteVectorLine(row);
    }
  });
  return 0;
}
