// The height fit against the literal model written here (the normal
// equations or the multiquadric's square system, solved by Gaussian
// elimination), on generated networks adjusted by the whole command: each
// model with and without EGM96, whose undulations come independently from
// PROJ's own program `cct`. Then the refusals, the warnings of GB 50026 and
// the accuracies.

#include "heights/height_fit.h"
#include "heights/workbook_heights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "command/adjustment_command.h"
#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "support/temp_dir.h"
#include "tools/netgen.h"

namespace koral {
namespace {

using testing_support::TempDir;

// --- the literal model ---------------------------------------------------------

using Rows = std::vector<std::vector<double>>;

// Gaussian elimination with partial pivoting.
std::vector<double> Solve(Rows a, std::vector<double> b) {
  // Both arguments are copies, which the elimination overwrites: first it brings the matrix to
  // upper triangular form, then the last loop solves from the bottom row up. A singular matrix
  // would divide by zero, so callers must pass points that fix the model.
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i) {
      // The row with the largest entry in column k comes to the top. The multiquadric's system
      // needs this: its lower right 3 by 3 block is zero, so a diagonal entry may be no usable
      // pivot.
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    }
    std::swap(a[k], a[p]);
    std::swap(b[k], b[p]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (std::size_t k = n; k-- > 0;) {
    double s = b[k];
    for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  return x;
}

struct OraclePoint {
  // h is the ellipsoidal height and n the undulation, x and y are plane coordinates, all in
  // metres. check matters just where given is set; such a point is kept out of the fit and used to
  // judge it.
  double h, x, y, n;
  std::optional<double> given;
  bool check = false;
};

struct Oracle {
  // One value per input point in the same order, unknown points included. The two accuracies stay
  // empty where they have no meaning: too few fitting points or the multiquadric for the first, no
  // check points for the second.
  std::vector<double> zeta, normalHeight;
  std::optional<double> internalMm, externalMm;
  int exceeded = 0;  // check points beyond 30 sqrt(D) mm
};

// ζ_i = h − N − H at the fitting points; dx, dy in km about their mean; the
// model's terms; H = h − N − ζ everywhere.
Oracle OracleFit(const std::vector<OraclePoint>& pts, HeightModel model, double delta) {
  std::vector<std::size_t> fit;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (pts[i].given && !pts[i].check) fit.push_back(i);
  }
  // Plane coordinates run to millions of metres, and their squares would swamp the constant term
  // in the normal equations. Taking them about the mean and in km changes the coefficients but not
  // the fitted surface.
  double xm = 0, ym = 0;
  for (std::size_t i : fit) {
    xm += pts[i].x;
    ym += pts[i].y;
  }
  xm /= static_cast<double>(fit.size());
  ym /= static_cast<double>(fit.size());
  const auto terms = [&](std::size_t i, HeightModel m) {
    const double dx = (pts[i].x - xm) / 1000, dy = (pts[i].y - ym) / 1000;
    switch (m) {
      case HeightModel::Constant:
        return std::vector<double>{1};
      case HeightModel::Quadratic:
        return std::vector<double>{1, dx, dy, dx * dx, dx * dy, dy * dy};
      default:
        return std::vector<double>{1, dx, dy};
    }
  };
  // The multiquadric's kernel, in km. With delta 1.5 it is 1.5 for a point with itself and sqrt(4
  // + 2.25) = 2.5 for points 2 km apart.
  const auto q = [&](std::size_t i, std::size_t j) {
    const double dx = (pts[i].x - pts[j].x) / 1000, dy = (pts[i].y - pts[j].y) / 1000;
    return std::sqrt(dx * dx + dy * dy + delta * delta);
  };
  std::vector<double> zeta;
  for (std::size_t i : fit) zeta.push_back(pts[i].h - pts[i].n - *pts[i].given);

  std::vector<double> a, c;  // trend, multiquadric
  if (model == HeightModel::Multiquadric) {
    // One equation per fitting point makes the surface pass through it, and three more require
    // that the sums of c, c dx and c dy vanish, which makes the split into trend and kernels
    // unique. Fourteen points give a 17 by 17 system; the last three entries of b stay zero.
    const std::size_t n = fit.size(), m = n + 3;
    Rows s(m, std::vector<double>(m, 0));
    std::vector<double> b(m, 0);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t k = 0; k < n; ++k) s[r][k] = q(fit[r], fit[k]);
      const std::vector<double> t = terms(fit[r], HeightModel::Plane);
      for (std::size_t k = 0; k < 3; ++k) s[r][n + k] = s[n + k][r] = t[k];
      b[r] = zeta[r];
    }
    const std::vector<double> x = Solve(s, b);
    c.assign(x.begin(), x.begin() + static_cast<long>(n));
    a.assign(x.begin() + static_cast<long>(n), x.end());
  } else {
    // The number of unknowns is read from the terms themselves: 1, 3 or 6. Least squares then
    // needs the sums of t[j] t[k] on the left and of t[j] zeta on the right, gathered point by
    // point.
    const std::size_t u = terms(0, model).size();
    Rows nn(u, std::vector<double>(u, 0));
    std::vector<double> rhs(u, 0);
    for (std::size_t r = 0; r < fit.size(); ++r) {
      const std::vector<double> t = terms(fit[r], model);
      for (std::size_t j = 0; j < u; ++j) {
        for (std::size_t k = 0; k < u; ++k) nn[j][k] += t[j] * t[k];
        rhs[j] += t[j] * zeta[r];
      }
    }
    a = Solve(nn, rhs);
  }
  Oracle o;
  double vv = 0, dd = 0;
  int checks = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const std::vector<double> t =
        terms(i, model == HeightModel::Multiquadric ? HeightModel::Plane : model);
    double z = 0;
    for (std::size_t k = 0; k < t.size(); ++k) z += a[k] * t[k];
    for (std::size_t j = 0; j < c.size(); ++j) z += c[j] * q(i, fit[j]);
    o.zeta.push_back(z);
    o.normalHeight.push_back(pts[i].h - pts[i].n - z);
    if (!pts[i].given) continue;
    const double d = (*pts[i].given - o.normalHeight.back()) * 1000;
    if (pts[i].check) {
      dd += d * d;
      ++checks;
      double nearest = 1e300;
      for (std::size_t j : fit) {
        nearest = std::min(nearest, std::hypot(pts[i].x - pts[j].x, pts[i].y - pts[j].y) / 1000);
      }
      // The limit grows with the root of the distance to the nearest fitting point in km: 30 mm at
      // 1 km, 60 mm at 4 km.
      if (std::fabs(d) > 30 * std::sqrt(nearest)) ++o.exceeded;
    } else {
      vv += d * d;
    }
  }
  const long u = ModelUnknowns(model);
  // Without surplus points the surface runs through them and the residuals say nothing. Otherwise
  // the divisor is the surplus: 14 points and a plane leave 14 - 3 = 11. The check points did not
  // take part in the fit, so the external value divides by their plain number.
  if (model != HeightModel::Multiquadric && static_cast<long>(fit.size()) > u) {
    o.internalMm = std::sqrt(vv / static_cast<double>(static_cast<long>(fit.size()) - u));
  }
  if (checks > 0) o.externalMm = std::sqrt(dd / checks);
  return o;
}

