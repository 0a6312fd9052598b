/*
 * Lays a network out as a diagram for the printed page and sends it to a preview, a file, the
 * clipboard or a printer. Every drawing goes through Draw, which joins the stored network, the
 * panel's texts and a page, and turns an engine error into a message and an empty result. Redraw
 * paints the result into a bitmap; BMP files and the clipboard reuse that bitmap, while SVG, PDF,
 * DXF and printing lay the page out afresh. A worker thread's run reaches the window through
 * DiagramWindowSink, which queues the opening onto its own thread. Independent-system windows then
 * wait in a list for their covariance until the command ends.
 */
#include "ui/netdisp_window.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/error.h"
#include "core/text_file.h"
#include "output/diagram_dxf.h"
#include "output/diagram_svg.h"
#include "render/diagram_painter.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/main_form.h"
#include "ui/workbook_window.h"

namespace koral {

namespace {

std::string S(const QString& text) {
  return text.toStdString();
}

// Bitmap first: it is what a name with any other extension is written as.
constexpr const char* kSaveFilter =
    "位图文件 (*.bmp)|*.bmp|SVG 矢量图 (*.svg)|*.svg|PDF 文档 (*.pdf)|*.pdf|"
    "DXF 图形交换文件 (*.dxf)|*.dxf|所有文件 (*.*)|*.*";
constexpr const char* kPdfFilter = "PDF 文档 (*.pdf)|*.pdf";

// The box has no parent yet; adding it to a layout installed on a widget gives it one, and with it
// an owner.
QLineEdit* Box(const char* name, const QString& caption, const char* text, int width = 52) {
  auto* edit = Named(new QLineEdit(U(text)), name, caption);
  edit->setFixedWidth(width);
  return edit;
}

QPushButton* Button(const char* name, const char* caption, const char* hint) {
  auto* button = Named(new QPushButton(U(caption)), name, U(caption));
  SetHint(button, U(hint));
  return button;
}

}  // namespace

// ---------------------------------------------------------------- picture

DiagramPicture::DiagramPicture(QWidget* parent) : QWidget(parent) {
  // Qt no longer erases the background before painting, so paintEvent has to cover the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(120, 160);
}

void DiagramPicture::SetImage(QImage image) {
  image_ = std::move(image);
  update();
}

QSize DiagramPicture::sizeHint() const {
  // An A4 page upright, as the diagram is laid out.
  return {400, 566};
}

void DiagramPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The bitmap keeps the size it was drawn at. When the widget has grown since, this fill is what
  // covers the strip beyond it, and before the first drawing it is all that shows.
  painter.fillRect(rect(), Qt::white);
  painter.drawImage(0, 0, image_);
}

void DiagramPicture::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}

// All three conditions must hold: the native format rules out a QPrinter set to write PDF, and a
// native one still needs a name and a valid state.
bool HasPrinter(const QPrinter& printer) {
  return printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty() &&
         printer.isValid();
}

// ---------------------------------------------------------------- window

Tfrmnetdisp::Tfrmnetdisp(TMainForm& mainForm, const std::string& caption, DiagramNetwork network,
                         QWidget* parent)
    : ChildWindow(parent), main_(mainForm), network_(std::move(network)) {
  setObjectName(QStringLiteral("frmnetdisp"));
  setWindowTitle(caption.empty() ? U("网形显示") : QString::fromStdString(caption));
  SetAccessibleCaption(this, windowTitle());

  Image1 = Named(new DiagramPicture, "Image1", U("网形图"));
  SetHint(Image1, U("|双击刷新"));
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("Panel1"));
  BuildPanel(panel);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Image1, 1);
  layout->addWidget(panel);

  // The connections come after BuildPanel because that call creates the buttons, arrows and boxes;
  // before it these fields are null.
  connect(Image1, &DiagramPicture::doubleClicked, this, &Tfrmnetdisp::Redraw);
  connect(Button1, &QPushButton::clicked, this, &Tfrmnetdisp::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tfrmnetdisp::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &Tfrmnetdisp::Button3Click);
  connect(UpDown1, &UpDown::clicked, this, [this](int step) { Step(Edit5, UpDown1, 2, step); });
  connect(UpDown2, &UpDown::clicked, this, [this](int step) { Step(Edit6, UpDown2, 2, step); });
  connect(UpDown3, &UpDown::clicked, this,
          [this](int step) { Step(Edit8, UpDown3, kScaleControlStep, step); });
  connect(CheckBox1, &QCheckBox::toggled, Edit9, &QWidget::setEnabled);
  // toggled fires only on a change, so the state that matches the unchecked box at the start has
  // to be set by hand.
  Edit9->setEnabled(false);
}

