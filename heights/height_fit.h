#pragma once
// GNSS height fitting (GB 50026-2007 §4.4, GB/T 18314): normal heights from
// the ellipsoidal heights of a run, by fitting the height anomaly through
// known benchmarks, computed from typed inputs.
//
//   ζ_i = h_i − N_i − H_i at every fitting point i (known, not a check
//   point); h the ellipsoidal height on the run's reference ellipsoid, N the
//   undulation of a geoid model (0 without one), H the known height.
//   dx = (x − x̄)/1000, dy = (y − ȳ)/1000: Gauss plane coordinates in km
//   about the means x̄, ȳ over the fitting points.
//   常数 ζ = a0; 平面 ζ = a0 + a1 dx + a2 dy; 二次曲面 adds a3 dx² + a4 dx dy +
//   a5 dy²; each by unweighted least squares (Eigen's column-pivoting QR).
//   多面函数 (multiquadric): ζ = a0 + a1 dx + a2 dy + Σ c_j √(r_j² + δ²), r_j
//   the distance in km to fitting point j, δ in km; it interpolates the
//   fitting points exactly, with Σ c_j = Σ c_j dx_j = Σ c_j dy_j = 0 (one
//   square system, Eigen's full-pivoting LU).
//   Fitted normal height of every point H = h − N − ζ(x, y).
//
// Fitting points: residual v = given − fitted in mm; the internal accuracy
// √(Σv²/(n − u)), none for the multiquadric or when n = u. Check points:
// discrepancy d = given − fitted in mm, its limit 30·√D mm with D the
// distance in km to the nearest fitting point; the external accuracy
// √(Σd²/n_check). The rules of GB 50026-2007 §4.4 come back as warnings:
// more fitting points than 1.5 times the model's unknowns; check points at
// least 10 % of the height points (every point of the run) and at least 3.
//
// The workbook's adapter that reads the settings, lists the section and
// fills ADOheight is heights/workbook_heights.h.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "heights/known_heights.h"

namespace koral {

// In the order of kHeightModelWords (project/settings.h).
enum class HeightModel { Constant, Plane, Quadratic, Multiquadric };

inline constexpr double kDefaultMultiquadricDelta = 1.0;  // km

// "constant", "plane", "quadratic", "multiquadric".
const char* HeightModelWord(HeightModel model);
// "常数", "平面", "二次曲面", "多面函数".
const char* HeightModelCaption(HeightModel model);
// A word in any letter case; nothing for another text.
std::optional<HeightModel> ParseHeightModel(std::string_view word);
// The model of an item of the desktop's list; nothing beyond its items.
std::optional<HeightModel> HeightModelOfItem(int item);
// The unknowns of the model: 1, 3 and 6, and 3 for the multiquadric (its
// plane trend, which three fitting points not on one line fix; its other
// coefficients are as many as the fitting points).
int ModelUnknowns(HeightModel model);

// One point of the run.
struct HeightPointInput {
  std::string name;
  double h = 0;  // ellipsoidal height on the run's reference ellipsoid, m
  double x = 0;  // Gauss plane, m (north)
  double y = 0;  // Gauss plane, m (east, with any false easting)
  double n = 0;  // geoid undulation, m; 0 without a model
};

struct HeightFitInput {
  std::vector<HeightPointInput> points;  // every point of the run, in order
  KnownHeightsFile known;
  HeightModel model = HeightModel::Plane;
  double deltaKm = kDefaultMultiquadricDelta;  // of the multiquadric, > 0
};

enum class HeightKind { Fitting, Check, Unknown };
// "拟合点", "检核点", "待定点".
const char* HeightKindText(HeightKind kind);

struct HeightRow {
  std::string name;
  double h = 0;
  double n = 0;
  double zeta = 0;          // ζ(x, y) of the fitted surface, m
  double normalHeight = 0;  // H = h − N − ζ, m
  HeightKind kind = HeightKind::Unknown;
  std::optional<double> given;  // the known H of a fitting or check point
  double differenceMm = 0;      // given − fitted: residual or discrepancy
  double limitMm = 0;           // of a check point, 30·√D
  double nearestKm = 0;         // of a check point, D
  bool exceeded = false;        // a check point's |d| above its limit
};

struct HeightFit {
  HeightModel model = HeightModel::Plane;
  double deltaKm = kDefaultMultiquadricDelta;
  double xMean = 0, yMean = 0;  // m, over the fitting points
  // a0, a1, ... of the polynomial (the multiquadric's plane trend): m, m/km,
  // m/km².
  std::vector<double> trend;
  // The multiquadric's c_j (m/km), one per fitting point in file order, and
  // those points' names; empty for the other models.
  std::vector<double> multiquadric;
  std::vector<std::string> centres;
  std::vector<HeightRow> rows;  // every point, in the order of the input
  int fittingPoints = 0;
  int checkPoints = 0;
  int checksExceeded = 0;
  std::optional<double> internalMm;   // none for the multiquadric and when n = u
  std::optional<double> externalMm;   // none without check points
  std::vector<std::string> warnings;  // the rules of GB 50026-2007 §4.4
};

// The refusals that need no coordinates, checked before the run: a known
// point that is not in the network (letter case does not count), and fewer
// fitting points than the model's unknowns. Raises InputError naming the
// file and, for a point, its line. (A name given twice is the reader's.)
void CheckKnownHeights(const KnownHeightsFile& known, const std::vector<std::string>& network,
                       HeightModel model);

// The fit. Raises InputError for the refusals of CheckKnownHeights, for a
// δ that is not above 0, and when the fitting points' positions cannot fix
// the model (on one line, or two in one place).
HeightFit FitHeights(const HeightFitInput& input);

}  // namespace koral