// --- the undulations from PROJ's own program --------------------------------

#ifndef KORAL_CCT
#define KORAL_CCT "cct"
#endif

// N of EGM96 at (B, L) in degrees, by `cct` (Debian proj-bin), one call for
// all points.
std::vector<double> CctUndulations(const std::vector<std::pair<double, double>>& points) {
  const TempDir dir;
  {
    // The braces close the stream before cct starts; otherwise part of the input could still sit
    // in the buffer.
    std::ofstream in(dir.File("in.txt"));
    // The default of 6 significant digits would cut 104.123456 to 104.123, some 40 m on the
    // ground.
    in.precision(12);
    // Longitude goes first, as cct reads x before y. The height is 0, so with +multiplier=1 the
    // height that comes back is N itself.
    for (const auto& [b, l] : points) in << l << ' ' << b << " 0 0\n";
  }
  const std::string command = std::string(KORAL_CCT) +
                              " -d 8 +proj=vgridshift +grids=egm96_15.gtx +multiplier=1 < " +
                              dir.File("in.txt") + " > " + dir.File("out.txt") + " 2>&1";
  const int status = std::system(command.c_str());
  std::vector<double> n;
  std::istringstream out(TempDir::Read(dir.File("out.txt")));
  // Reading stops at the first word that is no number. stderr shares this file, so an error
  // message ends the loop early and the count below does not match; the status check prints the
  // text.
  double lon, lat, z, t;
  while (out >> lon >> lat >> z >> t) n.push_back(z);
  EXPECT_EQ(status, 0) << command
                       << " failed: cct comes with Debian proj-bin and the grid with "
                          "proj-data (scripts/bootstrap installs both): "
                       << TempDir::Read(dir.File("out.txt"));
  EXPECT_EQ(n.size(), points.size());
  return n;
}

