#pragma once
// The breakthrough error of a tunnel driven from both portals: how far the
// two headings, each set out from a control point A (entry) or C (exit)
// oriented on its backsight B or D, are expected to miss each other at the
// design breakthrough point P because of the errors of the network alone.
//
// The covariance Q of the independent plane coordinates of A, B, C, D
// (8 x 8, assembled from the 2 x 2 blocks of the adjustment's covariance)
// is carried through the linearised set-outs F (2 x 8, the design angle and
// distance of each set-out taken as exact): M = F Q F^T is the covariance of
// the discrepancy at P, m^2, x north and y east. The error in the direction
// of azimuth t is the square root of M11 cos^2 t + M22 sin^2 t + M12 sin 2t;
// the error ellipse has the square roots of the eigenvalues of M as its
// semi-axes.
//
// The workbook's command over the last run is in analysis/workbook_analysis.h.

#include <optional>
#include <string>

#include "core/error.h"
#include "core/error_ellipse.h"
#include "results/coordinate_results.h"
#include "results/plane_covariance.h"

namespace koral {

// The design route, by point name (letter case ignored).
struct TunnelRoute {
  std::string entry;           // A, the entry portal point
  std::string entryBacksight;  // B
  std::string exit;            // C, the exit portal point
  std::string exitBacksight;   // D
};

struct TunnelEstimate {
  Matrix22 m;     // covariance of the discrepancy at P, m^2
  double my = 0;  // in the breakthrough face, m
  double mx = 0;  // perpendicular to the face, m
  ErrorEllipse ellipse;
};

// A portal that coincides with its backsight gives no orientation.
class TunnelGeometryError : public KoralError {
 public:
  using KoralError::KoralError;
};

inline constexpr const char* kTunnelNoIndependentCoordinates =
    "最近一次平差没有计算独立坐标，不能进行贯通误差预计！";
inline constexpr const char* kTunnelEntryOnBacksight =
    "进投点与进口后视点重合，不能进行贯通误差预计！";
inline constexpr const char* kTunnelExitOnBacksight =
    "出投点与出口后视点重合，不能进行贯通误差预计！";

// sqrt(v) of the variance v in the direction of the azimuth (radians), and
// sqrt(-v) when rounding makes v negative.
double DirectionalError(const Matrix22& m, double azimuth);

// Nothing when a point of the route is not in the coordinates' point list.
// `faceAzimuth` in radians. Raises TunnelGeometryError (with one of the two
// messages above) when a portal and its backsight have the same coordinates.
std::optional<TunnelEstimate> EstimateBreakthrough(const IndependentCoordinates& coordinates,
                                                   const TunnelRoute& route,
                                                   PlanePoint breakthrough, double faceAzimuth);

}  // namespace koral
