/*
 * Paints a workbook's adjusted network as a map that can be zoomed and panned, with a window
 * around it for choosing the system, the ellipses and their exaggeration. The window owns the map
 * data and lends the view a pointer, so that pointer is withdrawn before the data is replaced or
 * destroyed. The view turns plane coordinates into pixels through one centre and one scale, which
 * fitting, zooming and panning change and which drawing and picking read. Clicks travel from the
 * view to the window as signals, and there fill the text pane and select table rows. Double clicks
 * in the workbook's grids go the other way and centre the map.
 */
#include "ui/network_map_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/text.h"
#include "output/diagram_layout.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/main_form.h"
#include "ui/table_model.h"
#include "ui/workbook_window.h"

namespace koral {

namespace {

// Sizes on screen, pixels.
constexpr double kSymbol = 7;        // a point's symbol across
constexpr double kPickPoint = 7;     // a click this near a point takes it
constexpr double kPickLine = 5;      // and this near a line
constexpr double kShortestLine = 2;  // shorter lines are left to their ends
constexpr double kDragStart = 3;     // a press moved this far pans
constexpr double kMargin = 30;       // around the network when fitted
constexpr double kNameRoom = 50;     // and beside it for the names on the right
constexpr int kEllipseSteps = 36;

const QColor kAccepted(30, 60, 170);
const QColor kRejected(220, 0, 0);
const QColor kPointEllipse(0, 140, 70);
const QColor kRelativeEllipse(200, 110, 0);
const QColor kSelection(255, 200, 0);

QFont NameFont() {
  // SetMap measures the names with this font and PaintNames draws them with it; if the two
  // differed, the label boxes would no longer match the text.
  QFont font(QString::fromUtf8(kDiagramFontFamily));
  font.setPixelSize(12);
  return font;
}

// A lower number means the name is placed earlier, so it has the better chance of being kept where
// names crowd.
int KindPriority(MapPointKind kind) {
  switch (kind) {
    case MapPointKind::Datum:
      return 0;
    case MapPointKind::Held:
      return 1;
    case MapPointKind::Weighted:
      return 2;
    case MapPointKind::Free:
      break;
  }
  return 3;
}

// Distance from p to the segment a-b, not to the endless line. With a = (0, 0), b = (10, 0) and p
// = (3, 4), t is 30 / 100 = 0.3 and the result 4. With p = (13, 4), t is 1.3, held to 1, and the
// result is the 5 pixels to b.
double Distance(const QPointF& p, const QPointF& a, const QPointF& b) {
  const QPointF d = b - a;
  const double length2 = QPointF::dotProduct(d, d);
  // Ends that coincide on screen give a zero length; t = 0 then measures to a instead of dividing
  // by zero.
  double t = length2 > 0 ? QPointF::dotProduct(p - a, d) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const QPointF q = a + t * d - p;
  return std::hypot(q.x(), q.y());
}

// The unit circle the ellipses are drawn from.
const std::array<QPointF, kEllipseSteps>& UnitCircle() {
  // Computed on the first call and kept, so painting many ellipses costs no further sines and
  // cosines for the circle.
  static const std::array<QPointF, kEllipseSteps> circle = [] {
    std::array<QPointF, kEllipseSteps> c{};
    for (int k = 0; k < kEllipseSteps; ++k) {
      const double t = 2 * std::numbers::pi * k / kEllipseSteps;
      c[static_cast<std::size_t>(k)] = QPointF(std::cos(t), std::sin(t));
    }
    return c;
  }();
  return circle;
}

}  // namespace

// ---------------------------------------------------------------- the view

NetworkMapView::NetworkMapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MapView"));
  setAccessibleName(U("控制网地图"));
  // Without tracking, Qt sends move events only while a button is down, which is all that dragging
  // needs.
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(200, 150);
  // Qt no longer clears the background before a paint event, so Paint has to fill the whole
  // rectangle itself first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Takes a new map, or null to let go of the old one. The selections and cached names are indices
// into the previous map and go with it. The centre, scale and ellipse settings stay, so a caller
// wanting the new map fitted calls FitAll afterwards. No viewChanged is sent.
void NetworkMapView::SetMap(const NetworkMap* map) {
  map_ = map;
  selectedPoint_.reset();
  selectedLine_.reset();
  nameWidths_.clear();
  namePriority_.clear();
  shownNames_.clear();
  if (map_) {
    // Name widths are measured once here, since they do not depend on the zoom, and PaintNames
    // looks them up by point index.
    const QFontMetricsF metrics(NameFont());
    nameWidths_.reserve(map_->points.size());
    for (const MapPoint& p : map_->points) {
      nameWidths_.push_back(metrics.horizontalAdvance(QString::fromStdString(p.name)));
    }
    namePriority_.resize(map_->points.size());
    for (std::size_t i = 0; i < namePriority_.size(); ++i) namePriority_[i] = i;
    // The stable sort keeps the map's order among points of one kind. Kinds Free, Datum, Weighted,
    // Free have priorities 3, 0, 2, 3 and give the order 1, 2, 0, 3.
    std::stable_sort(namePriority_.begin(), namePriority_.end(), [this](auto a, auto b) {
      return KindPriority(map_->points[a].kind) < KindPriority(map_->points[b].kind);
    });
  }
  update();
}

void NetworkMapView::FitAll() {
  if (!map_ || map_->points.empty()) return;
  centreX_ = (map_->xMin + map_->xMax) / 2;
  centreY_ = (map_->yMin + map_->yMax) / 2;
  // In a view smaller than its margins the room left would be zero or negative; at least one pixel
  // keeps the scale positive.
  const double w = std::max(1.0, width() - 2 * kMargin - kNameRoom);
  const double h = std::max(1.0, height() - 2 * kMargin);
  const double dx = map_->xMax - map_->xMin;
  const double dy = map_->yMax - map_->yMin;
  // The plane's y runs across the screen and its x up it, hence width over dy and height over dx.
  // The smaller ratio fits both ways: 500 by 500 pixels for dy = 2000 and dx = 1000 gives
  // min(0.25, 0.5) = 0.25. An extent of zero sets no limit.
  double scale = std::min(dy > 0 ? w / dy : HUGE_VAL, dx > 0 ? h / dx : HUGE_VAL);
  // A single point, or points all in one place, leaves both ratios infinite; one pixel per metre
  // is used then.
  if (!std::isfinite(scale)) scale = 1;
  scale_ = scale;
  // Tells resizeEvent to fit again when the size changes. ZoomAt, PanBy and CentreOn withdraw it.
  wholeInView_ = true;
  // The names stand right of their points: the network a little left.
  centreY_ += kNameRoom / 2 / scale_;
  update();
  emit viewChanged();
}

// The one mapping from plane to screen. Screen y grows downwards while x grows northwards, so the
// x difference is reversed. With centre (100, 200), scale 2 and a view of 400 by 300, the point
// (110, 205) lands at (210, 130).
QPointF NetworkMapView::ScreenOf(double x, double y) const {
  return {(y - centreY_) * scale_ + width() / 2.0, (centreX_ - x) * scale_ + height() / 2.0};
}

void NetworkMapView::ZoomAt(const QPointF& at, double factor) {
  // Written as a negation so that NaN is turned away along with zero and negative factors.
  if (!(factor > 0)) return;
  wholeInView_ = false;
  // The plane point under `at` before and after stays the same.
  const double y = centreY_ + (at.x() - width() / 2.0) / scale_;
  // The inverse of ScreenOf; it has to use the old scale, so it comes before scale_ is changed.
  const double x = centreX_ - (at.y() - height() / 2.0) / scale_;
  // The limits keep scale_ above zero, as the divisions here and in PanBy need. The centre is then
  // worked out from the limited scale, so the point under the cursor holds still at a limit too.
  scale_ = std::clamp(scale_ * factor, 1e-9, 1e6);
  // In a view 400 wide with centreY_ = 0 and scale 1, the cursor at 300 lies over y = 100.
  // Doubling the scale moves the centre to 100 - 100 / 2 = 50, and y = 100 is again drawn at 50 *
  // 2 + 200 = 300.
  centreY_ = y - (at.x() - width() / 2.0) / scale_;
  centreX_ = x + (at.y() - height() / 2.0) / scale_;
  update();
  emit viewChanged();
}

// The delta is in pixels and the drawing follows it: moving right lowers the centre's y, moving
// down raises its x, since north is up.
void NetworkMapView::PanBy(const QPointF& delta) {
  wholeInView_ = false;
  centreY_ -= delta.x() / scale_;
  centreX_ += delta.y() / scale_;
  update();
  emit viewChanged();
}

// Keeps the scale, so finding a point from a grid does not lose the user's zoom.
void NetworkMapView::CentreOn(double x, double y) {
  wholeInView_ = false;
  centreX_ = x;
  centreY_ = y;
  update();
  emit viewChanged();
}

void NetworkMapView::SetPointEllipses(bool on) {
  pointEllipses_ = on;
  update();
  // Switching ellipses on or off can change the factor in force, and the window refreshes its
  // label on this signal.
  emit viewChanged();
}

void NetworkMapView::SetRelativeEllipses(bool on) {
  relativeEllipses_ = on;
  update();
  emit viewChanged();
}

void NetworkMapView::SetEllipseFactor(std::optional<double> factor) {
  ellipseFactor_ = factor;
  update();
  emit viewChanged();
}

// A factor set by the user wins; otherwise it is derived from the largest ellipse of the kinds
// switched on. Because scale_ enters the derivation, the automatic factor can change with the
// zoom, while a set one stays as it is.
std::optional<double> NetworkMapView::EllipseFactor() const {
  if (!map_ || (!pointEllipses_ && !relativeEllipses_)) return std::nullopt;
  if (ellipseFactor_) return ellipseFactor_;
  double largest = 0;
  if (pointEllipses_) largest = std::max(largest, map_->largestPoint);
  if (relativeEllipses_) largest = std::max(largest, map_->largestRelative);
  // At 96 dots per inch this is 96 / 25.4, about 3.78 pixels per millimetre.
  const double pixelsPerMm = logicalDpiX() / 25.4;
  return DefaultEllipseFactor(largest, scale_, pixelsPerMm);
}

// Choosing a point drops the selected line, so at most one of the two is marked; passing none
// clears the point alone. No click signal is sent, so a caller that selects from code fills the
// text pane itself.
void NetworkMapView::SelectPoint(std::optional<std::size_t> point) {
  selectedPoint_ = point;
  if (point) selectedLine_.reset();
  update();
}

void NetworkMapView::SelectLine(std::optional<std::size_t> line) {
  selectedLine_ = line;
  if (line) selectedPoint_.reset();
  update();
}

std::optional<std::size_t> NetworkMapView::PointAt(const QPointF& at) const {
  if (!map_) return std::nullopt;
  std::optional<std::size_t> best;
  // Starting from the pick radius makes the search for the nearest point reject everything farther
  // away as well.
  double nearest = kPickPoint;
  for (std::size_t i = 0; i < map_->points.size(); ++i) {
    const QPointF s = ScreenOf(map_->points[i].x, map_->points[i].y);
    const double d = std::hypot(s.x() - at.x(), s.y() - at.y());
    // With equal distances the later point wins, which among points of the same kind is also the
    // one drawn on top.
    if (d <= nearest) {
      nearest = d;
      best = i;
    }
  }
  return best;
}

std::optional<std::size_t> NetworkMapView::LineAt(const QPointF& at) const {
  if (!map_) return std::nullopt;
  std::optional<std::size_t> best;
  double nearest = kPickLine;
  for (std::size_t k = 0; k < map_->lines.size(); ++k) {
    const MapLine& line = map_->lines[k];
    const QPointF a = ScreenOf(map_->points[line.from].x, map_->points[line.from].y);
    const QPointF b = ScreenOf(map_->points[line.to].x, map_->points[line.to].y);
    // Measured in pixels on the projected ends, so the reach for a click is the same at every
    // zoom.
    const double d = Distance(at, a, b);
    if (d <= nearest) {
      nearest = d;
      best = k;
    }
  }
  return best;
}

void NetworkMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter);
}