// --- generated networks adjusted by the command -------------------------------

class HeightFitOnNetwork : public testing::Test {
 protected:
  void SetUp() override {
    NetworkParams params;
    params.points = 40;
    params.seed = 7;
    net_ = GenerateNetwork(params);
    WriteTextLines(dir_.File("net.vct"), net_.lines);
  }

  std::unique_ptr<Workbook> Open() {
    auto wb = std::make_unique<Workbook>(app_);
    wb->form.directory = dir_.Path();
    wb->form.vectorFileName = "net.vct";
    wb->form.datumPoint = net_.datumName;
    wb->form.datumX = FormatFixedTrimmed(net_.datum.x, 4);
    wb->form.datumY = FormatFixedTrimmed(net_.datum.y, 4);
    wb->form.datumZ = FormatFixedTrimmed(net_.datum.z, 4);
    EXPECT_TRUE(wb->ConfirmSettings());
    return wb;
  }

  // Known heights made from the true ellipsoidal heights the generator
  // placed: H = h − N − ζ(x, y) − e, with a smooth ζ and a few millimetres
  // e, written with 4 decimals. Points 0, 3, 6, ... are fitting points,
  // every fourth other one a check point.
  std::string WriteKnownHeights(const std::vector<double>& undulation) {
    // The raw numbers of mt19937_64 are laid down by the C++ standard, while the results of the
    // library's distributions are not; taking the remainder gives the same noise on each platform.
    std::mt19937_64 random(3);
    std::ostringstream text;
    text << "# generated\n";
    for (std::size_t i = 0; i < net_.points.size(); ++i) {
      // Among 0 to 39 this gives 14 fitting points (0, 3, ..., 39) and 7 check points (1, 5, 13,
      // 17, 25, 29, 37); 9, 21 and 33 are multiples of 3 and stay fitting points. The test below
      // expects these counts.
      const bool fitting = i % 3 == 0, check = !fitting && i % 4 == 1;
      if (!fitting && !check) continue;
      const Geodetic& g = net_.points[i].geodetic;
      const double km = 111.0;  // a rough plane is enough for a smooth surface
      const double dx = (g.b * 57.29577951308232 - 30.6) * km;
      const double dy = (g.l * 57.29577951308232 - 104.0) * km * 0.86;
      const double zeta =
          0.15 + 0.012 * dx - 0.008 * dy + 0.0004 * dx * dx - 0.0003 * dx * dy + 0.0002 * dy * dy;
      // The cast comes before the subtraction, since an unsigned value below 3000 would wrap
      // around.
      const double e = (static_cast<double>(random() % 6001) - 3000) * 1e-6;  // +-3 mm
      // Both spellings of the check mark are written, so the reader has to know both: i = 1, 17
      // and 25 get the English word, 5, 13, 29 and 37 the Chinese one.
      text << net_.points[i].name << ' ' << FormatFixedTrimmed(g.h - undulation[i] - zeta - e, 4)
           << (check ? (i % 8 == 1 ? " check" : " 检核") : "") << "\n";
    }
    return dir_.Write("known.txt", text.str());
  }

