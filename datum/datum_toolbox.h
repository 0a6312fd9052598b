#pragma once
// The toolbox's page of the seven parameters, from the texts of its boxes
// to the texts it writes back, as core/toolbox.h does for the other pages:
// boxes are read with ParseNumber (an empty or malformed box is 0) and
// written with FormatFixed.

#include <array>
#include <string>
#include <vector>

#include "datum/bursa_wolf.h"

namespace koral {

// tx, ty, tz (m), rx, ry, rz (″), s (ppm), as the boxes hold them.
using SevenParameterTexts = std::array<std::string, 7>;

SevenParameters ParametersFromTexts(const SevenParameterTexts& texts);

// Translations to 4 decimals, rotations and scale to 6, trimmed.
SevenParameterTexts TextsOfParameters(const SevenParameters& p);

struct ToolboxEstimate {
  SevenParameterTexts boxes;       // in the convention asked for
  std::vector<std::string> lines;  // the listing of the estimate
};

// The estimate from a common-points file (datum_files.h), its parameters in
// `convention` for the boxes. Raises what ReadCommonPoints and
// EstimateBursaWolf raise.
ToolboxEstimate EstimateFromCommonPoints(const std::string& path, DatumModel model,
                                         RotationConvention convention);

// Each line "name X Y Z" or "name,X,Y,Z" (further fields ignored) becomes
// "name , X' , Y' , Z'" with the separator it had, the coordinates 14:4
// untrimmed; a line of fewer than four fields becomes an empty line, as on
// the page of the plane transformation.
std::vector<std::string> TransformPointLines(const SevenParameters& p,
                                             RotationConvention convention, bool exact,
                                             const std::vector<std::string>& lines);

}  // namespace koral