// Later steps cover earlier ones: lines, ellipses, point symbols, names, then the scale bar and
// north arrow. The list of shown names is emptied before the check for a map, so it cannot
// describe one that is gone.
void NetworkMapView::Paint(QPainter& painter) {
  painter.fillRect(rect(), Qt::white);
  shownNames_.clear();
  if (!map_) return;
  // Widened by a symbol's size, so that something just past the edge but reaching into view is
  // still drawn.
  const QRectF sight = QRectF(rect()).adjusted(-kSymbol, -kSymbol, kSymbol, kSymbol);
  // True when both ends lie beyond the same edge, where the line cannot cross the view. A line
  // passing diagonally outside a corner may still get through, which costs a little drawing but
  // loses nothing visible.
  const auto outside = [&sight](const QPointF& a, const QPointF& b) {
    return (a.x() < sight.left() && b.x() < sight.left()) ||
           (a.x() > sight.right() && b.x() > sight.right()) ||
           (a.y() < sight.top() && b.y() < sight.top()) ||
           (a.y() > sight.bottom() && b.y() > sight.bottom());
  };

  // Lines: the accepted ones in one call, the rejected ones dashed red
  // over them, the selected one under both.
  std::vector<QLineF> accepted;
  std::vector<QLineF> rejected;
  accepted.reserve(map_->lines.size());
  for (std::size_t k = 0; k < map_->lines.size(); ++k) {
    const MapLine& line = map_->lines[k];
    const QPointF a = ScreenOf(map_->points[line.from].x, map_->points[line.from].y);
    const QPointF b = ScreenOf(map_->points[line.to].x, map_->points[line.to].y);
    if (outside(a, b)) continue;
    // An empty selection compares unequal to any index. The broad stroke is drawn at once while
    // the lines themselves are collected, which puts it beneath them.
    if (selectedLine_ == k) {
      painter.setPen(QPen(kSelection, 6, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(a, b);
    }
    if (line.rejected) {
      // Rejected lines skip the length test below, so even a very short one is handed to the
      // painter.
      rejected.emplace_back(a, b);
    } else if (std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()) >= kShortestLine) {
      accepted.emplace_back(a, b);
    }
  }
  // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the painter's transformation.
  painter.setPen(QPen(kAccepted, 0));
  painter.drawLines(accepted.data(), static_cast<int>(accepted.size()));
  QPen dashed(kRejected, 1.5, Qt::DashLine);
  painter.setPen(dashed);
  painter.drawLines(rejected.data(), static_cast<int>(rejected.size()));

  if (const std::optional<double> factor = EllipseFactor()) PaintEllipses(painter, *factor);
  PaintPoints(painter);
  PaintNames(painter);
  PaintScaleAndNorth(painter);
}

void NetworkMapView::PaintEllipses(QPainter& painter, double factor) {
  // Pixels on screen per unit of semi-axis, exaggeration included. With factor 1000 and scale 2
  // this is 2000, so a semi-axis of 0.005 is drawn 10 pixels long.
  const double pixels = factor * scale_;
  const QRectF sight(rect());
  // Every ellipse as segments of one call, with fewer of them the smaller
  // it is on screen. A point ellipse within its point's symbol is not
  // drawn, nor a relative one smaller than a pixel or two.
  std::vector<QLineF> segments;
  segments.reserve(4 * (map_->points.size() + map_->lines.size()));
  const auto add = [&](const QPointF& centre, const ErrorEllipse& e, double smallest) {
    const double a = e.semiMajor * pixels;
    if (a < smallest) return;
    // Grown by the semi-major axis, so an ellipse whose centre is out of view is kept while its
    // edge may still reach in.
    if (!sight.adjusted(-a, -a, a, a).contains(centre)) return;
    const double b = e.semiMinor * pixels;
    // The major axis at the azimuth from north, clockwise: on screen north
    // is up and east right.
    const double az = e.majorAzimuth * std::numbers::pi / 180;
    // Azimuth 0 gives (0, -1), straight up, and azimuth 90 gives (1, 0), to the right. The minor
    // axis is this direction turned by a right angle.
    const QPointF major(std::sin(az), -std::cos(az));
    const QPointF minor(std::cos(az), std::sin(az));
    const auto& circle = UnitCircle();
    // Each step divides 36, giving 6, 9, 18 or 36 segments. A step that did not divide it would
    // stop short and leave the ellipse open.
    const std::size_t step = a < 3 ? 6 : a < 6 ? 4 : a < 15 ? 2 : 1;
    QPointF previous = centre + a * major;
    // The loop runs up to and including 36, where the remainder wraps to entry 0 and the last
    // segment closes on the starting point.
    for (std::size_t k = step; k <= circle.size(); k += step) {
      const QPointF& c = circle[k % circle.size()];
      const QPointF next = centre + a * c.x() * major + b * c.y() * minor;
      segments.emplace_back(previous, next);
      previous = next;
    }
    // The major axis is drawn through the centre to show the direction, but is left out where it
    // would clutter a tiny ellipse.
    if (a >= 4) segments.emplace_back(centre - a * major, centre + a * major);
  };
  // Relative ellipses go first, so the point ellipses lie over them where both are shown. The
  // segment list is reused and must be emptied before each kind, as the two have different
  // colours.
  if (relativeEllipses_) {
    segments.clear();
    for (const MapLine& line : map_->lines) {
      if (!line.relative) continue;
      const MapPoint& f = map_->points[line.from];
      const MapPoint& t = map_->points[line.to];
      // A relative ellipse belongs to a pair of points, and is centred midway between them.
      add(ScreenOf((f.x + t.x) / 2, (f.y + t.y) / 2), *line.relative, 2);
    }
    painter.setPen(QPen(kRelativeEllipse, 0));
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
  }
  if (pointEllipses_) {
    segments.clear();
    for (const MapPoint& p : map_->points) add(ScreenOf(p.x, p.y), p.ellipse, kSymbol / 2);
    painter.setPen(QPen(kPointEllipse, 0));
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
  }
}

void NetworkMapView::PaintPoints(QPainter& painter) {
  const QRectF sight = QRectF(rect()).adjusted(-kSymbol, -kSymbol, kSymbol, kSymbol);
  const double r = kSymbol / 2;
  // A triangle for the points the run held, a circle for the others; the
  // datum filled red, a held point filled black, a weighted one hollow.
  const std::array<QPointF, 3> triangle = {QPointF(0, -r * 1.4), QPointF(r * 1.2, r * 0.8),
                                           QPointF(-r * 1.2, r * 0.8)};
  // The free points' circle, drawn once and copied.
  static const QPixmap circle = [] {
    // One pixel more than the symbol, so the outline's right and lower edge is not cut off.
    const int side = static_cast<int>(kSymbol) + 1;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, kSymbol, kSymbol));
    return pixmap;
  }();
  std::vector<QPointF> circles;
  circles.reserve(map_->points.size());
  for (std::size_t i = 0; i < map_->points.size(); ++i) {
    const MapPoint& p = map_->points[i];
    const QPointF s = ScreenOf(p.x, p.y);
    if (!sight.contains(s)) continue;
    // Free points are set aside and drawn after the loop, so their circles lie over the triangles.
    if (p.kind == MapPointKind::Free) {
      // Rounded down to whole pixels, so the ready-made picture is copied without being smeared
      // across neighbouring ones.
      circles.emplace_back(std::floor(s.x() - r), std::floor(s.y() - r));
      continue;
    }
    std::array<QPointF, 3> at{};
    for (std::size_t k = 0; k < 3; ++k) at[k] = s + triangle[k] * 1.3;
    painter.setPen(QPen(p.kind == MapPointKind::Datum ? kRejected : Qt::black, 1.2));
    painter.setBrush(p.kind == MapPointKind::Datum  ? QBrush(kRejected)
                     : p.kind == MapPointKind::Held ? QBrush(Qt::black)
                                                    : QBrush(Qt::white));
    painter.drawPolygon(at.data(), 3);
  }
  for (const QPointF& c : circles) painter.drawPixmap(c, circle);
  // The ring is drawn last, over the symbols. The index is checked because SelectPoint accepts any
  // number.
  if (selectedPoint_ && *selectedPoint_ < map_->points.size()) {
    const MapPoint& p = map_->points[*selectedPoint_];
    const QPointF s = ScreenOf(p.x, p.y);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kSelection, 3));
    painter.drawEllipse(s, kSymbol + 2, kSymbol + 2);
  }
}

