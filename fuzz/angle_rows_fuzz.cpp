// The station rows of an angle file, put into the angle/distance table as
// koral-cli puts them, names carried over from the rows above.

#include <cstddef>
#include <cstdint>

#include "analysis/angle_rows.h"
#include "analysis/workbook_analysis.h"
#include "fuzz/fuzz_support.h"
#include "project/working_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  const std::string path = fuzz::WriteInput("angles.txt", fuzz::Bytes(data, size));
  fuzz::Guarded([&] {
    const std::vector<AngleRow> rows = ReadAngleRows(path);
    Table distazim(SchemaOf(TableId::ADODistazim));
    distazim.Open("");
    for (const AngleRow& row : rows) {
      AppendStationRow(distazim, row.backsight, row.station, row.foresight);
    }
  });
  return 0;
}
