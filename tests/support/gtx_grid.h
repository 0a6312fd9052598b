#pragma once
// A small vertical grid in the GTX format (NOAA's: a big-endian header of
// the south-west corner's latitude and longitude, the spacings in degrees,
// the row and column counts, then the values as big-endian 32-bit floats,
// rows from south to north), written for tests that want a grid whose
// every value is known: PROJ reads it as it reads any user's grid.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace koral::testing_support {

// GTX marks a cell without a value so.
inline constexpr float kGtxNoData = -88.8888f;

struct GtxGrid {
  double south = 0, west = 0;           // degrees
  double latStep = 0.5, lonStep = 0.5;  // degrees
  std::int32_t rows = 3, columns = 3;
  // The value at a node, by latitude and longitude in degrees.
  std::function<double(double, double)> value;
};

inline std::string GtxBytes(const GtxGrid& g) {
  std::string out;
  const auto bigEndian = [&out](const void* p, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (std::size_t i = n; i-- > 0;) out += static_cast<char>(bytes[i]);
  };
  for (double d : {g.south, g.west, g.latStep, g.lonStep}) bigEndian(&d, sizeof d);
  for (std::int32_t n : {g.rows, g.columns}) bigEndian(&n, sizeof n);
  for (std::int32_t r = 0; r < g.rows; ++r) {
    for (std::int32_t c = 0; c < g.columns; ++c) {
      const float v = static_cast<float>(g.value(g.south + r * g.latStep, g.west + c * g.lonStep));
      bigEndian(&v, sizeof v);
    }
  }
  return out;
}

}  // namespace koral::testing_support