void NetworkMapView::PaintNames(QPainter& painter) {
  const QFont font = NameFont();
  const QFontMetricsF metrics(font);
  const double height = metrics.height();
  const QRectF sight(rect());
  // The names of the points in sight, in their priority; the selected
  // point's name goes first.
  std::vector<std::size_t> candidates;
  std::vector<LabelBox> boxes;
  // Keeps candidates and boxes in step: entry k of both is the same point. The box starts 5.6
  // pixels right of the point and ends 4.2 above it, clear of the symbol.
  const auto add = [&](std::size_t i) {
    const MapPoint& p = map_->points[i];
    const QPointF s = ScreenOf(p.x, p.y);
    if (!sight.contains(s)) return;
    candidates.push_back(i);
    boxes.push_back(
        {s.x() + kSymbol * 0.8, s.y() - kSymbol * 0.6 - height, nameWidths_[i], height});
  };
  if (selectedPoint_ && *selectedPoint_ < map_->points.size()) add(*selectedPoint_);
  for (std::size_t i : namePriority_) {
    // Skips the selected point, already added above, which would otherwise compete with its own
    // name. With no selection the comparison holds for each point.
    if (i != selectedPoint_) add(i);
  }
  const std::vector<char> kept = ThinLabels(boxes);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (!kept[k]) continue;
    const QRectF box(boxes[k].left, boxes[k].top, boxes[k].width, boxes[k].height);
    // drawText takes the baseline, not the top of the box, hence the ascent.
    painter.drawText(QPointF(box.left(), box.top() + metrics.ascent()),
                     QString::fromStdString(map_->points[candidates[k]].name));
    // Recorded with the same box that was used for thinning, so ShownNames reports what is really
    // on screen.
    shownNames_.push_back({candidates[k], box});
  }
}

