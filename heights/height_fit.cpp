/*
 * Fits a surface to the anomaly h - n - given height at the fitting points, then subtracts it at
 * every network point to get normal heights. Names are first resolved to positions that index
 * input.points and fit.rows alike, and the fitting points are counted. The multiquadric then
 * solves a bordered square system, the other models a least-squares one. Differences at the known
 * points give the accuracy figures, and rules of good practice become warnings. CheckKnownHeights
 * makes the same name and count refusals without fitting.
 */
#include "heights/height_fit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/error.h"
#include "core/text.h"

namespace koral {

namespace {

// These arrays are indexed by the enum's value, so their order must follow HeightModel and a new
// model needs an entry in each.
constexpr std::array<const char*, 4> kWords{"constant", "plane", "quadratic", "multiquadric"};
constexpr std::array<const char*, 4> kCaptions{"常数", "平面", "二次曲面", "多面函数"};
// The multiquadric counts only its three trend terms; its one kernel coefficient per fitting point
// is balanced by that point's own equation.
constexpr std::array<int, 4> kUnknowns{1, 3, 6, 3};

std::size_t Index(HeightModel model) {
  return static_cast<std::size_t>(model);
}

// The terms of the polynomial models at (dx, dy), km.
void Terms(HeightModel model, double dx, double dy, double* out) {
  // The caller's array needs room for six terms; the early returns leave those beyond the model's
  // own unset.
  out[0] = 1;
  if (model == HeightModel::Constant) return;
  out[1] = dx;
  out[2] = dy;
  if (model != HeightModel::Quadratic) return;
  out[3] = dx * dx;
  out[4] = dx * dy;
  out[5] = dy * dy;
}

int TrendTerms(HeightModel model) {
  return model == HeightModel::Multiquadric ? 3 : kUnknowns[Index(model)];
}

std::string FileMessage(const KnownHeightsFile& known, const std::string& detail) {
  return "文件 " + known.path + ": " + detail;
}

// Each known point's position in the network, by lower-cased name.
std::vector<std::size_t> Locate(const KnownHeightsFile& known,
                                const std::vector<std::string>& network) {
  // emplace keeps the first position when two network names differ only in case.
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(network.size());
  for (std::size_t i = 0; i < network.size(); ++i) index.emplace(AsciiLower(network[i]), i);
  std::vector<std::size_t> at;
  at.reserve(known.points.size());
  for (const KnownHeight& p : known.points) {
    const auto found = index.find(AsciiLower(p.name));
    if (found == index.end()) {
      throw InputError(KnownHeightsLineMessage(known.path, p.line, "点" + p.name + "不在网中"));
    }
    at.push_back(found->second);
  }
  return at;
}

void RequireFittingPoints(const KnownHeightsFile& known, HeightModel model) {
  // Check points do not count: a plane with two fitting and five check points is refused, as 2 <
  // 3. Enough points may still lie badly, which the rank tests in FitHeights catch.
  const auto n = std::count_if(known.points.begin(), known.points.end(),
                               [](const KnownHeight& p) { return !p.check; });
  const int u = kUnknowns[Index(model)];
  if (n < u) {
    throw InputError(FileMessage(known, "拟合点只有" + std::to_string(n) + "个, 少于" +
                                            kCaptions[Index(model)] + "模型的未知数个数" +
                                            std::to_string(u)));
  }
}

std::string Count(long n) {
  return std::to_string(n);
}

}  // namespace

const char* HeightModelWord(HeightModel model) {
  return kWords[Index(model)];
}

const char* HeightModelCaption(HeightModel model) {
  return kCaptions[Index(model)];
}

std::optional<HeightModel> ParseHeightModel(std::string_view word) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (EqualsIgnoringAsciiCase(Trim(word), kWords[i])) return static_cast<HeightModel>(i);
  }
  return std::nullopt;
}

std::optional<HeightModel> HeightModelOfItem(int item) {
  if (item < 0 || item >= static_cast<int>(kWords.size())) return std::nullopt;
  return static_cast<HeightModel>(item);
}

int ModelUnknowns(HeightModel model) {
  return kUnknowns[Index(model)];
}

const char* HeightKindText(HeightKind kind) {
  switch (kind) {
    case HeightKind::Fitting:
      return "拟合点";
    case HeightKind::Check:
      return "检核点";
    case HeightKind::Unknown:
      break;
  }
  return "待定点";
}

void CheckKnownHeights(const KnownHeightsFile& known, const std::vector<std::string>& network,
                       HeightModel model) {
  // Called only for its refusal of unknown names; the positions are dropped.
  Locate(known, network);
  RequireFittingPoints(known, model);
}

