#pragma once
// The three angle notations of the system and the conversions between them
// and decimal degrees:
//   d.mmss number   104.301525 is 104°30'15.25" (what the user types);
//   dashed text     "  104-30-15.25", degrees right-aligned in five
//                   characters (what listings and tables show);
//   dotted text     "30.39.43.64531" (angles in Pinnacle reports).
// Minutes and seconds are not limited to below 60 on input.

#include <string>
#include <string_view>

namespace koral {

inline constexpr long double kPi = 3.141592653589793238462643383279502884L;
inline constexpr double kDegToRad = static_cast<double>(kPi / 180.0L);
inline constexpr double kRadToDeg = static_cast<double>(180.0L / kPi);
// Seconds of arc in a radian, as the precision listings use it.
inline constexpr double kRho = 206265.0;

// The digits are taken by position from the 12:9 text of |x|, so rounding to
// nine decimals happens first.
double DmsNumberToDegrees(double dms);

// No rounding: the seconds keep every digit the value carries. Raises
// RangeError when the whole degrees do not fit 32 bits.
double DegreesToDmsNumber(double degrees);

std::string DegreesToDashedDms(double degrees);

// Fields split at "-" are degrees, minutes, seconds, ...; only the very
// first character decides the sign. A text without "-" is plain degrees.
double ParseDashedDms(std::string_view text);

// Fields before the last must be whole numbers (ConversionError otherwise);
// with exactly four fields the fourth is the decimals of the seconds.
double ParseDottedDms(std::string_view text);

// x - 360 * floor(x / 360).
double NormalizeDegrees(double degrees);

}  // namespace koral