Tfrmnetdisp::~Tfrmnetdisp() = default;

void Tfrmnetdisp::BuildPanel(QWidget* panel) {
  auto* column = new QVBoxLayout(panel);

  Edit7 = Named(new QLineEdit(U("GPS 控制网")), "Edit7", U("控制网图名:"));
  SetHint(Edit7, U("图形标题"));
  column->addWidget(LabelFor(U("控制网图名:"), Edit7));
  column->addWidget(Edit7);

  auto* margins = new QGroupBox(U("页边距(cm)"));
  SetAccessibleCaption(margins, margins->title());
  auto* marginGrid = new QGridLayout(margins);
  // Holds the address of the member pointer, so that the loop below can fill Edit1 to Edit4 as it
  // lays them out.
  struct Margin {
    QLineEdit** box;
    const char* name;
    const char* caption;
  };
  const Margin kMargins[] = {{&Edit1, "Edit1", "左边距"},
                             {&Edit2, "Edit2", "右边距"},
                             {&Edit3, "Edit3", "上边距"},
                             {&Edit4, "Edit4", "下边距"}};
  int at = 0;
  for (const Margin& m : kMargins) {
    *m.box = Box(m.name, U(m.caption), "1");
    // Two label and box pairs go on each row. For at = 3 the row is 3 / 2 = 1, the label's column
    // (3 % 2) * 2 = 2 and the box's column 3.
    marginGrid->addWidget(LabelFor(U(m.caption), *m.box), at / 2, (at % 2) * 2);
    marginGrid->addWidget(*m.box, at / 2, (at % 2) * 2 + 1);
    ++at;
  }
  column->addWidget(margins);

  auto* fonts = new QGroupBox(U("字体大小(号)"));
  SetAccessibleCaption(fonts, fonts->title());
  auto* fontGrid = new QGridLayout(fonts);
  // The text of a box and the starting position of its arrows are given separately; keep the two
  // numbers equal when changing a default.
  Edit5 = Box("Edit5", U("图名标题"), "16");
  UpDown1 = Named(new UpDown(0, 100, 16), "UpDown1", U("图名标题"));
  Edit6 = Box("Edit6", U("点名注记"), "10");
  UpDown2 = Named(new UpDown(0, 100, 10), "UpDown2", U("点名注记"));
  fontGrid->addWidget(LabelFor(U("图名标题"), Edit5), 0, 0);
  fontGrid->addWidget(Edit5, 0, 1);
  fontGrid->addWidget(UpDown1, 0, 2);
  fontGrid->addWidget(LabelFor(U("点名注记"), Edit6), 1, 0);
  fontGrid->addWidget(Edit6, 1, 1);
  fontGrid->addWidget(UpDown2, 1, 2);
  fontGrid->setColumnStretch(3, 1);
  column->addWidget(fonts);

  scaleLabel = Named(new ValueLabel, "scaleLabel", U("输出大致比例为1:"));
  // A label does not paint its Window colour by default; without this the yellow set below would
  // not show.
  scaleLabel->setAutoFillBackground(true);
  QPalette yellow = scaleLabel->palette();
  yellow.setColor(QPalette::Window, Qt::yellow);
  yellow.setColor(QPalette::WindowText, Qt::black);
  scaleLabel->setPalette(yellow);
  scaleLabel->setMinimumWidth(60);
  auto* fits = new QHBoxLayout;
  fits->addWidget(LabelFor(U("输出大致比例为1:"), scaleLabel));
  fits->addWidget(scaleLabel);
  fits->addStretch(1);
  column->addLayout(fits);

  Edit8 = Box("Edit8", U("设定输出比例为1:"), "0", 64);
  // The lower limit of 0 given here is not the one Step uses: it takes scaleMinimum_, which each
  // successful Redraw replaces.
  UpDown3 = Named(new UpDown(0, kScaleControlMax, 0), "UpDown3", U("设定输出比例为1:"));
  auto* wanted = new QHBoxLayout;
  wanted->addWidget(LabelFor(U("设定输出比例为1:"), Edit8));
  wanted->addWidget(Edit8);
  wanted->addWidget(UpDown3);
  wanted->addStretch(1);
  column->addLayout(wanted);

  auto* ellipses = new QGroupBox(U("误差椭圆"));
  SetAccessibleCaption(ellipses, ellipses->title());
  auto* ellipseGrid = new QGridLayout(ellipses);
  CheckBox1 = Named(new QCheckBox(U("误差椭圆")), "CheckBox1", U("误差椭圆"));
  SetHint(CheckBox1, U("|画出各点的点位误差椭圆"));
  Edit9 = Box("Edit9", U("放大倍数:"), "", 64);
  SetHint(Edit9, U("|误差椭圆的放大倍数，空着则最大的椭圆在图上长5毫米"));
  ellipseGrid->addWidget(CheckBox1, 0, 0, 1, 2);
  ellipseGrid->addWidget(LabelFor(U("放大倍数:"), Edit9), 1, 0);
  ellipseGrid->addWidget(Edit9, 1, 1);
  ellipseGrid->setColumnStretch(2, 1);
  column->addWidget(ellipses);

  column->addSpacing(8);
  Button1 = Button("Button1", "&S保存", "保存图形到文件（BMP格式）");
  Button2 = Button("Button2", "&C拷贝到剪贴板", "将图形拷贝到剪贴板（BMP格式）");
  Button3 = Button("Button3", "&P打印输出", "将图形输出到打印机");
  for (QPushButton* b : {Button1, Button2, Button3}) column->addWidget(b);
  column->addStretch(1);
}

