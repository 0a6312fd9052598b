/*
 * Covers the path from a network's plane coordinates to drawing primitives in page centimetres.
 * ReadDiagramForm parses the text boxes, ComputeDiagramLayout derives the drawing area, scale and
 * origin from them, and PageOf and PlaneOf convert between metres and page positions; DrawDiagram
 * returns that layout together with the primitives. Plane x is north and y is east, while page u
 * runs right and v runs down, so v grows as x falls. Expected values are worked out here from
 * margins, font sizes and extents. Small covariance classes with fixed blocks supply the input for
 * the error ellipses.
 */
#include "output/diagram_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "core/error.h"
#include "core/text.h"

namespace koral {
namespace {

using Kind = DiagramPrimitive::Kind;

// Font heights in cm, as the layout counts them.
constexpr double kPt = 2.54 / 72;

// The last member is the covariance. It starts out null, so a test that wants ellipses has to set
// it.
DiagramNetwork Net(std::vector<std::string> names, std::vector<PlanePoint> points,
                   SideList sides = {}) {
  return {std::move(names), std::move(points), std::move(sides), nullptr};
}

// 1000 m north-south, 100 m east-west, names of eight bytes at most.
DiagramNetwork TallNet() {
  // The side names its end "b" in lower case while the point is "B", so drawing it depends on a
  // lookup that ignores case.
  return Net({"GP000001", "B", "C"}, {{5000, 2000}, {6000, 2100}, {5500, 2050}},
             {{"GP000001", "b"}, {"B", "C"}});
}

// The pointers refer into d.primitives, so the diagram has to outlive them. Drawing order is kept,
// which lets the tests index the result by point.
std::vector<const DiagramPrimitive*> OfLayer(const Diagram& d, DiagramLayer layer) {
  std::vector<const DiagramPrimitive*> out;
  for (const DiagramPrimitive& p : d.primitives) {
    if (p.layer == layer) out.push_back(&p);
  }
  return out;
}

// Where the drawing area starts before centring.
double Left(const DiagramForm& f) {
  // The 0.15 cm is half the side of the point triangle, so a symbol at the western edge still
  // stays within the margin. A 1 cm margin gives 1.15.
  return ParseNumber(f.marginLeft) + 0.15;
}
// The title and label lines come above the drawing. With 10 and 16 point fonts and a 1 cm margin
// this is 1 + 0.15 + 26 * kPt = 2.067 cm.
double Top(const DiagramForm& f) {
  return ParseNumber(f.marginTop) + 0.15 +
         (ParseInt32(f.labelFont) + ParseInt32(f.titleFont)) * kPt;
}

// A null edit leaves the form at its defaults. Width and height are centimetres on paper; scale is
// the computed denominator, and drawingScale the one used, the greater of the computed and the
// wanted scale.
struct LayoutCase {
  const char* what;
  DiagramNetwork network;
  std::function<void(DiagramForm&)> edit;
  double width, height;
  std::int64_t scale;
  std::int32_t controlMinimum;
  std::int64_t drawingScale;
};

TEST(DiagramLayout, DrawingAreaScaleAndCentring) {
  // The longest name needs room on the right: at least eight bytes, each 0.6 of the font height
  // wide, here 1.693 cm. Bytes count as in GBK, so three Chinese characters and six letters make 3
  // * 2 + 6 = 12.
  const double a4Width = 21 - 2 - 0.3 - 8 * 10 * 0.6 * kPt;  // 17.00667
  const double a4Height = 29.7 - 2 - 0.3 - 16 * kPt;         // 26.83556
  // The scale is the greater of what the two directions need, rounded. For the tall network the
  // height asks for 100000 cm / 26.83556 = 3726.4 and the width only for 10000 / 17.00667 = 588,
  // so 3726 results.
  const LayoutCase cases[] = {
      {"1000 m by 100 m on A4", TallNet(), nullptr, a4Width, a4Height, 3726, 3726, 3726},
      {"a wanted scale above the computed one is drawn", TallNet(),
       [](DiagramForm& f) { f.scale = "5000"; }, a4Width, a4Height, 3726, 3726, 5000},
      {"a wanted scale below it keeps the computed one", TallNet(),
       [](DiagramForm& f) { f.scale = "2000"; }, a4Width, a4Height, 3726, 3726, 3726},
      {"a name of 12 bytes takes four characters more room",
       Net({"长名字ABCDEF", "B"}, {{5000, 2000}, {6000, 2100}}), nullptr,
       a4Width - 4 * 0.6 * 10 * kPt, a4Height, 3726, 3726, 3726},
      {"margins and fonts as typed", Net({"A", "B"}, {{0, 0}, {0, 1000}}),
       [](DiagramForm& f) {
         // The margins add up to 3 cm each way and the 12 point label takes 8 * 12 * 0.6 * kPt =
         // 2.032 cm. That leaves 15.668 cm for 1000 m, a scale of 6382.
         f.marginLeft = "2.5";
         f.marginRight = "0.5";
         f.marginTop = "3";
         f.marginBottom = "";  // reads as 0
         f.titleFont = "20";
         f.labelFont = "12";
       },
       21 - 3 - 0.3 - 8 * 12 * 0.6 * kPt, 29.7 - 3 - 0.3 - 20 * kPt,
       std::llround(100000 / (21 - 3 - 0.3 - 8 * 12 * 0.6 * kPt)),
       std::int32_t(std::llround(100000 / (21 - 3 - 0.3 - 8 * 12 * 0.6 * kPt))),
       std::llround(100000 / (21 - 3 - 0.3 - 8 * 12 * 0.6 * kPt))},
      {"all points on one east-west line: the width decides",
       Net({"A", "B", "C"}, {{7, 0}, {7, 500}, {7, 1000}}), nullptr, a4Width, a4Height, 5880, 5880,
       5880},
      {"all points on one north-south line: the height decides",
       Net({"A", "B"}, {{0, 3}, {2000, 3}}), nullptr, a4Width, a4Height, 7453, 7453, 7453},
      {"one point: no extent, scale 1", Net({"A"}, {{3512345.6, 512345.6}}), nullptr, a4Width,
       a4Height, 1, 1, 1},
      {"a network 20 km across: the control stops at its maximum",
       Net({"A", "B"}, {{0, 0}, {100, 20000}}), nullptr, a4Width, a4Height, 117601,
       kScaleControlMax, 117601},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    DiagramForm form;
    // Calling an empty std::function would throw, so cases without an edit are skipped here.
    if (c.edit) c.edit(form);
    const DiagramLayout l = ComputeDiagramLayout(c.network, kA4Portrait600, ReadDiagramForm(form));
    EXPECT_NEAR(l.width, c.width, 1e-9);
    EXPECT_NEAR(l.height, c.height, 1e-9);
    EXPECT_EQ(l.scale, c.scale);
    EXPECT_EQ(l.scaleControlMinimum, c.controlMinimum);
    EXPECT_EQ(l.drawingScale, c.drawingScale);

    // Centred both ways at the computed scale; a greater wanted scale keeps
    // that origin and draws smaller from it.
    const double s = static_cast<double>(l.scale);
    // The extents in centimetres on paper at the computed scale, not at drawingScale, because the
    // origin is fixed before a wanted scale applies.
    const double wide = (l.yMax - l.yMin) * 100 / s, high = (l.xMax - l.xMin) * 100 / s;
    EXPECT_NEAR(l.originX - Left(form), (c.width - wide) / 2, 1e-9);
    // The offset can be slightly negative, as the scale is rounded to the nearest whole number:
    // 100000 / 3726 = 26.838 cm is a little more than the 26.836 cm available.
    EXPECT_NEAR(l.originY - Top(form), (c.height - high) / 2, 1e-9);
    for (const PlanePoint& p : c.network.points) {
      const PagePoint q = PageOf(l, p);
      EXPECT_NEAR(q.u, (p.y - l.yMin) * 100 / double(l.drawingScale) + l.originX, 1e-9);
      EXPECT_NEAR(q.v, (l.xMax - p.x) * 100 / double(l.drawingScale) + l.originY, 1e-9);
      // The way back has to use the same scale and origin, so it returns the plane point to within
      // a micrometre.
      const PlanePoint back = PlaneOf(l, q);
      EXPECT_NEAR(back.x, p.x, 1e-6);
      EXPECT_NEAR(back.y, p.y, 1e-6);
    }
  }
}

TEST(DiagramLayout, TheTallNetworkIsCentredLeftToRight) {
  const DiagramLayout l = ComputeDiagramLayout(TallNet(), kA4Portrait600, ReadDiagramForm({}));
  // 1.15 is the default 1 cm margin plus the half symbol. The drawing width starts there, and the
  // gaps to the westernmost and easternmost points are compared.
  const double left = PageOf(l, {5000, 2000}).u - 1.15;
  const double right = 1.15 + l.width - PageOf(l, {6000, 2100}).u;
  EXPECT_NEAR(left, right, 1e-9);
  // 100 m at 1:3726 is 2.68 cm, which leaves (17.01 - 2.68) / 2 = 7.16 cm on each side.
  EXPECT_GT(left, 7);
  // The north end at the top.
  EXPECT_LT(PageOf(l, {6000, 2100}).v, PageOf(l, {5000, 2000}).v);
}

TEST(DiagramLayout, APageWithoutRoomIsRefused) {
  DiagramForm form;
  // Together the margins take 24 cm of a page 21 cm wide, so no drawing width remains.
  form.marginLeft = "12";
  form.marginRight = "12";
  EXPECT_THROW(ComputeDiagramLayout(TallNet(), kA4Portrait600, ReadDiagramForm(form)), KoralError);
}

TEST(DiagramLayout, PrinterPagesAndTheScreenPicture) {
  const DiagramPage page = PageFromDevice(4800, 6600, 600, 600);
  EXPECT_DOUBLE_EQ(page.widthCm, 8 * 2.54);
  EXPECT_DOUBLE_EQ(page.heightCm, 11 * 2.54);
  // The page reduced into 480 x 990 pixels: the width decides.
  const PreviewResolution r = PreviewOf(page, 480, 990);
  // The smaller of 480 / 4800 = 0.1 and 990 / 6600 = 0.15, so the whole page fits. The resolution
  // shrinks with it: 600 * 0.1 = 60.
  EXPECT_DOUBLE_EQ(r.ratio, 0.1);
  EXPECT_EQ(r.dpiX, 60);
  EXPECT_EQ(r.dpiY, 60);
  // Here the height decides: 660 / 6600 = 0.1 against 4800 / 4800 = 1.
  EXPECT_EQ(PreviewOf(page, 4800, 660).dpiY, 60);
  // Page centimetres to device pixels, halves to even.
  const struct {
    double cm, dpi;
    std::int64_t pixel;
  } pixels[] = {{2.54, 300, 300}, {2.54, 2.5, 2}, {2.54, 3.5, 4}, {1.0, 600, 236}};
  // One inch at 2.5 dpi lies halfway between 2 and 3 and goes to 2, while 3.5 goes to 4. 1 cm at
  // 600 dpi is 236.2 pixels.
  for (const auto& p : pixels) {
    EXPECT_EQ(DeviceOf({p.cm, p.cm}, p.dpi, p.dpi).x, p.pixel) << p.cm << " cm at " << p.dpi;
    EXPECT_EQ(DeviceOf({0, p.cm}, p.dpi, p.dpi).y, p.pixel);
  }
}

TEST(DiagramForm, WholeNumberBoxesThatHoldNoWholeNumberStopTheDrawing) {
  const struct {
    std::function<void(DiagramForm&)> edit;
    const char* message;
  } cases[] = {
      {[](DiagramForm& f) { f.labelFont = "1O"; }, "'1O' is not a valid integer value"},
      {[](DiagramForm& f) { f.titleFont = "16.5"; }, "'16.5' is not a valid integer value"},
      {[](DiagramForm& f) { f.scale = ""; }, "'' is not a valid integer value"},
      // The top margin is a number for the layout but a whole number for
      // the title's line.
      {[](DiagramForm& f) { f.marginTop = "1.5"; }, "'1.5' is not a valid integer value"},
      // The first box in the drawing's order is the one reported.
      {[](DiagramForm& f) {
         // Both boxes are bad and the title's is set first, yet the label's is reported, so the
         // order of reading counts and not that of the edits.
         f.titleFont = "x";
         f.labelFont = "y";
       },
       "'y' is not a valid integer value"},
      {[](DiagramForm& f) {
         // The factor is read only with the ellipses switched on, and as a floating point number,
         // hence the different message.
         f.ellipses = true;
         f.ellipseFactor = "5千";
       },
       "'5千' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    DiagramForm form;
    c.edit(form);
    try {
      DrawDiagram(TallNet(), form, kA4Portrait600);
      // Reached only if nothing was thrown. An exception of a type other than ConversionError is
      // not caught below and fails the test as well.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ConversionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Margins are read leniently, as every number box is.
  DiagramForm form;
  form.marginLeft = "abc";
  EXPECT_EQ(ReadDiagramForm(form).marginLeft, 0);
  form.ellipseFactor = "x";  // not read while the ellipses are off
  EXPECT_NO_THROW(ReadDiagramForm(form));
}

TEST(DiagramDrawing, SymbolsNamesSidesAndTitleWhereTheLayoutPutsThem) {
  const DiagramNetwork net = TallNet();
  const Diagram d = DrawDiagram(net, {}, kA4Portrait600);
  const DiagramLayout& l = d.layout;

  const auto sides = OfLayer(d, DiagramLayer::Sides);
  ASSERT_EQ(sides.size(), 2u);  // names looked up without regard to case
  EXPECT_EQ(sides[0]->kind, Kind::Line);
  EXPECT_NEAR(sides[0]->points[1].u, PageOf(l, net.points[1]).u, 1e-12);

  const auto symbols = OfLayer(d, DiagramLayer::Points);
  const auto names = OfLayer(d, DiagramLayer::Names);
  // Each point contributes a triangle and then a circle, so point i owns entries 2 * i and 2 * i +
  // 1.
  ASSERT_EQ(symbols.size(), 2 * net.points.size());
  ASSERT_EQ(names.size(), net.points.size());
  const double r3 = std::numbers::sqrt3;
  for (std::size_t i = 0; i < net.points.size(); ++i) {
    const PagePoint p = PageOf(l, net.points[i]);
    const DiagramPrimitive& triangle = *symbols[2 * i];
    const DiagramPrimitive& circle = *symbols[2 * i + 1];
    ASSERT_EQ(triangle.kind, Kind::Polyline);
    EXPECT_TRUE(triangle.closed);
    // West corner, apex, east corner. As v runs down the page, the apex has the smaller v; the
    // offsets 0.05 * r3 and 0.1 * r3 put the centroid on the point.
    const PagePoint corners[] = {
        {p.u - 0.15, p.v + 0.05 * r3}, {p.u, p.v - 0.1 * r3}, {p.u + 0.15, p.v + 0.05 * r3}};
    ASSERT_EQ(triangle.points.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(triangle.points[k].u, corners[k].u, 1e-12);
      EXPECT_NEAR(triangle.points[k].v, corners[k].v, 1e-12);
    }
    ASSERT_EQ(circle.kind, Kind::Circle);
    EXPECT_NEAR(circle.points[0].u, p.u, 1e-12);
    EXPECT_NEAR(circle.radius, 0.3 * r3 / 6, 1e-12);  // touches the three sides
    EXPECT_EQ(names[i]->text, net.pointList[i]);
    EXPECT_EQ(names[i]->fontPoints, 10);
    EXPECT_NEAR(names[i]->points[0].u, p.u + 0.15, 1e-12);
    EXPECT_NEAR(names[i]->points[0].v, p.v - 0.15, 1e-12);
  }

  const auto title = OfLayer(d, DiagramLayer::Title);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0]->text, "GPS 控制网");
  EXPECT_EQ(title[0]->fontPoints, 16);
  // Ten bytes wide, centred on the drawing width from the network's origin.
  EXPECT_NEAR(title[0]->points[0].u, (l.width - 10 * 0.6 * 16 * kPt) / 2 + l.originX, 1e-12);
  // The 1 cm top margin plus one title height, 1.564 cm in all.
  EXPECT_NEAR(title[0]->points[0].v, 1 + 16 * kPt, 1e-12);
  EXPECT_FALSE(d.ellipseFactor);
}

// A label size of 0 drops the names, a title of blanks is not drawn, and a side with an unknown
// end is skipped without an error. The symbols stay: three points with two primitives each.
TEST(DiagramDrawing, WhatIsLeftOut) {
  DiagramForm form;
  form.labelFont = "0";
  form.title = "   ";
  DiagramNetwork net = TallNet();
  net.sides.push_back({"B", "X9"});  // not a point of the network
  const Diagram d = DrawDiagram(net, form, kA4Portrait600);
  EXPECT_TRUE(OfLayer(d, DiagramLayer::Names).empty());
  EXPECT_TRUE(OfLayer(d, DiagramLayer::Title).empty());
  EXPECT_EQ(OfLayer(d, DiagramLayer::Sides).size(), 2u);
  EXPECT_EQ(OfLayer(d, DiagramLayer::Points).size(), 6u);

  // A network without points still has its title.
  const Diagram empty = DrawDiagram(Net({}, {}), {}, kA4Portrait600);
  // The one primitive is the default title. With no extent to fit, the scale falls back to 1.
  EXPECT_EQ(empty.primitives.size(), 1u);
  EXPECT_EQ(empty.layout.scale, 1);
}

// Fixed blocks on the diagonal, nothing between points.
class DiagonalCovariance final : public PlaneCovariance {
 public:
  // Give one block for each point of the network, in point order, because Block indexes the vector
  // without a range check.
  explicit DiagonalCovariance(std::vector<Matrix22> blocks) : blocks_(std::move(blocks)) {}
  std::size_t PointCount() const override { return blocks_.size(); }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    return i == j ? blocks_[i] : Matrix22{};
  }

 private:
  std::vector<Matrix22> blocks_;
};

// The arguments are the two variances and then the covariance. With x north, the first is the
// north-south variance.
Matrix22 Cov(double xx, double yy, double xy) {
  return Matrix22{{{{xx, xy}, {xy, yy}}}};
}

// The semi-axes are the square roots of the block's eigenvalues: Cov(2, 2, 1) has 3 and 1, giving
// sqrt(3) and 1. In the last case the smaller eigenvalue is about -1e-10 and has to count as 0,
// since its root would be NaN.
TEST(ErrorEllipse, AxesAndDirectionFromThePlaneBlock) {
  const struct {
    Matrix22 cov;
    double major, minor;  // m
    // This equals the azimuth of the major axis minus 90: north gives -90, east 0, north-east -45.
    // A circle has no major direction and is expected at azimuth 0.
    double rotation;      // on the page, degrees from +u towards +v
  } cases[] = {
      {Cov(4, 1, 0), 2, 1, -90},                          // long north-south
      {Cov(1, 4, 0), 2, 1, 0},                            // long east-west
      {Cov(2, 2, 1), std::sqrt(3.0), 1, -45},             // north-east
      {Cov(2, 2, -1), std::sqrt(3.0), 1, 45},             // south-east
      {Cov(1, 1, 0), 1, 1, -90},                          // a circle
      {Cov(1, 1, 1.0000000001), std::sqrt(2.0), 0, -45},  // rounding below zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.cov.m[0][0] << " " << c.cov.m[1][1] << " " << c.cov.m[0][1]);
    DiagramNetwork net = TallNet();
    net.covariance = std::make_shared<DiagonalCovariance>(
        std::vector<Matrix22>{c.cov, Cov(0, 0, 0), Cov(0, 0, 0)});
    DiagramForm form;
    form.ellipses = true;
    // The variances here are whole square metres, so a small factor keeps the ellipses small on
    // the page.
    form.ellipseFactor = "0.001";
    const Diagram d = DrawDiagram(net, form, kA4Portrait600);
    const auto ellipses = OfLayer(d, DiagramLayer::Ellipses);
    ASSERT_EQ(ellipses.size(), 1u);  // none for zero blocks
    const double cmPerMetre = 0.001 * 100 / static_cast<double>(d.layout.drawingScale);
    EXPECT_NEAR(ellipses[0]->radius, c.major * cmPerMetre, 1e-9 * cmPerMetre);
    // Near zero a square root magnifies rounding: an eigenvalue error of 1e-10 becomes 1e-5 in the
    // axis. That is why this tolerance is wider than the one for the major axis.
    EXPECT_NEAR(ellipses[0]->minorRadius, c.minor * cmPerMetre, 1e-4 * cmPerMetre);
    EXPECT_NEAR(ellipses[0]->rotation, c.rotation, 1e-9);
  }
}

TEST(ErrorEllipse, DrawnUnderTheSymbolsWithTheFactorUnderTheTitle) {
  DiagramNetwork net = TallNet();
  // mm-level errors; the last point is the datum.
  net.covariance = std::make_shared<DiagonalCovariance>(
      std::vector<Matrix22>{Cov(4e-6, 1e-6, 0), Cov(1e-6, 9e-6, 0), Cov(0, 0, 0)});
  DiagramForm form;
  form.ellipses = true;
  const Diagram d = DrawDiagram(net, form, kA4Portrait600);
  const double s = static_cast<double>(d.layout.drawingScale);

  // The factor line takes one label height from the drawing.
  const DiagramLayout plain = ComputeDiagramLayout(net, kA4Portrait600, ReadDiagramForm({}));
  // That leaves 26.483 cm for the 1000 m, so the scale rises from 3726 to 3776.
  EXPECT_NEAR(d.layout.height, plain.height - 10 * kPt, 1e-12);

  const auto ellipses = OfLayer(d, DiagramLayer::Ellipses);
  ASSERT_EQ(ellipses.size(), 2u);  // none for the datum
  ASSERT_TRUE(d.ellipseFactor);
  const double factor = *d.ellipseFactor;
  // The largest (3 mm, east-west) is 5 mm on paper, to the factor's three
  // significant digits.
  EXPECT_NEAR(ellipses[1]->radius, 0.5, 0.5 * 0.005);
  // 0.003 * 6290 * 100 / 3776 = 0.4997 cm, just under the 0.5 cm aimed for because the factor was
  // rounded down.
  EXPECT_NEAR(ellipses[1]->radius, 0.003 * factor * 100 / s, 1e-12);
  EXPECT_NEAR(ellipses[1]->minorRadius, 0.001 * factor * 100 / s, 1e-12);
  EXPECT_NEAR(ellipses[1]->rotation, 0, 1e-9);    // along +u
  EXPECT_NEAR(ellipses[0]->rotation, -90, 1e-9);  // north is up the page
  EXPECT_NEAR(ellipses[0]->points[0].u, PageOf(d.layout, net.points[0]).u, 1e-12);
  // 0.5 * 3776 / (100 * 0.003) = 6293.3, to three significant digits.
  EXPECT_EQ(d.layout.drawingScale, 3776);
  EXPECT_EQ(factor, 6290);

  // Painted before the point symbols.
  std::size_t firstEllipse = d.primitives.size(), firstSymbol = d.primitives.size();
  // Walking backwards, the last assignment leaves the lowest index of each layer. The loop
  // condition decrements after comparing, so the unsigned index never wraps inside the body.
  for (std::size_t i = d.primitives.size(); i-- > 0;) {
    if (d.primitives[i].layer == DiagramLayer::Ellipses) firstEllipse = i;
    if (d.primitives[i].layer == DiagramLayer::Points) firstSymbol = i;
  }
  EXPECT_LT(firstEllipse, firstSymbol);

  const auto title = OfLayer(d, DiagramLayer::Title);
  ASSERT_EQ(title.size(), 2u);
  EXPECT_EQ(title[1]->text, EllipseFactorText(factor));
  EXPECT_EQ(title[1]->fontPoints, 10);
  // The factor line sits one title height below the title and uses the label font.
  EXPECT_NEAR(title[1]->points[0].v, title[0]->points[0].v + 16 * kPt, 1e-12);

  // A factor typed in is used and printed as typed.
  form.ellipseFactor = "2000";
  const Diagram given = DrawDiagram(net, form, kA4Portrait600);
  EXPECT_EQ(*given.ellipseFactor, 2000);
  EXPECT_EQ(OfLayer(given, DiagramLayer::Title)[1]->text, "误差椭圆放大倍数：2000");
  // The earlier s still applies, because the factor's value does not affect the layout: 0.003 *
  // 2000 * 100 / 3776 = 0.159 cm.
  EXPECT_NEAR(OfLayer(given, DiagramLayer::Ellipses)[1]->radius, 0.003 * 2000 * 100 / s, 1e-12);

  // Without a covariance there is nothing to draw and no room is taken.
  net.covariance = nullptr;
  // The form still asks for ellipses and still holds a factor, so the missing covariance alone
  // turns them off.
  const Diagram none = DrawDiagram(net, form, kA4Portrait600);
  EXPECT_TRUE(OfLayer(none, DiagramLayer::Ellipses).empty());
  EXPECT_FALSE(none.ellipseFactor);
  EXPECT_NEAR(none.layout.height, plain.height, 1e-12);
}

TEST(ErrorEllipse, OutlineRunsRoundTheRotatedAxes) {
  DiagramPrimitive e;
  e.kind = Kind::Ellipse;
  e.points = {{10, 5}};
  e.radius = 2;
  e.minorRadius = 1;
  e.rotation = 90;  // major axis along +v
  const std::vector<PagePoint> outline = EllipseOutline(e, 4);
  ASSERT_EQ(outline.size(), 4u);
  // The outline starts at the end of the major axis, 2 along +v from (10, 5), and goes on by
  // quarter turns. The second point is an end of the minor axis, 1 to the left.
  const PagePoint want[] = {{10, 7}, {9, 5}, {10, 3}, {11, 5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(outline[i].u, want[i].u, 1e-12) << i;
    EXPECT_NEAR(outline[i].v, want[i].v, 1e-12) << i;
  }
}

TEST(DiagramCollector, KeepsEachNetworkByItsCaption) {
  DiagramCollector c;
  c.ShowNetworkDiagram(kIndependentDiagramCaption, {"A"}, {{1, 2}}, {});
  EXPECT_FALSE(c.gauss);
  ASSERT_TRUE(c.independent);
  EXPECT_EQ(c.independent->points[0].y, 2);
  // This caption is neither of the two the collector keeps, so network B must not end up in either
  // slot.
  c.ShowNetworkDiagram("网形显示", {"B"}, {{3, 4}}, {});
  c.ShowNetworkDiagram(kGaussDiagramCaption, {"C"}, {{5, 6}}, {{"C", "C"}});
  ASSERT_TRUE(c.gauss);
  EXPECT_EQ(c.gauss->pointList, std::vector<std::string>{"C"});
  // Storing the Gauss network leaves the independent one untouched.
  EXPECT_EQ(c.independent->pointList, std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace koral
