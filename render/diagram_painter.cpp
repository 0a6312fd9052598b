/*
 * Turns a diagram's primitives into QPainter calls and wraps that in bitmap and PDF output.
 * PaintDiagram sets the pen and sends each primitive through a Painter, which converts page
 * centimetres to device pixels; DiagramImage and DiagramPdf supply the device, and the two Write
 * functions save the finished bytes. Encoding is done in memory, so a failure there leaves the
 * target file untouched. Primitives are painted in list order, later ones over earlier ones.
 */
#include "render/diagram_painter.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/error.h"
#include "core/text_file.h"

namespace koral {

namespace {

using Kind = DiagramPrimitive::Kind;

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// For 21 cm at 600 dpi: 21 / 2.54 * 600 = 4960.63, so 4961 pixels.
int PageLength(double cm, int dpi) {
  return static_cast<int>(std::nearbyint(cm / 2.54 * dpi));
}

// Lives for one PaintDiagram call: it borrows the QPainter, which must outlive it, and keeps the
// fonts made so far. Paint leaves the pen alone but sets the brush for each outline, since a
// circle leaves a white one behind.
class Painter {
 public:
  Painter(QPainter& painter, int dpiX, int dpiY) : p_(painter), dpiX_(dpiX), dpiY_(dpiY) {}

  QPointF Device(const PagePoint& q) const {
    const DevicePoint d = DeviceOf(q, dpiX_, dpiY_);
    return {static_cast<double>(d.x), static_cast<double>(d.y)};
  }

  void Paint(const DiagramPrimitive& d) {
    const PagePoint c = d.points.empty() ? PagePoint{} : d.points.front();
    switch (d.kind) {
      case Kind::Line:
        if (d.points.size() < 2) return;
        p_.setBrush(Qt::NoBrush);
        p_.drawLine(Device(d.points[0]), Device(d.points[1]));
        break;
      case Kind::Polyline: {
        QPolygonF polygon;
        for (const PagePoint& q : d.points) polygon << Device(q);
        p_.setBrush(Qt::NoBrush);
        if (d.closed)
          p_.drawPolygon(polygon);
        else
          p_.drawPolyline(polygon);
        break;
      }
      case Kind::Circle:
        // Filled, so that the sides stop at the symbol's rim.
        p_.setBrush(Qt::white);
        p_.drawEllipse(QRectF(Device({c.u - d.radius, c.v - d.radius}),
                              Device({c.u + d.radius, c.v + d.radius})));
        break;
      case Kind::Ellipse: {
        // Unrounded, and as curves: an affine map of the path keeps it an
        // ellipse on any device and in the PDF.
        QPainterPath path;
        path.addEllipse(QPointF(0, 0), d.radius, d.minorRadius);
        QTransform t;
        // QTransform applies the last call first: the path is turned about its centre, moved to
        // its place in centimetres, then scaled to pixels. Turning before the scaling keeps the
        // angle right when dpiX and dpiY differ.
        t.scale(dpiX_ / 2.54, dpiY_ / 2.54);
        t.translate(c.u, c.v);
        t.rotate(d.rotation);
        p_.setBrush(Qt::NoBrush);
        // The path is mapped and not the painter, whose transform would stretch the pen's width
        // too.
        p_.drawPath(t.map(path));
        break;
      }
      case Kind::Text: {
        // A point is 1/72 inch: 10 points at 600 dpi give 83.3, so 83 pixels. A size rounded to 0
        // draws nothing, as setPixelSize needs a positive one.
        const int pixels = static_cast<int>(std::nearbyint(d.fontPoints / 72 * dpiY_));
        if (pixels < 1) return;
        const QFont& font = FontOf(pixels);
        p_.setFont(font);
        p_.drawText(Device(TextBaseline(d)), ToQString(d.text));
        break;
      }
    }
  }

 private:
  const QFont& FontOf(int pixels) {
    auto it = fonts_.find(pixels);
    if (it == fonts_.end()) {
      QFont font(QString::fromUtf8(kDiagramFontFamily));
      font.setPixelSize(pixels);
      font.setHintingPreference(QFont::PreferNoHinting);
      it = fonts_.emplace(pixels, font).first;
    }
    return it->second;
  }

  QPainter& p_;
  int dpiX_;
  int dpiY_;
  std::map<int, QFont> fonts_;
};

std::string Saved(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format)) throw KoralError("无法生成网图位图");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

void PaintDiagram(QPainter& painter, const Diagram& diagram, int dpiX, int dpiY) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  // At a low resolution the width could fall below a pixel, so 1 is the floor.
  const double width = std::max(1.0, kDiagramLineWidth / 2.54 * std::min(dpiX, dpiY));
  QPen pen(Qt::black, width);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  Painter p(painter, dpiX, dpiY);
  for (const DiagramPrimitive& d : diagram.primitives) p.Paint(d);
  painter.restore();
}

QImage DiagramImage(const Diagram& diagram, int dpiX, int dpiY) {
  const DiagramPage& page = diagram.layout.page;
  QImage image(PageLength(page.widthCm, dpiX), PageLength(page.heightCm, dpiY),
               QImage::Format_RGB32);
  if (image.isNull()) throw KoralError("网图位图太大，无法生成");
  // A new QImage holds undefined pixels, and PaintDiagram does not clear them.
  image.fill(Qt::white);
  image.setDotsPerMeterX(static_cast<int>(std::nearbyint(dpiX / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::nearbyint(dpiY / 0.0254)));
  QPainter painter(&image);
  PaintDiagram(painter, diagram, dpiX, dpiY);
  painter.end();
  return image;
}

void WriteDiagramBitmap(const std::string& path, const Diagram& diagram, int dpiX, int dpiY,
                        BitmapFormat format) {
  const QImage image = DiagramImage(diagram, dpiX, dpiY);
  // A 24-bit bitmap, as every reader of the format takes it.
  const std::string bytes = format == BitmapFormat::Png
                                ? Saved(image, "PNG")
                                : Saved(image.convertToFormat(QImage::Format_RGB888), "BMP");
  WriteFileAtomic(path, bytes);
}

std::string DiagramPdf(const Diagram& diagram) {
  const DiagramPage& page = diagram.layout.page;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner block ends the writer before bytes is read, so the PDF is complete by then.
    QPdfWriter writer(&buffer);
    writer.setResolution(page.dpiX);
    // ExactMatch keeps Qt from swapping a size close to a standard one for that standard size.
    writer.setPageSize(QPageSize(QSizeF(page.widthCm * 10, page.heightCm * 10),
                                 QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(ToQString(diagram.title));
    writer.setCreator(QStringLiteral("KORAL"));
    QPainter painter;
    if (!painter.begin(&writer)) throw KoralError("无法生成网图PDF");
    // The resolution is read back from the writer and used for both axes, so pixels and page agree
    // even when the layout's dpiX and dpiY differ.
    const int dpi = writer.resolution();
    PaintDiagram(painter, diagram, dpi, dpi);
    painter.end();
  }
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void WriteDiagramPdf(const std::string& path, const Diagram& diagram) {
  WriteFileAtomic(path, DiagramPdf(diagram));
}

}  // namespace koral