void NetworkMapView::PaintScaleAndNorth(QPainter& painter) {
  QFont font = NameFont();
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  // The scale bar at the lower left, about a hundred pixels long.
  const double metres = ScaleBarLength(scale_, 120);
  const double length = metres * scale_;
  const QPointF left(16, height() - 18.0);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(left, left + QPointF(length, 0));
  painter.setPen(QPen(Qt::black, 1.5));
  // Ticks at both ends and a shorter one in the middle. The exact comparison below works because
  // both sides come from the same length / 2.
  for (double at : {0.0, length / 2, length}) {
    const double tick = at == length / 2 ? 4 : 7;
    painter.drawLine(left + QPointF(at, 0), left + QPointF(at, -tick));
  }
  // A round length: whole kilometres or metres, decimals below a metre.
  const QString label =
      metres >= 1000 ? QString::fromStdString(FormatFixedTrimmed(metres / 1000, 0)) + " km"
      : metres >= 1  ? QString::fromStdString(FormatFixedTrimmed(metres, 0)) + " m"
                     : QString::fromStdString(FormatFixedTrimmed(metres, 3)) + " m";
  painter.drawText(left + QPointF(length + 6, metrics.ascent() / 2 - 2), label);

  // The north arrow at the upper right.
  const QPointF tip(width() - 28.0, 14);
  const std::array<QPointF, 3> arrow = {tip, tip + QPointF(8, 26), tip + QPointF(-8, 26)};
  // The left half of the arrow, filled black over the white one, so it must be drawn second.
  const std::array<QPointF, 3> half = {tip, tip + QPointF(0, 20), tip + QPointF(-8, 26)};
  painter.setPen(QPen(Qt::black, 1.2));
  painter.setBrush(Qt::white);
  painter.drawPolygon(arrow.data(), 3);
  painter.setBrush(Qt::black);
  painter.drawPolygon(half.data(), 3);
  const QString north = U("北");
  painter.drawText(tip + QPointF(-metrics.horizontalAdvance(north) / 2, 26 + metrics.ascent()),
                   north);
  painter.setBrush(Qt::NoBrush);
}

void NetworkMapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The first size the view gets shows the whole network, and so does a
  // new size while the whole network is shown.
  if ((!fitted_ || wholeInView_) && map_) {
    // Set only when there is a map to fit; a view resized while empty still gets its first fit
    // later.
    fitted_ = true;
    FitAll();
  }
}

void NetworkMapView::wheelEvent(QWheelEvent* event) {
  // Qt counts 120 units to an ordinary wheel notch. Two notches zoom by 1.25 squared = 1.5625, one
  // notch back by 0.8, so equal turns in and out cancel. Finer devices give fractions of a step.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) ZoomAt(event->position(), std::pow(1.25, steps));
  event->accept();
}

void NetworkMapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressedAt_ = event->position();
  // The last position starts at the press, so the first pan takes in the few pixels moved before
  // the drag was recognised.
  lastAt_ = event->position();
  dragging_ = false;
  event->accept();
}

void NetworkMapView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPointF moved = event->position() - *pressedAt_;
  // A small tremble still counts as a click. Once dragging has begun the test no longer applies,
  // so moving back near the start keeps panning.
  if (!dragging_ && std::hypot(moved.x(), moved.y()) < kDragStart) return;
  if (!dragging_) {
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
  }
  PanBy(event->position() - lastAt_);
  lastAt_ = event->position();
}

