#pragma once
// The workbook's adapter of the height fit (heights/height_fit.h): reads the
// settings of group "高程拟合" from the form, reads the known heights and
// opens the geoid model before the three-dimensional run, and after the
// coordinate results computes the fit on the run's points, lists the section
// "{--------高程拟合--------}" in the information pane and fills ADOheight.

#include <memory>
#include <optional>
#include <string>

#include "adjust/adjustment.h"
#include "core/rich_log.h"
#include "heights/geoid.h"
#include "heights/height_fit.h"
#include "heights/known_heights.h"
#include "project/table.h"
#include "project/workbook.h"
#include "results/coordinate_results.h"

namespace koral {

struct HeightsSettings {
  std::string file;  // the known heights file, looked up as the form's files are
  HeightModel model = HeightModel::Plane;
  GeoidChoice geoid;  // a relative path looked up as the file is
  double deltaKm = kDefaultMultiquadricDelta;
};

// The form's settings; nothing when it names no known heights file. Raises
// InputError for a model that is none of the list's and, for the
// multiquadric, a δ that is not a number above 0.
std::optional<HeightsSettings> HeightsSettingsOf(const Workbook& workbook);

// What the fit needs beside the run, made ready before it.
struct HeightsInput {
  HeightsSettings settings;
  KnownHeightsFile known;
  std::shared_ptr<const GeoidModel> geoid;  // none without a model
};

// The refusals of the fit's inputs, before the run: the settings as above,
// the known heights file read (FileError for a bad line), its points checked
// against the point list of the vectors in use (built here when needed) and
// the count of fitting points (InputError), the geoid's grid opened
// (InputError). Nothing when no known heights file is named.
std::optional<HeightsInput> PrepareHeights(Workbook& workbook);

// What a run's height fit leaves.
struct HeightsSection {
  std::string file;
  GeoidChoice geoid;
  std::string geoidName;  // "EGM96" or the grid's path; empty without a model
  std::string geoidGrid;  // as PROJ was given it
  HeightFit fit;
};

// N at every point of the run from its B and L on the reference ellipsoid
// (InputError naming a point outside the grid), then the fit on the
// ellipsoidal heights of the first geodetic listing and the Gauss plane.
HeightsSection ComputeHeightsSection(const HeightsInput& input, const AdjustmentResult& run,
                                     const CoordinateResults& coordinates);

// "{--------高程拟合--------}" with the model, the geoid, the coefficients,
// one line per point (a check point beyond its limit in red), the
// accuracies and the warnings (in yellow).
void PostHeightsSection(const HeightsSection& section, RichLog& pane);

// One row per point: 点名, 大地高, 大地水准面差距, 高程异常, 正常高 (m, to
// 0.1 mm), 类型, 残差 (residual or discrepancy, m) and 限差 (m).
void FillHeightTable(const HeightsSection& section, Table& table);

// The value of summary.json's "heights": model, geoid, fitting_points,
// check_points, m_internal_mm, m_external_mm (null when there is none),
// checks_exceeded.
std::string HeightsSummaryJson(const HeightsSection& section);

// The line over the desktop's height grid: the model, the geoid and the
// accuracies of the fit, then its warnings, each on a line of its own; or,
// without a fit, what to do to have one.
std::string HeightPageCaption(const std::optional<HeightsSection>& section);

// The command's stage after the coordinate results: computed, listed and
// tabled in the workbook.
HeightsSection HeightResults(Workbook& workbook, const HeightsInput& input,
                             const AdjustmentResult& run, const CoordinateResults& coordinates);

}  // namespace koral
