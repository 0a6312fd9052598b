/*
 * Tests the network diagram window in two ways. One group opens it directly on a small made-up
 * network, works its boxes and buttons, and looks at the scale, primitives and pixels of the last
 * diagram or at the files, clipboard and messages that result. The other group starts a run from a
 * sample project and checks the windows it opens and the data they hold. dialogs_ supplies the
 * answers to file dialogs and records the messages, so tests clear its record where they count
 * afresh.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>

#include "ui/controls.h"
#include "ui/netdisp_window.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

// A plane covariance of independent points, sx and sy metres each.
class DiagonalCovariance : public PlaneCovariance {
 public:
  explicit DiagonalCovariance(std::vector<std::pair<double, double>> sigmas)
      : sigmas_(std::move(sigmas)) {}
  std::size_t PointCount() const override { return sigmas_.size(); }
  // Gives the 2 by 2 block between points i and j. Variances are the squared sigmas, so 0.004 m
  // becomes 0.000016, and blocks between different points stay zero. Both indices must be below
  // PointCount(), as nothing checks them.
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    Matrix22 m{};
    if (i == j) {
      m(0, 0) = sigmas_[i].first * sigmas_[i].first;
      m(1, 1) = sigmas_[i].second * sigmas_[i].second;
    }
    return m;
  }

 private:
  std::vector<std::pair<double, double>> sigmas_;
};

// A network 1000 m north-south and 100 m east-west: on an A4 page with the
// default panel it is drawn at 1 : 3726.
DiagramNetwork TallNetwork() {
  DiagramNetwork n;
  n.pointList = {"A", "B", "C"};
  n.points = {{0, 0}, {1000, 100}, {500, 50}};
  // Sides name their ends. "b" and "c" differ in case from the point list and "X" is not in it, so
  // drawing this network also covers such names.
  n.sides = {{"A", "B"}, {"b", "c"}, {"A", "X"}};
  n.covariance = std::make_shared<DiagonalCovariance>(
      std::vector<std::pair<double, double>>{{0.004, 0.002}, {0.003, 0.003}, {0.001, 0.006}});
  return n;
}

// The number of pixels of the picture that are not white.
int Inked(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    // The comparison adds 1 or 0. qRgb gives an opaque white, so in an image with an alpha channel
    // a transparent pixel counts as ink as well.
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != qRgb(255, 255, 255);
  }
  return n;
}

std::size_t CountKind(const Diagram& d, DiagramPrimitive::Kind kind) {
  return static_cast<std::size_t>(std::count_if(d.primitives.begin(), d.primitives.end(),
                                                [kind](const auto& p) { return p.kind == kind; }));
}

class NetdispTest : public WorkbookTest {
 protected:
  // Each call gets its own copy of the tall network. Pending events are processed before
  // returning, so that the window has had its chance to lay out and paint before a test reads its
  // picture.
  Tfrmnetdisp* Open(const char* caption = kGaussDiagramCaption) {
    Tfrmnetdisp* w = OpenNetworkDiagram(*form_, caption, TallNetwork());
    QApplication::processEvents();
    return w;
  }
  // A wrong name or class is reported but null is still returned, because ASSERT cannot be used in
  // a function that returns a value. Callers that use the pointer at once depend on the name being
  // right.
  template <typename W = QWidget>
  static W* Get(Tfrmnetdisp* w, const char* name) {
    W* control = qobject_cast<W*>(w->Control(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static QString TextOf(Tfrmnetdisp* w, const char* name) {
    return Get<QLineEdit>(w, name)->text();
  }
  static void DoubleClick(Tfrmnetdisp* w) {
    QTest::mouseDClick(w->Picture(), Qt::LeftButton, {}, w->Picture()->rect().center());
  }
  // The area lists its windows in the order they were created, its default, so front() is the
  // diagram opened first and back() the latest.
  std::vector<Tfrmnetdisp*> DiagramWindows() const {
    std::vector<Tfrmnetdisp*> found;
    for (QMdiSubWindow* sub : form_->ChildArea()->subWindowList()) {
      if (auto* d = qobject_cast<Tfrmnetdisp*>(sub->widget())) found.push_back(d);
    }
    return found;
  }
};

TEST_F(NetdispTest, ThePanelOpensWithItsDefaultsAndTheNetworkDrawn) {
  Tfrmnetdisp* w = Open();
  EXPECT_EQ(w->windowTitle(), "高斯坐标系网形");
  struct Box {
    const char* name;
    const char* text;
  };
  for (const Box& b : {Box{"Edit7", "GPS 控制网"}, Box{"Edit1", "1"}, Box{"Edit2", "1"},
                       Box{"Edit3", "1"}, Box{"Edit4", "1"}, Box{"Edit5", "16"}, Box{"Edit6", "10"},
                       Box{"Edit8", "0"}, Box{"Edit9", ""}}) {
    EXPECT_EQ(TextOf(w, b.name), QString::fromUtf8(b.text)) << b.name;
  }
  EXPECT_FALSE(Get<QCheckBox>(w, "CheckBox1")->isChecked());
  struct Button {
    const char* name;
    const char* caption;
    const char* tip;
  };
  for (const Button& b : {Button{"Button1", "&S保存", "保存图形到文件（BMP格式）"},
                          Button{"Button2", "&C拷贝到剪贴板", "将图形拷贝到剪贴板（BMP格式）"},
                          Button{"Button3", "&P打印输出", "将图形输出到打印机"}}) {
    EXPECT_EQ(Get<QPushButton>(w, b.name)->text(), QString::fromUtf8(b.caption));
    EXPECT_EQ(Get<QPushButton>(w, b.name)->toolTip(), QString::fromUtf8(b.tip));
  }
  EXPECT_EQ(TextOf(w, "Edit7"), "GPS 控制网");
  EXPECT_EQ(Get<QLineEdit>(w, "Edit7")->toolTip(), "图形标题");
  // The long hint of the picture is for the status bar; it has no short one.
  EXPECT_TRUE(w->Picture()->toolTip().isEmpty());
  EXPECT_EQ(w->Picture()->statusTip(), "双击刷新");

  // No printer here: A4 upright at 600 dpi, and the example's scale.
  EXPECT_FALSE(HasPrinter(form_->Printer()));
  ASSERT_TRUE(w->LastDiagram());
  EXPECT_EQ(w->LastDiagram()->layout.page.dpiX, 600);
  EXPECT_EQ(w->ScaleLabel()->text(), "3726");
  EXPECT_EQ(w->LastDiagram()->layout.drawingScale, 3726);
  // Lines, symbols and texts on a white picture of the window's size.
  EXPECT_EQ(w->Picture()->Image().size(), w->Picture()->size());
  // A loose lower bound: the exact count changes with the fonts at hand.
  EXPECT_GT(Inked(w->Picture()->Image()), 200);
  // The frame offers a system menu and minimising, nothing more.
  const Qt::WindowFlags flags = w->parentWidget()->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(NetdispTest, TheUpDownsStepTheirBoxesFromTheFittingScaleUp) {
  Tfrmnetdisp* w = Open();
  struct Case {
    const char* arrows;
    const char* box;
    bool up;
    const char* start;
    const char* after;
  };
  // Edit5 and Edit6 step by 2 and Edit8 by 50. Edit6 at 0 does not go lower, and "x" acts as 0 and
  // becomes 2. Edit8 at 0 starts from the fitting scale, so 3726 + 50 gives 3776, and 31990 + 50 =
  // 32040 is held at 32000.
  const Case cases[] = {
      {"UpDown1", "Edit5", true, "16", "18"},       {"UpDown1", "Edit5", false, "16", "14"},
      {"UpDown2", "Edit6", false, "0", "0"},        {"UpDown2", "Edit6", true, "x", "2"},
      {"UpDown3", "Edit8", true, "0", "3776"},      {"UpDown3", "Edit8", false, "5000", "4950"},
      {"UpDown3", "Edit8", true, "31990", "32000"},
  };
  for (const Case& c : cases) {
    Get<QLineEdit>(w, c.box)->setText(QString::fromUtf8(c.start));
    auto* arrows = Get<UpDown>(w, c.arrows);
    QTest::mouseClick(c.up ? arrows->UpButton() : arrows->DownButton(), Qt::LeftButton);
    EXPECT_EQ(TextOf(w, c.box), QString::fromUtf8(c.after)) << c.arrows << " from " << c.start;
  }
}

TEST_F(NetdispTest, TheWantedScaleIsDrawnOnlyWhenItIsSmaller) {
  Tfrmnetdisp* w = Open();
  struct Case {
    const char* wanted;
    std::int64_t drawn;
  };
  // The numbers are the n of 1 : n, so the larger one is the smaller scale. 5000 beats the fitting
  // 3726 and is drawn; 2000 would overrun the page and gives way to 3726, and so does 0, which
  // asks for nothing.
  for (const Case& c : {Case{"5000", 5000}, Case{"2000", 3726}, Case{"0", 3726}}) {
    Type(w->Control("Edit8"), QString::fromUtf8(c.wanted));
    DoubleClick(w);
    ASSERT_TRUE(w->LastDiagram());
    EXPECT_EQ(w->LastDiagram()->layout.drawingScale, c.drawn) << c.wanted;
    // The label tells the scale the network fits at, whatever is wanted.
    EXPECT_EQ(w->ScaleLabel()->text(), "3726");
  }
  EXPECT_TRUE(dialogs_->messages.empty());
}

TEST_F(NetdispTest, ABoxWithoutAWholeNumberStopsTheDrawingWithTheMessage) {
  struct Case {
    const char* box;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"Edit5", "16.5", "'16.5' is not a valid integer value"},
      {"Edit6", "", "'' is not a valid integer value"},
      {"Edit8", "1:5000", "'1:5000' is not a valid integer value"},
      // The top margin places the title's line as a whole number.
      {"Edit3", "1.5", "'1.5' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    // A new window for each case, because a bad text left in one box would stop the next case too.
    Tfrmnetdisp* w = Open();
    // QImage shares its pixels until one side writes, so this copy keeps the old picture even if
    // the window paints again.
    const QImage before = w->Picture()->Image();
    dialogs_->messages.clear();
    Type(w->Control(c.box), QString::fromUtf8(c.text));
    DoubleClick(w);
    ASSERT_EQ(dialogs_->messages.size(), 1u) << c.box;
    EXPECT_EQ(dialogs_->messages[0], QString::fromUtf8(c.message));
    EXPECT_EQ(w->Picture()->Image(), before) << c.box;
    // Printing stops there too, before any file is asked for.
    dialogs_->messages.clear();
    dialogs_->shown.clear();
    Click(Get<QPushButton>(w, "Button3"));
    EXPECT_EQ(dialogs_->messages.size(), 1u);
    EXPECT_TRUE(dialogs_->shown.empty());
    w->parentWidget()->close();
  }
}

TEST_F(NetdispTest, SavingWritesABitmapWhateverTheNameUnlessAVectorFormIsNamed) {
  Tfrmnetdisp* w = Open();
  struct Case {
    const char* name;
    std::string start;
  };
  // Each start is the signature of its format. A suffix for another kind of picture, such as png
  // or jpg, still gets a bitmap under the name as given; svg, pdf and dxf are the ones that choose
  // another form.
  const Case cases[] = {
      {"net.bmp", "BM"},    {"net.png", "BM"},   {"net.jpg", "BM"},
      {"net.svg", "<?xml"}, {"net.pdf", "%PDF"}, {"net.dxf", "  0\r\nSECTION"},
  };
  for (const Case& c : cases) {
    dialogs_->File(Path(c.name));
    Click(Get<QPushButton>(w, "Button1"));
    const std::string bytes = Bytes(Path(c.name));
    EXPECT_TRUE(bytes.starts_with(c.start)) << c.name << ": " << bytes.substr(0, 12);
  }
  // The bitmap is the picture as the window shows it.
  QImage saved;
  // The format is given because the suffix says PNG while the bytes are a bitmap.
  ASSERT_TRUE(saved.load(Path("net.png"), "BMP"));
  EXPECT_EQ(saved.size(), w->Picture()->Image().size());
  // The dialog offers the four forms, the bitmap first.
  ASSERT_FALSE(dialogs_->shown.empty());
  // Refers into the record of shown dialogs, so it is read before the next click adds an entry,
  // which may move the others.
  const FileDialogState& state = dialogs_->shown.back().state;
  EXPECT_EQ(state.defaultExt, "bmp");
  EXPECT_TRUE(state.filter.startsWith(QStringLiteral("位图文件 (*.bmp)|*.bmp|")));
  for (const char* pattern : {"*.svg", "*.pdf", "*.dxf"}) {
    EXPECT_TRUE(state.filter.contains(QString::fromLatin1(pattern))) << pattern;
  }
  // Cancelled, nothing is written.
  const auto before = QDir(dir_.path()).entryList(QDir::Files).size();
  Click(Get<QPushButton>(w, "Button1"));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), before);
}

TEST_F(NetdispTest, CopyPutsThePictureOnTheClipboard) {
  Tfrmnetdisp* w = Open();
  QGuiApplication::clipboard()->clear();
  Click(Get<QPushButton>(w, "Button2"));
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), w->Picture()->Image().size());
  // The clipboard may hand the image back in another pixel format; both counts need plain opaque
  // pixels to be comparable.
  EXPECT_EQ(Inked(copied.convertToFormat(QImage::Format_RGB32)), Inked(w->Picture()->Image()));
}

TEST_F(NetdispTest, WithoutAPrinterThePageIsPrintedToTheChosenPdf) {
  Tfrmnetdisp* w = Open();
  dialogs_->File(Path("page.pdf"));
  Click(Get<QPushButton>(w, "Button3"));
  const std::string pdf = Bytes(Path("page.pdf"));
  EXPECT_TRUE(pdf.starts_with("%PDF")) << pdf.substr(0, 8);
  // One A4 page: 595 by 842 points.
  EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
  EXPECT_NE(pdf.find("595"), std::string::npos);
  ASSERT_FALSE(dialogs_->shown.empty());
  EXPECT_EQ(dialogs_->shown.back().state.defaultExt, "pdf");
  // No print dialog: a printer would get it straight away.
  EXPECT_EQ(dialogs_->printDialogs, 0);

  // Cancelled, there is no file.
  const auto before = QDir(dir_.path()).entryList(QDir::Files).size();
  Click(Get<QPushButton>(w, "Button3"));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), before);
  EXPECT_TRUE(dialogs_->messages.empty());
}

TEST_F(NetdispTest, ErrorEllipsesAreDrawnWhenAskedWithTheFactorUnderTheTitle) {
  Tfrmnetdisp* w = Open();
  ASSERT_TRUE(w->LastDiagram());
  EXPECT_EQ(CountKind(*w->LastDiagram(), DiagramPrimitive::Kind::Ellipse), 0u);
  EXPECT_FALSE(Get<QLineEdit>(w, "Edit9")->isEnabled());
  const int plain = Inked(w->Picture()->Image());

  Click(Get<QCheckBox>(w, "CheckBox1"));
  EXPECT_TRUE(Get<QLineEdit>(w, "Edit9")->isEnabled());
  DoubleClick(w);
  ASSERT_TRUE(w->LastDiagram());
  EXPECT_EQ(CountKind(*w->LastDiagram(), DiagramPrimitive::Kind::Ellipse), 3u);
  // Edit9 is still empty here, so the drawing picks the factor itself; the test asks only that
  // there is one.
  ASSERT_TRUE(w->LastDiagram()->ellipseFactor);
  EXPECT_GT(Inked(w->Picture()->Image()), plain);

  Type(w->Control("Edit9"), QStringLiteral("2000"));
  DoubleClick(w);
  ASSERT_TRUE(w->LastDiagram()->ellipseFactor);
  EXPECT_DOUBLE_EQ(*w->LastDiagram()->ellipseFactor, 2000);
  const auto factorLine =
      std::find_if(w->LastDiagram()->primitives.begin(), w->LastDiagram()->primitives.end(),
                   [](const DiagramPrimitive& p) { return p.text == EllipseFactorText(2000); });
  EXPECT_NE(factorLine, w->LastDiagram()->primitives.end());

  // The factor may have decimals, so the message speaks of a floating point value and not of an
  // integer.
  Type(w->Control("Edit9"), QStringLiteral("many"));
  dialogs_->messages.clear();
  DoubleClick(w);
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], "'many' is not a valid floating point value");
}

// Adds runs of a sample project, so the diagrams come from computed results instead of
// TallNetwork().
class NetdispRunTest : public NetdispTest {
 protected:
  // Copies the sample into the test's folder and opens the copy. Returns null after a failed
  // check, which callers must test for.
  Tfrmworkbook* SampleProject() {
    CopySample("sample.vct");
    CopySample("sample.KRL");
    Tfrmworkbook* wb = form_->OpenProject(Path("sample.KRL"));
    EXPECT_NE(wb, nullptr);
    return wb;
  }
  // F8 in Edit16 starts the run and WaitForRun() holds the test until it has ended. Without the
  // last step the run would be over but its diagram windows might not be open yet.
  void Run(Tfrmworkbook* wb) {
    PressF8(wb->Control("Edit16"));
    WaitForRun(wb);
    // The windows open on the window's thread after the lines the run sent.
    QApplication::processEvents();
  }
};

TEST_F(NetdispRunTest, TheRunOpensTheDiagramsItsBoxesAskFor) {
  struct Case {
    bool gauss;
    bool independent;
    std::vector<std::string> captions;
  };
  const Case cases[] = {
      {false, false, {}},
      {true, false, {"高斯坐标系网形"}},
      {true, true, {"高斯坐标系网形", "独立坐标系网形"}},
  };
  for (const Case& c : cases) {
    // DiagramWindows() collects what is open, so windows of the case before must go first or their
    // captions would be counted again.
    for (Tfrmnetdisp* d : DiagramWindows()) d->parentWidget()->close();
    QApplication::processEvents();
    Tfrmworkbook* wb = SampleProject();
    ASSERT_NE(wb, nullptr);
    for (auto [box, wanted] :
         {std::pair{"CheckBox3", c.gauss}, std::pair{"CheckBox6", c.independent}}) {
      // A click toggles, so the box is clicked only when the project left it in the other state.
      if (Control<QCheckBox>(wb, box)->isChecked() != wanted) Click(wb, box);
    }
    Run(wb);
    ASSERT_TRUE(dialogs_->messages.empty()) << dialogs_->messages.front().toStdString();
    std::vector<std::string> captions;
    for (Tfrmnetdisp* d : DiagramWindows()) {
      captions.push_back(d->windowTitle().toStdString());
      // The run's points and sides, drawn, with the covariance of their
      // system for the ellipses.
      const DiagramNetwork& n = d->Network();
      EXPECT_EQ(n.pointList.size(), 5u);
      EXPECT_EQ(n.points.size(), 5u);
      EXPECT_FALSE(n.sides.empty());
      EXPECT_NE(n.covariance, nullptr) << captions.back();
      ASSERT_TRUE(d->LastDiagram());
      EXPECT_EQ(CountKind(*d->LastDiagram(), DiagramPrimitive::Kind::Circle), 5u);
    }
    EXPECT_EQ(captions, c.captions);
    if (c.independent) {
      const auto& coordinates = wb->Results().coordinates;
      ASSERT_TRUE(coordinates.independent);
      // The independent diagram opens second and is therefore at the back. Each window must hold
      // the covariance of its own system: swapped ones would draw plausible but wrong ellipses.
      EXPECT_EQ(DiagramWindows().back()->Network().covariance, coordinates.independent->covariance);
      EXPECT_EQ(DiagramWindows().front()->Network().covariance, coordinates.gauss.covariance);
    }
    wb->parentWidget()->close();
    QApplication::processEvents();
  }
}

TEST_F(NetdispRunTest, TheDiagramOfARunKeepsItsPointsWhenTheNextRunChangesThem) {
  Tfrmworkbook* wb = SampleProject();
  ASSERT_NE(wb, nullptr);
  Click(wb, "CheckBox3");
  Run(wb);
  ASSERT_EQ(DiagramWindows().size(), 1u);
  Tfrmnetdisp* first = DiagramWindows().front();
  const std::vector<PlanePoint> points = first->Network().points;
  // Another datum moves every point; the open window keeps its copy.
  Type(wb, "Edit1", "-1334990.0");
  Run(wb);
  // The second run adds a window and leaves the first one open.
  ASSERT_EQ(DiagramWindows().size(), 2u);
  EXPECT_EQ(first->Network().points.front().x, points.front().x);
  EXPECT_NE(DiagramWindows().back()->Network().points.front().x, points.front().x);
}

}  // namespace
}  // namespace koral