  // The command's run with the heights settings of the form.
  WorkbookResults Run(Workbook& wb) {
    ScriptedPrompts prompts;
    prompts.SetDefaultYesNo(true);
    WorkbookResults results;
    const CommandReport report = RunAdjustmentCommand(wb, results, prompts, nullptr);
    EXPECT_EQ(report.outcome, CommandOutcome::Completed) << report.failureDetail;
    return results;
  }

  TempDir dir_;
  AppState app_{dir_.Path()};
  GeneratedNetwork net_;
};

TEST_F(HeightFitOnNetwork, EachModelWithAndWithoutTheGeoidAgreesWithTheLiteralModel) {
  // The undulations at the generated points, independently of the engine.
  std::vector<std::pair<double, double>> where;
  for (const GeneratedPoint& p : net_.points) {
    where.emplace_back(p.geodetic.b * 57.29577951308232, p.geodetic.l * 57.29577951308232);
  }
  const std::vector<double> cct = CctUndulations(where);
  ASSERT_EQ(cct.size(), net_.points.size());
  const std::vector<double> zero(net_.points.size(), 0.0);

  for (const bool geoid : {false, true}) {
    // The heights are made anew for each setting: N is taken off them where the run will use
    // EGM96, so that the rest to be fitted is the same smooth surface both times. The file keeps
    // its name and is overwritten.
    const std::string known = WriteKnownHeights(geoid ? cct : zero);
    for (const HeightModel model : {HeightModel::Constant, HeightModel::Plane,
                                    HeightModel::Quadratic, HeightModel::Multiquadric}) {
      SCOPED_TRACE(std::string(HeightModelWord(model)) + (geoid ? " with EGM96" : " alone"));
      auto wb = Open();
      wb->form.heightsFile = "known.txt";
      // The form holds the model as an item number, so the cast relies on the enumerators standing
      // in the order of the items.
      wb->form.heightModel = static_cast<int>(model);
      wb->form.heightGeoid = geoid ? "egm96" : "none";
      wb->form.heightDelta = "1.5";
      const WorkbookResults results = Run(*wb);
      ASSERT_TRUE(results.heights);
      const HeightFit& fit = results.heights->fit;
      const AdjustmentResult& run = *results.adjustment;
      ASSERT_EQ(fit.rows.size(), run.pointList.size());

      // The oracle's inputs: h of the first geodetic listing, the Gauss
      // plane, N by cct, the file's heights.
      const KnownHeightsFile file = ReadKnownHeights(known);
      std::vector<OraclePoint> pts;
      for (std::size_t i = 0; i < run.pointList.size(); ++i) {
        // The run may list the points in another order than the generator, so they are paired by
        // name. g leads to the cct value of the same point; the search relies on the name being
        // there.
        std::size_t g = 0;
        while (net_.points[g].name != run.pointList[i]) ++g;
        OraclePoint p{results.coordinates.reference[i].h,
                      results.coordinates.gauss.points[i].x,
                      results.coordinates.gauss.points[i].y,
                      geoid ? cct[g] : 0.0,
                      {},
                      false};
        for (const KnownHeight& k : file.points) {
          if (k.name == run.pointList[i]) {
            p.given = k.height;
            p.check = k.check;
          }
        }
        pts.push_back(p);
      }
      const Oracle o = OracleFit(pts, model, 1.5);
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const HeightRow& r = fit.rows[i];
        EXPECT_EQ(r.name, run.pointList[i]);
        EXPECT_NEAR(r.n, pts[i].n, 1e-6) << r.name;
        EXPECT_NEAR(r.zeta, o.zeta[i], 1e-4) << r.name;
        EXPECT_NEAR(r.normalHeight, o.normalHeight[i], 1e-4) << r.name;
        EXPECT_EQ(r.kind, !pts[i].given  ? HeightKind::Unknown
                          : pts[i].check ? HeightKind::Check
                                         : HeightKind::Fitting)
            << r.name;
        // A multiquadric passes through its fitting points, so there the fitted height has to
        // equal the given one, far closer than the 0.1 mm allowed above.
        if (model == HeightModel::Multiquadric && r.kind == HeightKind::Fitting) {
          EXPECT_NEAR(r.normalHeight, *pts[i].given, 1e-6) << r.name << " is interpolated";
        }
      }
      ASSERT_EQ(fit.internalMm.has_value(), o.internalMm.has_value());
      if (o.internalMm) {
        EXPECT_NEAR(*fit.internalMm, *o.internalMm, 0.01);
      }
      ASSERT_TRUE(fit.externalMm && o.externalMm);
      EXPECT_NEAR(*fit.externalMm, *o.externalMm, 0.01);
      EXPECT_EQ(fit.fittingPoints, 14);
      EXPECT_EQ(fit.checkPoints, 7);
      EXPECT_EQ(fit.checksExceeded, o.exceeded);
      if (model == HeightModel::Quadratic) {
        EXPECT_EQ(fit.checksExceeded, 0) << "the surface is quadratic, the noise a few mm";
      }
      // Fourteen fitting and seven check points of forty keep GB 50026.
      EXPECT_TRUE(fit.warnings.empty()) << fit.warnings.front();
      EXPECT_EQ(results.heights->geoidName, geoid ? "EGM96" : "");
      // The table holds the same, to 0.1 mm.
      const Table& table = wb->GetTable(TableId::ADOheight);
      ASSERT_EQ(table.RowCount(), fit.rows.size());
      const FieldMap<HeightField> f(table);
      for (std::size_t i = 0; i < pts.size(); ++i) {
        // Rounding to 0.1 mm moves a value by up to 0.5e-4; the rest is room for the small
        // difference between the oracle and the engine.
        EXPECT_NEAR(table.Number(i, f[HeightField::NormalHeight]), o.normalHeight[i], 0.6e-4);
      }
    }
  }
}

