// The network diagram of a generated network: the layout with its
// primitives, and every file made from them (SVG, DXF, PDF, bitmaps).
//
//   build/bench/koral-diagram-bench --benchmark_filter='points:10000'
//
// The points are the generated network's Gauss-Kruger coordinates and its
// sides are the baselines, as a run would hand them to the diagram.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "core/ellipsoid.h"
#include "output/diagram_dxf.h"
#include "output/diagram_layout.h"
#include "output/diagram_svg.h"
#include "render/diagram_painter.h"
#include "tools/netgen.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

// Errors of a few millimetres in varying directions, nothing between points.
class VaryingCovariance final : public PlaneCovariance {
 public:
  explicit VaryingCovariance(std::size_t n) : n_(n) {}
  std::size_t PointCount() const override { return n_; }
  Matrix22 Block(std::size_t i, std::size_t j) const override {
    if (i != j) return {};
    const double a = 1e-6 * static_cast<double>(1 + i % 7),
                 b = 1e-6 * static_cast<double>(1 + i % 3);
    const double t = 0.37 * static_cast<double>(i);
    const double c = std::cos(t), s = std::sin(t);
    return Matrix22{
        {{{a * c * c + b * s * s, (a - b) * c * s}, {(a - b) * c * s, a * s * s + b * c * c}}}};
  }

 private:
  std::size_t n_;
};

const DiagramNetwork& Network(int points) {
  static std::map<int, DiagramNetwork> cache;
  auto it = cache.find(points);
  if (it != cache.end()) return it->second;
  NetworkParams params;
  params.points = points;
  params.seed = 1;
  const GeneratedNetwork g = GenerateNetwork(params);
  DiagramNetwork net;
  const double a = kEllipsoids[0].a, e = std::sqrt(static_cast<double>(kEllipsoids[0].e2));
  const double l0 = g.points.front().geodetic.l;
  for (const GeneratedPoint& p : g.points) {
    net.pointList.push_back(p.name);
    net.points.push_back(GaussForward(p.geodetic.b, p.geodetic.l, l0, e, a));
  }
  for (const GeneratedBaseline& b : g.baselines) {
    net.sides.emplace_back(g.points[static_cast<std::size_t>(b.from)].name,
                           g.points[static_cast<std::size_t>(b.to)].name);
  }
  net.covariance = std::make_shared<VaryingCovariance>(net.points.size());
  return cache.emplace(points, std::move(net)).first->second;
}

DiagramForm Form(bool ellipses) {
  DiagramForm form;
  form.ellipses = ellipses;
  return form;
}

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("koral-diagram-bench-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(dir); }
  ~Folder() { fs::remove_all(dir); }
  std::string File(const char* name) const { return (dir / name).string(); }
};

void Counters(benchmark::State& state, const DiagramNetwork& net, const Diagram& d) {
  state.counters["points"] = static_cast<double>(net.points.size());
  state.counters["sides"] = static_cast<double>(net.sides.size());
  state.counters["primitives"] = static_cast<double>(d.primitives.size());
}

// range(0) points, range(1) = 1 with error ellipses.
void Primitives(benchmark::State& state) {
  const DiagramNetwork& net = Network(static_cast<int>(state.range(0)));
  const DiagramForm form = Form(state.range(1) != 0);
  Diagram d;
  for (auto _ : state) {
    d = DrawDiagram(net, form, kA4Portrait600);
    benchmark::DoNotOptimize(d.primitives.data());
  }
  Counters(state, net, d);
}

enum class Output { Svg, Dxf, Pdf, Png150, Bmp150 };

// Each file as the user gets it, written atomically to disk.
void File(benchmark::State& state) {
  const DiagramNetwork& net = Network(static_cast<int>(state.range(0)));
  const Output output = static_cast<Output>(state.range(1));
  const Diagram d = DrawDiagram(net, Form(state.range(2) != 0), kA4Portrait600);
  const Folder folder;
  const std::string path = folder.File("net");
  for (auto _ : state) {
    switch (output) {
      case Output::Svg:
        WriteDiagramSvg(path, d);
        break;
      case Output::Dxf:
        WriteDiagramDxf(path, d);
        break;
      case Output::Pdf:
        WriteDiagramPdf(path, d);
        break;
      case Output::Png150:
        WriteDiagramBitmap(path, d, 150, 150, BitmapFormat::Png);
        break;
      case Output::Bmp150:
        WriteDiagramBitmap(path, d, 150, 150, BitmapFormat::Bmp);
        break;
    }
  }
  Counters(state, net, d);
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

BENCHMARK(Primitives)
    ->ArgNames({"points", "ellipses"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
// Outputs: 0 SVG, 1 DXF, 2 PDF, 3 PNG at 150 dpi, 4 BMP at 150 dpi.
BENCHMARK(File)
    ->ArgNames({"points", "output", "ellipses"})
    ->ArgsProduct({{10000}, {0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace koral

// Fonts need a QGuiApplication; the offscreen platform needs no display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
