/*
 * Checks a generator of simulated survey networks against its own truth: each test builds a
 * network from a few parameters and a seed, then compares the written lines, the vectors, the
 * sessions and the blunders with the true coordinates kept beside them. The entries of lines,
 * vectors and baselines at one index describe the same observation, and the helpers here rely on
 * that. A parameterised suite repeats the structural checks over several network shapes, while
 * single tests cover noise, geometry, refused parameters and session labels. The last tests run
 * the built program through a shell and hold its files against what the library gives for the same
 * parameters.
 */
#include "tools/netgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"
#include "vectors/vector_file.h"

namespace koral {
namespace {

namespace fs = std::filesystem;

// Everything but the point count and the seed keeps the default of NetworkParams, so tests that
// set nothing more depend on those defaults, among them that no blunders are planted.
NetworkParams Params(int points, std::uint64_t seed) {
  NetworkParams p;
  p.points = points;
  p.seed = seed;
  return p;
}

// Taken as to minus from, the same sense as the observed dx, dy, dz. Swapping the two would turn
// every error computed from it into about twice the baseline.
std::array<double, 3> TrueDifference(const GeneratedNetwork& net, std::size_t v) {
  const Cartesian& f = net.points[static_cast<std::size_t>(net.baselines[v].from)].truth;
  const Cartesian& t = net.points[static_cast<std::size_t>(net.baselines[v].to)].truth;
  return {t.x - f.x, t.y - f.y, t.z - f.z};
}

// Observed minus true, with its sign kept, because a blunder's size is signed and is compared with
// this directly.
std::array<double, 3> Error(const GeneratedNetwork& net, std::size_t v) {
  const std::array<double, 3> d = TrueDifference(net, v);
  const tvectordata& o = net.vectors[v];
  return {o.dx - d[0], o.dy - d[1], o.dz - d[2]};
}

using Mat3 = std::array<std::array<double, 3>, 3>;

// Only six elements are stored for a vector, so the off-diagonal ones are mirrored to give the
// full symmetric matrix.
Mat3 Covariance(const tvectordata& v) {
  return {{{v.dxx, v.dxy, v.dxz}, {v.dxy, v.dyy, v.dyz}, {v.dxz, v.dyz, v.dzz}}};
}

// e' C^-1 e by the adjugate; the matrices here are far from singular.
double Mahalanobis(const Mat3& c, const std::array<double, 3>& e) {
  Mat3 adj;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices give each cofactor its sign without a separate factor, and taking the rows
      // from j and the columns from i transposes it into the adjugate. For i = 0, j = 1 the rows
      // are 2, 0 and the columns 1, 2, which gives c21*c02 - c22*c01, the negated minor as it
      // should be.
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      adj[i][j] = c[i1][j1] * c[i2][j2] - c[i1][j2] * c[i2][j1];
    }
  }
  // The first row of c times the first column of the adjugate is the determinant, so no further
  // minors are needed.
  const double det = c[0][0] * adj[0][0] + c[0][1] * adj[1][0] + c[0][2] * adj[2][0];
  double q = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) q += e[i] * adj[i][j] * e[j];
  }
  return q / det;
}

TEST(Netgen, SameSeedSameLinesOtherSeedOtherLines) {
  const GeneratedNetwork a = GenerateNetwork(Params(80, 7));
  const GeneratedNetwork b = GenerateNetwork(Params(80, 7));
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.blunderIndices, b.blunderIndices);

  const GeneratedNetwork c = GenerateNetwork(Params(80, 8));
  std::size_t same = 0;
  // The number of lines may depend on the seed, so only the positions both networks have are
  // compared.
  for (std::size_t i = 0; i < std::min(a.lines.size(), c.lines.size()); ++i) {
    if (a.lines[i] == c.lines[i]) ++same;
  }
  EXPECT_EQ(same, 0u);
}