// Searches the whole tree of children by object name and gives null when no widget bears it.
QWidget* Tfrmnetdisp::Control(const char* name) const {
  return findChild<QWidget*>(QString::fromLatin1(name));
}

// Only stores the covariance. The picture stays as it is until the next Redraw reads network_
// again.
void Tfrmnetdisp::SetCovariance(std::shared_ptr<const PlaneCovariance> covariance) {
  network_.covariance = std::move(covariance);
}

// Nothing is parsed here, so bad input comes to light only in Draw. The ellipse factor is passed
// on even while its box is disabled.
DiagramForm Tfrmnetdisp::ReadForm() const {
  DiagramForm form;
  form.title = S(Edit7->text());
  form.marginLeft = S(Edit1->text());
  form.marginRight = S(Edit2->text());
  form.marginTop = S(Edit3->text());
  form.marginBottom = S(Edit4->text());
  form.titleFont = S(Edit5->text());
  form.labelFont = S(Edit6->text());
  form.scale = S(Edit8->text());
  form.ellipses = CheckBox1->isChecked();
  form.ellipseFactor = S(Edit9->text());
  return form;
}

// Asked anew for each drawing, so a change of the main window's printer takes effect at the next
// one.
DiagramPage Tfrmnetdisp::Page() const {
  const QPrinter& printer = main_.Printer();
  if (!HasPrinter(printer)) return kA4Portrait600;
  return PageFromDevice(printer.width(), printer.height(), printer.logicalDpiX(),
                        printer.logicalDpiY());
}

// Callers just stop on an empty result, as the user has already seen the message. Exceptions other
// than KoralError pass through.
std::optional<Diagram> Tfrmnetdisp::Draw(const DiagramPage& page) {
  try {
    return DrawDiagram(network_, ReadForm(), page);
  } catch (const KoralError& e) {
    main_.SharedPrompts().Message(e.what());
    return std::nullopt;
  }
}

bool Tfrmnetdisp::Redraw() {
  const DiagramPage page = Page();
  std::optional<Diagram> diagram = Draw(page);
  // Leaving before anything is assigned is what keeps the old picture, scale label, arrow limit
  // and drawn_ together after a failure.
  if (!diagram) return false;
  const DiagramLayout& layout = diagram->layout;
  SetLabelText(scaleLabel, QString::number(layout.scale));
  // From here on the arrows of the wanted scale cannot go below what this layout allows.
  scaleMinimum_ = layout.scaleControlMinimum;

  const QSize size = Image1->size();
  const PreviewResolution preview = PreviewOf(page, size.width(), size.height());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  // With no positive resolution there is nothing to scale by, and the image stays white. The block
  // also ends the painter before the image is moved away, which a QPainter requires of its device.
  if (preview.dpiX > 0 && preview.dpiY > 0) {
    QPainter painter(&image);
    PaintDiagram(painter, *diagram, preview.dpiX, preview.dpiY);
  }
  Image1->SetImage(std::move(image));
  // Moved last, since layout refers into the diagram and PaintDiagram reads it.
  drawn_ = std::move(diagram);
  return true;
}

