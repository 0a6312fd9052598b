#pragma once
// The adjustment exactly as first described, on dense matrices: design
// matrix, full weight matrix, normal matrix inverted by Gauss-Jordan. Slow
// (cubic in the number of points) and kept only to check the sparse engine's
// numbers; it lists nothing, and goes on over a branch point.

#include "adjust/adjustment.h"
#include "core/matrix.h"

namespace koral::testing_support {

struct DenseResult {
  AdjustmentResult result;        // covariance left empty
  Matrix covariance;              // 3n x 3n, scaled by Mo^2
  std::vector<double> residuals;  // 3 per accepted vector, in order
  // Of each weighted control point, in file order.
  std::vector<ControlPointCheck> weighted;
};

RunOutcome DenseAdjust(const std::vector<tvectordata>& vectors, std::vector<std::string>& pointList,
                       const AdjustmentSettings& settings, DenseResult& out);

}  // namespace koral::testing_support