HeightFit FitHeights(const HeightFitInput& input) {
  const KnownHeightsFile& known = input.known;
  const HeightModel model = input.model;
  std::vector<std::string> names;
  names.reserve(input.points.size());
  for (const HeightPointInput& p : input.points) names.push_back(p.name);
  const std::vector<std::size_t> at = Locate(known, names);
  RequireFittingPoints(known, model);
  // The negated test also refuses NaN. The other models never use δ, so theirs is not checked.
  if (model == HeightModel::Multiquadric && !(input.deltaKm > 0 && std::isfinite(input.deltaKm))) {
    throw InputError("多面函数的参数δ应为大于0的公里数: " + FormatSignificant(input.deltaKm, 15));
  }

  HeightFit fit;
  fit.model = model;
  fit.deltaKm = input.deltaKm;
  const std::size_t count = input.points.size();
  fit.rows.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const HeightPointInput& p = input.points[i];
    fit.rows[i].name = p.name;
    fit.rows[i].h = p.h;
    fit.rows[i].n = p.n;
  }

  // The fitting points in file order, with their anomalies.
  std::vector<std::size_t> fitting;
  std::vector<std::size_t> checks;
  for (std::size_t k = 0; k < known.points.size(); ++k) {
    HeightRow& row = fit.rows[at[k]];
    row.given = known.points[k].height;
    row.kind = known.points[k].check ? HeightKind::Check : HeightKind::Fitting;
    (known.points[k].check ? checks : fitting).push_back(at[k]);
  }
  const auto n = static_cast<Eigen::Index>(fitting.size());
  for (std::size_t i : fitting) {
    fit.xMean += input.points[i].x;
    fit.yMean += input.points[i].y;
  }
  // n is at least 1 here, as RequireFittingPoints asks for one or more even for the constant.
  fit.xMean /= static_cast<double>(n);
  fit.yMean /= static_cast<double>(n);
  // Centred and in kilometres to keep the terms of similar size: a raw x of 3391050 m squares to
  // about 1.1E+13 beside the constant 1, while 1.5 km from the mean squares to 2.25.
  const auto dx = [&](std::size_t i) { return (input.points[i].x - fit.xMean) / 1000; };
  const auto dy = [&](std::size_t i) { return (input.points[i].y - fit.yMean) / 1000; };
  Eigen::VectorXd zeta(n);
  for (Eigen::Index r = 0; r < n; ++r) {
    const std::size_t i = fitting[static_cast<std::size_t>(r)];
    // With h 636.3924, n -42.8 and a given height of 679.1, the anomaly is 0.0924 m.
    zeta(r) = input.points[i].h - input.points[i].n - *fit.rows[i].given;
  }

  const int t = TrendTerms(model);
  const std::string degenerate = std::string("拟合点的位置不能确定") + kCaptions[Index(model)] +
                                 "模型 (点在一条直线上或点位重合)";
  const double delta2 = input.deltaKm * input.deltaKm;
  // The distance in km smoothed by δ; for a point with itself it is δ, not 0.
  const auto kernel = [&](std::size_t i, std::size_t j) {
    const double ex = dx(i) - dx(j), ey = dy(i) - dy(j);
    return std::sqrt(ex * ex + ey * ey + delta2);
  };
  if (model == HeightModel::Multiquadric) {
    // [Q P; P^T 0] [c; a] = [ζ; 0].
    const Eigen::Index m = n + 3;
    // The last three rows make the kernel coefficients sum to zero, also when weighted by dx and
    // dy, which separates them from the trend. Five fitting points give an 8 by 8 system.
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(m, m);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(m);
    for (Eigen::Index r = 0; r < n; ++r) {
      const std::size_t i = fitting[static_cast<std::size_t>(r)];
      for (Eigen::Index c = 0; c < n; ++c)
        a(r, c) = kernel(i, fitting[static_cast<std::size_t>(c)]);
      double terms[6];
      Terms(HeightModel::Plane, dx(i), dy(i), terms);
      for (int k = 0; k < 3; ++k) {
        a(r, n + k) = terms[k];
        a(n + k, r) = terms[k];
      }
      b(r) = zeta(r);
    }
    // Full pivoting copes with the zero corner block and reveals the rank: coincident points give
    // equal rows, and collinear ones make the trend columns dependent.
    const Eigen::FullPivLU<Eigen::MatrixXd> lu(a);
    if (!lu.isInvertible()) throw InputError(FileMessage(known, degenerate));
    const Eigen::VectorXd s = lu.solve(b);
    // The solution holds n kernel coefficients in fitting order, then the trend; centres follows
    // that same order.
    fit.multiquadric.assign(s.data(), s.data() + n);
    fit.trend.assign(s.data() + n, s.data() + m);
    for (std::size_t i : fitting) fit.centres.push_back(input.points[i].name);
  } else {
    Eigen::MatrixXd a(n, t);
    for (Eigen::Index r = 0; r < n; ++r) {
      const std::size_t i = fitting[static_cast<std::size_t>(r)];
      double terms[6];
      Terms(model, dx(i), dy(i), terms);
      for (int k = 0; k < t; ++k) a(r, k) = terms[k];
    }
    // Least squares when n exceeds t, an exact fit when they are equal. Column pivoting shows the
    // rank, so six points on one conic are refused for the quadratic.
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
    if (qr.rank() < t) throw InputError(FileMessage(known, degenerate));
    const Eigen::VectorXd s = qr.solve(zeta);
    fit.trend.assign(s.data(), s.data() + t);
  }

  // The surface at every point.
  for (std::size_t i = 0; i < count; ++i) {
    double terms[6];
    Terms(model == HeightModel::Multiquadric ? HeightModel::Plane : model, dx(i), dy(i), terms);
    double z = 0;
    for (int k = 0; k < t; ++k) z += fit.trend[static_cast<std::size_t>(k)] * terms[k];
    // Empty for the polynomial models, so this adds nothing there. Coefficient j belongs to
    // fitting[j].
    for (std::size_t j = 0; j < fit.multiquadric.size(); ++j) {
      z += fit.multiquadric[j] * kernel(i, fitting[j]);
    }
    HeightRow& row = fit.rows[i];
    row.zeta = z;
    row.normalHeight = row.h - row.n - z;
    // Given minus computed: 679.100 against 679.095 is +5 mm.
    if (row.given) row.differenceMm = (*row.given - row.normalHeight) * 1000;
  }

  fit.fittingPoints = static_cast<int>(fitting.size());
  fit.checkPoints = static_cast<int>(checks.size());
  const int u = ModelUnknowns(model);
  // The multiquadric passes through its fitting points, so their residuals say nothing of
  // accuracy. With no more points than unknowns the divisor below would be zero.
  if (model != HeightModel::Multiquadric && fit.fittingPoints > u) {
    double vv = 0;
    for (std::size_t i : fitting) vv += fit.rows[i].differenceMm * fit.rows[i].differenceMm;
    fit.internalMm = std::sqrt(vv / (fit.fittingPoints - u));
  }
  if (!checks.empty()) {
    double dd = 0;
    for (std::size_t i : checks) {
      HeightRow& row = fit.rows[i];
      double nearest = std::numeric_limits<double>::infinity();
      for (std::size_t j : fitting) {
        nearest = std::min(nearest, std::hypot(input.points[i].x - input.points[j].x,
                                               input.points[i].y - input.points[j].y) /
                                        1000);
      }
      row.nearestKm = nearest;
      // The limit grows with the root of the distance to the nearest fitting point: 4 km allows 60
      // mm.
      row.limitMm = 30 * std::sqrt(nearest);
      row.exceeded = std::fabs(row.differenceMm) > row.limitMm;
      if (row.exceeded) ++fit.checksExceeded;
      dd += row.differenceMm * row.differenceMm;
    }
    // Divided by the full count, since check points took no part in the fit and use up no
    // unknowns.
    fit.externalMm = std::sqrt(dd / static_cast<double>(checks.size()));
  }

  // GB 50026-2007 §4.4: the rules a fit should meet, told, never enforced.
  if (2 * fit.fittingPoints <= 3 * u) {
    fit.warnings.push_back("拟合点" + Count(fit.fittingPoints) + "个, 宜多于" +
                           kCaptions[Index(model)] + "模型未知数个数" + Count(u) +
                           "的1.5倍 (GB 50026-2007 第4.4节)");
  }
  const long heightPoints = static_cast<long>(count);
  // Ten per cent without rounding: 3 checks among 31 points warn, as 30 < 31.
  if (fit.checkPoints < 3 || 10L * fit.checkPoints < heightPoints) {
    fit.warnings.push_back("检核点" + Count(fit.checkPoints) + "个, 宜不少于全部高程点(" +
                           Count(heightPoints) + "个)的10%且不少于3个 (GB 50026-2007 第4.4节)");
  }
  return fit;
}

}  // namespace koral