// Adjustment tests compare a network with blunders against the same one
// without: only the blundered lines may differ.
TEST(Netgen, BlundersChangeOnlyTheirOwnLines) {
  NetworkParams p = Params(60, 3);
  const GeneratedNetwork clean = GenerateNetwork(p);
  p.blunders = 4;
  const GeneratedNetwork dirty = GenerateNetwork(p);
  ASSERT_EQ(clean.lines.size(), dirty.lines.size());
  // Collected in rising order, so the comparison below also requires blunderIndices to be sorted,
  // free of duplicates and counted from zero.
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < clean.lines.size(); ++i) {
    if (clean.lines[i] != dirty.lines[i]) differing.push_back(i);
  }
  EXPECT_EQ(differing, dirty.blunderIndices);
  EXPECT_TRUE(clean.blunderIndices.empty());
}

// The name serves as the file name of the written network and as the suffix of the test's name, so
// it must be unique and made of letters, digits or underscores only, as GoogleTest demands.
struct ShapeCase {
  const char* name;
  int points;
  std::uint64_t seed;
  int minReceivers, maxReceivers;
  double repeatFraction;
  int blunders;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class NetgenShapes : public testing::TestWithParam<ShapeCase> {
 protected:
  static NetworkParams ToParams(const ShapeCase& c) {
    NetworkParams p = Params(c.points, c.seed);
    p.minReceivers = c.minReceivers;
    p.maxReceivers = c.maxReceivers;
    p.repeatFraction = c.repeatFraction;
    p.blunders = c.blunders;
    return p;
  }
};

TEST_P(NetgenShapes, FileReadsBackAsGenerated) {
  const GeneratedNetwork net = GenerateNetwork(ToParams(GetParam()));
  const testing_support::TempDir dir;
  const std::string path = dir.File(std::string(GetParam().name) + ".vct");
  WriteTextLines(path, net.lines);
  const std::string bytes = ReadFileBytes(path);
  const std::vector<std::string> lines = ReadTextLines(path);

  // One line end for each generated line, so neither a blank line nor an unfinished last one can
  // slip in.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'),
            static_cast<std::ptrdiff_t>(net.lines.size()));
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // The sizes are asserted rather than expected, since the loop below indexes the records, vectors
  // and baselines in step.
  const std::vector<VectorRecord> records = ReadVectorLines(lines);
  ASSERT_EQ(records.size(), net.lines.size());
  ASSERT_EQ(net.vectors.size(), net.lines.size());
  ASSERT_EQ(net.baselines.size(), net.lines.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const tvectordata& r = records[i].vector;
    const tvectordata& g = net.vectors[i];
    SCOPED_TRACE(net.lines[i]);
    EXPECT_EQ(records[i].status, "");
    EXPECT_EQ(r.from, g.from);
    EXPECT_EQ(r.to, g.to);
    EXPECT_EQ(r.session, g.session);
    // Compared exactly, without a tolerance: the vectors kept in memory must be the very doubles
    // that parsing the text gives. Printing fewer digits than a vector holds would fail here.
    EXPECT_EQ(r.dx, g.dx);
    EXPECT_EQ(r.dy, g.dy);
    EXPECT_EQ(r.dz, g.dz);
    EXPECT_EQ(r.dxx, g.dxx);
    EXPECT_EQ(r.dyy, g.dyy);
    EXPECT_EQ(r.dzz, g.dzz);
    EXPECT_EQ(r.dxy, g.dxy);
    EXPECT_EQ(r.dxz, g.dxz);
    EXPECT_EQ(r.dyz, g.dyz);
    EXPECT_LE(r.from.size(), kPointNameBytes);
    EXPECT_LE(r.session.size(), kSessionBytes);
    // Cut fields would read back differently from what was generated.
    EXPECT_EQ(r.from, net.points[static_cast<std::size_t>(net.baselines[i].from)].name);
    EXPECT_EQ(r.session, net.sessions[static_cast<std::size_t>(net.baselines[i].session)].label);
  }
  // Counts the distinct names in the file, so a point that no baseline touches would show up as a
  // missing one.
  EXPECT_EQ(CollectPointNames(lines).size(), static_cast<std::size_t>(GetParam().points));
}

