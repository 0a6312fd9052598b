/*
 * Formats parameters, estimates and transformed points as text lines, and an estimate also as
 * JSON. EstimateLines builds on the smaller pieces: a caption and a parameter block for each
 * convention, then the quality figures and a table with one row per point. The table and the JSON
 * residuals pair points with results by index, so `points` must be the vector the estimate was
 * made from, in the same order. Choosing Molodensky-Badekas changes which translation is shown and
 * adds the centroid; rotations, scale and residuals stay the same.
 */
#include "datum/datum_listing.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/gbk.h"
#include "core/text.h"

namespace koral {

namespace {

// Name, unit and decimals of each of the seven, in the order they are given.
struct ParameterRow {
  const char* name;
  const char* unit;
  int decimals;
};
// Row k describes element k of Values(), so the two orders must change together. The blank in "s "
// makes it as wide as the other names and keeps the equals signs in one column.
constexpr std::array<ParameterRow, 7> kParameterRows{{{"tx", "m", 4},
                                                      {"ty", "m", 4},
                                                      {"tz", "m", 4},
                                                      {"rx", "″", 6},
                                                      {"ry", "″", 6},
                                                      {"rz", "″", 6},
                                                      {"s ", "ppm", 6}}};

std::array<double, 7> Values(const SevenParameters& p) {
  return {p.translation[0],    p.translation[1],    p.translation[2], p.rotationArcsec[0],
          p.rotationArcsec[1], p.rotationArcsec[2], p.scalePpm};
}

// Three columns of width 10, which the table heading in EstimateLines is spaced to match.
std::string Mm(const Xyz3& v) {
  return FormatFixed(v[0], 10, 2) + FormatFixed(v[1], 10, 2) + FormatFixed(v[2], 10, 2);
}

// Names take 16 columns as the file's bytes count them, as a Chinese
// terminal shows them.
std::string PaddedName(const std::string& name) {
  // Each Chinese character is two bytes in GBK, so 点名 counts 4 and gets 12 blanks. A name of 16
  // bytes or more still gets one blank, which keeps it apart from the first number at the cost of
  // the alignment.
  const std::size_t bytes = GbkByteLength(name);
  return bytes >= 16 ? name + " " : name + RepeatChar(' ', 16 - static_cast<int>(bytes));
}

}  // namespace

std::vector<std::string> ParameterLines(const SevenParameters& p, const SevenParameters* sigma) {
  std::vector<std::string> lines;
  const std::array<double, 7> v = Values(p);
  std::array<double, 7> sv{};
  if (sigma) sv = Values(*sigma);
  for (std::size_t k = 0; k < kParameterRows.size(); ++k) {
    const ParameterRow& r = kParameterRows[k];
    std::string line =
        std::string("  ") + r.name + " = " + FormatFixed(v[k], 16, r.decimals) + " " + r.unit;
    if (sigma) line += " ± " + FormatFixedTrimmed(sv[k], r.decimals);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string ConventionCaption(RotationConvention c, bool exact) {
  return std::string("转换参数 (") + ConventionName(c) + ", " +
         (exact ? "严密旋转" : "小角度旋转") + "):";
}

std::vector<std::string> EstimateLines(const BursaWolfEstimate& e, DatumModel model,
                                       const std::vector<CommonPoint>& points) {
  std::vector<std::string> lines;
  const bool badekas = model == DatumModel::MolodenskyBadekas;
  lines.push_back(std::string("七参数估计: ") +
                  (badekas ? "莫洛金斯基(Molodensky-Badekas)模型" : "布尔莎(Bursa-Wolf)模型") +
                  ", 公共点" + std::to_string(points.size()) + "个, 迭代" +
                  std::to_string(e.iterations) + "次");
  // The captions say small-angle because the estimate is made with that model, and only there does
  // negating the rotations give the other convention.
  for (const RotationConvention c :
       {RotationConvention::PositionVector, RotationConvention::CoordinateFrame}) {
    lines.push_back(ConventionCaption(c, false));
    SevenParameters p =
        c == RotationConvention::PositionVector ? e.parameters : OtherConvention(e.parameters);
    // Negating a rotation leaves its standard deviation unchanged, so both conventions show the
    // same sigmas.
    SevenParameters sigma = e.sigma;
    // Translations do not depend on the convention, so the centred ones replace those about the
    // origin in both blocks.
    if (badekas) {
      p.translation = e.centredTranslation;
      sigma.translation = e.centredTranslationSigma;
    }
    for (std::string& l : ParameterLines(p, &sigma)) lines.push_back(std::move(l));
  }
  if (badekas) {
    lines.push_back("  重心 X0 = " + FormatFixed(e.centroid[0], 0, 4) +
                    "  Y0 = " + FormatFixed(e.centroid[1], 0, 4) +
                    "  Z0 = " + FormatFixed(e.centroid[2], 0, 4) + " m");
  }
  // sigma0 is held in metres: 0.0123 is shown as 12.30 mm.
  lines.push_back("σ0 = " + FormatFixed(e.sigma0 * 1e3, 0, 2) + " mm  自由度 " +
                  std::to_string(e.dof));
  lines.push_back(PaddedName("点名") +
                  "    vx(mm)    vy(mm)    vz(mm)  留一dx(mm)留一dy(mm)留一dz(mm)");
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::string line = PaddedName(points[i].name) + Mm(e.residualsMm[i]);
    // With three points, or when the remaining points lie on one line, there is no misfit and the
    // row ends after the residuals.
    if (e.leaveOneOutMm[i]) line += "  " + Mm(*e.leaveOneOutMm[i]);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string EstimateJson(const BursaWolfEstimate& e, DatumModel model,
                         const std::vector<CommonPoint>& points) {
  const bool badekas = model == DatumModel::MolodenskyBadekas;
  // The ordered type keeps keys in the order they are inserted, so the assignments below set the
  // layout of the output.
  nlohmann::ordered_json j;
  j["model"] = badekas ? "molodensky-badekas" : "bursa-wolf";
  j["convention"] = ConventionKeyword(RotationConvention::PositionVector);
  const Xyz3& t = badekas ? e.centredTranslation : e.parameters.translation;
  const Xyz3& st = badekas ? e.centredTranslationSigma : e.sigma.translation;
  const char* axes[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) j[std::string("t") + axes[i]] = t[i];
  for (int i = 0; i < 3; ++i) j[std::string("r") + axes[i]] = e.parameters.rotationArcsec[i];
  j["s"] = e.parameters.scalePpm;
  for (int i = 0; i < 3; ++i) j[std::string("sigma_t") + axes[i]] = st[i];
  for (int i = 0; i < 3; ++i) j[std::string("sigma_r") + axes[i]] = e.sigma.rotationArcsec[i];
  j["sigma_s"] = e.sigma.scalePpm;
  j["sigma0"] = e.sigma0;
  // The centred translation can be applied only together with this point, so the two are written
  // together.
  if (badekas) j["centroid"] = {e.centroid[0], e.centroid[1], e.centroid[2]};
  nlohmann::ordered_json residuals = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Xyz3& v = e.residualsMm[i];
    // Names become keys, so a repeated name would overwrite the earlier residual; ReadCommonPoints
    // refuses repeats. Dividing by 1000 returns millimetres to metres.
    residuals[points[i].name] = {v[0] / 1000, v[1] / 1000, v[2] / 1000};
  }
  j["residuals"] = residuals;
  // dump() throws on a string that is not valid UTF-8, so point names must already be in that
  // encoding here.
  return j.dump(2) + "\n";
}

std::string PointLine(const std::string& name, const Xyz3& xyz) {
  return name + " " + FormatFixed(xyz[0], 0, 6) + " " + FormatFixed(xyz[1], 0, 6) + " " +
         FormatFixed(xyz[2], 0, 6);
}

}  // namespace koral
