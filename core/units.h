#pragma once
// Unit factors: those of the nominal baseline precision a + b·d (the fixed
// part a in millimetres, the proportional part b in parts per million of
// the length), and of the small angles the constrained adjustments list in
// arc-seconds.

namespace koral {

inline constexpr double kMillimetresPerMetre = 1000.0;
inline constexpr double kPartsPerMillion = 1000000.0;
inline constexpr double kArcSecondsPerRadian = 206264.80624709636;

}  // namespace koral
