#include "render/diagram_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "core/error.h"
#include "render/diagram_files.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::TempDir;

constexpr int kDpi = 150;

// B 600 m north of A, C up and to the west: nothing crosses B's name, and
// nothing lies east of A.
DiagramNetwork Net() {
  return {{"A", "B", "C"},
          {{0, 0}, {600, 0}, {300, -400}},
          {{"A", "B"}, {"B", "C"}, {"C", "A"}},
          nullptr};
}

// An east-west error ellipse at A.
class EastWest final : public PlaneCovariance {
 public:
  std::size_t PointCount() const override { return 3; }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    return i == 0 && j == 0 ? Matrix22{{{{1e-6, 0}, {0, 4e-6}}}} : Matrix22{};
  }
};

QPoint Pixel(const PagePoint& q) {
  const DevicePoint d = DeviceOf(q, kDpi, kDpi);
  return {static_cast<int>(d.x), static_cast<int>(d.y)};
}

// Dark pixels in the square of `reach` pixels around the page position.
int DarkAround(const QImage& image, const PagePoint& q, int reach) {
  const QPoint c = Pixel(q);
  int dark = 0;
  for (int y = c.y() - reach; y <= c.y() + reach; ++y) {
    for (int x = c.x() - reach; x <= c.x() + reach; ++x) {
      if (image.valid(x, y) && qGray(image.pixel(x, y)) < 128) ++dark;
    }
  }
  return dark;
}

int DarkIn(const QImage& image, const PagePoint& topLeft, const PagePoint& bottomRight) {
  const QPoint a = Pixel(topLeft), b = Pixel(bottomRight);
  int dark = 0;
  for (int y = a.y(); y <= b.y(); ++y) {
    for (int x = a.x(); x <= b.x(); ++x) {
      if (image.valid(x, y) && qGray(image.pixel(x, y)) < 128) ++dark;
    }
  }
  return dark;
}

PagePoint Between(const PagePoint& a, const PagePoint& b, double t) {
  return {a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

TEST(DiagramPainter, APngOfThePageWithDarkPixelsWhereTheSidesLie) {
  const DiagramNetwork net = Net();
  const Diagram d = DrawDiagram(net, {}, kA4Portrait600);
  const TempDir dir;
  WriteDiagramBitmap(dir.File("net.png"), d, kDpi, kDpi, BitmapFormat::Png);
  const std::string bytes = TempDir::Read(dir.File("net.png"));
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(dir.File("net.png"))));
  EXPECT_EQ(image.width(), 1240);  // 21 cm at 150 dpi
  EXPECT_EQ(image.height(), 1754);

  const PagePoint a = PageOf(d.layout, net.points[0]), b = PageOf(d.layout, net.points[1]),
                  c = PageOf(d.layout, net.points[2]);
  for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
    for (double t : {0.25, 0.5, 0.75}) {
      EXPECT_GT(DarkAround(image, Between(from, to, t), 1), 0) << t;
    }
  }
  // Off the sides the page is white: beside a side's middle, and in the
  // corner of the page.
  EXPECT_EQ(DarkAround(image, {Between(a, b, 0.5).u + 0.5, Between(a, b, 0.5).v}, 2), 0);
  EXPECT_EQ(DarkAround(image, {1, 28.5}, 5), 0);
  // The inscribed circle is filled: the sides stop at its rim.
  EXPECT_EQ(DarkAround(image, a, 1), 0);
  EXPECT_GT(DarkAround(image, {a.u, a.v - 0.1 * std::sqrt(3.0)}, 1), 0);  // the apex
  // The name is written up and to the right of the point; the title's line
  // starts one title height below the top margin.
  const PagePoint name{b.u + 0.15, b.v - 0.15};
  EXPECT_GT(DarkIn(image, name, {name.u + 0.3, name.v + 0.35}), 10);
  const double titleTop = 1 + 16 * 2.54 / 72;
  EXPECT_GT(DarkIn(image, {0, titleTop}, {21, titleTop + 0.6}), 50);
  EXPECT_EQ(DarkIn(image, {0, 0}, {21, titleTop - 0.05}), 0);

  DiagramForm noLabels;
  noLabels.labelFont = "0";
  const QImage bare = DiagramImage(DrawDiagram(net, noLabels, kA4Portrait600), kDpi, kDpi);
  EXPECT_EQ(DarkIn(bare, name, {name.u + 0.3, name.v + 0.35}), 0);
}