void NetworkMapView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt_) return QWidget::mouseReleaseEvent(event);
  const bool click = !dragging_;
  // The press is forgotten and the cursor restored before any click signal goes out, so its
  // receivers find the view at rest.
  pressedAt_.reset();
  dragging_ = false;
  unsetCursor();
  if (!click) return;
  // Points are tried before lines, because a line's end lies under its point's symbol and would
  // otherwise compete for the click. A click on neither leaves the selection as it was.
  if (const std::optional<std::size_t> point = PointAt(event->position())) {
    SelectPoint(point);
    emit pointClicked(*point);
  } else if (const std::optional<std::size_t> line = LineAt(event->position())) {
    SelectLine(line);
    emit lineClicked(*line);
  }
}

// ---------------------------------------------------------------- the window

Tfrmnetmap::Tfrmnetmap(TMainForm& mainForm, Tfrmworkbook& workbook, QWidget* parent)
    : ChildWindow(parent), main_(mainForm), workbook_(&workbook) {
  setObjectName(QStringLiteral("frmnetmap"));
  // Closing destroys the window, so pointers to it must not be kept past that; OpenNetworkMap
  // looks it up afresh each time.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout;
  layout->addLayout(bar);
  auto* systemLabel = new QLabel(U("坐标系:"));
  systemBox_ = new QComboBox;
  systemBox_->setObjectName(QStringLiteral("SystemBox"));
  systemLabel->setBuddy(systemBox_);
  SetAccessibleCaption(systemBox_, U("坐标系"));
  fitButton_ = new QPushButton(U("全图"));
  fitButton_->setObjectName(QStringLiteral("FitButton"));
  SetHint(fitButton_, U("显示整个控制网"));
  pointEllipses_ = new QCheckBox(U("点位误差椭圆"));
  pointEllipses_->setObjectName(QStringLiteral("PointEllipses"));
  relativeEllipses_ = new QCheckBox(U("相对误差椭圆"));
  relativeEllipses_->setObjectName(QStringLiteral("RelativeEllipses"));
  auto* factorLabel = new QLabel(U("放大倍数:"));
  factorBox_ = new QLineEdit;
  factorBox_->setObjectName(QStringLiteral("FactorBox"));
  factorBox_->setPlaceholderText(U("自动"));
  factorBox_->setMaximumWidth(90);
  factorLabel->setBuddy(factorBox_);
  SetAccessibleCaption(factorBox_, U("放大倍数"));
  SetHint(factorBox_, U("误差椭圆的放大倍数; 空着则最大的椭圆在屏幕上长5毫米"));
  factorLabel_ = new QLabel;
  factorLabel_->setObjectName(QStringLiteral("FactorShown"));
  for (QWidget* w :
       std::initializer_list<QWidget*>{systemLabel, systemBox_, fitButton_, pointEllipses_,
                                       relativeEllipses_, factorLabel, factorBox_, factorLabel_}) {
    bar->addWidget(w);
  }
  bar->addStretch(1);

  auto* splitter = new QSplitter(Qt::Horizontal);
  layout->addWidget(splitter, 1);
  view_ = new NetworkMapView;
  info_ = new QPlainTextEdit;
  info_->setObjectName(QStringLiteral("MapInfo"));
  info_->setReadOnly(true);
  SetAccessibleCaption(info_, U("点和边的信息"));
  info_->setPlaceholderText(U("单击点或边查看其信息"));
  splitter->addWidget(view_);
  splitter->addWidget(info_);
  // With stretch on the view alone, the extra room from enlarging the window goes to the map
  // rather than to the text.
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({620, 240});

  // Qt emits activated for the user's choices only. Refilling the box in ShowResults or setting
  // its index in ChooseSystem therefore does not come back here.
  connect(systemBox_, &QComboBox::activated, this, [this](int item) {
    if (item >= 0 && static_cast<std::size_t>(item) < systems_.size()) {
      ChooseSystem(systems_[static_cast<std::size_t>(item)]);
    }
  });
  connect(fitButton_, &QPushButton::clicked, view_, &NetworkMapView::FitAll);
  connect(pointEllipses_, &QCheckBox::toggled, view_, &NetworkMapView::SetPointEllipses);
  connect(relativeEllipses_, &QCheckBox::toggled, view_, &NetworkMapView::SetRelativeEllipses);
  connect(factorBox_, &QLineEdit::editingFinished, this, &Tfrmnetmap::OnFactorEdited);
  // Zooming, panning and the ellipse switches all arrive here, which keeps the displayed factor
  // equal to the one drawn.
  connect(view_, &NetworkMapView::viewChanged, this, &Tfrmnetmap::ShowFactor);
  connect(view_, &NetworkMapView::pointClicked, this, &Tfrmnetmap::OnPointClicked);
  connect(view_, &NetworkMapView::lineClicked, this, &Tfrmnetmap::OnLineClicked);
  connect(&workbook, &Tfrmworkbook::commandFinished, this, &Tfrmnetmap::ShowResults);
  ConnectGrids();

  const QString project = QString::fromStdString(workbook.Book().caption);
  setWindowTitle(U("控制网地图 - ") + QFileInfo(project).fileName());
  resize(880, 620);
  // Comes last, since it uses the box, the view and the text pane, and the view's signals must
  // already be connected.
  ShowResults();
}

