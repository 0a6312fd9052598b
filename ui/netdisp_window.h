#pragma once
// The network diagram window: the adjusted network drawn as a scaled plan
// for the printed page, with the panel of its title, margins, font sizes
// and scale on the right. The layout and the primitives are the engine's
// (output/diagram_layout.h), painted by render/; the window only reads its
// boxes, shows the picture and sends it to a file, the clipboard or the
// printer.
//
// The page is the current printer's printable page. Without a printer
// (a machine with none configured) it is A4 portrait at 600 dpi, and
// printing asks for a PDF file to write the page to.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/diagram_layout.h"
#include "ui/child_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;

namespace koral {

class TMainForm;
class Tfrmworkbook;
class UpDown;

// The picture of the diagram: shows the bitmap it was given, clearing the
// rest; a double click asks for a new drawing.
class DiagramPicture : public QWidget {
  Q_OBJECT
 public:
  explicit DiagramPicture(QWidget* parent = nullptr);

  const QImage& Image() const { return image_; }
  void SetImage(QImage image);
  QSize sizeHint() const override;

 signals:
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QImage image_;
};

// A printer the diagram can go to without a dialog: a real one, not a file.
bool HasPrinter(const QPrinter& printer);

class Tfrmnetdisp : public ChildWindow {
  Q_OBJECT
 public:
  // The window keeps its own copy of the network; `caption` is the run's
  // ("高斯坐标系网形", "独立坐标系网形"). Nothing is drawn until Redraw.
  Tfrmnetdisp(TMainForm& mainForm, const std::string& caption, DiagramNetwork network,
              QWidget* parent = nullptr);
  ~Tfrmnetdisp() override;

  // The covariance for the error ellipses, when it comes after the window.
  void SetCovariance(std::shared_ptr<const PlaneCovariance> covariance);
  const DiagramNetwork& Network() const { return network_; }

  // --- handlers -----------------------------------------------------------
  // Image1DblClick: lays the network out on the page and draws the picture;
  // false, with the message shown and the picture as it was, when a box
  // holds what the drawing cannot take.
  bool Redraw();
  void Button1Click();  // "&S保存"
  void Button2Click();  // "&C拷贝到剪贴板"
  void Button3Click();  // "&P打印输出"

  // The panel's texts as typed.
  DiagramForm ReadForm() const;
  // The page the diagram is laid out on: the printer's, or A4 at 600 dpi.
  DiagramPage Page() const;

  // --- what the window shows ----------------------------------------------
  QWidget* Control(const char* name) const;
  DiagramPicture* Picture() const { return Image1; }
  QLabel* ScaleLabel() const { return scaleLabel; }
  UpDown* ScaleUpDown() const { return UpDown3; }
  // The last drawing that succeeded.
  const std::optional<Diagram>& LastDiagram() const { return drawn_; }

 private:
  void BuildPanel(QWidget* panel);
  // The diagram of the panel on the page, or nothing with the message shown.
  std::optional<Diagram> Draw(const DiagramPage& page);
  void Step(QLineEdit* box, UpDown* arrows, int increment, int step);
  void WriteFile(const std::string& path);

  TMainForm& main_;
  DiagramNetwork network_;
  std::optional<Diagram> drawn_;

  QLineEdit* Edit7 = nullptr;        // the title
  QLineEdit* Edit1 = nullptr;        // left margin, cm
  QLineEdit* Edit2 = nullptr;        // right margin, cm
  QLineEdit* Edit3 = nullptr;        // top margin, cm
  QLineEdit* Edit4 = nullptr;        // bottom margin, cm
  QLineEdit* Edit5 = nullptr;        // title font, points
  UpDown* UpDown1 = nullptr;         // steps the title font by 2
  QLineEdit* Edit6 = nullptr;        // point-name font, points
  UpDown* UpDown2 = nullptr;         // steps the point-name font by 2
  QLabel* scaleLabel = nullptr;      // the scale the network fits at
  QLineEdit* Edit8 = nullptr;        // the scale the user wants
  UpDown* UpDown3 = nullptr;         // steps it by 50, from the fitting scale up
  QCheckBox* CheckBox1 = nullptr;    // draw the error ellipses
  QLineEdit* Edit9 = nullptr;        // their exaggeration; empty: largest 5 mm
  QPushButton* Button1 = nullptr;    // "&S保存"
  QPushButton* Button2 = nullptr;    // "&C拷贝到剪贴板"
  QPushButton* Button3 = nullptr;    // "&P打印输出"
  DiagramPicture* Image1 = nullptr;  // the drawing
  int scaleMinimum_ = 0;             // UpDown3's lower limit, the last layout's
};

// Opens the diagram windows a workbook's run asks for. The run calls it on
// its worker thread; the windows open on the workbook's thread, and the
// independent system's window gets its covariance when the run has ended
// (the run keeps it only after the diagram).
class DiagramWindowSink : public QObject, public NetworkDiagramSink {
  Q_OBJECT
 public:
  DiagramWindowSink(TMainForm& mainForm, Tfrmworkbook& workbook);

  void ShowNetworkDiagram(const std::string& caption, const std::vector<std::string>& pointList,
                          const std::vector<PlanePoint>& points, const SideList& sides) override;

 private:
  void Open(const std::string& caption, DiagramNetwork network);
  void OnCommandFinished();

  TMainForm& main_;
  Tfrmworkbook& workbook_;
  QList<QPointer<Tfrmnetdisp>> waiting_;  // opened by the running command
};

// The sink of the workbook's runs, made with the first.
DiagramWindowSink* DiagramSinkOf(TMainForm& mainForm, Tfrmworkbook& workbook);

// Opens the window in the main window and draws it.
Tfrmnetdisp* OpenNetworkDiagram(TMainForm& mainForm, const std::string& caption,
                                DiagramNetwork network);

}  // namespace koral