TEST_F(HeightFitOnNetwork, TheEllipsoidalHeightsAreThoseOfTheFirstGeodeticListing) {
  auto wb = Open();
  const std::vector<double> zero(net_.points.size(), 0.0);
  WriteKnownHeights(zero);
  wb->form.heightsFile = "known.txt";
  const WorkbookResults results = Run(*wb);
  ASSERT_TRUE(results.heights);
  // "--------------输出WGS-84大地坐标--------------", then "i NAME B L h".
  const std::vector<LogLine> lines = app_.infoPane.Lines();
  // The heading is searched for because other lines may stand before it in the pane. The listing
  // follows it directly, one line per point in the order of the fit's rows.
  std::size_t at = 0;
  while (at < lines.size() && lines[at].text.find("输出WGS-84大地坐标") == std::string::npos) ++at;
  ASSERT_LT(at, lines.size());
  for (std::size_t i = 0; i < results.heights->fit.rows.size(); ++i) {
    const std::vector<std::string> f = SplitFields(lines[at + 1 + i].text, " ");
    ASSERT_EQ(f.size(), 5u) << lines[at + 1 + i].text;
    EXPECT_EQ(f[1], results.heights->fit.rows[i].name);
    EXPECT_NEAR(ParseNumber(f[4]), results.heights->fit.rows[i].h, 0.5e-4);
  }
}

// --- the pure computation on small cases --------------------------------------