TEST(DiagramPainter, ErrorEllipsesArePainted) {
  DiagramNetwork net = Net();
  net.covariance = std::make_shared<EastWest>();
  DiagramForm form;
  form.ellipses = true;
  const Diagram d = DrawDiagram(net, form, kA4Portrait600);
  const QImage image = DiagramImage(d, kDpi, kDpi);
  const PagePoint a = PageOf(d.layout, net.points[0]);
  const double major = 0.5;  // the largest ellipse, cm
  EXPECT_GT(DarkAround(image, {a.u + major, a.v}, 1), 0);
  EXPECT_GT(DarkAround(image, {a.u, a.v + major / 2}, 1), 0);
  EXPECT_EQ(DarkAround(image, {a.u + major / 2, a.v + major / 4}, 1), 0);  // inside
  // The factor's line under the title.
  const PagePoint factor = d.primitives.back().points[0];
  EXPECT_GT(DarkIn(image, factor, {factor.u + 3, factor.v + 0.35}), 20);

  form.ellipses = false;
  const QImage plain = DiagramImage(DrawDiagram(net, form, kA4Portrait600), kDpi, kDpi);
  EXPECT_EQ(DarkAround(plain, {a.u + major, a.v}, 1), 0);
}

TEST(DiagramPainter, AWindowsBitmapUnlessPngIsAskedFor) {
  const Diagram d = DrawDiagram(Net(), {}, kA4Portrait600);
  const TempDir dir;
  WriteDiagramBitmap(dir.File("net.png"), d, 96, 96);
  const std::string bytes = TempDir::Read(dir.File("net.png"));
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  QImage image;
  ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(bytes), "BMP"));
  EXPECT_EQ(image.width(), 794);
  EXPECT_EQ(image.height(), 1123);
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
  // The picture, the same as the PNG of the page at that resolution.
  EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), DiagramImage(d, 96, 96));
  EXPECT_THROW(WriteDiagramBitmap(dir.File("missing/net.bmp"), d, 96, 96), FileError);
}

TEST(DiagramPainter, APdfPageWithTheChineseFontEmbedded) {
  DiagramForm form;
  form.title = "测试控制网";
  const Diagram d = DrawDiagram(Net(), form, kA4Portrait600);
  const TempDir dir;
  WriteDiagramPdf(dir.File("net.pdf"), d);
  const std::string pdf = TempDir::Read(dir.File("net.pdf"));
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
  EXPECT_NE(pdf.find("WenQuanYi"), std::string::npos);
  // A4, in the whole points Qt's page sizes keep.
  EXPECT_NE(pdf.find("/MediaBox [0 0 595.000000 842.000000]"), std::string::npos);
}

TEST(DiagramFiles, TheRunsDiagramsAsSvgPdfAndDxf) {
  const TempDir dir;
  const std::string out = dir.File("diagrams/today");
  std::vector<std::string> written = WriteNetworkDiagrams(out, Net(), Net(), {});
  const std::vector<std::string> all = {"gauss-network.svg",       "gauss-network.pdf",
                                        "gauss-network.dxf",       "independent-network.svg",
                                        "independent-network.pdf", "independent-network.dxf"};
  ASSERT_EQ(written.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(written[i], (std::filesystem::path(out) / all[i]).string());
    EXPECT_GT(std::filesystem::file_size(written[i]), 100u) << all[i];
  }
  EXPECT_EQ(WriteNetworkDiagrams(dir.File("gauss-only"), Net(), std::nullopt, {}).size(), 3u);
  EXPECT_EQ(TempDir::Read(dir.File("gauss-only/gauss-network.svg")), TempDir::Read(written[0]));

  DiagramForm bad;
  bad.scale = "1:500";
  EXPECT_THROW(WriteNetworkDiagrams(dir.File("never"), Net(), Net(), bad), ConversionError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("never")));
}

}  // namespace
}  // namespace koral
