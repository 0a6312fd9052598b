#pragma once
// The coordinate results of an adjustment run, computed from typed inputs:
// geodetic coordinates on the reference and on the engineering ellipsoid
// (the compensation height plane), Gauss-Kruger plane coordinates, the
// independent plane system fixed by a reference point and a reference
// azimuth, and the sides with their distance and azimuth errors. Precision
// is propagated block by block from the adjustment's covariance.
//
// Nothing here reads a form or writes a table: the workbook's adapter
// (results/workbook_results.h) reads the settings, lists the results in the
// information pane and fills the working tables.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adjust/adjustment.h"
#include "adjust/plane_adjustment.h"
#include "core/geodesy.h"
#include "results/plane_covariance.h"

namespace koral {

// The plane coordinates of every point of the last run (y with the false
// easting), in point-list order.
struct GaussCoordinates {
  // The plane they were projected on, for the stages that project again.
  PlaneProjection plane;
  std::vector<std::string> pointList;
  std::vector<PlanePoint> points;
  std::shared_ptr<const PlaneCovariance> covariance;  // m^2, x and y per point
};

struct IndependentCoordinates {
  std::vector<std::string> pointList;
  std::vector<PlanePoint> points;
  std::shared_ptr<const PlaneCovariance> covariance;  // m^2, x and y per point
};

using SideList = std::vector<std::pair<std::string, std::string>>;

// Opens a network diagram window; the command-line tool may ignore it.
class NetworkDiagramSink {
 public:
  virtual ~NetworkDiagramSink() = default;
  virtual void ShowNetworkDiagram(const std::string& caption,
                                  const std::vector<std::string>& pointList,
                                  const std::vector<PlanePoint>& points, const SideList& sides) = 0;
};

// What a run leaves for later commands.
struct CoordinateResults {
  // B, L, h of every point on the run's reference ellipsoid, in point-list
  // order: the first geodetic listing.
  std::vector<Geodetic> reference;
  GaussCoordinates gauss;
  // Replaced by every run that converts to the independent system; cleared
  // when that conversion could not be made.
  std::optional<IndependentCoordinates> independent;
  bool tunnelEnabled = false;
};

// --- geodetic coordinates ----------------------------------------------------

struct GeodeticOptions {
  // The central meridian in radians when given; otherwise the mean
  // longitude of the points.
  std::optional<double> centralMeridian;
  // Normal height of the projection plane plus the height anomaly, m.
  double heightOfPlane = 0;
};

struct GeodeticResult {
  std::vector<Geodetic> reference;                    // B, L, h on the run's ellipsoid
  std::vector<Geodetic> engineering;                  // on the engineering ellipsoid
  std::shared_ptr<const PlaneCovariance> covariance;  // rad^2, B and L
  double meanLatitude = 0;
  double centralMeridian = 0;
  double engineeringA = 0;  // a' of the compensation plane
  double e = 0;
};

GeodeticResult ComputeGeodetic(const AdjustmentResult& run, const GeodeticOptions& options);

// --- plane coordinates -------------------------------------------------------

struct PlaneResult {
  std::vector<PlanePoint> points;
  std::shared_ptr<const PlaneCovariance> covariance;  // m^2, x and y
};

// Gauss-Kruger coordinates on the engineering ellipsoid, falseEasting
// metres added to y.
PlaneResult ComputeGauss(const GeodeticResult& geodetic, double falseEasting);

struct IndependentOptions {
  std::string referencePoint;  // gets (x0, y0)
  std::string azimuthFrom;     // the reference side, from this point
  std::string azimuthTo;       // to this one
  double x0 = 0;
  double y0 = 0;
  double azimuth = 0;  // of the reference side in the independent system, radians
};

struct IndependentResult {
  PlaneResult plane;
  double gaussAzimuth = 0;  // of the reference side in the Gauss plane, radians
};

// The Gauss coordinates rotated and translated into the independent system.
// Nothing when the reference side's two points coincide in the plane.
// Raises KoralError naming a point (trimmed) that is not in the point list:
// the side's ends are looked up first, the reference point after the side
// was found to have a direction.
std::optional<IndependentResult> ComputeIndependent(const std::vector<std::string>& pointList,
                                                    const PlaneResult& gauss,
                                                    const IndependentOptions& options);

// --- sides ---------------------------------------------------------------------

// Distance and azimuth of the side from point f to point t with their
// variances (m², rad²), propagated with the derivatives of S and of the
// azimuth by the four plane coordinates.
struct SideValue {
  double distance = 0;
  double azimuth = 0;  // radians, 0 up to 2 pi
  double distanceVariance = 0;
  double azimuthVariance = 0;
};
SideValue SidePrecision(const std::vector<PlanePoint>& points, const PlaneCovariance& cov,
                        std::size_t f, std::size_t t);

// The sides of a run: its accepted vectors, in table order.
SideList RunSides(const AdjustmentResult& run);

// A side of a run by position: the vector in the run's table and the
// point-list positions of its two ends.
struct RunSide {
  std::size_t vector = 0;
  std::size_t from = 0;
  std::size_t to = 0;
};

// The sides of RunSides with their ends looked up once, for listings that
// go over every side of every plane system.
std::vector<RunSide> RunSidesByIndex(const AdjustmentResult& run);

// The standard deviations of a point's two coordinates: the square roots of
// the magnitudes of its diagonal block.
std::pair<double, double> PointErrors(const PlaneCovariance& cov, std::size_t i);

}  // namespace koral