TEST_P(NetgenShapes, EveryPointReachableFromTheDatum) {
  const GeneratedNetwork net = GenerateNetwork(ToParams(GetParam()));
  ASSERT_EQ(net.points.size(), static_cast<std::size_t>(GetParam().points));
  EXPECT_EQ(net.datumName, net.points[0].name);
  EXPECT_EQ(net.datum.x, net.points[0].truth.x);
  EXPECT_EQ(net.datum.z, net.points[0].truth.z);

  // Each vector is entered in both directions, because a baseline ties its two points together
  // whichever way it was written.
  std::map<std::string, std::vector<std::string>> links;
  for (const tvectordata& v : net.vectors) {
    links[v.from].push_back(v.to);
    links[v.to].push_back(v.from);
  }
  std::set<std::string> reached{net.datumName};
  std::vector<std::string> stack{net.datumName};
  while (!stack.empty()) {
    const std::string p = stack.back();
    stack.pop_back();
    for (const std::string& q : links[p]) {
      // Only a point seen for the first time is pushed. That ends the walk although the network is
      // full of loops, and leaves in the set exactly the points connected to the datum.
      if (reached.insert(q).second) stack.push_back(q);
    }
  }
  EXPECT_EQ(reached.size(), net.points.size());
}

TEST_P(NetgenShapes, SessionsHoldAllTheirBaselinesAndLinkUp) {
  const ShapeCase& c = GetParam();
  const GeneratedNetwork net = GenerateNetwork(ToParams(c));

  // Grouped by the label as the file has it.
  std::map<std::string, std::set<std::pair<std::string, std::string>>> pairsOf;
  std::map<std::string, std::set<std::string>> pointsOf;
  for (const tvectordata& v : net.vectors) {
    // Ordering the two names makes A-B and B-A the same key, so a baseline observed backwards
    // within a session counts as a duplicate too. The result refers to the strings of v, hence the
    // copies made for the insertion.
    const auto key = std::minmax(v.from, v.to);
    EXPECT_TRUE(pairsOf[v.session].insert({key.first, key.second}).second)
        << v.from << "-" << v.to << " twice in session " << v.session;
    pointsOf[v.session].insert(v.from);
    pointsOf[v.session].insert(v.to);
  }
  // Two sessions sharing a label would merge into one group here and leave fewer groups than
  // sessions.
  ASSERT_EQ(pointsOf.size(), net.sessions.size());
  for (const auto& [label, pts] : pointsOf) {
    const std::size_t k = pts.size();
    EXPECT_GE(k, static_cast<std::size_t>(c.minReceivers)) << label;
    EXPECT_LE(k, static_cast<std::size_t>(c.maxReceivers)) << label;
    // Every pair of the session's points must be present: 3 points need 3 baselines, 4 need 6. As
    // duplicates were ruled out above, the count alone proves it.
    EXPECT_EQ(pairsOf[label].size(), k * (k - 1) / 2) << label;
  }

  // Planned sessions in observation order, each sharing points with the
  // planned one before; a repeat observes the same points as its original,
  // later.
  const GeneratedSession* previous = nullptr;
  std::size_t repeats = 0, planned = 0;
  for (std::size_t s = 0; s < net.sessions.size(); ++s) {
    const GeneratedSession& session = net.sessions[s];
    // A negative repeatOf marks a planned session; otherwise it is the index of the original,
    // which must come earlier in the list and be a planned session itself, so repeats never chain.
    if (session.repeatOf >= 0) {
      ++repeats;
      ASSERT_LT(static_cast<std::size_t>(session.repeatOf), s);
      EXPECT_EQ(session.points, net.sessions[static_cast<std::size_t>(session.repeatOf)].points);
      EXPECT_LT(net.sessions[static_cast<std::size_t>(session.repeatOf)].repeatOf, 0);
      // Leaves previous as it is, so that the next planned session is compared with the last
      // planned one and not with a repeat in between.
      continue;
    }
    ++planned;
    if (previous != nullptr) {
      std::size_t shared = 0;
      for (int p : session.points) {
        shared += std::count(previous->points.begin(), previous->points.end(), p);
      }
      EXPECT_GE(shared, 1u) << session.label;
    }
    previous = &session;
  }
  if (c.repeatFraction == 0) {
    EXPECT_EQ(repeats, 0u);
  }
  // At a fraction of one each planned session gets a repeat, so the two counts agree; at zero
  // there are none. Fractions in between are left unchecked, as the number then depends on the
  // draw.
  if (c.repeatFraction == 1) {
    EXPECT_EQ(repeats, planned);
  }
  // Consecutive sessions share an edge, which is thus observed twice.
  if (planned > 1) {
    EXPECT_GT(RepeatedPairCount(net), 0u);
  }
}

