// The known points file of the two-dimensional constrained adjustment, and
// the refusals made of it against a small network's points, with and
// without the scale and the rotation.

#include <cstddef>
#include <cstdint>

#include "adjust/plane_control_points.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  static const std::vector<std::string> names = {"GP01", "GP02", "GP03", "GP04", "GP05"};
  fuzz::Guarded([&] {
    const std::string path = fuzz::WriteInput("known.txt", fuzz::Bytes(data, size));
    const PlaneControlFile file = ReadPlaneControlPoints(path);
    for (bool scaleRotation : {true, false}) {
      fuzz::Guarded([&] { CheckPlaneControl(file, names, scaleRotation); });
    }
  });
  return 0;
}