// map_ is a member and is destroyed before the base class deletes the child widgets, so the view
// would outlive the data it points to. Detaching it here prevents a late read.
Tfrmnetmap::~Tfrmnetmap() {
  // The view reads the map to its end.
  view_->SetMap(nullptr);
}

void Tfrmnetmap::ShowResults() {
  // Nothing is read while a command is running; commandFinished calls this again when it ends.
  if (!workbook_ || workbook_->IsRunning()) return;
  const WorkbookResults& results = workbook_->Results();
  // Both are taken before systems_ and map_ are overwritten. The flag is needed because map_ holds
  // some system value even when no map has been built.
  const bool hadMap = !systems_.empty();
  const MapSystem shown = map_.system;
  systems_ = MapSystemsOf(results);
  systemBox_->clear();
  for (MapSystem s : systems_) systemBox_->addItem(U(MapSystemCaption(s)));
  if (systems_.empty()) {
    // The view lets go before map_ is emptied; it would otherwise keep indices into points that no
    // longer exist.
    view_->SetMap(nullptr);
    map_ = {};
    info_->setPlainText(U("平差没有完成, 没有可显示的控制网"));
    return;
  }
  MapSystem system = systems_.front();
  if (hadMap && std::find(systems_.begin(), systems_.end(), shown) != systems_.end()) {
    system = shown;
  }
  ChooseSystem(system);
}

void Tfrmnetmap::ChooseSystem(MapSystem system) {
  const auto at = std::find(systems_.begin(), systems_.end(), system);
  // A system that the current results do not offer is ignored, and the map shown stays.
  if (at == systems_.end() || !workbook_) return;
  // Needed when the choice comes from code rather than from the box itself.
  systemBox_->setCurrentIndex(static_cast<int>(at - systems_.begin()));
  // Another system lies elsewhere in the plane; a new run of the same one
  // keeps the view.
  const bool other = view_->Map() == nullptr || map_.system != system;
  // The view is detached while map_ is replaced. The comparison above has to come first, as it
  // asks for the map still attached.
  view_->SetMap(nullptr);
  map_ = BuildNetworkMap(workbook_->Results(), system);
  view_->SetMap(&map_);
  if (other) view_->FitAll();
  // SetMap dropped the selection, so the text about it goes too.
  info_->clear();
  // Called directly, because SetMap sends no viewChanged when the view is kept.
  ShowFactor();
}

// Serves both clicks and CentreOnPoint. The index must belong to the present map_.
void Tfrmnetmap::OnPointClicked(std::size_t point) {
  QStringList lines;
  for (const std::string& line : MapPointText(map_, point)) lines << QString::fromStdString(line);
  info_->setPlainText(lines.join(QLatin1Char('\n')));
}

void Tfrmnetmap::OnLineClicked(std::size_t line) {
  QStringList lines;
  for (const std::string& text : MapLineText(map_, line)) lines << QString::fromStdString(text);
  info_->setPlainText(lines.join(QLatin1Char('\n')));
  SelectVectorRows(map_.lines[line]);
}