// Changes the text only; the picture waits for a Redraw. The typed number is brought into range
// first and stepped afterwards: with limits 0 and 100 and an increment of 2, "16" and a step of 1
// give 18, while "150" becomes 100 and stays there.
void Tfrmnetdisp::Step(QLineEdit* box, UpDown* arrows, int increment, int step) {
  const int minimum = arrows == UpDown3 ? scaleMinimum_ : arrows->Minimum();
  const int maximum = arrows->Maximum();
  bool ok = false;
  int position = box->text().trimmed().toInt(&ok);
  // Text that is no whole number, such as an empty box, "12.5" or a value too large for int,
  // counts as the minimum. An empty title font box stepped up by 1 therefore shows 2.
  if (!ok) position = minimum;
  position = std::clamp(position, minimum, maximum);
  position = std::clamp(position + step * increment, minimum, maximum);
  box->setText(QString::number(position));
}

void Tfrmnetdisp::Button1Click() {
  FileDialogRequest request;
  request.defaultExt = "bmp";
  request.filter = kSaveFilter;
  request.fileName = S(windowTitle()) + ".bmp";
  if (!main_.App().workingDirectory.empty()) request.initialDir = main_.App().workingDirectory;
  const std::optional<std::string> path = main_.SharedPrompts().FileToSave(request);
  // An empty result means that no file was chosen, and nothing is written.
  if (!path) return;
  WriteFile(*path);
}

// The last extension alone picks the format, in either case: "net.SVG" gives SVG and "net.bmp.pdf"
// gives PDF, while "net.png" or a bare "net" gets BMP data under the name as it stands.
void Tfrmnetdisp::WriteFile(const std::string& path) {
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  try {
    if (suffix == QLatin1String("svg") || suffix == QLatin1String("pdf") ||
        suffix == QLatin1String("dxf")) {
      // The vector forms are the page itself, at the printer's resolution.
      const std::optional<Diagram> diagram = Draw(Page());
      if (!diagram) return;
      if (suffix == QLatin1String("svg")) {
        WriteDiagramSvg(path, *diagram);
      } else if (suffix == QLatin1String("pdf")) {
        WriteDiagramPdf(path, *diagram);
      } else {
        WriteDiagramDxf(path, *diagram);
      }
      return;
    }
    // The bitmap is the last picture drawn, so panel changes made since then are not in it; the
    // vector branch above reads the panel again. Only when there is no picture yet is one drawn
    // here.
    if (Image1->Image().isNull() && !Redraw()) return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means a failure is thrown before the target file is touched. The
    // format is named explicitly because a buffer has no extension to tell it.
    if (!Image1->Image().save(&buffer, "BMP")) throw FileError("位图不能生成: " + path);
    WriteFileAtomic(path,
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const KoralError& e) {
    main_.SharedPrompts().Message(e.what());
  }
}

// Copies the picture as shown, at preview size, and draws one first only if there is none.
void Tfrmnetdisp::Button2Click() {
  if (Image1->Image().isNull() && !Redraw()) return;
  QGuiApplication::clipboard()->setImage(Image1->Image());
}

void Tfrmnetdisp::Button3Click() {
  QPrinter& printer = main_.Printer();
  if (HasPrinter(printer)) {
    // One page serves both the layout and the painting, so the resolution passed to PaintDiagram
    // is the one the diagram was laid out for.
    const DiagramPage page = Page();
    const std::optional<Diagram> diagram = Draw(page);
    if (!diagram) return;
    printer.setDocName(windowTitle());
    QPainter painter;
    // begin fails when the printer cannot start a job; the message then names the printer and no
    // PDF is offered in its place.
    if (!painter.begin(&printer)) {
      main_.SharedPrompts().Message("打印机不能使用: " + S(printer.printerName()));
      return;
    }
    PaintDiagram(painter, *diagram, page.dpiX, page.dpiY);
    // Ends the print job, so that the page is complete before the handler returns.
    painter.end();
    return;
  }
  // No printer here: the page goes to a PDF file instead.
  const std::optional<Diagram> diagram = Draw(kA4Portrait600);
  // The diagram is made before the dialog, so a wrong entry in the panel is reported before the
  // user is asked for a file name.
  if (!diagram) return;
  FileDialogRequest request;
  request.title = "打印输出到PDF文件";
  request.defaultExt = "pdf";
  request.fileName = S(windowTitle()) + ".pdf";
  if (!main_.App().workingDirectory.empty()) request.initialDir = main_.App().workingDirectory;
  request.filter = kPdfFilter;
  const std::optional<std::string> path = main_.SharedPrompts().FileToSave(request);
  if (!path) return;
  try {
    WriteDiagramPdf(*path, *diagram);
  } catch (const KoralError& e) {
    main_.SharedPrompts().Message(e.what());
  }
}

// The window stays open with a blank picture if its first drawing fails, since Redraw's result is
// not used; the user can correct the panel and double-click.
Tfrmnetdisp* OpenNetworkDiagram(TMainForm& mainForm, const std::string& caption,
                                DiagramNetwork network) {
  auto* window = new Tfrmnetdisp(mainForm, caption, std::move(network));
  window->resize(window->sizeHint());
  QMdiSubWindow* frame = mainForm.AddChild(window);
  // A tool window: its system menu and a minimise button, nothing to
  // maximise it with.
  frame->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint);
  // Shown before Redraw because the bitmap takes the size of Image1, which the layout settles when
  // the window appears.
  frame->show();
  window->Redraw();
  return window;
}

