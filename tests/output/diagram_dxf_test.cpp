// The DXF is read back by dxflib, a reader we did not write.

#include "output/diagram_dxf.h"

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "adjust/network.h"
#include "core/error.h"
#include "core/gbk.h"
#include "diagram_sample.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::SampleDiagrams;
using testing_support::TempDir;

struct Xy {
  double x = 0, y = 0;  // DXF X (east) and Y (north)
};

// Gathers the entities of a DXF as dxflib reports them. Each vector keeps file order, so the tests
// can compare entity i of a layer with point or side i of the network.
class Drawing final : public DL_CreationAdapter {
 public:
  struct Polyline {
    std::string layer;
    int flags = 0;
    std::vector<Xy> vertices;
    std::vector<double> bulges;
  };
  struct Circle {
    std::string layer;
    Xy centre;
    double radius = 0;
  };
  struct Line {
    std::string layer;
    Xy from, to;
  };
  struct Text {
    std::string layer;
    Xy insertion, alignment;
    double height = 0;
    int hJustification = 0, vJustification = 0;
    std::string text;  // as UTF-8
  };

  std::vector<std::string> layers;
  std::map<std::string, std::string> variables;
  std::vector<Polyline> polylines;
  std::vector<Circle> circles;
  std::vector<Line> lines;
  std::vector<Text> texts;

  using DL_CreationAdapter::setVariableString;
  // The group code is ignored, and a variable set twice keeps its last value. Without the
  // using-declaration above, this override would hide the base class's other overloads.
  void setVariableString(const std::string& key, const std::string& value, int) override {
    variables[key] = value;
  }
  void addLayer(const DL_LayerData& d) override { layers.push_back(d.name); }
  void addPolyline(const DL_PolylineData& d) override {
    polylines.push_back({Layer(), d.flags, {}, {}});
  }
  void addVertex(const DL_VertexData& d) override {
    // A vertex belongs to the polyline reported last. With none reported yet, back() on the empty
    // vector would be undefined.
    if (polylines.empty()) return;
    polylines.back().vertices.push_back({d.x, d.y});
    polylines.back().bulges.push_back(d.bulge);
  }
  void addCircle(const DL_CircleData& d) override {
    circles.push_back({Layer(), {d.cx, d.cy}, d.radius});
  }
  void addLine(const DL_LineData& d) override {
    lines.push_back({Layer(), {d.x1, d.y1}, {d.x2, d.y2}});
  }
  void addText(const DL_TextData& d) override {
    // Text that does not decode as GBK becomes a visible marker, so a comparison fails with
    // something readable instead of stopping the import.
    texts.push_back({Layer(),
                     {d.ipx, d.ipy},
                     {d.apx, d.apy},
                     d.height,
                     d.hJustification,
                     d.vJustification,
                     GbkToUtf8(d.text).value_or("(not GBK)")});
  }

  // The result points into the vector passed in, so the Drawing has to outlive it and must not
  // grow meanwhile. File order is kept.
  template <typename T>
  static std::vector<const T*> Of(const std::vector<T>& all, const std::string& layer) {
    std::vector<const T*> out;
    for (const T& e : all) {
      if (e.layer == layer) out.push_back(&e);
    }
    return out;
  }

 private:
  // The attributes are those of the entity being reported at the moment, so this has to be called
  // from within an add callback.
  std::string Layer() { return getAttributes().getLayer(); }
};

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
// After a failed read the caller gets whatever was collected.
Drawing Read(const std::string& path) {
  Drawing drawing;
  DL_Dxf dxf;
  EXPECT_TRUE(dxf.in(path, &drawing)) << path;
  return drawing;
}

// The plane point as DXF X, Y.
Xy At(const PlanePoint& p) {
  // PlanePoint has x north and y east, so the two swap: {3500000, 500000} becomes X 500000, Y
  // 3500000.
  return {p.y, p.x};
}

// Rounding to six decimals shifts a value by at most 0.5e-6, so 2e-6 also covers the
// floating-point error of coordinates in the millions.
void ExpectAt(const Xy& got, const Xy& want, const std::string& what) {
  // Written to the micrometre.
  EXPECT_NEAR(got.x, want.x, 2e-6) << what;
  EXPECT_NEAR(got.y, want.y, 2e-6) << what;
}

const SampleDiagrams& Sample() {
  // Run once per program; its folder goes at exit.
  static const SampleDiagrams sample;
  return sample;
}