void Tfrmnetmap::SelectVectorRows(const MapLine& line) {
  // While the command refills the tables nothing of them is touched.
  if (!workbook_ || workbook_->IsRunning()) return;
  // The map numbers vectors by their place among the rows in use, so each number has to be turned
  // into a table row. With rows 0, 2 and 3 in use, vector 1 is row 2.
  TableGrid* grid = workbook_->Grid(TableId::ADOvector);
  TableModel* model = workbook_->Model(TableId::ADOvector);
  const std::vector<std::size_t> rows = VectorRowsInUse(model->GetTable());
  QItemSelection selection;
  int first = -1;
  for (const MapVector& v : line.vectors) {
    // The table may have been edited since the run, so numbers with no row now are passed over.
    if (v.vector >= rows.size()) continue;
    const int row = static_cast<int>(rows[v.vector]);
    if (row >= model->rowCount()) continue;
    if (first < 0) first = row;
    selection.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
  }
  // With no row left to show, the grid's current selection is not disturbed.
  if (first < 0) return;
  // The current cell is set before the rows are selected: setting it changes the selection by
  // itself and would undo a multi-row one made earlier.
  grid->setCurrentIndex(model->index(first, 0));
  grid->selectionModel()->select(selection,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->scrollTo(model->index(first, 0));
}

bool Tfrmnetmap::CentreOnPoint(const std::string& name) {
  const std::optional<std::size_t> point = FindMapPoint(map_, name);
  if (!point) return false;
  view_->CentreOn(map_.points[*point].x, map_.points[*point].y);
  // SelectPoint sends no signal, so the text is filled by the direct call that follows.
  view_->SelectPoint(point);
  OnPointClicked(*point);
  return true;
}

bool Tfrmnetmap::CentreOnLine(const std::string& from, const std::string& to) {
  const std::optional<std::size_t> line = FindMapLine(map_, from, to);
  if (!line) return false;
  const MapPoint& f = map_.points[map_.lines[*line].from];
  const MapPoint& t = map_.points[map_.lines[*line].to];
  view_->CentreOn((f.x + t.x) / 2, (f.y + t.y) / 2);
  view_->SelectLine(line);
  // The text is written here instead of through OnLineClicked, which would also change the
  // selection in the vector grid, where the double click may have come from.
  QStringList lines;
  for (const std::string& text : MapLineText(map_, *line)) lines << QString::fromStdString(text);
  info_->setPlainText(lines.join(QLatin1Char('\n')));
  return true;
}

void Tfrmnetmap::ConnectGrids() {
  // A row of a grid that names a side (起点, 终点) or a point (点名).
  for (TableId id : kAllTables) {
    TableGrid* grid = workbook_->Grid(id);
    TableModel* model = workbook_->Model(id);
    if (!grid || !model) continue;
    // With this window as the context object, Qt drops the connection when the window is
    // destroyed, while the grids live on.
    connect(grid, &QAbstractItemView::doubleClicked, this, [this, model](const QModelIndex& at) {
      const auto cell = [&](const char* field) {
        // A grid without such a field yields an empty string, so one handler serves tables of
        // different layouts.
        const int column = model->ColumnOfField(field);
        return column < 0 ? std::string()
                          : Trim(model->index(at.row(), column)
                                     .data(Qt::EditRole)
                                     .toString()
                                     .toStdString());
      };
      const std::string from = cell("起点"), to = cell("终点"), name = cell("点名");
      // A side is tried first; a row counts as one only when both ends are filled in, and
      // otherwise its point name is used.
      if (!from.empty() && !to.empty()) {
        CentreOnLine(from, to);
      } else if (!name.empty()) {
        CentreOnPoint(name);
      }
    });
  }
}

void Tfrmnetmap::OnFactorEdited() {
  const QString text = factorBox_->text().trimmed();
  const std::optional<double> factor = TryParseNumber(text.toStdString());
  // Empty, unreadable, zero and negative input all return to the automatic factor. Unusable text
  // is cleared as well, so the placeholder shows what is in force.
  if (text.isEmpty() || !factor || !(*factor > 0)) {
    if (!text.isEmpty()) factorBox_->clear();
    view_->SetEllipseFactor(std::nullopt);
  } else {
    view_->SetEllipseFactor(factor);
  }
}

void Tfrmnetmap::ShowFactor() {
  const std::optional<double> factor = view_->EllipseFactor();
  // Four significant digits; the label is blank when no ellipses are drawn.
  factorLabel_->setText(factor ? U("当前 ") + QString::number(*factor, 'g', 4) + U(" 倍")
                               : QString());
}

// ---------------------------------------------------------------- opening

Tfrmnetmap* OpenNetworkMap(TMainForm& mainForm, Tfrmworkbook& workbook) {
  if (workbook.IsRunning()) return nullptr;
  if (MapSystemsOf(workbook.Results()).empty()) {
    mainForm.SharedPrompts().Message("平差没有完成, 无法显示控制网地图");
    return nullptr;
  }
  for (QMdiSubWindow* sub : mainForm.ChildArea()->subWindowList()) {
    // The cast gives null for windows of other kinds. Matching the workbook as well keeps one map
    // for each workbook while several may be open.
    auto* map = qobject_cast<Tfrmnetmap*>(sub->widget());
    if (map && map->Workbook() == &workbook) {
      mainForm.ChildArea()->setActiveSubWindow(sub);
      return map;
    }
  }
  auto* map = new Tfrmnetmap(mainForm, workbook);
  QMdiSubWindow* sub = mainForm.AddChild(map);
  // The map goes with its workbook.
  QObject::connect(&workbook, &QObject::destroyed, sub, &QWidget::close);
  sub->show();
  // Fitted again after showing, when the view has the size its layout gives it.
  map->View()->FitAll();
  return map;
}

void AddNetworkMapCommand(TMainForm& mainForm, Tfrmworkbook& workbook) {
  auto* item = workbook.findChild<QAction*>(QStringLiteral("N43"));
  // A workbook without this menu item is left as it is.
  if (!item) return;
  QObject::connect(item, &QAction::triggered, &workbook,
                   [&mainForm, &workbook] { OpenNetworkMap(mainForm, workbook); });
  const auto idle = [item](bool busy) { item->setEnabled(!busy); };
  QObject::connect(&mainForm, &TMainForm::adjustmentBusyChanged, item, idle);
  // The signal reports changes, so the state at this moment has to be applied once by hand; a
  // workbook opened during a run starts with the item disabled.
  idle(mainForm.AdjustmentRunning());
}

}  // namespace koral
