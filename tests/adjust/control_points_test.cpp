// The control-point file and the adjustment held to several known points.

#include "adjust/control_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "adjust/adjustment.h"
#include "adjust/workbook_adjustment.h"
#include "core/error.h"
#include "core/text.h"
#include "core/text_file.h"
#include "memory_tables.h"
#include "support/log_print.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::MemoryTables;
using testing_support::TempDir;

// ---- the file ----

TEST(ReadControlPoints, HeldAndWeightedPointsWithTheirLines) {
  TempDir dir;
  const std::string path = dir.File("control.txt");
  WriteTextLines(path, {"# 约束点", "", "  A\t402.35087 -4652995.30109 4349760.77753 ",
                        "B 1 2 3 5 6.5 7", "控制1 -1 -2 -3"});
  const ControlPointFile file = ReadControlPoints(path);
  EXPECT_EQ(file.path, path);
  ASSERT_EQ(file.points.size(), 3u);
  EXPECT_EQ(file.points[0].name, "A");
  EXPECT_EQ(file.points[0].xyz, (Xyz{402.35087, -4652995.30109, 4349760.77753}));
  // Four fields mean a held point. The seven-field B carries deviations in millimetres, while its
  // coordinates are in metres.
  EXPECT_TRUE(file.points[0].Held());
  EXPECT_EQ(file.points[0].line, 3);
  EXPECT_FALSE(file.points[1].Held());
  EXPECT_EQ(*file.points[1].sigmaMm, (Xyz{5, 6.5, 7}));
  EXPECT_EQ(file.points[1].line, 4);
  EXPECT_EQ(file.points[2].name, "控制1");  // read as GBK
  EXPECT_EQ(file.points[2].line, 5);
}

TEST(ReadControlPoints, BadLinesAreNamedByFileAndLine) {
  struct Case {
    const char* line;
    const char* detail;
  };
  // Four or seven fields are accepted, so three, five and eight all give the same format message.
  // The other cases fail on one field, and the message names that component. The limit of 10000 km
  // is 1e7 m, so -10000000.5 is out by half a metre.
  const Case cases[] = {
      {"C 1 2", "应为 点名 X Y Z (米), 或再加 X Y Z 的中误差 (毫米)"},
      {"C 1 2 3 4", "应为 点名 X Y Z (米), 或再加 X Y Z 的中误差 (毫米)"},
      {"C 1 2 3 4 5 6 7", "应为 点名 X Y Z (米), 或再加 X Y Z 的中误差 (毫米)"},
      {"C 1 2y 3", "Y不是数: 2y"},
      {"C 1 2 3 5 5 x", "Z的中误差不是数: x"},
      {"C 1 2 3 5 0 5", "Y的中误差应大于0: 0"},
      {"C 1 2 3 -5 5 5", "X的中误差应大于0: -5"},
      {"C 1.44E+50 2 3", "X超出范围(绝对值不超过10000 km): 1.44E+50"},
      {"C 1 2 -10000000.5 5 5 5", "Z超出范围(绝对值不超过10000 km): -10000000.5"},
      {"a 1 2 3", "点名a与第2行重复"},  // letter case does not count
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File("control.txt");
    WriteTextLines(path, {"# header", "A 1 2 3", c.line});
    try {
      ReadControlPoints(path);
      // Reached only when the bad line was accepted without an exception.
      ADD_FAILURE() << c.line;
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "文件 " + path + " 第3行: " + c.detail) << c.line;
    }
  }
  EXPECT_THROW(ReadControlPoints(dir.File("missing.txt")), FileError);
}

// ---- the constrained run ----

tvectordata Vec(const std::string& from, const std::string& to, const Xyz& a, const Xyz& b,
                const Xyz& error = {0, 0, 0}, double sigma = 0.003, double correlation = 0.3) {
  // The observed vector is b - a plus the given error, so a test decides exactly how far an
  // observation is from the true coordinates. With the default sigma of 3 mm the variances are
  // 9e-6 m² and the covariances 2.7e-6, -1.35e-6 and 0.9e-6, so the three components influence
  // each other. A correlation of 0 separates them, which makes results easy to work out by hand.
  tvectordata v;
  v.from = from;
  v.to = to;
  v.dx = b[0] - a[0] + error[0];
  v.dy = b[1] - a[1] + error[1];
  v.dz = b[2] - a[2] + error[2];
  const float s2 = static_cast<float>(sigma * sigma);
  v.dxx = v.dyy = v.dzz = s2;
  v.dxy = static_cast<float>(correlation) * s2;
  v.dxz = -static_cast<float>(correlation) * s2 / 2;
  v.dyz = static_cast<float>(correlation) * s2 / 3;
  v.session = "1";
  return v;
}

