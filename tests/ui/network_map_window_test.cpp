/*
 * Tests the network map against a project that has really been adjusted, with one false baseline
 * added that the run rejects. SetUp opens the project, runs the adjustment and opens the map from
 * the workbook's menu; the tests then send mouse, wheel and key events and read back the
 * selection, the info text, the scale or the painted picture. Selection is checked both ways, from
 * map to vector grid and from grid rows to map. Expected positions come from the map's own points
 * through the view's current transform, so no adjusted coordinate is written into the tests.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWheelEvent>

#include "core/text.h"
#include "ui/network_map_window.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

// The sample with a baseline GP05-GP01 off by half a metre in DX: the run
// rejects it, and GP05 keeps its two other baselines.
constexpr const char* kBlunder =
    "GP05 GP01 6084.3286 1393.1368 284.9740 2.2E-06 3.4E-06 2.9E-06 -9.0E-07 6.0E-07 "
    "-1.3E-06 5\r\n";

class NetworkMapTest : public WorkbookTest {
 protected:
  // The blundered sample adjusted in its workbook, the map opened from the
  // menu item.
  void SetUp() override {
    // The extra baseline has to be in the vector file before the project is opened and run, since
    // the tests count on finding it in the grid, rejected.
    CopySample("sample.KRL");
    CopySample("sample.vct");
    WriteGbk(Path("sample.vct"), Bytes(Path("sample.vct")) + kBlunder);
    wb_ = form_->OpenProject(Path("sample.KRL"));
    ASSERT_NE(wb_, nullptr);
    wb_->AdjustItem()->trigger();
    // The map needs a finished adjustment: without one the menu item only gives a message and map_
    // would stay null.
    WaitForRun(wb_);
    ASSERT_TRUE(wb_->Results().adjustment);
    MapItem()->trigger();
    map_ = qobject_cast<Tfrmnetmap*>(form_->ActiveChild());
    ASSERT_NE(map_, nullptr);
    // The parent is the MDI frame, and a fixed size keeps the pixel positions used in the tests
    // inside the view. Events are processed before FitAll so that it fits the network to the new
    // size, not the old one.
    map_->parentWidget()->resize(900, 640);
    QApplication::processEvents();
    map_->View()->FitAll();
  }

  QAction* MapItem() const { return wb_->findChild<QAction*>(QStringLiteral("N43")); }
  NetworkMapView* View() const { return map_->View(); }

  // Gives the point's place under the present zoom and pan, so call it again after either changes.
  // An unknown name records a failure and falls back to point 0, which avoids reading an empty
  // optional.
  QPointF At(const char* name) const {
    const std::optional<std::size_t> i = FindMapPoint(map_->Map(), name);
    EXPECT_TRUE(i) << name;
    const MapPoint& p = map_->Map().points[i.value_or(0)];
    return View()->ScreenOf(p.x, p.y);
  }

  // toPoint rounds to whole pixels, so the click may land up to half a pixel off along each axis.
  void Click(const QPointF& at) {
    QTest::mouseClick(View(), Qt::LeftButton, {}, at.toPoint());
    QApplication::processEvents();
  }

  // Qt counts wheel turns in eighths of a degree and a usual notch is 15 degrees, so 120 is one
  // notch and 240 two. The pixel delta is left null, so the view has to go by the angle.
  void Wheel(const QPointF& at, int degrees8) {
    QWheelEvent event(at, View()->mapToGlobal(at), QPoint(), QPoint(0, degrees8), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View(), &event);
  }

  void Drag(const QPointF& from, const QPointF& to) {
    const auto send = [this](QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, View()->mapToGlobal(at), Qt::LeftButton, buttons, {});
      QApplication::sendEvent(View(), &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Quarter steps give the view a path to follow: from (400, 300) to (340, 340) the moves go to
    // (385, 310), (370, 320), (355, 330) and (340, 340). The release then reports no button held,
    // as Qt does.
    for (int k = 1; k <= 4; ++k)
      send(QEvent::MouseMove, from + (to - from) * k / 4, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }

  // The image starts uninitialised, so Paint must fill the background itself; the white count in
  // the dash test rests on that. Other tests drop the image and call this so that the view has
  // been painted at its current zoom before they read ShownNames.
  QImage Picture() const {
    QImage image(View()->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    View()->Paint(painter);
    return image;
  }

  // Keyed by point index, so a name can be compared with itself after a zoom even if fewer names
  // are shown or their order changed.
  std::map<std::size_t, QSizeF> NameSizes() const {
    std::map<std::size_t, QSizeF> sizes;
    for (const auto& shown : View()->ShownNames()) sizes[shown.point] = shown.box.size();
    return sizes;
  }

  QString Info() const { return map_->Info()->toPlainText(); }

  Tfrmworkbook* wb_ = nullptr;
  Tfrmnetmap* map_ = nullptr;
};

TEST_F(NetworkMapTest, ClickingAPointTellsItsCoordinatesAndPrecision) {
  // Two pixels right and one up: a near miss still has to pick the point.
  Click(At("GP03") + QPointF(2, -1));
  ASSERT_EQ(View()->SelectedPoint(), FindMapPoint(map_->Map(), "GP03"));
  const MapPoint& p = map_->Map().points[*View()->SelectedPoint()];
  EXPECT_TRUE(Info().contains(QStringLiteral("点名: GP03 (待定点)"))) << Info().toStdString();
  // The expected text is built from the map's own value to four decimals, so it follows whatever
  // the adjustment yields.
  EXPECT_TRUE(Info().contains(QString::fromStdString("x = " + FormatFixedTrimmed(p.x, 4))));
  EXPECT_TRUE(Info().contains(QStringLiteral("Mp = ")));
  EXPECT_TRUE(Info().contains(QStringLiteral("误差椭圆: A = ")));

  Click(At("GP01"));
  EXPECT_TRUE(Info().contains(QStringLiteral("点名: GP01 (基准点)"))) << Info().toStdString();
}

TEST_F(NetworkMapTest, ClickingALineListsItsVectorsAndSelectsTheirRowsInTheVectorGrid) {
  // Zoom and pan keep proportions along a line, so the middle of the two screen positions lies on
  // the drawn line, well away from both point symbols.
  const QPointF middle = (At("GP02") + At("GP03")) / 2;
  Click(middle);
  ASSERT_EQ(View()->SelectedLine(), FindMapLine(map_->Map(), "GP02", "GP03"));
  // The repeated baseline is one line with both sessions.
  EXPECT_TRUE(Info().contains(QStringLiteral("基线向量 2 条"))) << Info().toStdString();
  EXPECT_TRUE(Info().contains(QStringLiteral("GP02 -> GP03  时段 1")));
  EXPECT_TRUE(Info().contains(QStringLiteral("GP02 -> GP03  时段 2")));
  EXPECT_TRUE(Info().contains(QStringLiteral("V(mm) = ")));

  // Rows 1 and 3 of the file hold them.
  const QModelIndexList rows = wb_->Grid(TableId::ADOvector)->selectionModel()->selectedRows();
  std::vector<int> selected;
  for (const QModelIndex& row : rows) selected.push_back(row.row());
  // selectedRows promises no order, so sort before comparing.
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<int>{1, 3}));

  // The rejected one, clicked, says so.
  Click((At("GP05") + At("GP01")) / 2);
  EXPECT_TRUE(Info().contains(QStringLiteral("GP05 -> GP01  时段 5  已剔除")))
      << Info().toStdString();
  const QModelIndexList rejected = wb_->Grid(TableId::ADOvector)->selectionModel()->selectedRows();
  // One row only: the new click must also drop rows 1 and 3 selected before. Rows count from 0, so
  // the line appended to the file is the eleventh.
  ASSERT_EQ(rejected.size(), 1);
  EXPECT_EQ(rejected.front().row(), 10);  // after the excluded row 9
}

TEST_F(NetworkMapTest, TheRejectedVectorIsDashedRedAndTheAcceptedOnesAreNot) {
  const QImage picture = Picture();
  // Along the middle of a line, away from the symbols and the names.
  const auto tally = [&picture](QPointF a, QPointF b) {
    int red = 0, white = 0;
    // Takes 401 samples from 30% to 70% of the line. On a short line several fall on one pixel, so
    // the results count samples, not pixels.
    for (int k = 300; k <= 700; ++k) {
      const QPoint at = (a + (b - a) * (k / 1000.0)).toPoint();
      const QColor c = picture.pixelColor(at);
      // The red test has some slack for smoothed edges, while white must match exactly; a blended
      // pixel may count as neither.
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++red;
      if (c == Qt::white) ++white;
    }
    return std::pair{red, white};
  };
  const auto [red, gaps] = tally(At("GP05"), At("GP01"));
  // Both counts are needed: a solid red line would leave no white samples, and a line not drawn at
  // all would leave no red ones.
  EXPECT_GT(red, 100);
  EXPECT_GT(gaps, 20);  // dashed: the background shows between the dashes
  const auto [acceptedRed, unused] = tally(At("GP02"), At("GP04"));
  EXPECT_EQ(acceptedRed, 0);
}

TEST_F(NetworkMapTest, ZoomAndPanKeepTheNamesAtTheirScreenSize) {
  Picture();
  const std::map<std::size_t, QSizeF> before = NameSizes();
  ASSERT_EQ(before.size(), 5u);  // the sample's names do not overlap at full view

  // The wheel zooms about the cursor: the point under it stays.
  const QPointF cursor = At("GP04") + QPointF(30, 20);
  const double scale = View()->PixelsPerMetre();
  const QPointF gp04 = At("GP04");
  // Two notches at 1.25 each give 1.5625. GP04 starts 30 pixels left of the cursor and 20 above
  // it, so it must end 46.875 left and 31.25 above.
  Wheel(cursor, 240);
  EXPECT_NEAR(View()->PixelsPerMetre(), scale * 1.25 * 1.25, scale * 1e-9);
  const QPointF zoomed = At("GP04");
  EXPECT_NEAR(zoomed.x() - cursor.x(), (gp04.x() - cursor.x()) * 1.5625, 1e-6);
  EXPECT_NEAR(zoomed.y() - cursor.y(), (gp04.y() - cursor.y()) * 1.5625, 1e-6);
  Picture();
  for (const auto& [point, size] : NameSizes()) EXPECT_EQ(size, before.at(point)) << point;

  // A drag moves the map with the cursor and selects nothing.
  Drag(QPointF(400, 300), QPointF(340, 340));
  EXPECT_NEAR(At("GP04").x(), zoomed.x() - 60, 1e-6);
  EXPECT_NEAR(At("GP04").y(), zoomed.y() + 40, 1e-6);
  // The release that ends a drag must not pass for a click, or whatever lies under it could be
  // selected.
  EXPECT_FALSE(View()->SelectedPoint());
  EXPECT_FALSE(View()->SelectedLine());
  Picture();
  for (const auto& [point, size] : NameSizes()) EXPECT_EQ(size, before.at(point)) << point;

  // "全图" brings the whole network back.
  QTest::mouseClick(map_->FitButton(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(View()->PixelsPerMetre(), scale);
}

TEST_F(NetworkMapTest, NamesThatWouldOverlapAreThinnedWhenZoomedOut) {
  // Far out every point is within a few pixels of the others.
  View()->ZoomAt(QPointF(450, 300), 1e-3);
  Picture();
  const auto& shown = View()->ShownNames();
  // An empty list would get through the overlap loop unchecked and leave front() below with
  // nothing to return, so the test stops here.
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), 5u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_FALSE(shown[i].box.intersects(shown[j].box));
    }
  }
  // The datum's name is the one kept first.
  EXPECT_EQ(shown.front().point, FindMapPoint(map_->Map(), "GP01"));
}

TEST_F(NetworkMapTest, TheLargestEllipseIs5MmOnScreenUntilAFactorIsTyped) {
  // The factor is an optional that stays empty until a kind of ellipse is ticked, so the lambda
  // below may be called only after that.
  EXPECT_FALSE(View()->EllipseFactor());
  // A check box reacts only on its indicator and label, and the centre of a wide one may be
  // neither, so the click goes near the left edge.
  QTest::mouseClick(map_->PointEllipseBox(), Qt::LeftButton, {}, QPoint(8, 8));
  ASSERT_TRUE(map_->PointEllipseBox()->isChecked());
  // An inch is 25.4 mm: at 96 dpi this gives about 3.78 pixels per mm, so 5 mm is about 18.9
  // pixels.
  const double pixelsPerMm = View()->logicalDpiX() / 25.4;
  const auto largestOnScreen = [&] {
    return *View()->EllipseFactor() * map_->Map().largestPoint * View()->PixelsPerMetre();
  };
  EXPECT_NEAR(largestOnScreen(), 5 * pixelsPerMm, 1e-9);
  Wheel(QPointF(300, 300), 120);
  // The scale grew by 1.25, so the factor must have shrunk by as much to keep the ellipse at its
  // size.
  EXPECT_NEAR(largestOnScreen(), 5 * pixelsPerMm, 1e-9);
  EXPECT_FALSE(map_->FactorLabel()->text().isEmpty());

  // The relative ellipses join in the largest.
  QTest::mouseClick(map_->RelativeEllipseBox(), Qt::LeftButton, {}, QPoint(8, 8));
  // With both kinds ticked the larger of the two maxima sets the factor, so largestOnScreen, which
  // knows only the points, no longer serves.
  const double largest = std::max(map_->Map().largestPoint, map_->Map().largestRelative);
  EXPECT_NEAR(*View()->EllipseFactor() * largest * View()->PixelsPerMetre(), 5 * pixelsPerMm, 1e-9);

  Type(map_->FactorBox(), QStringLiteral("20000"));
  QTest::keyClick(map_->FactorBox(), Qt::Key_Return);
  EXPECT_EQ(View()->EllipseFactor(), 20000);
  Wheel(QPointF(300, 300), 120);
  // A typed factor is held through the zoom, so the ellipses now grow with the map.
  EXPECT_EQ(View()->EllipseFactor(), 20000);
  // Emptied, or no number: the default again.
  Type(map_->FactorBox(), QStringLiteral("abc"));
  QTest::keyClick(map_->FactorBox(), Qt::Key_Return);
  EXPECT_TRUE(map_->FactorBox()->text().isEmpty());
  EXPECT_NEAR(*View()->EllipseFactor() * largest * View()->PixelsPerMetre(), 5 * pixelsPerMm, 1e-9);
}

TEST_F(NetworkMapTest, DoubleClickingARowCentresTheMapOnItsLineOrPoint) {
  // Dividing by 2.0 keeps the half pixel of an odd size: 641 gives 320.5, which the 1e-6 tolerance
  // needs.
  const QPointF middle(View()->width() / 2.0, View()->height() / 2.0);
  const auto doubleClick = [this](TableId id, int row) {
    TableGrid* grid = wb_->Grid(id);
    // The page must be in front and the row scrolled into view before visualRect gives a spot that
    // can be clicked. That spot is in viewport coordinates, so the events go to the viewport and
    // not to the grid.
    ShowPage(wb_, id == TableId::ADOvector ? "基线向量" : "高斯坐标");
    QApplication::processEvents();
    const QModelIndex index = wb_->Model(id)->index(row, 0);
    grid->scrollTo(index);
    const QPoint at = grid->visualRect(index).center();
    // Qt's item views accept a double click only on the cell that was pressed last, so a plain
    // click comes first.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    // The cell editor a double click opens is left.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  };
  doubleClick(TableId::ADOvector, 4);  // GP03 GP04
  const QPointF line = (At("GP03") + At("GP04")) / 2;
  EXPECT_NEAR(line.x(), middle.x(), 1e-6);
  EXPECT_NEAR(line.y(), middle.y(), 1e-6);
  EXPECT_EQ(View()->SelectedLine(), FindMapLine(map_->Map(), "GP03", "GP04"));

  const TableModel* gauss = wb_->Model(TableId::ADOgauscoor);
  const int nameColumn = gauss->ColumnOfField("点名");
  // The name is read from the row itself, so the test does not depend on the order of the table.
  // Padding is trimmed off, as it would spoil the lookup in the map.
  const QString name = gauss->index(2, nameColumn).data().toString().trimmed();
  doubleClick(TableId::ADOgauscoor, 2);
  const QPointF point = At(name.toUtf8().constData());
  EXPECT_NEAR(point.x(), middle.x(), 1e-6);
  EXPECT_NEAR(point.y(), middle.y(), 1e-6);
  EXPECT_EQ(View()->SelectedPoint(), FindMapPoint(map_->Map(), name.toStdString()));
}

TEST_F(NetworkMapTest, TheSystemsAreOfferedAndTheToolButtonBringsTheMapBack) {
  QStringList systems;
  for (int i = 0; i < map_->SystemBox()->count(); ++i) systems << map_->SystemBox()->itemText(i);
  EXPECT_EQ(systems, (QStringList{QStringLiteral("高斯坐标"), QStringLiteral("独立坐标")}));
  // Copied by value, as the switch of system changes the map's points.
  const PlanePoint gauss{map_->Map().points[0].x, map_->Map().points[0].y};
  map_->SystemBox()->setCurrentIndex(1);
  // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex, so it
  // is emitted by hand.
  emit map_->SystemBox()->activated(1);
  EXPECT_EQ(map_->Map().system, MapSystem::Independent);
  EXPECT_NE(map_->Map().points[0].x, gauss.x);

  // From the workbook, the tool button finds the one map window again.
  form_->ChildArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(wb_->parentWidget()));
  ASSERT_TRUE(form_->MapButton()->isEnabled());
  // An unchanged count shows that no second map window was opened behind the first.
  const auto windows = form_->ChildArea()->subWindowList().size();
  form_->MapButton()->trigger();
  EXPECT_EQ(form_->ActiveChild(), map_);
  EXPECT_EQ(form_->ChildArea()->subWindowList().size(), windows);
  // The map itself has no map to open.
  EXPECT_FALSE(form_->MapButton()->isEnabled());
}

// A plain TEST, because the fixture above would run the adjustment and open the map first. The
// local class borrows the workbook helpers; the framework does not run it as a test, so its SetUp
// is not called and Check can use only what the constructors built.
TEST(NetworkMapBeforeARun, TheMenuItemSaysThereIsNothingToShow) {
  class Fixture : public WorkbookTest {
   public:
    // The base class leaves TestBody pure virtual, so it needs a body before the class can be
    // instantiated.
    void TestBody() override {}
    void Check() {
      Tfrmworkbook* wb = NewWorkbook();
      wb->findChild<QAction*>(QStringLiteral("N43"))->trigger();
      ASSERT_EQ(dialogs_->messages.size(), 1u);
      EXPECT_EQ(dialogs_->messages.front(), QStringLiteral("平差没有完成, 无法显示控制网地图"));
      // The workbook is still in front, so no map window took its place.
      EXPECT_EQ(form_->ActiveChild(), wb);
    }
  } fixture;
  fixture.Check();
}

}  // namespace
}  // namespace koral
