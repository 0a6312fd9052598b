/*
 * Carries the adjusted geocentric coordinates and their covariance through a chain of systems:
 * geodetic, Gauss plane, then independent plane. The result of each step is the input of the next,
 * and each covariance is built from the one before it and a derivative matrix per point. Points
 * keep their point-list order throughout, so one index serves coordinates, covariances and sides
 * alike. The side and point errors can be taken from either plane system.
 */
#include "results/coordinate_results.h"

#include <cmath>

#include "adjust/network.h"
#include "core/angles.h"
#include "core/error.h"
#include "core/text.h"
#include "core/thread_pool.h"

namespace koral {

namespace {

// A point named in a settings box; a name that is not a point of the run
// ends the command.
std::size_t RequirePoint(const PointIndex& points, const std::string& name) {
  // Find gives a negative position for an unknown name, which must be caught before the cast to an
  // unsigned index.
  const long i = points.Find(Trim(name));
  if (i < 0) throw KoralError("点" + Trim(name) + "不是本次平差的点");
  return static_cast<std::size_t>(i);
}

}  // namespace

std::pair<double, double> PointErrors(const PlaneCovariance& cov, std::size_t i) {
  const Matrix22 b = cov.Block(i, i);
  // The magnitude keeps a variance that came out slightly negative from turning into NaN.
  return {std::sqrt(std::fabs(b.m[0][0])), std::sqrt(std::fabs(b.m[1][1]))};
}

SideValue SidePrecision(const std::vector<PlanePoint>& pts, const PlaneCovariance& cov,
                        std::size_t f, std::size_t t) {
  double dx = pts[t].x - pts[f].x;
  double dy = pts[t].y - pts[f].y;
  // The two points must lie apart, since the derivatives divide by s. For dx = 3, dy = 4, s is 5
  // and the rows are (-0.6, -0.8, 0.6, 0.8) and (0.16, -0.12, -0.16, 0.12).
  const double s = std::sqrt(dx * dx + dy * dy);
  // Derivatives of S and of the azimuth by (x_f, y_f, x_t, y_t).
  const SmallMatrix<2, 4> g{{{{-dx / s, -dy / s, dx / s, dy / s},
                              {dy / (s * s), -dx / (s * s), -dy / (s * s), dx / (s * s)}}}};
  // The cross blocks carry the correlation between the two ends; without them the side would be
  // treated as joining independent points.
  const Matrix22 ff = cov.Block(f, f), ft = cov.Block(f, t), tf = cov.Block(t, f),
                 tt = cov.Block(t, t);
  SmallMatrix<4, 4> c;
  for (int r = 0; r < 2; ++r) {
    for (int q = 0; q < 2; ++q) {
      c.m[r][q] = ff.m[r][q];
      c.m[r][q + 2] = ft.m[r][q];
      c.m[r + 2][q] = tf.m[r][q];
      c.m[r + 2][q + 2] = tt.m[r][q];
    }
  }
  const Matrix22 var = Congruence(g, c, g);
  SideValue side;
  // Overwrites its arguments: dx becomes the azimuth and dy the distance. It must therefore stay
  // after the derivatives, which need the differences.
  AzimuthAndDistance(dx, dy);
  side.azimuth = dx;
  side.distance = dy;
  side.distanceVariance = var.m[0][0];
  side.azimuthVariance = var.m[1][1];
  return side;
}

SideList RunSides(const AdjustmentResult& run) {
  const std::vector<tvectordata>& vectors = *run.vectors;
  SideList sides;
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    // The flags may be fewer than the vectors; a vector without a flag counts as accepted.
    if (k < run.rejected.size() && run.rejected[k]) continue;
    sides.emplace_back(vectors[k].from, vectors[k].to);
  }
  return sides;
}

std::vector<RunSide> RunSidesByIndex(const AdjustmentResult& run) {
  const PointIndex index(run.pointList);
  const std::vector<tvectordata>& vectors = *run.vectors;
  std::vector<RunSide> sides;
  sides.reserve(vectors.size());
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    // Must stay the same test as in RunSides, or the two lists no longer match entry by entry.
    if (k < run.rejected.size() && run.rejected[k]) continue;
    // Both ends of an accepted vector are points of the run.
    sides.push_back({k, static_cast<std::size_t>(index.Find(vectors[k].from)),
                     static_cast<std::size_t>(index.Find(vectors[k].to))});
  }
  return sides;
}

