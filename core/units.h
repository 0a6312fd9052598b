#pragma once
// The unit factors of the nominal baseline precision a + b·d: the fixed
// part a is given in millimetres, the proportional part b in parts per
// million of the length.

namespace koral {

inline constexpr double kMillimetresPerMetre = 1000.0;
inline constexpr double kPartsPerMillion = 1000000.0;

}  // namespace koral
