#pragma once
// The coordinate results of an adjustment run: geodetic coordinates on the
// reference and on the engineering ellipsoid (the compensation height
// plane), Gauss-Kruger plane coordinates with their sides, and the
// independent plane system fixed by a reference point and a reference
// azimuth. Each stage lists its results in the information pane and fills
// its working tables; precision is propagated block by block from the
// adjustment's covariance.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adjust/adjustment.h"
#include "core/geodesy.h"
#include "core/rich_log.h"
#include "project/form_state.h"
#include "project/working_tables.h"
#include "results/plane_covariance.h"

namespace koral {

// The plane coordinates of every point of the last run (y with the false
// easting), in point-list order.
struct GaussCoordinates {
  std::vector<std::string> pointList;
  std::vector<PlanePoint> points;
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

struct ResultsContext {
  const WorkbookForm& form;  // read as it stands
  RichLog& pane;
  std::function<Table&(TableId)> ensureTable;  // created, or emptied
  NetworkDiagramSink* diagrams = nullptr;
};

// What a run leaves for later commands.
struct CoordinateResults {
  GaussCoordinates gauss;
  // Replaced by every run that converts to the independent system; cleared
  // when that conversion could not be made.
  std::optional<IndependentCoordinates> independent;
  bool tunnelEnabled = false;
};

// Intermediate state handed from stage to stage within one run.
struct GeodeticStage {
  std::vector<Geodetic> engineering;                  // B, L, h on the engineering ellipsoid
  std::shared_ptr<const PlaneCovariance> covariance;  // rad^2, B and L
  double meanLatitude = 0;
  double centralMeridian = 0;
  double engineeringA = 0;
  double e = 0;
};

struct PlaneStage {
  std::vector<PlanePoint> points;
  std::shared_ptr<const PlaneCovariance> covariance;
};

GeodeticStage GeodeticResults(const AdjustmentResult& run, const ResultsContext& ctx);
PlaneStage GaussResults(const AdjustmentResult& run, const GeodeticStage& geodetic,
                        const ResultsContext& ctx, CoordinateResults& out);
void IndependentResults(const AdjustmentResult& run, const PlaneStage& gauss,
                        const ResultsContext& ctx, CoordinateResults& out);

// All three in order; the independent system only when the form asks.
void ComputeCoordinateResults(const AdjustmentResult& run, const ResultsContext& ctx,
                              CoordinateResults& out);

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

}  // namespace koral

#include "project/workbook.h"

namespace koral {

// The coordinate results of a completed run of the workbook, from its
// controls as they stand, into its tables and its information pane.
void ComputeCoordinateResults(Workbook& workbook, const AdjustmentResult& run,
                              CoordinateResults& out, NetworkDiagramSink* diagrams);

}  // namespace koral