const Xyz kA{-1334998.9, 5328512.4, 3231580.0};
const Xyz kB{-1333998.9, 5328912.4, 3231080.0};
const Xyz kC{-1334398.9, 5329512.4, 3230280.0};
const Xyz kD{-1335598.9, 5328812.4, 3230880.0};

Xyz Plus(const Xyz& a, const Xyz& d) {
  return {a[0] + d[0], a[1] + d[1], a[2] + d[2]};
}

// The datum goes in as text with four decimals, as the settings hold it. The path given here is
// the one that appears in error messages. Outlier rejection is off, so each vector stays in and
// the degrees of freedom can be counted in advance.
AdjustmentSettings Settings(const Xyz& at, std::vector<ControlPoint> control = {}) {
  AdjustmentSettings s;
  s.datum = {"A", 0, FormatFixedTrimmed(at[0], 4), FormatFixedTrimmed(at[1], 4),
             FormatFixedTrimmed(at[2], 4)};
  s.rejectOutliers = false;
  s.control = {"control.txt", std::move(control)};
  return s;
}

// No deviations, that is nullopt, is what makes a point held. The line number matters only to
// tests that look at messages.
ControlPoint Held(const std::string& name, const Xyz& xyz, int line = 1) {
  return {name, xyz, std::nullopt, line};
}
ControlPoint Weighted(const std::string& name, const Xyz& xyz, const Xyz& sigmaMm, int line = 1) {
  return {name, xyz, sigmaMm, line};
}

// What one run leaves behind. The run may reorder the point list, and the coordinates and
// covariance blocks follow the new order, so tests look points up by name and not by a fixed
// index.
struct Adjusted {
  RunOutcome outcome;
  AdjustmentResult result;
  std::vector<LogLine> lines;
  std::vector<std::string> points;

  // The reference points into this object's result and is valid only as long as the object lives.
  // An unknown name throws, so a misspelt point cannot pass as a wrong coordinate.
  const Xyz& At(const std::string& name) const {
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i] == name) return result.adjustedXyz[i];
    }
    throw KoralError("no point " + name);
  }
  std::size_t Index(const std::string& name) const {
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i] == name) return i;
    }
    throw KoralError("no point " + name);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const LogLine& l : lines) t.push_back(l.text);
    return t;
  }
};

Adjusted Adjust(const std::vector<tvectordata>& vectors, const AdjustmentSettings& settings) {
  ScriptedPrompts prompts;
  // Questions from the run are answered yes, so it goes on without a user.
  prompts.SetDefaultYesNo(true);
  RichLog pane;
  MemoryTables tables(vectors);
  Adjusted r;
  // The run gets this list by reference and the caller sees it in its final order, matching the
  // indices of the result.
  r.points = PointListOf(vectors);
  r.outcome =
      RunAdjustment(ShareVectors(vectors), r.points, settings, pane, prompts, tables, r.result);
  r.lines = pane.Lines();
  return r;
}

// A quadrilateral with both diagonals, observed with small errors.
std::vector<tvectordata> Quad() {
  return {
      Vec("A", "B", kA, kB, {0.002, -0.001, 0.001}), Vec("B", "C", kB, kC, {-0.001, 0.003, 0.000}),
      Vec("C", "D", kC, kD, {0.001, 0.001, -0.002}), Vec("D", "A", kD, kA, {0.000, -0.002, 0.001}),
      Vec("A", "C", kA, kC, {0.003, 0.001, 0.002}),  Vec("B", "D", kB, kD, {-0.002, 0.000, 0.001})};
}

