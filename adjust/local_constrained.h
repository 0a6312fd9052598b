#pragma once
// The three-dimensional constrained adjustment: the accepted vectors of the
// WGS-84 run held to known points of a local datum. The local Cartesian
// coordinates of every point not held are unknowns, with a scale s and three
// small rotations r of the GNSS network (position-vector sense):
//
//   (1 + s) R(r) (dX_k + v_k) = X_j - X_i,  R(r) = I + [r]x
//
// for every accepted vector k from i to j, weighted by the inverse of its
// covariance as in the run. A known point without deviations is held; one
// with deviations (mm) is observed, weighted by the inverse of their
// variances. f = 3K + 3 (weighted) - (3U + 4); Mo = sqrt(v^T P v / f); the
// covariance is Mo^2 N^-1.
//
// The normal equations are sparse as the run's, the four parameters
// bordered after the points' unknowns, and solved by Gauss-Newton until the
// largest correction is below 1e-7 m (the parameters' taken at the length of
// the longest vector). Covariance blocks come from the factor's selected
// inversion, as the run's do.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adjust/covariance.h"
#include "adjust/network.h"
#include "vectors/vector_file.h"

namespace koral {

inline constexpr const char* kLocalKnownTooFew = "三维约束平差至少需要三个已知点";

struct LocalKnownPoint {
  std::size_t point = 0;  // index into the point list
  Xyz xyz{};              // local datum, metres
  std::optional<Xyz> sigmaMm;

  bool Held() const { return !sigmaMm.has_value(); }
};

// Raises InputError kLocalKnownTooFew unless there are at least three known
// points, not on one line, at least one of them held: the least that fixes
// the four parameters. Needs nothing of the run, so it is checked before it.
void CheckLocalKnownPoints(const std::vector<LocalKnownPoint>& known);

struct LocalConstrainedResult {
  std::vector<Xyz> xyz;  // local coordinates of every point
  // Mo^2 N^-1 over the points; every block of a held point is zero.
  std::shared_ptr<const CoordinateCovariance> covariance;
  double scalePpm = 0;
  Xyz rotationArcsec{};  // position vector
  double scaleSigmaPpm = 0;
  Xyz rotationSigmaArcsec{};
  double vtpv = 0;
  long dof = 0;
  double mo = 0;
  int iterations = 0;
  // 3 per vector in use (zero for the rejected ones), metres.
  std::vector<double> residuals;
  // Of each known point in the order given: given minus adjusted, mm (zero
  // for a held one).
  std::vector<Xyz> misfitMm;
};

// `wgs` are the run's adjusted coordinates, from which the starting values
// are carried into the local datum by the seven parameters of the known
// points. Raises InputError as CheckLocalKnownPoints does, for a vector
// whose covariance cannot be inverted, and for points no accepted vector
// links to a known point.
LocalConstrainedResult AdjustLocalConstrained(const std::vector<tvectordata>& vectors,
                                              const VectorEnds& ends,
                                              const std::vector<char>& rejected,
                                              const std::vector<Xyz>& wgs,
                                              const std::vector<LocalKnownPoint>& known);

}  // namespace koral