TEST_P(NetgenShapes, BlundersAreWhereTheLinesMissTheTruthByDecimetres) {
  const ShapeCase& c = GetParam();
  const GeneratedNetwork net = GenerateNetwork(ToParams(c));
  ASSERT_EQ(net.blunders.size(), static_cast<std::size_t>(c.blunders));
  ASSERT_EQ(net.blunderIndices.size(), net.blunders.size());
  std::vector<std::size_t> off;
  for (std::size_t v = 0; v < net.vectors.size(); ++v) {
    const std::array<double, 3> e = Error(net, v);
    // The limit lies between noise and blunder. A blunder is at least 0.2 m and the error may
    // differ from it by 0.08 m at most, so a blundered vector is off by 0.12 m or more, above the
    // 0.1 m used here.
    if (std::max({std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2])}) > 0.1) off.push_back(v);
  }
  // Equality works both ways: no vector without a planted blunder may be off by this much, and no
  // planted one may go unnoticed.
  EXPECT_EQ(off, net.blunderIndices);
  for (std::size_t i = 0; i < net.blunders.size(); ++i) {
    const GeneratedBlunder& b = net.blunders[i];
    EXPECT_EQ(b.vector, net.blunderIndices[i]);
    // The blunder sits in a single component, and its sign must agree as well: a size of -0.3
    // calls for an error between -0.38 and -0.22.
    const double e = Error(net, b.vector)[static_cast<std::size_t>(b.component)];
    EXPECT_NEAR(e, b.size, 0.08);
    EXPECT_GE(std::fabs(b.size), 0.2);
    EXPECT_LE(std::fabs(b.size), 0.6);
  }
}

// The edges are chosen on purpose: 3 points are the fewest accepted, and 4 points seen by 4
// receivers give one session of 6 vectors, all 6 of them blundered. Fractions of 0 and 1 switch on
// the exact repeat counts checked above.
INSTANTIATE_TEST_SUITE_P(Networks, NetgenShapes,
                         testing::Values(ShapeCase{"Smallest", 3, 1, 3, 4, 0.1, 0},
                                         ShapeCase{"OddCount", 41, 2, 3, 4, 0.1, 2},
                                         ShapeCase{"ThreeReceivers", 30, 3, 3, 3, 0.0, 1},
                                         ShapeCase{"FourReceivers", 31, 4, 4, 4, 1.0, 3},
                                         ShapeCase{"EveryVectorBlundered", 4, 5, 4, 4, 0.0, 6},
                                         ShapeCase{"Wide", 500, 6, 3, 4, 0.2, 10}),
                         [](const testing::TestParamInfo<ShapeCase>& i) {
                           // Gives the tests readable names in place of the running numbers
                           // GoogleTest would use.
                           return std::string(i.param.name);
                         });

TEST(Netgen, BlundersShareNoPointWhileThatIsPossible) {
  NetworkParams p = Params(200, 11);
  // Twelve blunders need 24 different points, which 200 points can supply. In a network of 4
  // points with 6 blunders sharing could not be avoided.
  p.blunders = 12;
  const GeneratedNetwork net = GenerateNetwork(p);
  std::set<int> touched;
  for (const GeneratedBlunder& b : net.blunders) {
    const GeneratedBaseline& bl = net.baselines[b.vector];
    EXPECT_TRUE(touched.insert(bl.from).second);
    EXPECT_TRUE(touched.insert(bl.to).second);
  }
}

// With noise drawn from each vector's own covariance, e' C^-1 e averages 3.
TEST(Netgen, NoiseMatchesTheCovariance) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    const GeneratedNetwork net = GenerateNetwork(Params(120, seed));
    ASSERT_GT(net.vectors.size(), 300u);
    double sum = 0;
    for (std::size_t v = 0; v < net.vectors.size(); ++v) {
      sum += Mahalanobis(Covariance(net.vectors[v]), Error(net, v));
    }
    // Dividing by 3 for each vector brings the expected value to 1. For independent vectors the
    // spread over 300 of them would be about sqrt(6 / 300) / 3 = 0.05, so the limits leave room
    // for chance, while noise twice as large as its covariance says would give a ratio near 4.
    const double ratio = sum / (3.0 * static_cast<double>(net.vectors.size()));
    EXPECT_GT(ratio, 0.7) << "seed " << seed;
    EXPECT_LT(ratio, 1.3) << "seed " << seed;
  }
}