// C is held 4, -3 and 2 mm away from the coordinates the vectors were made from, so the network
// has to give way to it.
TEST(ControlledRun, HeldPointKeepsItsCoordinatesAndHasNoCovariance) {
  const Xyz givenC = Plus(kC, {0.004, -0.003, 0.002});
  const Adjusted r = Adjust(Quad(), Settings(kA, {Held("C", givenC)}));
  ASSERT_EQ(r.outcome, RunOutcome::Completed);
  // Compared without a tolerance: a held point receives no correction at all, not just a small
  // one.
  EXPECT_EQ(r.At("C"), givenC);
  const std::size_t c = r.Index("C");
  EXPECT_EQ(r.result.covariance->Block(c, c), Matrix33{});
  // The cross block must be zero too, since a fixed coordinate cannot vary together with B.
  EXPECT_EQ(r.result.covariance->Block(c, r.Index("B")), Matrix33{});
  EXPECT_GT(r.result.covariance->Block(r.Index("B"), r.Index("B")).m[0][0], 0);
  // 6 vectors, 4 points: 3 (6 - 4 + 1) = 9, and 3 for C.
  EXPECT_EQ(r.result.degreesOfFreedom, 12);
  const std::size_t wgs = r.Texts().size() - 4;  // the WGS-84 listing: D, B, C, A
  // The pane ends with four lines, one for each point, and C is third in the run's order. Its
  // deviations print as zero.
  EXPECT_EQ(r.lines[wgs + 2].text,
            "3 C  -1334398.8960 ±0.000   5329512.3970 ±0.000   3230280.0020 ±0.000 ");
}

// A deviation of 0.001 mm outweighs the 3 mm vectors so strongly that C hardly moves from its
// given place. Both ways of constraining C must then agree.
TEST(ControlledRun, TinyDeviationsGiveTheHeldResult) {
  const Xyz givenC = Plus(kC, {0.004, -0.003, 0.002});
  const Adjusted held = Adjust(Quad(), Settings(kA, {Held("C", givenC)}));
  const Adjusted weighted =
      Adjust(Quad(), Settings(kA, {Weighted("C", givenC, {1e-3, 1e-3, 1e-3})}));
  ASSERT_EQ(held.outcome, RunOutcome::Completed);
  ASSERT_EQ(weighted.outcome, RunOutcome::Completed);
  for (const char* p : {"A", "B", "C", "D"}) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(weighted.At(p)[c], held.At(p)[c], 1e-6) << p;
  }
  // Holding C removes three unknowns, 18 - 6 = 12. Weighting it adds three observations and keeps
  // the unknowns, 21 - 9 = 12.
  EXPECT_EQ(weighted.result.degreesOfFreedom, held.result.degreesOfFreedom);
  EXPECT_NEAR(weighted.result.unitWeightError / held.result.unitWeightError, 1.0, 1e-6);
  // As good as held: no standardized misfit can be formed.
  const std::vector<std::string> t = weighted.Texts();
  const auto at = std::find(t.begin(), t.end(), "{-----------约束点坐标----------}");
  ASSERT_NE(at, t.end());
  // Two lines below the title are the deviations and corrections of the first control point.
  // Dashes stand where the standardized values would be.
  EXPECT_NE(at[2].find("标准化改正数      -      -      -"), std::string::npos) << at[2];
}

