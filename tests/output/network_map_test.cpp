#include "output/network_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"

namespace koral {
namespace {

// A plane covariance of independent points, sx and sy metres each.
class DiagonalCovariance : public PlaneCovariance {
 public:
  explicit DiagonalCovariance(std::vector<std::pair<double, double>> sigmas)
      : sigmas_(std::move(sigmas)) {}
  std::size_t PointCount() const override { return sigmas_.size(); }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    Matrix22 m{};
    if (i == j) {
      m(0, 0) = sigmas_[i].first * sigmas_[i].first;
      m(1, 1) = sigmas_[i].second * sigmas_[i].second;
    }
    return m;
  }

 private:
  std::vector<std::pair<double, double>> sigmas_;
};

tvectordata Vector(const char* from, const char* to, const char* session) {
  tvectordata v;
  v.from = from;
  v.to = to;
  v.session = session;
  return v;
}

// Three points, the datum C last, A held by a control file: A-B observed
// twice (once backwards), B-C once and rejected, C-A once, and A-B's
// reverse again in a third session that was rejected.
WorkbookResults Triangle() {
  WorkbookResults r;
  AdjustmentResult run;
  run.pointList = {"A", "B", "C"};
  run.holds = {PointHold::Held, PointHold::Free, PointHold::Datum};
  run.vectors = ShareVectors({Vector("A", "B", "1"), Vector("b", "a", "2"), Vector("B", "C", "1"),
                              Vector("C", "A", "2"), Vector("B", "A", "3")});
  run.rejected = {0, 0, 1, 0, 1};
  run.residuals = {0.001, -0.002, 0.003, 0, 0, 0, 0, 0, 0, 0.004, 0, 0, 0, 0, 0};
  r.adjustment = run;
  r.coordinates.gauss.pointList = run.pointList;
  r.coordinates.gauss.points = {{100, 200}, {400, 200}, {100, 600}};
  r.coordinates.gauss.covariance = std::make_shared<DiagonalCovariance>(
      std::vector<std::pair<double, double>>{{0, 0}, {0.004, 0.003}, {0, 0}});
  return r;
}

TEST(NetworkMap, RepeatedBaselinesMakeOneLineAndALineIsRejectedOnlyWhenAllItsVectorsAre) {
  const NetworkMap map = BuildNetworkMap(Triangle(), MapSystem::Gauss);
  ASSERT_EQ(map.lines.size(), 3u);
  const MapLine& ab = map.lines[0];
  EXPECT_EQ(ab.vectors.size(), 3u);
  EXPECT_FALSE(ab.rejected);  // one of its three was rejected, two hold
  EXPECT_TRUE(map.lines[1].rejected);
  EXPECT_FALSE(map.lines[1].relative);  // no relative ellipse of a rejected line
  EXPECT_FALSE(map.lines[2].rejected);

  EXPECT_EQ(FindMapLine(map, "a", "B"), 0u);
  EXPECT_EQ(FindMapLine(map, "C", "B"), 1u);
  EXPECT_EQ(LineOfVector(map, 4), 0u);
  EXPECT_EQ(FindMapLine(map, "A", "X"), std::nullopt);

  // The relative ellipse of A-B is B's own, A being held.
  ASSERT_TRUE(ab.relative);
  EXPECT_NEAR(ab.relative->semiMajor, 0.004, 1e-12);
  EXPECT_NEAR(map.largestRelative, 0.004, 1e-12);
  EXPECT_NEAR(map.largestPoint, 0.004, 1e-12);

  EXPECT_EQ(map.points[0].kind, MapPointKind::Held);
  EXPECT_EQ(map.points[1].kind, MapPointKind::Free);
  EXPECT_EQ(map.points[2].kind, MapPointKind::Datum);
  EXPECT_EQ(map.xMin, 100);
  EXPECT_EQ(map.yMax, 600);
}

TEST(NetworkMap, TheLineTextListsEveryVectorWithItsResidualsAndWAndROnlyWhenTested) {
  WorkbookResults results = Triangle();
  NetworkMap map = BuildNetworkMap(results, MapSystem::Gauss);
  std::vector<std::string> text = MapLineText(map, 0);
  const auto has = [&text](const std::string& line) {
    return std::find(text.begin(), text.end(), line) != text.end();
  };
  EXPECT_TRUE(has("边: A - B"));
  EXPECT_TRUE(has("平距 = 300.0000 m"));
  EXPECT_TRUE(has("A -> B  时段 1"));
  EXPECT_TRUE(has("  V(mm) = 1.0 -2.0 3.0"));
  EXPECT_TRUE(has("B -> A  时段 3  已剔除"));
  EXPECT_TRUE(has("(没有进行统计检验, 无 w 和 r)"));

  StatisticsSection statistics;
  ResidualTest t;
  t.vector = 0;
  t.w = {0.5, -1.25, 3.5};
  t.r = {0.31, 0.32, 0.33};
  statistics.run.vectors = {t};
  results.statistics = statistics;
  map = BuildNetworkMap(results, MapSystem::Gauss);
  text = MapLineText(map, 0);
  EXPECT_TRUE(has("  w = 0.50 -1.25 3.50"));
  EXPECT_TRUE(has("  r = 0.31 0.32 0.33"));
  EXPECT_FALSE(has("(没有进行统计检验, 无 w 和 r)"));
}

TEST(NetworkMap, SystemsOfTheResultsAndARefusalOfOneTheyDoNotHold) {
  WorkbookResults results = Triangle();
  EXPECT_EQ(MapSystemsOf(WorkbookResults{}), std::vector<MapSystem>{});
  EXPECT_EQ(MapSystemsOf(results), std::vector<MapSystem>{MapSystem::Gauss});
  EXPECT_THROW(BuildNetworkMap(results, MapSystem::Independent), KoralError);

  PlaneAdjustmentResult plane;
  plane.pointList = {"A", "B", "C"};
  plane.kinds = {PlanePointKind::Free, PlanePointKind::Weighted, PlanePointKind::Held};
  plane.points = {{0, 0}, {10, 0}, {0, 10}};
  results.plane = plane;
  ASSERT_EQ(MapSystemsOf(results), (std::vector<MapSystem>{MapSystem::Gauss, MapSystem::Plane}));
  const NetworkMap map = BuildNetworkMap(results, MapSystem::Plane);
  // The plane's own kinds: its known points, not the 3-D run's datum.
  EXPECT_EQ(map.points[0].kind, MapPointKind::Free);
  EXPECT_EQ(map.points[1].kind, MapPointKind::Weighted);
  EXPECT_EQ(map.points[2].kind, MapPointKind::Held);
  EXPECT_EQ(map.points[1].x, 10);
  EXPECT_FALSE(map.lines[0].relative);  // no covariance given
}

TEST(NetworkMap, NamesThatWouldOverlapAreThinnedInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<LabelBox> boxes;
    std::vector<char> kept;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"apart", {{0, 0, 10, 5}, {20, 0, 10, 5}}, {1, 1}},
      {"touching edges", {{0, 0, 10, 5}, {10, 0, 10, 5}, {0, 5, 10, 5}}, {1, 1, 1}},
      {"the first of two overlapping", {{0, 0, 10, 5}, {9, 4, 10, 5}}, {1, 0}},
      // The second is dropped, so the third, which only it overlapped, stays.
      {"a chain", {{0, 0, 10, 5}, {8, 0, 10, 5}, {16, 0, 10, 5}}, {1, 0, 1}},
      {"far from the origin, negative",
       {{-1e6, -1e6, 30, 5}, {-1e6 + 29, -1e6 + 4, 3, 3}, {1e6, 1e6, 30, 5}},
       {1, 0, 1}},
      {"a long one over many cells", {{0, 0, 100, 5}, {50, 2, 5, 5}, {0, 20, 5, 5}}, {1, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(ThinLabels(c.boxes), c.kept) << c.what;
}

TEST(NetworkMap, DefaultEllipseFactorAndScaleBarLength) {
  // The largest ellipse 4 mm at 0.5 px/m on a screen of 4 px/mm: 5 mm on
  // screen is 20 px, 40 m on the ground, 10 000 times 4 mm.
  EXPECT_DOUBLE_EQ(*DefaultEllipseFactor(0.004, 0.5, 4), 10000);
  EXPECT_EQ(DefaultEllipseFactor(0, 0.5, 4), std::nullopt);

  struct Case {
    double pixelsPerMetre, pixels, metres;
  };
  for (const Case& c : {Case{1, 120, 100}, Case{1, 99, 50}, Case{0.01, 120, 10000},
                        Case{1000, 120, 0.1}, Case{1, 250, 200}, Case{1, 1000, 1000}}) {
    EXPECT_NEAR(ScaleBarLength(c.pixelsPerMetre, c.pixels), c.metres, c.metres * 1e-12)
        << c.pixelsPerMetre << " " << c.pixels;
  }
}

}  // namespace
}  // namespace koral
