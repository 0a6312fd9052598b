// The loop file, and its lines measured as loops over a small network, as
// the loop page's closures take a loaded list.

#include <cstddef>
#include <cstdint>

#include "checks/loops.h"
#include "fuzz/fuzz_support.h"

namespace {

// Three sessions over GP01..GP05; every name and session a loop line may
// reach for.
std::vector<koral::tvectordata> Network() {
  const std::vector<std::string> lines = {
      "GP01 GP02 -1492.6728 -831.5053 725.0380 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 1",
      "GP02 GP03 -1428.0869 433.1661 -1254.0658 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 "
      "1",
      "GP03 GP01 2920.7605 398.3392 529.0287 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 1",
      "GP03 GP04 -1487.1344 -977.0618 931.1754 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 2",
      "GP04 GP02 2915.2191 543.8931 322.8882 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 2",
      "GP04 GP05 -1675.9358 -17.7331 -687.1219 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 3",
      "GP05 GP03 3163.0681 994.7976 -244.0547 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 -1.3E-06 3",
  };
  return koral::VectorsInUse(koral::ReadVectorLines(lines));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  static const std::vector<tvectordata> vectors = Network();
  static const LoopMeter meter(vectors);
  const std::string path = fuzz::WriteInput("input.txt", fuzz::Bytes(data, size));
  fuzz::Guarded([&] {
    for (const std::string& line : ReadLoopFile(path)) {
      const LoopClosure closure = meter.Measure(line);
      if (closure.status == LoopClosure::Status::Closed) {
        LoopToleranceLine(closure.kind, LoopTolerance(closure, 10, 5, 5), 5);
      }
    }
  });
  return 0;
}
