/*
 * Turns the covariances stated for the vectors into the ones a run is weighted by, and reads and
 * checks the settings this needs. ModelledCovariances validates the settings, copies every stated
 * matrix, and then leaves the copies alone, scales them or enlarges their diagonals. Centring
 * errors stay in millimetres in the file entries and the settings and become metres only there.
 */
#include "adjust/weight_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "adjust/control_points.h"
#include "core/error.h"
#include "core/field_lines.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/units.h"

namespace koral {

namespace {

struct ModelNames {
  WeightModel model;
  const char* name;
  const char* caption;
};
// Indexed by the enum's value in the two functions below, so the rows must stay in the order of
// WeightModel.
constexpr std::array<ModelNames, kWeightModelChoices> kModels{{
    {WeightModel::Covariance, "covariance", "基线协方差"},
    {WeightModel::Factor, "factor", "协方差乘因子"},
    {WeightModel::Centring, "centring", "协方差加对中误差"},
}};

}  // namespace

const char* WeightModelName(WeightModel model) {
  return kModels[static_cast<std::size_t>(model)].name;
}

const char* WeightModelCaption(WeightModel model) {
  return kModels[static_cast<std::size_t>(model)].caption;
}

std::optional<WeightModel> WeightModelOfName(const std::string& name) {
  for (const ModelNames& m : kModels) {
    if (name == m.name) return m.model;
  }
  return std::nullopt;
}

CentringFile ReadCentringFile(const std::string& path) {
  CentringFile file;
  file.path = path;
  std::unordered_map<std::string, int> firstLine;
  ForEachFieldLine(ReadTextLines(path), [&](int number, const std::vector<std::string>& f) {
    const auto fail = [&](const std::string& detail) {
      throw FileError(ControlLineMessage(path, number, detail));
    };
    if (f.size() != 2) fail("应为 点名 对中误差 (毫米)");
    const std::optional<double> mm = TryParseNumber(f[1]);
    if (!mm || !std::isfinite(*mm) || *mm < 0) fail("对中误差应为不小于0的数: " + f[1]);
    // The key is lower-cased to catch "P1" against "p1", while the stored entry keeps the spelling
    // of the file.
    const auto [at, fresh] = firstLine.emplace(AsciiLower(f[0]), number);
    if (!fresh) fail("点名" + f[0] + "与第" + std::to_string(at->second) + "行重复");
    file.points.push_back({f[0], *mm, number});
  });
  return file;
}

void CheckWeightSettings(const WeightSettings& s) {
  const auto text = [](double x) { return FormatGeneral15(x); };
  // Written as a negated comparison so that NaN, for which every ordering test is false, is
  // refused too.
  if (s.model == WeightModel::Factor && !(s.factor > 0 && std::isfinite(s.factor))) {
    throw InputError("协方差因子 " + text(s.factor) + " 不是正数");
  }
  if (s.model == WeightModel::Centring) {
    if (!(s.centringMm >= 0 && std::isfinite(s.centringMm))) {
      throw InputError("对中误差 " + text(s.centringMm) + " 不是不小于0的数");
    }
    if (!(s.ppm >= 0 && std::isfinite(s.ppm))) {
      throw InputError("比例误差 " + text(s.ppm) + "ppm 不是不小于0的数");
    }
  }
}

Matrix33 StatedCovariance(const tvectordata& v) {
  return Matrix33{{{{v.dxx, v.dxy, v.dxz}, {v.dxy, v.dyy, v.dyz}, {v.dxz, v.dyz, v.dzz}}}};
}

std::vector<Matrix33> ModelledCovariances(const std::vector<tvectordata>& vectors,
                                          const WeightSettings& settings) {
  CheckWeightSettings(settings);
  std::vector<Matrix33> out;
  out.reserve(vectors.size());
  for (const tvectordata& v : vectors) out.push_back(StatedCovariance(v));
  if (settings.model == WeightModel::Factor) {
    // F applies to standard deviations, so the covariances take its square: F = 2 multiplies each
    // term by 4.
    const double f2 = settings.factor * settings.factor;
    for (Matrix33& c : out) {
      for (auto& row : c.m) {
        for (double& x : row) x *= f2;
      }
    }
    return out;
  }
  if (settings.model != WeightModel::Centring) return out;

  std::unordered_map<std::string, double> listed;
  for (const CentringEntry& e : settings.centring.points) {
    listed.emplace(AsciiLower(e.name), e.mm / kMillimetresPerMetre);
  }
  const double common = settings.centringMm / kMillimetresPerMetre;
  // Gives the centring error of one end in metres; a listed value of 0 counts as listed and does
  // not fall back to the common one.
  const auto centring = [&](const std::string& name) {
    const auto it = listed.find(AsciiLower(name));
    return it == listed.end() ? common : it->second;
  };
  for (std::size_t r = 0; r < vectors.size(); ++r) {
    const tvectordata& v = vectors[r];
    const double si = centring(v.from), sj = centring(v.to);
    const double d = std::sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
    const double scale = settings.ppm * d / kPartsPerMillion;
    // Ends of 3 mm and 4 mm with 1 ppm over 10 km give 9e-6 + 16e-6 + 1e-4 = 1.25e-4 square
    // metres. It goes on the diagonal only, so the correlations between components shrink.
    const double add = si * si + sj * sj + scale * scale;
    for (int c = 0; c < 3; ++c) out[r].m[c][c] += add;
  }
  return out;
}

}  // namespace koral
