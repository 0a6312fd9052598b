#pragma once
// A generated network and the run settings that hold it at its datum, for
// the tests that adjust generated networks.

#include <cstdint>

#include "adjust/adjustment.h"
#include "core/text.h"
#include "tools/netgen.h"

namespace koral::testing_support {

inline GeneratedNetwork Generated(int points, std::uint64_t seed, int blunders) {
  NetworkParams params;
  params.points = points;
  params.seed = seed;
  params.blunders = blunders;
  return GenerateNetwork(params);
}

// The datum as the settings boxes show it (4 decimals).
inline AdjustmentSettings HeldAtDatum(const GeneratedNetwork& net) {
  AdjustmentSettings settings;
  settings.datum = {net.datumName, 0, FormatFixedTrimmed(net.datum.x, 4),
                    FormatFixedTrimmed(net.datum.y, 4), FormatFixedTrimmed(net.datum.z, 4)};
  return settings;
}

}  // namespace koral::testing_support
