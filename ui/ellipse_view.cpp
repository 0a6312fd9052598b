/*
 * Paints one optional error ellipse in millimetres at a scale fitted to the widget. SetEllipse and
 * Clear replace the ellipse, recompute the scale and ask for a repaint. paintEvent works the scale
 * out again for the current size, then draws axes, outline, semi-axes and bar with it. The
 * semi-axes are stored in metres and turned into millimetres where they are used; the azimuth is
 * in degrees.
 */
#include "ui/ellipse_view.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "core/text.h"

namespace koral {

namespace {

// Room below the drawing for the scale bar, and around it.
constexpr int kBarStrip = 22;
// Kept free beyond the end of the semi-major axis, so that its letter, centred 7 pixels further
// out, still has room.
constexpr int kMargin = 14;
// The scale bar stands for a round length between these sizes on screen.
constexpr double kLongestBarPixels = 44;

const QColor kAxisColour(150, 150, 150);
const QColor kEllipseColour(200, 0, 0);
const QColor kSemiAxisColour(0, 0, 160);

// The largest of 1, 2, 5 times a power of ten not above `limit`.
double RoundLengthBelow(double limit) {
  // The limit must be above zero for the logarithm. For 11 the power is 10; 50 and 20 are too
  // long, so the result is 10.
  const double power = std::pow(10.0, std::floor(std::log10(limit)));
  for (double step : {5.0, 2.0, 1.0}) {
    if (step * power <= limit) return step * power;
  }
  // Reached when rounding in the logarithm leaves the power itself just above the limit.
  return power;
}

QString Millimetres(double mm) {
  return QString::fromStdString(FormatFixedTrimmed(mm, 1)) + QStringLiteral("mm");
}

}  // namespace

EllipseView::EllipseView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
}

void EllipseView::SetEllipse(const ErrorEllipse& ellipse) {
  ellipse_ = ellipse;
  Rescale();
  update();
}

void EllipseView::Clear() {
  ellipse_.reset();
  Rescale();
  update();
}

QString EllipseView::MajorLabel() const {
  return ellipse_ ? QStringLiteral("a=") + Millimetres(ellipse_->semiMajor * 1000) : QString();
}

QString EllipseView::MinorLabel() const {
  return ellipse_ ? QStringLiteral("b=") + Millimetres(ellipse_->semiMinor * 1000) : QString();
}

void EllipseView::Rescale() {
  if (!ellipse_) {
    pixelsPerMm_ = 0;
    scaleBarMm_ = 0;
    return;
  }
  // The major axis may point in any direction, so the shorter side sets the radius. A widget of
  // 200 by 222 gives min(200, 200) / 2 - 14 = 86 pixels.
  const double radius = std::min(width(), height() - kBarStrip) / 2.0 - kMargin;
  // An error-free estimate is a point; the bar still tells the scale.
  const double semiMajorMm = ellipse_->semiMajor * 1000;
  // The lower bound of 1 keeps the scale positive in a tiny widget, as RoundLengthBelow needs.
  // With 86 pixels and a semi-major axis of 21.5 mm the scale is 4 pixels per mm, the bar may
  // stand for up to 11 mm, and 10 mm is taken.
  pixelsPerMm_ = std::max(radius, 1.0) / (semiMajorMm > 0 ? semiMajorMm : 1.0);
  scaleBarMm_ = RoundLengthBelow(kLongestBarPixels / pixelsPerMm_);
}