// Back in the local frame of the from-point, the covariance shows the
// formal sigmas it was built from: a few millimetres plus up to 1 ppm
// horizontally, about twice that vertically.
TEST(Netgen, CovarianceIsLocalPrecisionRotated) {
  const GeneratedNetwork net = GenerateNetwork(Params(100, 5));
  for (std::size_t v = 0; v < net.vectors.size(); ++v) {
    const Geodetic& g = net.points[static_cast<std::size_t>(net.baselines[v].from)].geodetic;
    const double sb = std::sin(g.b), cb = std::cos(g.b), sl = std::sin(g.l), cl = std::cos(g.l);
    // The rows are the east, north and up directions at the from-point, written in the geocentric
    // axes, with b the latitude and l the longitude in radians.
    const Mat3 r{{{-sl, cl, 0}, {-sb * cl, -sb * sl, cb}, {cb * cl, cb * sl, sb}}};
    const Mat3 c = Covariance(net.vectors[v]);
    std::array<double, 3> sigmaMm{};
    for (int k = 0; k < 3; ++k) {
      double s = 0;
      for (int i = 0; i < 3; ++i) {
        // Sums up one diagonal element of R C R', the variance along local axis k in square
        // metres. The root times 1000 is the sigma in millimetres.
        for (int j = 0; j < 3; ++j) s += r[k][i] * c[i][j] * r[k][j];
      }
      sigmaMm[static_cast<std::size_t>(k)] = std::sqrt(s) * 1000;
    }
    const std::array<double, 3> d = TrueDifference(net, v);
    const double km = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 1000;
    SCOPED_TRACE(net.lines[v]);
    for (int k = 0; k < 2; ++k) {
      EXPECT_GE(sigmaMm[static_cast<std::size_t>(k)], 1.5);
      // The limit grows with the length of the baseline: at 1 km it is 1.33 * 4 = 5.32 mm, at 3 km
      // 7.98 mm.
      EXPECT_LE(sigmaMm[static_cast<std::size_t>(k)], 1.33 * (3 + km));
    }
    const double ratio = sigmaMm[2] / std::max(sigmaMm[0], sigmaMm[1]);
    EXPECT_GE(ratio, 1.6);
    // The two horizontal sigmas may differ, so the upper limit widens by their quotient. Equal
    // ones give 2.5; with 4 mm and 5 mm it is 2.5 * 1.25 = 3.125.
    EXPECT_LE(ratio, 2.5 * std::max(sigmaMm[0], sigmaMm[1]) / std::min(sigmaMm[0], sigmaMm[1]));
    // Correlated, as a processor's covariance is.
    EXPECT_NE(c[0][1], 0.0);
  }
}

TEST(Netgen, CorridorOfPairsNearTheOrigin) {
  NetworkParams p = Params(2000, 9);
  p.latitudeDeg = 34.2;
  p.longitudeDeg = 108.9;
  const GeneratedNetwork net = GenerateNetwork(p);
  constexpr double kDeg = std::numbers::pi / 180;
  EXPECT_NEAR(net.points[0].geodetic.b / kDeg, 34.2, 0.01);
  EXPECT_NEAR(net.points[0].geodetic.l / kDeg, 108.9, 0.01);
  for (const GeneratedPoint& pt : net.points) {
    EXPECT_GE(pt.geodetic.h, 400);
    EXPECT_LE(pt.geodetic.h, 700);
    // 2500 km of line folded into legs stays within a region.
    EXPECT_NEAR(pt.geodetic.b / kDeg, 34.2, 3);
    EXPECT_NEAR(pt.geodetic.l / kDeg, 108.9, 8);
  }
  // The two points of a pair and the next pair, by the true coordinates.
  auto dist = [&](std::size_t i, std::size_t j) {
    const Cartesian &a = net.points[i].truth, &b = net.points[j].truth;
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
  };
  // Points 2n and 2n + 1 form a pair, hence the step of two. Point i + 2 is the corresponding
  // point of the next pair, and the bound makes sure that this pair is complete.
  for (std::size_t i = 0; i + 3 < net.points.size(); i += 2) {
    EXPECT_GE(dist(i, i + 1), 300 - 1);
    EXPECT_LE(dist(i, i + 1), 1300);
    EXPECT_GE(dist(i, i + 2), 1400);
    EXPECT_LE(dist(i, i + 2), 3600);
  }
}

