// The workbook window on a large generated project: opening it until its
// vector grid is painted, and the whole adjustment command (F8) run on the
// worker thread until every page is filled, with the longest time the
// window's event loop went without turning meanwhile. Then the network map
// of the adjusted project: opening it until it is painted, and a redraw
// after a zoom step or a pan, with and without the error ellipses.
//
//   build/bench/koral-ui-bench --benchmark_filter='Open/points:10000'
//   build/bench/koral-ui-bench --benchmark_filter='Map'
//
// Runs on Qt's offscreen platform unless a display is asked for.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include "core/text.h"
#include "core/text_file.h"
#include "project/project_file.h"
#include "project/settings.h"
#include "tools/netgen.h"
#include "ui/dialogs.h"
#include "ui/info_pane.h"
#include "ui/main_form.h"
#include "ui/network_map_window.h"
#include "ui/table_model.h"
#include "ui/workbook_window.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

// Nobody answers: every dialog is cancelled and every question gets Yes,
// so that a run goes on past branch points.
class QuietDialogs : public DialogRunner {
 public:
  QStringList RunFileDialog(FileDialogMode, const FileDialogState&) override { return {}; }
  void ShowMessage(const QString&, const QString&) override {}
  bool AskYesNo(const QString&, const QString&) override { return true; }
  SaveChoice AskSaveChanges(const QString&, const QString&) override {
    return SaveChoice::Discard;
  }
  std::optional<QString> AskText(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  bool RunPrintDialog(QPrinter&) override { return false; }
  bool RunPrinterSetup(QPrinter&) override { return false; }
};

// A generated network and its project, as koral-netgen writes them.
struct Project {
  fs::path dir;
  std::string krl;
  explicit Project(int points) {
    NetworkParams params;
    params.points = points;
    params.seed = 1;
    const GeneratedNetwork net = GenerateNetwork(params);
    dir = fs::temp_directory_path() /
          ("koral-ui-bench-" + std::to_string(::getpid()) + "-" + std::to_string(points));
    fs::create_directories(dir);
    WriteTextLines((dir / "net.vct").string(), net.lines);
    ProjectSettings settings = DefaultProjectSettings(".");
    settings.vectorFileName = "net.vct";
    settings.datumPoint = net.datumName;
    settings.datumX = net.datum.x;
    settings.datumY = net.datum.y;
    settings.datumZ = net.datum.z;
    krl = (dir / "net.KRL").string();
    WriteFileAtomic(krl, EncodeProjectFile(settings));
  }
  ~Project() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

std::unique_ptr<TMainForm> NewMainForm() {
  auto form = std::make_unique<TMainForm>(std::make_unique<QuietDialogs>());
  form->resize(1400, 900);
  form->show();
  QApplication::processEvents();
  return form;
}

double Seconds(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// "工程项目": a new workbook loads the project, the vector page is shown
// and its grid painted.
void Open(benchmark::State& state) {
  const Project project(static_cast<int>(state.range(0)));
  int rows = 0;
  for (auto _ : state) {
    auto form = NewMainForm();
    QElapsedTimer timer;
    timer.start();
    Tfrmworkbook* wb = form->OpenProject(QString::fromStdString(project.krl));
    wb->Pages()->setCurrentIndex(1);
    wb->Grid(TableId::ADOvector)->repaint();
    QApplication::processEvents();
    state.SetIterationTime(Seconds(timer));
    rows = wb->Model(TableId::ADOvector)->rowCount();
  }
  state.counters["vectors"] = rows;
}

// F8 on the opened project until the command has ended and its pages are
// filled. A timer of the window's thread measures how long the event loop
// went without turning.
void Adjust(benchmark::State& state) {
  const Project project(static_cast<int>(state.range(0)));
  double longestStallMs = 0;
  double paneLines = 0;
  for (auto _ : state) {
    auto form = NewMainForm();
    Tfrmworkbook* wb = form->OpenProject(QString::fromStdString(project.krl));
    wb->Pages()->setCurrentIndex(1);
    QApplication::processEvents();
    form->InfoLog().Clear();

    constexpr int kTickMs = 5;
    QElapsedTimer sinceTick;
    double stall = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      stall = std::max(stall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - kTickMs);
      sinceTick.restart();
    });

    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start(kTickMs);
    wb->AdjustItem()->trigger();
    while (wb->IsRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    ticker.stop();
    // Every page shows its filled grid once.
    for (int page = 1; page < wb->Pages()->count(); ++page) {
      wb->Pages()->setCurrentIndex(page);
      wb->Pages()->currentWidget()->repaint();
    }
    QApplication::processEvents();
    state.SetIterationTime(Seconds(timer));
    longestStallMs = std::max(longestStallMs, stall);
    paneLines = static_cast<double>(form->InfoLog().Lines().size());
    if (wb->Model(TableId::ADOwgs84)->rowCount() == 0)
      state.SkipWithError("the run filled nothing");
  }
  state.counters["longest_stall_ms"] = longestStallMs;
  state.counters["pane_lines"] = paneLines;
}

// A project of that size adjusted once, kept for the map's benchmarks.
struct Adjusted {
  explicit Adjusted(int points) : project(points), form(NewMainForm()) {
    workbook = form->OpenProject(QString::fromStdString(project.krl));
    workbook->AdjustItem()->trigger();
    while (workbook->IsRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
  }
  Project project;
  std::unique_ptr<TMainForm> form;
  Tfrmworkbook* workbook = nullptr;
};

Adjusted& AdjustedProject(int points) {
  static std::map<int, std::unique_ptr<Adjusted>> projects;
  auto& p = projects[points];
  if (!p) p = std::make_unique<Adjusted>(points);
  return *p;
}

// "控制网地图...": the map built from the run's results, its window opened
// and painted.
void MapOpen(benchmark::State& state) {
  Adjusted& adjusted = AdjustedProject(static_cast<int>(state.range(0)));
  if (!adjusted.workbook->Results().adjustment) {
    state.SkipWithError("the run completed nothing");
    return;
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    Tfrmnetmap* map = OpenNetworkMap(*adjusted.form, *adjusted.workbook);
    map->parentWidget()->resize(1200, 800);
    map->View()->FitAll();
    map->View()->repaint();
    QApplication::processEvents();
    state.SetIterationTime(Seconds(timer));
    lines = map->Map().lines.size();
    map->parentWidget()->close();
    QApplication::processEvents();
  }
  state.counters["lines"] = static_cast<double>(lines);
}

// One redraw of the map after a step of the wheel about a place of the
// view or a drag, at the whole network and zoomed in four steps; with
// range(1) the point and relative ellipses on.
void MapRedraw(benchmark::State& state) {
  Adjusted& adjusted = AdjustedProject(static_cast<int>(state.range(0)));
  Tfrmnetmap* map = OpenNetworkMap(*adjusted.form, *adjusted.workbook);
  if (!map) {
    state.SkipWithError("the run completed nothing");
    return;
  }
  map->parentWidget()->resize(1200, 800);
  QApplication::processEvents();
  NetworkMapView* view = map->View();
  view->FitAll();
  view->SetPointEllipses(state.range(1) != 0);
  view->SetRelativeEllipses(state.range(1) != 0);
  QImage image(view->size(), QImage::Format_RGB32);
  const QPointF at(view->width() * 0.4, view->height() * 0.6);
  double slowestMs = 0;
  int k = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // Zoomed in four steps and out again, panned between.
    switch (k++ % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        view->ZoomAt(at, 1.25);
        break;
      case 5:
      case 6:
      case 7:
      case 8:
        view->ZoomAt(at, 0.8);
        break;
      default:
        view->PanBy(QPointF(40, -25));
    }
    QPainter painter(&image);
    view->Paint(painter);
    painter.end();
    const double seconds = Seconds(timer);
    slowestMs = std::max(slowestMs, seconds * 1e3);
    state.SetIterationTime(seconds);
  }
  state.counters["slowest_ms"] = slowestMs;
  state.counters["names_shown"] = static_cast<double>(view->ShownNames().size());
  map->parentWidget()->close();
  QApplication::processEvents();
}

BENCHMARK(Open)->ArgName("points")->Arg(1000)->Arg(10000)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(Adjust)
    ->ArgName("points")
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(MapOpen)->ArgName("points")->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(MapRedraw)
    ->ArgNames({"points", "ellipses"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace
}  // namespace koral

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