TEST(DiagramDxf, TheSampleReadsBackAtThePointsPlaneCoordinates) {
  const DiagramNetwork& net = Sample().Gauss();
  ASSERT_GE(net.points.size(), 3u);
  const Diagram d = DrawDiagram(net, {}, kA4Portrait600);
  const TempDir dir;
  WriteDiagramDxf(dir.File("net.dxf"), d);
  const std::string bytes = TempDir::Read(dir.File("net.dxf"));
  EXPECT_EQ(bytes, DiagramDxf(d));
  EXPECT_NE(bytes.find("\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(*Utf8ToGbk("GPS 控制网")), std::string::npos);
  // The search leaves out "GPS ", because ASCII has the same bytes in both encodings.
  EXPECT_EQ(bytes.find("控制网"), std::string::npos);  // no UTF-8

  const Drawing dxf = Read(dir.File("net.dxf"));
  // at() throws when the variable is absent, which fails the test too. AC1009 is the R12 format,
  // and code page 936 tells a reader to decode the texts as GBK.
  EXPECT_EQ(dxf.variables.at("$ACADVER"), "AC1009");
  EXPECT_EQ(dxf.variables.at("$DWGCODEPAGE"), "ANSI_936");
  for (const char* layer : {"POINTS", "NAMES", "SIDES", "TITLE"}) {
    EXPECT_NE(std::find(dxf.layers.begin(), dxf.layers.end(), layer), dxf.layers.end()) << layer;
  }

  // Page centimetres become metres at the drawing scale.
  const double m = static_cast<double>(d.layout.drawingScale) / 100;
  // The symbol is an equilateral triangle with a 0.3 cm side, 0.15 * r3 = 0.26 cm high. Its
  // centroid is on the point, so the base lies 0.05 * r3 = 0.087 cm south and the apex 0.1 * r3 =
  // 0.173 cm north.
  const double r3 = std::numbers::sqrt3;
  const std::size_t n = net.points.size();
  const auto triangles = Drawing::Of(dxf.polylines, "POINTS");
  const auto circles = Drawing::Of(dxf.circles, "POINTS");
  const auto names = Drawing::Of(dxf.texts, "NAMES");
  // These stop the test on a wrong count, since the loop below indexes all three lists by point.
  ASSERT_EQ(triangles.size(), n);
  ASSERT_EQ(circles.size(), n);
  ASSERT_EQ(names.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = net.pointList[i];
    const Xy p = At(net.points[i]);
    EXPECT_EQ(triangles[i]->flags & 1, 1) << name;  // closed
    ASSERT_EQ(triangles[i]->vertices.size(), 3u) << name;
    ExpectAt(triangles[i]->vertices[0], {p.x - 0.15 * m, p.y - 0.05 * r3 * m}, name);
    ExpectAt(triangles[i]->vertices[1], {p.x, p.y + 0.1 * r3 * m}, name);  // apex north
    ExpectAt(triangles[i]->vertices[2], {p.x + 0.15 * m, p.y - 0.05 * r3 * m}, name);
    ExpectAt(circles[i]->centre, p, name);
    // The radius of the circle inscribed in the triangle: 0.3 * r3 / 6 = 0.087 cm, the same as the
    // distance from the point to the base.
    EXPECT_NEAR(circles[i]->radius, 0.3 * r3 / 6 * m, 1e-6);
    EXPECT_EQ(names[i]->text, name);
    // Left and top at the name's corner, up and to the right of the point.
    EXPECT_EQ(names[i]->hJustification, 0);
    EXPECT_EQ(names[i]->vJustification, 3);
    ExpectAt(names[i]->alignment, {p.x + 0.15 * m, p.y + 0.15 * m}, name);
    // For text justified other than left on the baseline, DXF readers place it by the alignment
    // point. The insertion point carries the same values.
    ExpectAt(names[i]->insertion, names[i]->alignment, name);
    // Ten points are 10 * 2.54 / 72 = 0.353 cm on paper, turned into metres on the ground by m.
    EXPECT_NEAR(names[i]->height, 10 * 2.54 / 72 * m, 1e-6);
  }

  const auto lines = Drawing::Of(dxf.lines, "SIDES");
  ASSERT_EQ(lines.size(), net.sides.size());
  const PointIndex index(net.pointList);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& [from, to] = net.sides[k];
    // A side names its ends while a DXF line holds coordinates, so each name is looked up to get
    // the expected position. Line k must belong to side k.
    ExpectAt(lines[k]->from, At(net.points[static_cast<std::size_t>(index.Find(from))]), from);
    ExpectAt(lines[k]->to, At(net.points[static_cast<std::size_t>(index.Find(to))]), to);
  }

  const auto title = Drawing::Of(dxf.texts, "TITLE");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0]->text, "GPS 控制网");
  // xMax is a northing in metres and DXF Y is north, so the two compare directly.
  EXPECT_GT(title[0]->alignment.y, d.layout.xMax);  // above the network
  EXPECT_NEAR(title[0]->height, 16 * 2.54 / 72 * m, 1e-6);
  EXPECT_EQ(dxf.polylines.size(), n);  // no ellipses asked for
  EXPECT_EQ(dxf.texts.size(), n + 1);
}

// A point of the network with errors in metres.
class OneBlock final : public PlaneCovariance {
 public:
  explicit OneBlock(Matrix22 b) : b_(b) {}
  std::size_t PointCount() const override { return 2; }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    // Only point 0 has errors. The zero block of point 1 gives no ellipse, which is why one is
    // expected below.
    return i == 0 && j == 0 ? b_ : Matrix22{};
  }

 private:
  Matrix22 b_;
};