// Past a band's legs the corridor starts a band beside the last and folds
// back the other way instead of drifting on: short legs and small bands
// here, so that a small network holds many of them. Up to the first band's
// end the points are those of a corridor that never bands.
TEST(Netgen, BandsKeepTheCorridorWithinABeltOfLatitude) {
  constexpr double kDeg = std::numbers::pi / 180;
  // Returns the spread of latitude in degrees and hands the points out through the reference, so
  // that the two corridors can also be compared point by point.
  const auto extent = [&](int bandLegs, std::vector<GeneratedPoint>& points) {
    NetworkParams p = Params(3000, 4);
    p.legLengthKm = 30;
    p.bandLegs = bandLegs;
    points = GenerateNetwork(p).points;
    // Starting from the opposite ends of the latitude range lets the first point replace both.
    double lo = 90, hi = -90;
    for (const GeneratedPoint& pt : points) {
      lo = std::min(lo, pt.geodetic.b / kDeg);
      hi = std::max(hi, pt.geodetic.b / kDeg);
    }
    return hi - lo;
  };
  std::vector<GeneratedPoint> banded, unbanded;
  // A million legs to a band is far more than 3000 points can fill, so the second network never
  // reaches the end of its first band.
  const double belt = extent(5, banded), drift = extent(1000000, unbanded);
  // With about 111 km to a degree, 55 turns of 25 km make some 12 degrees, which leaves a margin
  // above 10.
  EXPECT_GT(drift, 10);  // some 55 U-turns of 25 km each
  EXPECT_LT(belt, drift / 4) << belt;
  // Five legs of 30 km hold some 120 pairs.
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(banded[i].geodetic.b, unbanded[i].geodetic.b) << i;
    EXPECT_EQ(banded[i].geodetic.l, unbanded[i].geodetic.l) << i;
  }
  // The far ends must differ, or bandLegs would have had no effect and the equality above would
  // say nothing.
  EXPECT_NE(banded.back().geodetic.b, unbanded.back().geodetic.b);
}

TEST(Netgen, ImpossibleParametersAreRefused) {
  struct Bad {
    const char* what;
    NetworkParams p;
  };
  std::vector<Bad> cases;
  // Each case changes the same small base, so a refusal can be put down to the setting named. The
  // second parameter is auto because every lambda has a type of its own.
  auto add = [&](const char* what, auto change) {
    NetworkParams p = Params(20, 1);
    change(p);
    cases.push_back({what, p});
  };
  add("two points", [](NetworkParams& p) { p.points = 2; });
  add("no points", [](NetworkParams& p) { p.points = 0; });
  add("too many points", [](NetworkParams& p) { p.points = 2000001; });
  // Both limits are set, as lowering the maximum alone would test a reversed range instead.
  add("one receiver", [](NetworkParams& p) { p.minReceivers = p.maxReceivers = 1; });
  add("reversed receivers", [](NetworkParams& p) { p.minReceivers = 4, p.maxReceivers = 3; });
  add("fraction above one", [](NetworkParams& p) { p.repeatFraction = 1.5; });
  // Every ordered comparison with NaN is false, so a check that only looks for values below 0 or
  // above 1 would let it through.
  add("fraction NaN", [](NetworkParams& p) { p.repeatFraction = std::nan(""); });
  add("negative blunders", [](NetworkParams& p) { p.blunders = -1; });
  add("more blunders than vectors", [](NetworkParams& p) { p.blunders = 10000; });
  add("polar latitude", [](NetworkParams& p) { p.latitudeDeg = 85; });
  add("zero spacing", [](NetworkParams& p) { p.minSpacing = 0; });
  add("a band without legs", [](NetworkParams& p) { p.bandLegs = 0; });
  for (const Bad& c : cases) {
    EXPECT_THROW(GenerateNetwork(c.p), KoralError) << c.what;
  }
}