// A datum A and one vector to B, B observed as well: per component the
// adjusted B is the weighted mean of A + DX and the given B, and the
// standardized misfit is (observed - given) / sqrt(s^2 + sigma^2).
TEST(ControlledRun, ListingOfTheControlPoints) {
  const Xyz givenB = kB;
  // The vector misses the given B by 5, -10 and 0 mm. With sigma 3 mm and no correlation each
  // component can be worked out alone.
  const std::vector<tvectordata> one = {Vec("A", "B", kA, kB, {0.005, -0.010, 0}, 0.003, 0)};
  AdjustmentSettings s = Settings(kA, {Weighted("B", givenB, {4, 4, 4}, 7), Held("A", kA, 9)});
  // The outlier search runs here, and the expected values need it to keep the vector. Without the
  // vector, B would stay at its given coordinates.
  s.rejectOutliers = true;
  const Adjusted r = Adjust(one, s);
  ASSERT_EQ(r.outcome, RunOutcome::Completed);
  // The weights are 1/9 for the vector and 1/16 for the given B, so the vector pulls B by 16/25 of
  // the difference: 3.2 mm in X and -6.4 mm in Y.
  EXPECT_NEAR(r.At("B")[0] - givenB[0], 0.005 * 16 / 25, 1e-9);
  EXPECT_NEAR(r.At("B")[1] - givenB[1], -0.010 * 16 / 25, 1e-9);
  // Three vector components and three coordinates of B, less the three unknowns of B. A is the
  // datum and adds nothing by being in the file.
  EXPECT_EQ(r.result.degreesOfFreedom, 3);
  // The standardized misfits are 5/5 = 1, -10/5 = -2 and 0, so the weighted sum of squares is 1 +
  // 4 = 5 over 3 degrees of freedom.
  EXPECT_NEAR(r.result.unitWeightError, std::sqrt(5.0 / 3.0), 1e-6);

  const std::vector<std::string> t = r.Texts();
  const auto mo = std::find(t.begin(), t.end(), "单位权中误差(Unit Weight): Mo=1.2910m");
  ASSERT_NE(mo, t.end());
  // The block is located from the Mo line, so the number of lines printed before it does not
  // matter.
  const std::size_t i = static_cast<std::size_t>(mo - t.begin()) + 1;
  EXPECT_EQ(r.lines[i], (LogLine{kRed, ""}));
  EXPECT_EQ(r.lines[i + 1], (LogLine{kBlack, "{-----------约束点坐标----------}"}));
  EXPECT_EQ(t[i + 2],
            "1 B 加权 已知 -1333998.9000  5328912.4000  3231080.0000 平差 -1333998.8968  "
            "5328912.3936  3231080.0000");
  EXPECT_EQ(t[i + 3],
            "    中误差(mm)   4.00   4.00   4.00 改正数(mm)     3.20    -6.40     0.00 "
            "标准化改正数   1.00  -2.00   0.00");
  // The datum is marked 基准 and has no line of deviations, so the next section follows directly.
  EXPECT_EQ(t[i + 4],
            "2 A 基准 已知 -1334998.9000  5328512.4000  3231580.0000 平差 -1334998.9000  "
            "5328512.4000  3231580.0000");
  EXPECT_EQ(r.lines[i + 5], (LogLine{kRed, ""}));
  EXPECT_EQ(t[i + 6], "        {------观测值和改正数---}");
}

TEST(ControlledRun, ConstructionStartsFromEveryHeldPoint) {
  // E, F, G hang together but on nothing that the datum reaches.
  const Xyz kE = Plus(kA, {5000, -3000, 1000});
  const Xyz kF = Plus(kE, {800, 700, -300});
  const Xyz kG = Plus(kE, {-600, 900, 400});
  std::vector<tvectordata> vectors = Quad();
  // A closed triangle with errors of 1 mm in X and 2 mm in Y, so it has a misclosure to adjust.
  for (const tvectordata& v : {Vec("E", "F", kE, kF, {0.001, 0, 0}), Vec("F", "G", kF, kG),
                               Vec("G", "E", kG, kE, {0, 0.002, 0})}) {
    vectors.push_back(v);
  }
  // With only the datum known, the second group has no starting coordinates. The run stops and
  // lists its three points.
  const Adjusted alone = Adjust(vectors, Settings(kA));
  EXPECT_EQ(alone.outcome, RunOutcome::Stopped);
  EXPECT_EQ(alone.Texts(),
            (std::vector<std::string>{"构网失败!", "还有3个点不能计算出坐标:", "G", "E", "F"}));

  // A weighted point must serve as a start as well as a held one, and either must also fix the
  // position of the triangle in the solution.
  for (const ControlPoint& g : {Held("G", kG), Weighted("G", kG, {2, 2, 2})}) {
    const Adjusted r = Adjust(vectors, Settings(kA, {g}));
    ASSERT_EQ(r.outcome, RunOutcome::Completed) << g.Held();
    for (std::size_t c = 0; c < 3; ++c) {
      // The 3 mm tolerance leaves room for the errors put into the triangle.
      EXPECT_NEAR(r.At("F")[c], kF[c], 0.003);
      EXPECT_NEAR(r.At("E")[c], kE[c], 0.003);
    }
    EXPECT_GT(r.result.covariance->Block(r.Index("E"), r.Index("E")).m[2][2], 0);
  }
}

