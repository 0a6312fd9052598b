/*
 * Carries the page's texts through the estimate or the transformation and back to text. An
 * estimate fills the boxes, whose texts ParametersFromTexts can turn back into numbers for
 * TransformPointLines. Nothing is kept between calls and the texts do not record their convention,
 * so the caller has to pass the same one to both steps.
 */
#include "datum/datum_toolbox.h"

#include "core/text.h"
#include "datum/datum_files.h"
#include "datum/datum_listing.h"

namespace koral {

SevenParameters ParametersFromTexts(const SevenParameterTexts& t) {
  return {{ParseNumber(t[0]), ParseNumber(t[1]), ParseNumber(t[2])},
          {ParseNumber(t[3]), ParseNumber(t[4]), ParseNumber(t[5])},
          ParseNumber(t[6])};
}

// Parameters read back from the boxes are the rounded ones. One unit in a rotation's sixth decimal
// moves a point 6400 km from the origin by about 0.03 mm, less than the 0.1 mm step of the
// translations.
SevenParameterTexts TextsOfParameters(const SevenParameters& p) {
  SevenParameterTexts t;
  for (int i = 0; i < 3; ++i) {
    t[static_cast<std::size_t>(i)] = FormatFixedTrimmed(p.translation[i], 4);
    t[static_cast<std::size_t>(3 + i)] = FormatFixedTrimmed(p.rotationArcsec[i], 6);
  }
  t[6] = FormatFixedTrimmed(p.scalePpm, 6);
  return t;
}

ToolboxEstimate EstimateFromCommonPoints(const std::string& path, DatumModel model,
                                         RotationConvention convention) {
  const std::vector<CommonPoint> points = ReadCommonPoints(path);
  const BursaWolfEstimate e = EstimateBursaWolf(points);
  // The boxes hold the parameters about the origin, which is what applying
  // them to a list needs, whatever model the listing shows.
  const SevenParameters p = convention == RotationConvention::PositionVector
                                ? e.parameters
                                : OtherConvention(e.parameters);
  return {TextsOfParameters(p), EstimateLines(e, model, points)};
}

std::vector<std::string> TransformPointLines(const SevenParameters& p,
                                             RotationConvention convention, bool exact,
                                             const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    // A single comma makes the whole line comma-separated: "P1 1,2,3" splits into three fields and
    // so gives an empty line.
    const std::string separator = line.find(',') != std::string::npos ? "," : " ";
    const std::vector<std::string> fields = SplitFields(line, separator);
    if (fields.size() < 4) {
      // The empty entry keeps output line i matched to input line i.
      out.emplace_back();
      continue;
    }
    const Xyz3 x =
        ApplyBursaWolf(p, convention, exact,
                       {ParseNumber(fields[1]), ParseNumber(fields[2]), ParseNumber(fields[3])});
    const std::string gap = " " + separator + " ";
    out.push_back(fields[0] + gap + FormatFixed(x[0], 14, 4) + gap + FormatFixed(x[1], 14, 4) +
                  gap + FormatFixed(x[2], 14, 4));
  }
  return out;
}

}  // namespace koral
