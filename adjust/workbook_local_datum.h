#pragma once
// The stage after the WGS-84 run that carries its coordinates into a local
// datum, read from the workbook's form and the run's options: either the
// seven parameters applied to the adjusted coordinates and their covariance
// (section "{--------坐标转换--------}"), or the three-dimensional
// constrained adjustment to the known points of the local datum (section
// "{--------三维约束平差--------}", table ADOlocalxyz). The coordinate
// results that follow are computed from what it hands on. Without either
// input nothing is posted or written.

#include <optional>

#include "adjust/control_points.h"
#include "adjust/local_constrained.h"
#include "adjust/workbook_adjustment.h"
#include "datum/bursa_wolf.h"

namespace koral {

inline constexpr const char* kDatumAndLocalTogether = "七参数坐标转换与三维约束平差不能同时使用";

struct LocalDatumPlan {
  std::optional<SevenParameters> params;  // none: no transformation
  RotationConvention convention = RotationConvention::PositionVector;
  ControlPointFile local;  // path empty: no constrained adjustment

  bool Any() const { return params.has_value() || !local.path.empty(); }
};

// The options' inputs, else the form's (seven zeros are none). Reads the
// local control file (FileError for a line it cannot read) and checks what
// needs no run: kLocalKnownTooFew, a known point that is not a point of the
// vectors in use, and both inputs at once, all as InputError. The workbook's
// vectors in use and point list are built for the check.
LocalDatumPlan PlanLocalDatum(Workbook& workbook, const AdjustmentOptions& options);

struct LocalDatumOutcome {
  AdjustmentResult carried;  // the run in the local datum
  std::optional<LocalConstrainedResult> local;
};

// After a completed run: posts the section, fills ADOlocalxyz for the
// constrained adjustment, and returns the run carried into the local datum.
LocalDatumOutcome CarryIntoLocalDatum(Workbook& workbook, const AdjustmentResult& run,
                                      const LocalDatumPlan& plan);

}  // namespace koral