TEST(ControlledRun, DatumInTheFile) {
  // The file's coordinates hold; a line tells when they are not the
  // settings' to 0.1 mm.
  struct Case {
    Xyz offset;
    const char* line;  // first line of the report, when told
  };
  // The first offset is about 0.07 mm long and goes unmentioned. The second is sqrt(0.6² + 0.8²) =
  // 1.0 mm, the figure in the message.
  const Case cases[] = {
      {{0.00004, -0.00003, 0.00005}, nullptr},
      {{0.0006, 0.0008, 0}, "基准点A采用约束点文件中的坐标, 与设置的坐标相差1.0mm"},
  };
  for (const Case& c : cases) {
    const Xyz inFile = Plus(kA, c.offset);
    // The name is in lower case on purpose: it must still be recognised as the datum A.
    const Adjusted r = Adjust(Quad(), Settings(kA, {Held("a", inFile)}));
    ASSERT_EQ(r.outcome, RunOutcome::Completed);
    EXPECT_EQ(r.At("A"), inFile);
    // The datum is no extra constraint.
    EXPECT_EQ(r.result.degreesOfFreedom, 9);
    if (c.line) {
      EXPECT_EQ(r.lines[0], (LogLine{kRed, c.line}));
    } else {
      EXPECT_EQ(r.lines[0].text, " KORAL开始处理数据...");
    }
  }
}