TEST(NetgenSessionLabels, DecimalThenALetterAndBase36) {
  struct Case {
    std::size_t index, count;
    const char* label;
  };
  // The index counts from 0 and the label from 1; count fixes the width, four digits up to 9999
  // sessions and five beyond. From index 99999 on, a letter and four base-36 digits follow: index
  // 100009 is 10 past the start, so A000A, and 100035 is 36 past it, so A0010. A letter lasts for
  // 36^4 = 1679616 labels, after which B0000 begins.
  const Case cases[] = {
      {0, 3, "0001"},
      {9998, 9999, "9999"},
      {0, 10000, "00001"},
      {99998, 99999, "99999"},
      {0, 100000, "00001"},
      {99998, 100000, "99999"},
      {99999, 100000, "A0000"},
      {100008, 200000, "A0009"},
      {100009, 200000, "A000A"},
      {100034, 200000, "A000Z"},
      {100035, 200000, "A0010"},
      {99999 + 1679615, 2000000, "AZZZZ"},
      {99999 + 1679616, 2000000, "B0000"},
      {99999 + 26 * 1679616 - 1, 99999 + 26 * 1679616, "ZZZZZ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionLabel(c.index, c.count), c.label) << c.index << " of " << c.count;
  }
  // One session more than the 26 letters can label is refused because of the count, even though
  // index 0 by itself would have a label.
  EXPECT_THROW(SessionLabel(0, 99999 + 26 * 1679616 + 1), KoralError);
  EXPECT_THROW(SessionLabel(5, 5), KoralError);
}

// Every session of the largest network: rising byte order makes them unique,
// and capitals keep them apart also without regard to letter case.
TEST(NetgenSessionLabels, EveryLabelOfTheLargestNetworkFitsAndRises) {
  const std::size_t count = 2 * 2000000;
  std::string last;
  for (std::size_t s = 0; s < count; ++s) {
    std::string label = SessionLabel(s, count);
    ASSERT_EQ(label.size(), kSessionBytes) << s;
    ASSERT_TRUE(std::all_of(label.begin(), label.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    })) << label;
    // Comparing with the label before is enough to prove all four million distinct without storing
    // them. Decimal labels stay below the lettered ones because digits precede capitals in ASCII,
    // and the empty string at the start is below any label.
    ASSERT_LT(last, label) << s;
    last = std::move(label);
  }
}

// Past 99 999 sessions (two receivers: a session for every point) the file
// still reads back with each session under its own label.
TEST(Netgen, MoreSessionsThanDecimalLabelsReadBack) {
  NetworkParams p = Params(100001, 7);
  p.minReceivers = p.maxReceivers = 2;
  const GeneratedNetwork net = GenerateNetwork(p);
  ASSERT_GT(net.sessions.size(), 105000u);
  // The two sides of the change of scheme: index 99998 takes the last decimal label and the next
  // session the first lettered one.
  EXPECT_EQ(net.sessions[99998].label, "99999");
  EXPECT_EQ(net.sessions[99999].label, "A0000");
  EXPECT_EQ(net.points.back().name, "G100001");

  const std::vector<VectorRecord> records = ReadVectorLines(net.lines);
  ASSERT_EQ(records.size(), net.baselines.size());
  std::set<std::string> labels;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& label =
        net.sessions[static_cast<std::size_t>(net.baselines[i].session)].label;
    // Asserted, so that a single shift in the labels stops the test instead of reporting more than
    // a hundred thousand records.
    ASSERT_EQ(records[i].vector.session, label) << net.lines[i];
    // Folded to lower case before counting, so two labels that differed in letter case alone would
    // fall together and make the count below too small.
    labels.insert(AsciiLower(records[i].vector.session));
  }
  EXPECT_EQ(labels.size(), net.sessions.size());
}

