#pragma once
// The network map: the last run of a workbook as a map on screen, zoomed
// with the wheel about the cursor, panned by dragging, fitted by "全图".
// Names and symbols keep their size on screen at every zoom, and names that
// would overlap are thinned. A click on a point or a line tells what the run
// found of it, and a line's vectors are selected in "基线向量"; a double
// click on a row of that grid or of a point grid centres the map on it.
//
// The map's content is the engine's (output/network_map.h); this window
// only paints it. Beside it stays the printable diagram (netdisp_window.h).

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "output/network_map.h"
#include "ui/child_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPushButton;

namespace koral {

class TMainForm;
class Tfrmworkbook;

// The map itself: a plane view with x north up, drawn in one pass from the
// map's points and lines. Only what lies in sight is drawn; a line shorter
// than a pixel or two is left to its end points' symbols and an ellipse
// smaller than a pixel to its point's.
class NetworkMapView : public QWidget {
  Q_OBJECT
 public:
  explicit NetworkMapView(QWidget* parent = nullptr);

  // The view keeps no copy: the map lives as long as the view shows it.
  void SetMap(const NetworkMap* map);
  const NetworkMap* Map() const { return map_; }

  // "全图": the whole network in sight with a margin.
  void FitAll();
  // Zoomed by `factor` about a point of the view, which stays where it is.
  void ZoomAt(const QPointF& at, double factor);
  void PanBy(const QPointF& delta);
  void CentreOn(double x, double y);
  double PixelsPerMetre() const { return scale_; }
  QPointF ScreenOf(double x, double y) const;

  void SetPointEllipses(bool on);
  void SetRelativeEllipses(bool on);
  // The exaggeration of the ellipses; none makes the largest 5 mm on
  // screen at the current zoom.
  void SetEllipseFactor(std::optional<double> factor);
  // The exaggeration drawn at the current zoom; none without ellipses.
  std::optional<double> EllipseFactor() const;

  void SelectPoint(std::optional<std::size_t> point);
  void SelectLine(std::optional<std::size_t> line);
  std::optional<std::size_t> SelectedPoint() const { return selectedPoint_; }
  std::optional<std::size_t> SelectedLine() const { return selectedLine_; }

  // What lies under a place of the view: a point's symbol, else a line.
  std::optional<std::size_t> PointAt(const QPointF& at) const;
  std::optional<std::size_t> LineAt(const QPointF& at) const;

  // The names the last drawing showed, with their boxes on screen.
  struct ShownName {
    std::size_t point;
    QRectF box;
  };
  const std::vector<ShownName>& ShownNames() const { return shownNames_; }

  // Draws the view into a painter of its size.
  void Paint(QPainter& painter);

 signals:
  void pointClicked(std::size_t point);
  void lineClicked(std::size_t line);
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PaintEllipses(QPainter& painter, double factor);
  void PaintPoints(QPainter& painter);
  void PaintNames(QPainter& painter);
  void PaintScaleAndNorth(QPainter& painter);

  const NetworkMap* map_ = nullptr;
  std::vector<double> nameWidths_;         // pixels, by point
  std::vector<std::size_t> namePriority_;  // datum, held, weighted, then the others
  double centreX_ = 0;                     // m, north, in the middle of the view
  double centreY_ = 0;                     // m, east
  double scale_ = 1;                       // pixels per metre
  bool fitted_ = false;
  bool wholeInView_ = false;  // as "全图" left it, not zoomed or panned since
  bool pointEllipses_ = false;
  bool relativeEllipses_ = false;
  std::optional<double> ellipseFactor_;
  std::optional<std::size_t> selectedPoint_;
  std::optional<std::size_t> selectedLine_;
  std::vector<ShownName> shownNames_;
  // A press of the left button: where, and whether it has become a drag.
  std::optional<QPointF> pressedAt_;
  QPointF lastAt_;
  bool dragging_ = false;
};

class Tfrmnetmap : public ChildWindow {
  Q_OBJECT
 public:
  Tfrmnetmap(TMainForm& mainForm, Tfrmworkbook& workbook, QWidget* parent = nullptr);
  ~Tfrmnetmap() override;

  Tfrmworkbook* Workbook() const { return workbook_; }
  // The workbook's last results drawn anew, in the system chosen when the
  // results still hold it.
  void ShowResults();
  void ChooseSystem(MapSystem system);

  // Centres on the point or the line, selects it and tells of it; false
  // when the map has no such point or line.
  bool CentreOnPoint(const std::string& name);
  bool CentreOnLine(const std::string& from, const std::string& to);

  // --- what the window shows ----------------------------------------------
  NetworkMapView* View() const { return view_; }
  const NetworkMap& Map() const { return map_; }
  QComboBox* SystemBox() const { return systemBox_; }
  QPushButton* FitButton() const { return fitButton_; }
  QCheckBox* PointEllipseBox() const { return pointEllipses_; }
  QCheckBox* RelativeEllipseBox() const { return relativeEllipses_; }
  QLineEdit* FactorBox() const { return factorBox_; }
  QLabel* FactorLabel() const { return factorLabel_; }
  QPlainTextEdit* Info() const { return info_; }

 private:
  void OnPointClicked(std::size_t point);
  void OnLineClicked(std::size_t line);
  void OnFactorEdited();
  void ShowFactor();
  void SelectVectorRows(const MapLine& line);
  void ConnectGrids();

  TMainForm& main_;
  QPointer<Tfrmworkbook> workbook_;
  std::vector<MapSystem> systems_;  // as the box offers them
  NetworkMap map_;

  QComboBox* systemBox_ = nullptr;         // the plane system shown
  QPushButton* fitButton_ = nullptr;       // "全图"
  QCheckBox* pointEllipses_ = nullptr;     // "点位误差椭圆"
  QCheckBox* relativeEllipses_ = nullptr;  // "相对误差椭圆"
  QLineEdit* factorBox_ = nullptr;         // the exaggeration; empty: largest 5 mm
  QLabel* factorLabel_ = nullptr;          // the exaggeration drawn
  NetworkMapView* view_ = nullptr;
  QPlainTextEdit* info_ = nullptr;  // what a click found
};

// "控制网地图...": the workbook's map window, opened or brought to the
// front. Before a completed run the user is told there is nothing to show;
// nothing while the workbook's command runs.
Tfrmnetmap* OpenNetworkMap(TMainForm& mainForm, Tfrmworkbook& workbook);

// Wires the workbook's item "控制网地图..." of its menu "处理".
void AddNetworkMapCommand(TMainForm& mainForm, Tfrmworkbook& workbook);

}  // namespace koral