void EllipseView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(QPen(palette().color(QPalette::Mid), 1));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!ellipse_) return;
  // The widget may have been resized since the ellipse was set, and no resize handler updates the
  // scale.
  Rescale();
  p.setRenderHint(QPainter::Antialiasing);

  const QPointF centre(width() / 2.0, (height() - kBarStrip) / 2.0);
  // Takes north before east. Screen y grows downwards, hence the minus on north.
  const auto at = [&](double northMm, double eastMm) {
    return centre + QPointF(eastMm * pixelsPerMm_, -northMm * pixelsPerMm_);
  };

  // The plane's axes: x north, y east.
  QFont small = font();
  small.setPixelSize(10);
  p.setFont(small);
  p.setPen(QPen(kAxisColour, 1, Qt::DashLine));
  const double half = (height() - kBarStrip) / 2.0 - 4;
  p.drawLine(QPointF(centre.x(), centre.y() + half), QPointF(centre.x(), centre.y() - half));
  p.drawLine(QPointF(4, centre.y()), QPointF(width() - 4, centre.y()));
  p.setPen(kAxisColour);
  p.drawText(QPointF(centre.x() + 3, centre.y() - half + 9), QStringLiteral("x"));
  p.drawText(QPointF(width() - 11, centre.y() - 3), QStringLiteral("y"));

  // The ellipse: its major axis at the azimuth, clockwise from north.
  const double a = ellipse_->semiMajor * 1000;
  const double b = ellipse_->semiMinor * 1000;
  const double theta = ellipse_->majorAzimuth * std::numbers::pi / 180;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  QPainterPath outline;
  constexpr int kSteps = 96;
  // The last step repeats the angle of the first, which closes the outline.
  for (int i = 0; i <= kSteps; ++i) {
    const double t = 2 * std::numbers::pi * i / kSteps;
    const double u = a * std::cos(t);
    const double v = b * std::sin(t);
    // Turns the point from the ellipse's own axes to north and east. At azimuth 90, c is 0 and s
    // is 1, so the end of the major axis lands at north 0, east a: to the right.
    const QPointF point = at(u * c - v * s, u * s + v * c);
    if (i == 0) {
      outline.moveTo(point);
    } else {
      outline.lineTo(point);
    }
  }
  p.setPen(QPen(kEllipseColour, 1.5));
  p.drawPath(outline);
  p.setBrush(kEllipseColour);
  p.drawEllipse(centre, 1.5, 1.5);
  p.setBrush(Qt::NoBrush);

  // The semi-axes, each marked at its end and told in the corner.
  p.setPen(QPen(kSemiAxisColour, 1));
  const QPointF majorEnd = at(a * c, a * s);
  // A quarter turn clockwise from the major end: at azimuth 0 it lies due east.
  const QPointF minorEnd = at(-b * s, b * c);
  p.drawLine(centre, majorEnd);
  p.drawLine(centre, minorEnd);
  // Centres the letter 7 pixels beyond the end of the axis, in a box of 10 by 12. An axis of zero
  // length has no direction, so its letter goes up and to the right instead.
  const auto mark = [&](const QPointF& end, const QString& letter) {
    QPointF away = end - centre;
    const double length = std::hypot(away.x(), away.y());
    away = length > 0 ? away * (7 / length) : QPointF(5, -5);
    p.drawText(QRectF(end + away - QPointF(5, 6), QSizeF(10, 12)), Qt::AlignCenter, letter);
  };
  mark(majorEnd, QStringLiteral("a"));
  mark(minorEnd, QStringLiteral("b"));
  p.drawText(QPointF(4, 12), MajorLabel());
  p.drawText(QPointF(4, 24), MinorLabel());

  // The scale bar, with its ends ticked.
  p.setPen(QPen(Qt::black, 1));
  const double barPixels = scaleBarMm_ * pixelsPerMm_;
  const double y = height() - kBarStrip / 2.0 - 2;
  const QPointF left(8, y);
  const QPointF right(8 + barPixels, y);
  p.drawLine(left, right);
  p.drawLine(left - QPointF(0, 3), left + QPointF(0, 3));
  p.drawLine(right - QPointF(0, 3), right + QPointF(0, 3));
  p.drawText(QPointF(right.x() + 5, y + 4),
             QString::fromStdString(FormatSignificant(scaleBarMm_, 6)) + QStringLiteral("mm"));
}

}  // namespace koral