TEST(DiagramDxf, ChineseNamesAndEllipsesInMetresAtTheirFactor) {
  DiagramNetwork net;
  net.pointList = {"甲一", "乙二"};
  net.points = {{3500000, 500000}, {3500400, 500300}};
  net.sides = {{"甲一", "乙二"}};
  // 4 mm along azimuth 30 degrees, 1 mm across.
  const double t = std::numbers::pi / 6, a2 = 16e-6, b2 = 1e-6;
  const double c = std::cos(t), s = std::sin(t);
  // The diagonal matrix (a2, b2) turned by t, with x north. It gives xx = 12.25e-6, yy = 4.75e-6
  // and xy = 6.5e-6; the sum xx + yy is still a2 + b2 = 17e-6.
  net.covariance =
      std::make_shared<OneBlock>(Matrix22{{{{a2 * c * c + b2 * s * s, (a2 - b2) * c * s},
                                            {(a2 - b2) * c * s, a2 * s * s + b2 * c * c}}}});
  DiagramForm form;
  form.ellipses = true;
  form.ellipseFactor = "5000";
  const Diagram d = DrawDiagram(net, form, kA4Portrait600);
  const TempDir dir;
  WriteDiagramDxf(dir.File("net.dxf"), d);
  const Drawing dxf = Read(dir.File("net.dxf"));

  const auto names = Drawing::Of(dxf.texts, "NAMES");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->text, "甲一");
  EXPECT_EQ(names[1]->text, "乙二");
  const auto title = Drawing::Of(dxf.texts, "TITLE");
  // The title itself comes first, then the line with the factor.
  ASSERT_EQ(title.size(), 2u);
  EXPECT_EQ(title[1]->text, "误差椭圆放大倍数：5000");
  EXPECT_GT(title[1]->alignment.y, d.layout.xMax);

  EXPECT_NE(std::find(dxf.layers.begin(), dxf.layers.end(), "ELLIPSES"), dxf.layers.end());
  const auto ellipses = Drawing::Of(dxf.polylines, "ELLIPSES");
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0]->flags & 1, 1);
  ASSERT_EQ(ellipses[0]->vertices.size(), static_cast<std::size_t>(kDxfEllipseVertices));
  // The first vertex ends the major axis: 4 mm x 5000 = 20 m at azimuth 30
  // degrees from the point (east = DXF X).
  const Xy p = At(net.points[0]);
  // Azimuth counts from north, so the sine goes to X and the cosine to Y: 10 m east and 17.32 m
  // north.
  ExpectAt(ellipses[0]->vertices[0], {p.x + 20 * s, p.y + 20 * c}, "major axis");
  double nearest = 1e9, farthest = 0;
  for (const Xy& v : ellipses[0]->vertices) {
    const double r = std::hypot(v.x - p.x, v.y - p.y);
    nearest = std::min(nearest, r);
    farthest = std::max(farthest, r);
  }
  EXPECT_NEAR(farthest, 20, 1e-5);
  // This holds only if a vertex also falls on an end of the minor axis: 1 mm x 5000 = 5 m.
  EXPECT_NEAR(nearest, 5, 1e-5);
  // Each arc bulges out to the ellipse: its middle, from the bulge, lies on
  // the ellipse of semi-axes 20 m and 5 m.
  const std::size_t count = ellipses[0]->vertices.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The modulo pairs the last vertex with the first, covering the arc that closes the outline.
    const Xy a = ellipses[0]->vertices[i], b = ellipses[0]->vertices[(i + 1) % count];
    const double chord = std::hypot(b.x - a.x, b.y - a.y);
    // A bulge is the tangent of a quarter of the arc's angle, which equals sagitta / (chord / 2).
    // A half circle has bulge 1: chord 2, sagitta 1.
    const double sagitta = ellipses[0]->bulges[i] * chord / 2;
    // Counter-clockwise arcs lie to the right of the chord.
    const Xy mid{(a.x + b.x) / 2 + (b.y - a.y) / chord * sagitta,
                 (a.y + b.y) / 2 - (b.x - a.x) / chord * sagitta};
    const double east = mid.x - p.x, north = mid.y - p.y;
    // Projects the offset on the major direction (s, c) and the minor direction (-c, s). Divided
    // by 20 and 5, a point on the ellipse has length 1.
    const double along = east * s + north * c, across = -east * c + north * s;
    EXPECT_NEAR(std::hypot(along / 20, across / 5), 1, 2e-3) << "arc " << i;
    // A bulge of zero would be a straight chord, so every arc must rise at least 5 cm above its
    // own.
    EXPECT_GT(std::fabs(sagitta), 0.05) << "arc " << i;
  }
}

TEST(DiagramDxf, ATextGbkCannotHoldWritesNothing) {
  DiagramNetwork net;
  net.pointList = {"A", "B"};
  net.points = {{0, 0}, {100, 100}};
  DiagramForm form;
  form.title = "网 \xF0\x9F\x98\x80";  // an emoji
  const Diagram d = DrawDiagram(net, form, kA4Portrait600);
  const TempDir dir;
  EXPECT_THROW(WriteDiagramDxf(dir.File("net.dxf"), d), KoralError);
  // A failed write must leave nothing behind, not even a partial file.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace koral