HeightFitInput Grid(HeightModel model, int fittingPoints, int checkPoints, int others = 0) {
  HeightFitInput in;
  in.model = model;
  in.known.path = "k.txt";
  int line = 0;
  const auto add = [&](bool known, bool check) {
    const int i = static_cast<int>(in.points.size());
    // The points stand in rows of four, about 2 km by 1.7 km apart, and are shifted a little to
    // break the regular pattern. For i = 5, x = 3400000 + 2000 + 185 = 3402185 and y = 500000 +
    // 1700 + 250 = 501950.
    const double x = 3400000 + 2000.0 * (i % 4) + 37.0 * i;
    const double y = 500000 + 1700.0 * (i / 4) + 250.0 * ((i * i) % 3);
    const double dx = (x - 3400000) / 1000, dy = (y - 500000) / 1000;
    HeightPointInput p{"P" + std::to_string(i + 1), 500 + 3.0 * i, x, y, 0};
    in.points.push_back(p);
    if (known) {
      // ζ = 0.2 + 0.01 dx − 0.02 dy exactly, so planes fit without residuals.
      in.known.points.push_back({p.name, p.h - (0.2 + 0.01 * dx - 0.02 * dy), check, ++line});
    }
  };
  // The order matters to the tests below, which address points by index: fitting points first,
  // then check points, then the rest.
  for (int i = 0; i < fittingPoints; ++i) add(true, false);
  for (int i = 0; i < checkPoints; ++i) add(true, true);
  for (int i = 0; i < others; ++i) add(false, false);
  return in;
}

TEST(HeightFit, TheRulesOfGB50026AreWarningsOnly) {
  // The cases sit on both sides of the limits. Fitting points must be more than 1.5 times the
  // unknowns: 5 pass for a plane (4.5) and 4 do not; 9 do not for a quadratic, as 9 is not more
  // than 9. Check points must be a tenth: 3 of 30 pass, 3 of 31 fall short of 3.1, and 2 of 8 fail
  // the least number of 3.
  const struct {
    HeightModel model;
    int fitting, checks, others;
    std::vector<std::string> warnings;
  } cases[] = {
      {HeightModel::Plane, 5, 3, 0, {}},
      {HeightModel::Plane,
       4,
       3,
       0,
       {"拟合点4个, 宜多于平面模型未知数个数3的1.5倍 (GB 50026-2007 第4.4节)"}},
      {HeightModel::Constant, 2, 3, 0, {}},
      {HeightModel::Constant,
       1,
       3,
       0,
       {"拟合点1个, 宜多于常数模型未知数个数1的1.5倍 (GB 50026-2007 第4.4节)"}},
      {HeightModel::Quadratic,
       9,
       3,
       0,
       {"拟合点9个, 宜多于二次曲面模型未知数个数6的1.5倍 (GB 50026-2007 第4.4节)"}},
      {HeightModel::Quadratic, 10, 3, 0, {}},
      {HeightModel::Multiquadric, 5, 3, 0, {}},
      {HeightModel::Plane,
       6,
       2,
       0,
       {"检核点2个, 宜不少于全部高程点(8个)的10%且不少于3个 (GB 50026-2007 第4.4节)"}},
      {HeightModel::Plane, 6, 3, 21, {}},
      {HeightModel::Plane,
       6,
       3,
       22,
       {"检核点3个, 宜不少于全部高程点(31个)的10%且不少于3个 (GB 50026-2007 第4.4节)"}},
      {HeightModel::Plane,
       3,
       0,
       0,
       {"拟合点3个, 宜多于平面模型未知数个数3的1.5倍 (GB 50026-2007 第4.4节)",
        "检核点0个, 宜不少于全部高程点(3个)的10%且不少于3个 (GB 50026-2007 第4.4节)"}},
  };
  for (const auto& c : cases) {
    const HeightFit fit = FitHeights(Grid(c.model, c.fitting, c.checks, c.others));
    EXPECT_EQ(fit.warnings, c.warnings)
        << HeightModelWord(c.model) << " " << c.fitting << " " << c.checks << " " << c.others;
  }
}

