#pragma once
// The sparse engine's numbers against the dense oracle's.

#include <gtest/gtest.h>

#include <cmath>

#include "dense_oracle.h"

namespace koral::testing_support {

// The sparse engine's run, numbers only, going on over a branch point as the
// oracle does.
inline RunOutcome FastAdjust(const std::vector<tvectordata>& vectors,
                             const AdjustmentSettings& settings, AdjustmentResult& result,
                             AdjustmentFindings* findings = nullptr) {
  std::vector<std::string> points = PointListOf(vectors);
  NetworkAdjustment run(ShareVectors(vectors), points, settings);
  if (run.Construct().unreached > 0) return RunOutcome::Stopped;
  const AdjustmentFindings f = run.Solve(result);
  if (f.failure || f.degreesOfFreedom <= 0) return RunOutcome::Stopped;
  if (findings) *findings = f;
  return RunOutcome::Completed;
}

// The same vectors rejected, the same point order and degrees of freedom,
// Mo to 1e-9 relative, coordinates and every vector's residuals to the
// tolerances given (metres).
inline void ExpectSameNumbers(const AdjustmentResult& fast, const DenseResult& dense,
                              double coordinateTolerance = 1e-6, double residualTolerance = 1e-7) {
  EXPECT_EQ(fast.rejected, dense.result.rejected);
  EXPECT_EQ(fast.degreesOfFreedom, dense.result.degreesOfFreedom);
  EXPECT_NEAR(fast.unitWeightError / dense.result.unitWeightError, 1.0, 1e-9);
  ASSERT_EQ(fast.pointList, dense.result.pointList);
  for (std::size_t i = 0; i < fast.adjustedXyz.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(fast.adjustedXyz[i][k], dense.result.adjustedXyz[i][k], coordinateTolerance)
          << fast.pointList[i] << " " << k;
    }
  }
  ASSERT_EQ(fast.residuals.size(), dense.result.residuals.size());
  for (std::size_t r = 0; r < fast.residuals.size(); ++r) {
    EXPECT_NEAR(fast.residuals[r], dense.result.residuals[r], residualTolerance)
        << "vector " << r / 3 << " component " << r % 3;
  }
}

// The weighted control points' misfits (0.01 mm) and standardized misfits
// (1e-6), in file order; held points are skipped on the engine's side.
inline void ExpectSameControlChecks(const std::vector<ControlPointCheck>& fast,
                                    const std::vector<ControlPoint>& control,
                                    const DenseResult& dense) {
  std::size_t w = 0;
  for (std::size_t k = 0; k < control.size(); ++k) {
    if (control[k].Held()) continue;
    ASSERT_LT(w, dense.weighted.size());
    const ControlPointCheck& d = dense.weighted[w++];
    ASSERT_EQ(fast[k].point, d.point);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(fast[k].misfit[c], d.misfit[c], 1e-5) << control[k].name;
      ASSERT_EQ(fast[k].standardized[c].has_value(), d.standardized[c].has_value());
      if (d.standardized[c]) {
        EXPECT_NEAR(*fast[k].standardized[c], *d.standardized[c], 1e-6);
      }
    }
  }
  EXPECT_EQ(w, dense.weighted.size());
}

}  // namespace koral::testing_support