// ---------------------------------------------------------------- the run's sink

DiagramWindowSink::DiagramWindowSink(TMainForm& mainForm, Tfrmworkbook& workbook)
    : QObject(&workbook), main_(mainForm), workbook_(workbook) {
  // DiagramSinkOf finds the sink by this name; the two must stay the same, or each call would make
  // another sink.
  setObjectName(QStringLiteral("DiagramWindowSink"));
  // The sink lives on the workbook's thread, so the default connection runs the slot there even if
  // the signal comes from the worker.
  connect(&workbook, &Tfrmworkbook::commandFinished, this, &DiagramWindowSink::OnCommandFinished);
}

// Widgets may be touched only on the GUI thread, so this gathers the data and leaves the window to
// Open.
void DiagramWindowSink::ShowNetworkDiagram(const std::string& caption,
                                           const std::vector<std::string>& pointList,
                                           const std::vector<PlanePoint>& points,
                                           const SideList& sides) {
  // On the run's thread, which alone writes the results while it runs: the
  // Gauss covariance is already there.
  DiagramNetwork network{pointList, points, sides, nullptr};
  const GaussCoordinates& gauss = workbook_.Results().coordinates.gauss;
  // The covariance belongs to the points it was computed for; comparing the lists keeps one for
  // other points out of the window. Without a match the pointer stays null.
  if (caption == kGaussDiagramCaption && gauss.pointList == pointList) {
    network.covariance = gauss.covariance;
  }
  // The lambda holds copies, since the caller's references may be gone by the time it runs. With
  // the sink as context, Qt drops the call if the sink is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, caption, network]() { Open(caption, network); }, Qt::QueuedConnection);
}

void DiagramWindowSink::Open(const std::string& caption, DiagramNetwork network) {
  Tfrmnetdisp* window = OpenNetworkDiagram(main_, caption, std::move(network));
  // Other captions are finished here: their covariance, if there is one, came with the network.
  if (caption != kIndependentDiagramCaption) return;
  // Held as a QPointer, which turns null if the window is deleted before the run ends.
  waiting_.append(window);
  // A run waited for has told its end already.
  if (!workbook_.IsRunning()) OnCommandFinished();
}

// Reached by the signal or directly from Open, in both cases on the sink's thread, so waiting_
// needs no lock.
void DiagramWindowSink::OnCommandFinished() {
  const std::optional<IndependentCoordinates>& independent =
      workbook_.Results().coordinates.independent;
  for (const QPointer<Tfrmnetdisp>& window : waiting_) {
    // A window is passed over if it has been deleted, if the run left no independent coordinates,
    // or if those are for another point list.
    if (window && independent && independent->pointList == window->Network().pointList) {
      window->SetCovariance(independent->covariance);
    }
  }
  // Emptied whether or not a window got its covariance, so that a later run does not give its
  // results to windows of this one.
  waiting_.clear();
}

// Looks among the workbook's direct children first, so that repeated calls share one sink and
// commandFinished stays connected once.
DiagramWindowSink* DiagramSinkOf(TMainForm& mainForm, Tfrmworkbook& workbook) {
  if (auto* sink = workbook.findChild<DiagramWindowSink*>(QStringLiteral("DiagramWindowSink"),
                                                          Qt::FindDirectChildrenOnly)) {
    return sink;
  }
  // The constructor makes the workbook the parent, which deletes the sink along with itself;
  // callers must not delete it.
  return new DiagramWindowSink(mainForm, workbook);
}

}  // namespace koral