TEST(HeightFit, RefusalsNameTheFileAndTheLine) {
  const struct {
    const char* name;
    HeightFitInput input;
    std::string message;
  } cases[] = {
      {"plane from two", Grid(HeightModel::Plane, 2, 3),
       "文件 k.txt: 拟合点只有2个, 少于平面模型的未知数个数3"},
      {"quadratic from five", Grid(HeightModel::Quadratic, 5, 0),
       "文件 k.txt: 拟合点只有5个, 少于二次曲面模型的未知数个数6"},
      {"multiquadric from two", Grid(HeightModel::Multiquadric, 2, 0),
       "文件 k.txt: 拟合点只有2个, 少于多面函数模型的未知数个数3"},
      {"constant from none", Grid(HeightModel::Constant, 0, 2),
       "文件 k.txt: 拟合点只有0个, 少于常数模型的未知数个数1"},
  };
  for (const auto& c : cases) {
    try {
      FitHeights(c.input);
      ADD_FAILURE() << c.name << " was fitted";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
  HeightFitInput stranger = Grid(HeightModel::Plane, 4, 0);
  stranger.known.points.push_back({"GP99", 10, true, 9});
  // The inner try compares the text and throws on, so both the message and the type are checked.
  // FitHeights returning normally would fail the outer check.
  EXPECT_THROW(
      {
        try {
          FitHeights(stranger);
        } catch (const InputError& e) {
          EXPECT_STREQ(e.what(), "文件 k.txt 第9行: 点GP99不在网中");
          throw;
        }
      },
      InputError);
  // Letter case does not count, as in the point list.
  HeightFitInput lower = Grid(HeightModel::Plane, 4, 0);
  lower.known.points[0].name = "p1";
  EXPECT_NO_THROW(FitHeights(lower));
  // CheckKnownHeights gets just the names and the model, so a strange point can be found before
  // there are coordinates.
  EXPECT_THROW(CheckKnownHeights(stranger.known, {"P1", "P2", "P3", "P4"}, HeightModel::Plane),
               InputError);
  EXPECT_NO_THROW(CheckKnownHeights(lower.known, {"P1", "P2", "P3", "P4"}, HeightModel::Plane));

  HeightFitInput delta = Grid(HeightModel::Multiquadric, 4, 0);
  delta.deltaKm = 0;
  EXPECT_THROW(FitHeights(delta), InputError);

  // Three fitting points on one line fix no plane.
  HeightFitInput line = Grid(HeightModel::Plane, 3, 0);
  // x moves 1000 m and y 500 m per point, so the three lie on one line. Their number would do for
  // a plane, so the refusal has to come from the positions.
  for (int i = 0; i < 3; ++i) {
    line.points[static_cast<std::size_t>(i)].x = 3400000 + 1000.0 * i;
    line.points[static_cast<std::size_t>(i)].y = 500000 + 500.0 * i;
  }
  EXPECT_THROW(
      {
        try {
          FitHeights(line);
        } catch (const InputError& e) {
          EXPECT_STREQ(e.what(),
                       "文件 k.txt: 拟合点的位置不能确定平面模型 (点在一条直线上或点位重合)");
          throw;
        }
      },
      InputError);
}

TEST(HeightFit, ResidualsDiscrepanciesLimitsAndAccuracies) {
  HeightFitInput in = Grid(HeightModel::Constant, 3, 2, 1);
  // ζ at the fitting points: 0.1, 0.2, 0.3 (a constant fits 0.2); the check
  // points' given heights 20 mm and 200 mm off the fitted ones.
  const double zetas[] = {0.1, 0.2, 0.3};
  for (int i = 0; i < 3; ++i) {
    in.known.points[static_cast<std::size_t>(i)].height =
        in.points[static_cast<std::size_t>(i)].h - zetas[i];
  }
  in.known.points[3].height = in.points[3].h - 0.2 + 0.020;
  in.known.points[4].height = in.points[4].h - 0.2 - 0.200;
  const HeightFit fit = FitHeights(in);
  ASSERT_EQ(fit.trend.size(), 1u);
  EXPECT_NEAR(fit.trend[0], 0.2, 1e-12);
  EXPECT_NEAR(fit.rows[0].differenceMm, 100, 1e-9);  // given − fitted
  EXPECT_NEAR(fit.rows[2].differenceMm, -100, 1e-9);
  // The sum of squares 20000 over 3 - 1 = 2 gives 100 mm. The external value below divides by the
  // 2 check points: sqrt(40400 / 2) is about 142 mm.
  EXPECT_NEAR(*fit.internalMm, std::sqrt((100.0 * 100 + 0 + 100.0 * 100) / 2), 1e-9);
  EXPECT_NEAR(fit.rows[3].differenceMm, 20, 1e-9);
  EXPECT_NEAR(fit.rows[4].differenceMm, -200, 1e-9);
  EXPECT_NEAR(*fit.externalMm, std::sqrt((20.0 * 20 + 200.0 * 200) / 2), 1e-9);
  // D: the nearest fitting point, in km.
  for (std::size_t i : {3u, 4u}) {
    double nearest = 1e9;
    for (std::size_t j : {0u, 1u, 2u}) {
      nearest = std::min(
          nearest,
          std::hypot(in.points[i].x - in.points[j].x, in.points[i].y - in.points[j].y) / 1000);
    }
    EXPECT_NEAR(fit.rows[i].nearestKm, nearest, 1e-12);
    // Point 3 is about 2.05 km from its nearest fitting point, limit 43 mm, and keeps it with 20
    // mm; point 4 at 1.96 km has 42 mm and breaks it with 200 mm.
    EXPECT_NEAR(fit.rows[i].limitMm, 30 * std::sqrt(nearest), 1e-9);
  }
  EXPECT_FALSE(fit.rows[3].exceeded);
  EXPECT_TRUE(fit.rows[4].exceeded);
  EXPECT_EQ(fit.checksExceeded, 1);
  EXPECT_EQ(fit.rows[5].kind, HeightKind::Unknown);
  EXPECT_NEAR(fit.rows[5].normalHeight, in.points[5].h - 0.2, 1e-12);
  // As many fitting points as unknowns: no internal accuracy.
  EXPECT_FALSE(FitHeights(Grid(HeightModel::Plane, 3, 3)).internalMm);
  // The multiquadric interpolates: none either, its trend and centres given.
  const HeightFit mq = FitHeights(Grid(HeightModel::Multiquadric, 6, 3));
  EXPECT_FALSE(mq.internalMm);
  EXPECT_EQ(mq.multiquadric.size(), 6u);
  EXPECT_EQ(mq.centres.front(), "P1");
  double sum = 0;
  for (double c : mq.multiquadric) sum += c;
  EXPECT_NEAR(sum, 0, 1e-9);
  // An exact plane: the plane's coefficients, the multiquadric's c near 0.
  const HeightFit plane = FitHeights(Grid(HeightModel::Plane, 6, 3));
  EXPECT_NEAR(*plane.internalMm, 0, 1e-6);
  EXPECT_NEAR(*plane.externalMm, 0, 1e-6);
  // The heights lie exactly on a plane, so the trend takes up everything and nothing is left for
  // the kernels.
  for (double c : mq.multiquadric) EXPECT_NEAR(c, 0, 1e-9);
}

TEST(HeightModelWords, FollowTheSettingsWords) {
  ASSERT_EQ(kHeightModelWords.size(), 4u);
  for (std::size_t i = 0; i < kHeightModelWords.size(); ++i) {
    const HeightModel model = *HeightModelOfItem(static_cast<int>(i));
    EXPECT_EQ(HeightModelWord(model), kHeightModelWords[i]);
    EXPECT_EQ(ParseHeightModel(kHeightModelWords[i]), model);
  }
  EXPECT_EQ(ParseHeightModel("Quadratic"), HeightModel::Quadratic);
  EXPECT_FALSE(ParseHeightModel("cubic"));
  EXPECT_FALSE(HeightModelOfItem(4));
  EXPECT_FALSE(HeightModelOfItem(-1));
}

}  // namespace
}  // namespace koral