TEST(ControlledRun, ControlPointsThatDoNotFitTheNetworkFail) {
  struct Case {
    ControlPoint point;
    const char* message;
  };
  // The datum is fixed, so deviations for it are a contradiction. Z9 occurs in no vector. The
  // different line numbers show that the message takes them from the point itself.
  const Case cases[] = {
      {Weighted("A", kA, {1, 1, 1}, 4), "文件 control.txt 第4行: 基准点A是固定的, 不能给出中误差"},
      {Held("Z9", kA, 6), "文件 control.txt 第6行: 点Z9不是采用的基线向量中的点"},
  };
  for (const Case& c : cases) {
    // The run is set up here and not through Adjust, because the pane has to be examined after the
    // exception.
    ScriptedPrompts prompts;
    RichLog pane;
    const std::vector<tvectordata> vectors = Quad();
    MemoryTables tables(vectors);
    std::vector<std::string> points = PointListOf(vectors);
    AdjustmentResult result;
    try {
      RunAdjustment(ShareVectors(vectors), points, Settings(kA, {c.point}), pane, prompts, tables,
                    result);
      ADD_FAILURE() << c.message;
    } catch (const KoralError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The points are checked before the run prints its first line.
    EXPECT_TRUE(pane.Lines().empty());
  }
}

TEST(ControlledRun, EveryPointHeld) {
  // Nothing left to adjust: the vectors' residuals are their misfits.
  const Adjusted r = Adjust(Quad(), Settings(kA, {Held("B", kB), Held("C", kC), Held("D", kD)}));
  ASSERT_EQ(r.outcome, RunOutcome::Completed);
  EXPECT_EQ(r.result.degreesOfFreedom, 18);
  EXPECT_EQ(r.At("B"), kB);
  EXPECT_EQ(r.result.covariance->Block(0, 0), Matrix33{});
  // The errors put into the vectors remain as residuals, so the unit-weight error cannot be zero.
  EXPECT_GT(r.result.unitWeightError, 0);
}

// ---- the textbook network ----

std::string RealnetDir() {
  // KORAL_SOURCE_DIR must be defined by the build as a string literal.
  return std::string(KORAL_SOURCE_DIR) + "/data/realnets/ghilani-gnss/";
}

// Names, coordinates in metres and deviations in millimetres are parallel lists, one entry per
// point. The three totals come from the header line.
struct Published {
  std::vector<std::string> names;
  std::vector<Xyz> xyz;
  std::vector<Xyz> sigmaMm;
  long redundancy = 0;
  double vtpv = 0;
  double mo = 0;
};

Published ReadPublished() {
  Published p;
  for (const std::string& line : ReadTextLines(RealnetDir() + "ghilani-gnss.published.txt")) {
    const std::vector<std::string> f = SplitFields(line, " ");
    if (f.empty()) continue;
    if (f[0] == "#") {
      // "# redundancy 27, sum of squares 13.5145, unit-weight error 0.707486"
      for (std::size_t k = 0; k + 1 < f.size(); ++k) {
        const std::string next = Trim(f[k + 1]);
        const double value = ParseNumber(next.substr(0, next.find(',')));
        if (f[k] == "redundancy") p.redundancy = static_cast<long>(value);
        if (f[k] == "squares") p.vtpv = value;
        if (f[k] == "error") p.mo = value;
      }
      continue;
    }
    // A point line is the name, three coordinates and three deviations.
    p.names.push_back(f[0]);
    p.xyz.push_back({ParseNumber(f[1]), ParseNumber(f[2]), ParseNumber(f[3])});
    p.sigmaMm.push_back({ParseNumber(f[4]), ParseNumber(f[5]), ParseNumber(f[6])});
  }
  return p;
}

TEST(ControlledRun, TextbookNetworkReproducesThePublishedAdjustment) {
  const std::vector<tvectordata> vectors =
      VectorsInUse(ReadVectorLines(ReadTextLines(RealnetDir() + "ghilani-gnss.vct")));
  const ControlPointFile control = ReadControlPoints(RealnetDir() + "ghilani-gnss.control.txt");
  const Published published = ReadPublished();
  ASSERT_EQ(published.names.size(), 4u);
  // Zero would mean that the header line had not been understood.
  ASSERT_GT(published.redundancy, 0);

  // The datum A as the settings box shows it, to 0.1 mm; the file's five
  // decimals hold.
  AdjustmentSettings settings;
  settings.datum = {"A", 0, "402.3509", "-4652995.3011", "4349760.7775"};
  const Adjusted alone = Adjust(vectors, settings);
  ASSERT_EQ(alone.outcome, RunOutcome::Completed);
  // The count with the datum alone. The control file must raise it to the published redundancy.
  EXPECT_EQ(alone.result.degreesOfFreedom, 24);

  settings.control = control;
  const Adjusted r = Adjust(vectors, settings);
  ASSERT_EQ(r.outcome, RunOutcome::Completed);
  EXPECT_EQ(r.result.degreesOfFreedom, published.redundancy);
  const double mo = r.result.unitWeightError;
  EXPECT_NEAR(mo, published.mo, 1e-6);
  // The sum of squares is recovered from the unit-weight error: 0.707486² x 27 = 13.5145.
  EXPECT_NEAR(mo * mo * static_cast<double>(r.result.degreesOfFreedom), published.vtpv, 1e-4);
  const std::vector<std::string> t = r.Texts();
  EXPECT_NE(std::find(t.begin(), t.end(), "单位权中误差(Unit Weight): Mo=0.7075m"), t.end());
  // The position is checked as well as the presence: a message about the datum would push this
  // line down by one.
  EXPECT_EQ(std::find(t.begin(), t.end(), "平差中未发现粗差!") - t.begin(), 3);  // no datum line

  for (std::size_t k = 0; k < published.names.size(); ++k) {
    const std::string& name = published.names[k];
    // The published order need not be the run's, so the covariance block is found by name.
    const std::size_t i = r.Index(name);
    const Matrix33 cov = r.result.covariance->Block(i, i);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(r.At(name)[c], published.xyz[k][c], 1e-5) << name << " " << c;
      // The published deviations are matched to half a unit of their second decimal in
      // millimetres. The 1e-9 absorbs rounding in the comparison itself.
      EXPECT_NEAR(std::sqrt(cov.m[c][c]) * 1000, published.sigmaMm[k][c], 0.005 + 1e-9)
          << name << " " << c;
    }
  }
  // Exact equality again, for each point of the control file.
  for (const ControlPoint& p : control.points) EXPECT_EQ(r.At(p.name), p.xyz);
}

}  // namespace
}  // namespace koral
