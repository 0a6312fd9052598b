// The known heights file, and the height fit of its points over a small
// network with every model, as the adjustment command takes a file.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "heights/height_fit.h"
#include "heights/known_heights.h"

namespace {

// Five points about a kilometre apart, the names a file may reach for.
std::vector<koral::HeightPointInput> Network() {
  return {{"GP01", 636.3924, 3391050.2, 505786.5, -42.8},
          {"GP02", 624.2622, 3392120.7, 506420.1, -42.8},
          {"GP03", 645.7949, 3390612.3, 507911.9, -42.9},
          {"GP04", 616.7763, 3391730.4, 509005.6, -42.8},
          {"GP05", 603.6502, 3390011.8, 509874.0, -42.9}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace koral;
  static const std::vector<HeightPointInput> points = Network();
  fuzz::Guarded([&] {
    HeightFitInput input;
    input.points = points;
    input.known = ParseKnownHeights(fuzz::Bytes(data, size), "input.txt");
    for (HeightModel model : {HeightModel::Constant, HeightModel::Plane, HeightModel::Quadratic,
                              HeightModel::Multiquadric}) {
      input.model = model;
      fuzz::Guarded([&] { FitHeights(input); });
    }
  });
  return 0;
}