TEST(NetgenDatumFile, CommentThenNameAndCoordinates) {
  NetworkParams p = Params(10, 4);
  p.blunders = 2;
  const GeneratedNetwork net = GenerateNetwork(p);
  const std::vector<std::string> lines = DatumFileLines(net);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 1), "#");
  // The comment line must mention the blundered vectors by index; looking for the second one shows
  // that the list does not stop after the first.
  EXPECT_NE(lines[0].find(std::to_string(net.blunderIndices[1])), std::string::npos);
  const std::vector<std::string> f = SplitFields(lines[1], " ");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "G0001");
  // Exact equality again: the coordinates need enough printed digits to give the same doubles when
  // parsed.
  EXPECT_EQ(ParseNumber(f[1]), net.datum.x);
  EXPECT_EQ(ParseNumber(f[2]), net.datum.y);
  EXPECT_EQ(ParseNumber(f[3]), net.datum.z);

  // The extension .vct is replaced whatever its letter case, and a name without one gets the
  // suffix appended. A file called just .vct counts as a name and not as an extension, so it is
  // kept whole.
  EXPECT_EQ(DatumFilePath("out/net.vct"), "out/net.datum.txt");
  EXPECT_EQ(DatumFilePath("NET.VCT"), "NET.datum.txt");
  EXPECT_EQ(DatumFilePath("net"), "net.datum.txt");
  EXPECT_EQ(DatumFilePath(".vct"), ".vct.datum.txt");
}

// GoogleTest builds a new fixture for each test, so every test gets an empty folder and no output
// from an earlier run.
class NetgenExecutable : public testing::Test {
 protected:
  // The exit code; what the run printed stays for Stdout and Stderr.
  int Run(const std::string& args) {
    last_ = testing_support::RunProgram(KORAL_NETGEN, args);
    return last_.exitCode;
  }
  const std::string& Stdout() const { return last_.out; }
  const std::string& Stderr() const { return last_.err; }

  testing_support::TempDir dir;
  testing_support::CliRun last_;
};

TEST_F(NetgenExecutable, WritesTheLibrarysNetworkAndItsDatum) {
  const std::string out = dir.File("corridor.vct");
  ASSERT_EQ(
      Run("--points 40 --seed 12 --blunders 2 --repeat-fraction 0.3 --receivers 3-4 -o " + out), 0)
      << Stderr();
  // These must mirror the command line above. The receiver range is not set here, so the test also
  // rests on 3 to 4 being the library's default.
  NetworkParams p = Params(40, 12);
  p.blunders = 2;
  p.repeatFraction = 0.3;
  const GeneratedNetwork net = GenerateNetwork(p);
  EXPECT_EQ(ReadTextLines(out), net.lines);
  EXPECT_EQ(ReadTextLines(dir.File("corridor.datum.txt")), DatumFileLines(net));
  const std::string& summary = Stdout();
  EXPECT_NE(summary.find("vectors " + std::to_string(net.lines.size())), std::string::npos);
}

TEST_F(NetgenExecutable, BadArgumentsExitTwoAndWriteNothing) {
  const std::string out = dir.File("x.vct");
  // The cases cover missing options, unreadable values, an unknown option, an option without its
  // value, and settings that parse but that no network can satisfy, such as 500 blunders on 10
  // points. All of them must end in the same exit code.
  const std::vector<std::string> bad{
      "--seed 1 -o " + out,     // no points
      "--points 10 -o " + out,  // no seed
      "--points 10 --seed 1",   // no output
      "--points ten --seed 1 -o " + out,
      "--points 10 --seed -1 -o " + out,
      "--points 10 --seed 1 --receivers 4-3 -o " + out,
      "--points 10 --seed 1 --blunders 500 -o " + out,
      "--points 10 --seed 1 --frobnicate -o " + out,
      "--points 10 --seed 1 -o",
  };
  for (const std::string& args : bad) {
    EXPECT_EQ(Run(args), 2) << args;
    EXPECT_NE(Stderr().find("koral-netgen: "), std::string::npos) << args;
    // The cases share one output path, so a file left behind by one would also fail those after
    // it.
    EXPECT_FALSE(fs::exists(out)) << args;
  }
}

}  // namespace
}  // namespace koral
