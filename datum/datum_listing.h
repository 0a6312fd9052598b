#pragma once
// The lines that show a datum transformation, the same on the command line,
// in the toolbox and in the adjustment's report. Each block of parameters
// names its convention.

#include <string>
#include <vector>

#include "datum/bursa_wolf.h"

namespace koral {

// The seven parameters in the convention given, one line each:
// "  tx =      -84.0000 m", rotations in ″, scale in ppm; with `sigma`
// each followed by " ± " and its standard deviation.
std::vector<std::string> ParameterLines(const SevenParameters& p,
                                        const SevenParameters* sigma = nullptr);

// "转换参数 (位置矢量(position-vector), 小角度旋转):" and the like.
std::string ConventionCaption(RotationConvention c, bool exact);

// The estimate: the parameters in both conventions with their σ, σ0, the
// centroid and centred translation for Molodensky-Badekas, and per point
// its residual and leave-one-out misfit (mm).
std::vector<std::string> EstimateLines(const BursaWolfEstimate& e, DatumModel model,
                                       const std::vector<CommonPoint>& points);

// The estimate as JSON (UTF-8): tx, ty, tz (m), rx, ry, rz (″, position
// vector), s (ppm), sigma_* of each, sigma0 (m), and residuals
// {name: [vx, vy, vz]} in metres; for Molodensky-Badekas tx, ty, tz are
// about the centroid, which comes as centroid [X, Y, Z].
std::string EstimateJson(const BursaWolfEstimate& e, DatumModel model,
                         const std::vector<CommonPoint>& points);

// "NAME X Y Z" of a transformed point, six decimals.
std::string PointLine(const std::string& name, const Xyz3& xyz);

}  // namespace koral