GeodeticResult ComputeGeodetic(const AdjustmentResult& run, const GeodeticOptions& options) {
  const std::size_t n = run.pointList.size();
  const double a = run.a;
  const double e = run.e;

  // Derivatives of the geocentric latitude and of the longitude, taken as
  // those of B and L.
  std::vector<Matrix23> jac(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [x, y, z] = run.adjustedXyz[i];
    const double p2 = x * x + y * y;
    const double p = std::sqrt(p2);
    const double r2 = p2 + z * z;
    // A point on the rotation axis would divide by zero. For x = a, y = z = 0 the rows are (0, 0,
    // 1/a) and (0, 1/a, 0): latitude follows z and longitude follows y.
    jac[i] = Matrix23{{{{-x * z / (r2 * p), -y * z / (r2 * p), p / r2}, {-y / p2, x / p2, 0.0}}}};
  }
  GeodeticResult geo;
  geo.covariance = std::make_shared<DiagonalCachedCovariance>(
      std::make_shared<ProjectedCovariance>(run.covariance, std::move(jac)));
  geo.e = e;

  // All results are sized before the parallel loops, so each chunk writes only to its own
  // elements.
  geo.reference.resize(n);
  double sumB = 0;
  std::vector<double> longitudes(n);
  geo.engineering.resize(n);
  // Each point on its own; the sums below stay in point order.
  ForEachChunk(n, 2048, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto& [x, y, z] = run.adjustedXyz[i];
      geo.reference[i] = CartesianToGeodetic(x, y, z, e, a);
    }
  });
  for (std::size_t i = 0; i < n; ++i) {
    sumB += geo.reference[i].b;
    longitudes[i] = geo.reference[i].l;
  }
  // Needs at least one point; with none this would be 0/0.
  geo.meanLatitude = sumB / static_cast<double>(n);
  geo.centralMeridian = options.centralMeridian.value_or(MeanLongitude(longitudes));
  const double sm = std::sin(geo.meanLatitude);
  const double w = std::sqrt(1 - e * e * sm * sm);
  // Enlarges the semi-major axis by the height times W at the mean latitude, with e unchanged.
  // With e squared 0.0067, latitude 45° and 500 m, W is about 0.9983 and the axis grows by about
  // 499.16 m.
  geo.engineeringA = a + w * options.heightOfPlane;

  ForEachChunk(n, 2048, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      // The same geocentric position is converted again, now on the enlarged ellipsoid, so this
      // loop has to wait for engineeringA.
      const auto& [x, y, z] = run.adjustedXyz[i];
      geo.engineering[i] = CartesianToGeodetic(x, y, z, e, geo.engineeringA);
    }
  });
  return geo;
}

PlaneResult ComputeGauss(const GeodeticResult& geo, double falseEasting) {
  const std::size_t n = geo.engineering.size();
  const double e2 = geo.e * geo.e;
  std::vector<Matrix22> jac(n);
  PlaneResult plane;
  plane.points.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Geodetic& g = geo.engineering[i];
    const double s = std::sin(g.b), c = std::cos(g.b);
    const double s2 = s * s;
    // The terms below are powers of l and need the short way round: longitude -179° seen from
    // meridian 179° is 2° away, not -358°.
    const double l = WrapRadians(g.l - geo.centralMeridian);
    const double l2 = l * l;
    const double w2 = 1 - e2 * s2;
    const double nn = geo.engineeringA / std::sqrt(w2);
    // Rows are x and y, columns B and L. On the central meridian l is 0, and what remains is the
    // diagonal: the meridian radius of curvature for x by B, and nn cos B for y by L.
    jac[i].m[0][0] = nn * ((1 - 2 * s2 + e2 * s2 * c * c) * l2 / 2 + (1 - e2) / w2);
    jac[i].m[0][1] = nn * (l + (5 - 6 * s2) * l2 * l / 6) * s * c;
    jac[i].m[1][0] = -nn * ((5 - 6 * s2) * l2 * l / 6 + (1 - e2) * l / w2) * s;
    jac[i].m[1][1] = nn * (1 + (e2 * c * c * c * c + 1 - 2 * s2) * l2 / 2) * c;
    plane.points[i] = GaussForward(g.b, g.l, geo.centralMeridian, geo.e, geo.engineeringA);
    // A constant shift, so it has no part in the derivatives.
    plane.points[i].y += falseEasting;
  }
  plane.covariance = std::make_shared<DiagonalCachedCovariance>(
      std::make_shared<TransformedCovariance>(geo.covariance, std::move(jac)));
  return plane;
}

std::optional<IndependentResult> ComputeIndependent(const std::vector<std::string>& pointList,
                                                    const PlaneResult& gauss,
                                                    const IndependentOptions& options) {
  const std::size_t n = pointList.size();
  const PointIndex index(pointList);
  const std::size_t from = RequirePoint(index, options.azimuthFrom);
  const std::size_t to = RequirePoint(index, options.azimuthTo);
  // A false easting common to both ends drops out of the difference.
  double ax = gauss.points[to].x - gauss.points[from].x;
  double ay = gauss.points[to].y - gauss.points[from].y;
  // On success ax holds the azimuth and no longer the difference in x.
  if (!AzimuthAndDistance(ax, ay)) return std::nullopt;
  const double gaussAzimuth = ax;
  const std::size_t ref = RequirePoint(index, options.referencePoint);
  const double x0 = gauss.points[ref].x, y0 = gauss.points[ref].y;
  // The turn from the Gauss to the independent system: a side at 30° that is to have 90° gives
  // 60°.
  const double theta = options.azimuth - gaussAzimuth;
  const double c = std::cos(theta), s = std::sin(theta);

  IndependentResult out;
  out.gaussAzimuth = gaussAzimuth;
  // One rotation serves all points, and the shift to the new origin adds nothing to the
  // covariance. For a turn of 90° the matrix takes (1, 0) to (0, 1), since azimuths run from x
  // towards y.
  out.plane.covariance =
      std::make_shared<DiagonalCachedCovariance>(std::make_shared<TransformedCovariance>(
          gauss.covariance, std::vector<Matrix22>(n, Matrix22{{{{c, -s}, {s, c}}}})));
  out.plane.points.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.plane.points[i] =
        RotateTranslatePoint(x0, y0, options.x0, options.y0, gaussAzimuth, options.azimuth,
                             gauss.points[i].x, gauss.points[i].y);
  }
  return out;
}

}  // namespace koral
