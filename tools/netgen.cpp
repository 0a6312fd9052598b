/*
 * Builds a synthetic GPS network from a seed: points are laid along a winding corridor, grouped
 * into overlapping sessions, expanded into baselines, and given simulated observations with
 * matching covariances. GenerateNetwork drives the steps in a fixed order, because sessions refer
 * to points by index, baselines to sessions, and blunders to baselines. The corridor, the
 * sessions, the noise and the blunders draw from separate random streams, so extra draws in one
 * leave the others alone, but within a stream the order of the draws is part of the result. Values
 * are rounded as the text will hold them before anything is computed from them, so the exported
 * lines and the in-memory records agree. The remaining functions label sessions, describe the
 * datum and count repeated pairs.
 */
#include "tools/netgen.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <random>
#include <unordered_map>

#include "core/ellipsoid.h"
#include "core/error.h"
#include "core/small_matrix.h"
#include "core/text.h"

namespace koral {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr int kMaxPoints = 2000000;

// Distributions of our own on the raw 64-bit output: the library's
// distributions may differ between implementations, these may not.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  // [0, 1) with 53 random bits.
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  // Uses up one engine output even when lo equals hi, so narrowing a range to a single value does
  // not shift the later draws of the stream.
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

  // [lo, hi], without the bias of a plain modulo.
  int UniformInt(int lo, int hi) {
    // Needs lo <= hi and a difference that fits an int. The limit below is a multiple of range, so
    // each remainder is equally likely among the accepted values; for a range of 3 only the single
    // value 2^64 - 1 is drawn again.
    const std::uint64_t range = static_cast<std::uint64_t>(hi - lo) + 1;
    const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % range);
    std::uint64_t x;
    do {
      x = engine_();
    } while (x >= limit);
    return lo + static_cast<int>(x % range);
  }

  bool Coin() { return (engine_() >> 63) != 0; }

  // Box-Muller; the second value of each pair is kept for the next call.
  double Normal() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    // Adding 1 before scaling moves the interval from [0, 1) to (0, 1], so the logarithm never
    // sees zero.
    const double u1 = static_cast<double>((engine_() >> 11) + 1) * 0x1.0p-53;  // (0, 1]
    const double u2 = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double t = 2.0 * std::numbers::pi * u2;
    spare_ = r * std::sin(t);
    hasSpare_ = true;
    return r * std::cos(t);
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0;
  // The spare outlives calls to the other methods: a Uniform between two Normal calls neither uses
  // nor drops it.
  bool hasSpare_ = false;
};

// Seeds of independent streams from one seed (SplitMix64 finaliser).
std::uint64_t StreamSeed(std::uint64_t seed, std::uint64_t stream) {
  // Unsigned arithmetic wraps on overflow, which the mixing relies on. Neighbouring stream numbers
  // end up with unrelated seeds.
  std::uint64_t z = seed + stream * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The numbers go into StreamSeed, so changing one changes everything drawn from that stream.
enum Stream : std::uint64_t { kCorridor = 1, kSessions = 2, kNoise = 3, kBlunders = 4 };

// What a reader of the written text gets back.
double AsWritten(double x, int decimals) {
  return ParseNumber(FormatFixedTrimmed(x, decimals));
}

// Scientific form with 6 digits after the point gives seven in all: 0.0000123456789 becomes
// 1.234568e-05. Parsing that text back yields the very number a reader of it would get.
double SevenDigits(double x) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 6);
  return ParseNumber(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

// Pads but never cuts: 7 at width 4 gives "0007", while 12345 at width 4 stays as it is.
std::string ZeroPadded(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

int DecimalDigits(int value) {
  return static_cast<int>(std::to_string(value).size());
}

// A session label fills the vector table's session field, five characters:
// decimal numbers up to 99 999, then a capital letter and four base-36
// digits (A0000 to ZZZZZ). Capitals alone, so that no two labels are equal
// without regard to letter case, and in ascending byte order, so that
// sorting the labels keeps the order of the sessions.
constexpr std::size_t kDecimalLabels = 99999;
constexpr std::size_t kLetterLabelsEach = 36 * 36 * 36 * 36;
// 99 999 + 26 * 1 679 616 = 43 770 015 labels, against at most 4 000 000 sessions.
constexpr std::size_t kLabelCapacity = kDecimalLabels + 26 * kLetterLabelsEach;
// Each planned session moves on by a point at least, and each is observed
// at most twice.
static_assert(2 * static_cast<std::size_t>(kMaxPoints) <= kLabelCapacity);

// Runs before anything is drawn, and later steps lean on it: std::clamp needs an ordered height
// range, and the planner needs at least minReceivers points. The number of blunders gets only its
// lower bound here, since the number of vectors is not known until the sessions are planned;
// PlaceBlunders checks the upper one.
void Validate(const NetworkParams& p) {
  auto fail = [](const std::string& what) { throw KoralError("network generator: " + what); };
  if (p.minReceivers < 2 || p.maxReceivers < p.minReceivers || p.maxReceivers > 10) {
    fail("receivers per session must be a range within 2-10, not " +
         std::to_string(p.minReceivers) + "-" + std::to_string(p.maxReceivers));
  }
  if (p.points < p.minReceivers) {
    fail("need at least " + std::to_string(p.minReceivers) + " points, not " +
         std::to_string(p.points));
  }
  if (p.points > kMaxPoints) fail("at most " + std::to_string(kMaxPoints) + " points");
  // The floating-point tests are written as a negated "is valid", so that a NaN, for which every
  // comparison is false, is rejected too.
  if (!(p.repeatFraction >= 0 && p.repeatFraction <= 1)) {
    fail("the repeat fraction must lie in [0, 1]");
  }
  if (p.blunders < 0) fail("the number of blunders cannot be negative");
  if (!(std::fabs(p.latitudeDeg) <= 80)) fail("the latitude must lie within 80 degrees");
  if (!(p.minHeight <= p.maxHeight)) fail("the height range is empty");
  if (!(p.minSpacing > 0 && p.minSpacing <= p.maxSpacing)) fail("the spacing range is empty");
  if (!(p.legLengthKm > 0)) fail("the leg length must be positive");
  if (p.bandLegs < 1) fail("a band must hold a leg at least");
  if (!(p.minSigmaMm > 0 && p.minSigmaMm <= p.maxSigmaMm && p.minPpm >= 0 && p.minPpm <= p.maxPpm &&
        p.verticalRatio > 0)) {
    fail("the precision ranges are empty");
  }
  if (!(p.minBlunder > 0 && p.minBlunder <= p.maxBlunder)) fail("the blunder range is empty");
}

// Pairs of points along the line, left then right, numbered along it.
std::vector<GeneratedPoint> PlacePoints(const NetworkParams& p) {
  const Ellipsoid& wgs = kEllipsoids[0];
  const double a = wgs.a;
  const double e2 = static_cast<double>(wgs.e2);
  // A U-turn of 15 steps of 12 degrees: a radius of about 12 km, so the
  // next leg runs some 25 km beside the last.
  constexpr int kTurnSteps = 15;
  constexpr double kTurnStep = 12.0 * kDeg;

  Random rng(StreamSeed(p.seed, kCorridor));
  std::vector<GeneratedPoint> points;
  points.reserve(static_cast<std::size_t>(p.points));
  const int width = std::max(4, DecimalDigits(p.points));

  // b, l and h follow the centre line; the points are scattered around it without feeding back
  // into it. The heading holds the direction of the leg and changes in turns alone, while wiggle
  // is a temporary deviation added to it.
  double b = p.latitudeDeg * kDeg;
  double l = p.longitudeDeg * kDeg;
  double heading = p.azimuthDeg * kDeg;
  double wiggle = 0;
  double legTravelled = 0;
  // Steps still to go in the current U-turn, 0 on a straight leg.
  int turnLeft = 0;
  double turnSign = -1;  // the first turn is to the left
  // Legs completed in the current band, whether the leg run now goes
  // eastwards (as the first does), and whether it is a band's last one
  // running on to start the next band.
  int legsInBand = 0;
  // This merely alternates from leg to leg: true means the starting direction, whatever azimuth
  // was asked for.
  bool eastward = true;
  bool runningOn = false;
  constexpr double kBandGapM = 50000;
  double h = 0.5 * (p.minHeight + p.maxHeight);

  // Turns metres east and north into changes of latitude and longitude, using the radii of
  // curvature in the meridian and in the prime vertical at the starting latitude. It is a
  // first-order step, suited to the few kilometres moved at a time.
  auto offset = [&](double bb, double ll, double east, double north) {
    const double s = std::sin(bb);
    const double w = std::sqrt(1 - e2 * s * s);
    const double meridian = a * (1 - e2) / (w * w * w);
    const double normal = a / w;
    return std::array<double, 2>{bb + north / meridian, ll + east / (normal * std::cos(bb))};
  };

  while (static_cast<int>(points.size()) < p.points) {
    const double az = heading + wiggle;
    for (double side : {-1.0, 1.0}) {
      // With an odd number of points the last pair has its left point alone.
      if (static_cast<int>(points.size()) == p.points) break;
      const double along = rng.Uniform(-200, 200);
      const double lateral = side * rng.Uniform(150, 600);
      // Rotates (along, lateral) by the azimuth; a positive lateral lies to the right of the
      // direction of travel. At azimuth 0 it is simply east, and along is north.
      const double east = along * std::sin(az) + lateral * std::cos(az);
      const double north = along * std::cos(az) - lateral * std::sin(az);
      const auto [pb, pl] = offset(b, l, east, north);
      GeneratedPoint pt;
      pt.name = "G" + ZeroPadded(static_cast<int>(points.size()) + 1, width);
      pt.geodetic = {pb, pl, std::clamp(h + 5.0 * rng.Normal(), p.minHeight, p.maxHeight)};
      const Cartesian c = GeodeticToCartesian(a, e2, pt.geodetic.b, pt.geodetic.l, pt.geodetic.h);
      // The rounded coordinates are the truth from here on: baselines are differences of these,
      // not of the unrounded position, so the datum as written fits the network exactly.
      pt.truth = {AsWritten(c.x, 4), AsWritten(c.y, 4), AsWritten(c.z, 4)};
      points.push_back(std::move(pt));
    }

    const double ds = rng.Uniform(p.minSpacing, p.maxSpacing);
    const auto [nb, nl] = offset(b, l, ds * std::sin(az), ds * std::cos(az));
    b = nb;
    l = nl;
    if (turnLeft > 0) {
      // Fifteen steps of 12 degrees add up to 180, so the next leg runs opposite to the last. The
      // sign then flips, because alternate left and right turns keep the legs moving to the same
      // side.
      heading += turnSign * kTurnStep;
      if (--turnLeft == 0) {
        turnSign = -turnSign;
        legTravelled = 0;
        eastward = !eastward;
        legsInBand = runningOn ? 0 : legsInBand + 1;
        runningOn = false;
      }
    } else {
      legTravelled += ds;
      if (legTravelled >= p.legLengthKm * 1000) {
        // Only a leg in the starting direction may run on, so that successive bands follow each
        // other in that direction.
        if (eastward && !runningOn && legsInBand + 1 >= p.bandLegs) {
          // The band is full: on past its end, then turn the other way.
          legTravelled -= p.legLengthKm * 1000 + kBandGapM;
          runningOn = true;
          turnSign = -turnSign;
        } else {
          turnLeft = kTurnSteps;
        }
      }
    }
    // Each step keeps nine tenths of the old deviation and adds about a degree of noise, so the
    // line curves gently but is always drawn back to the heading of the leg.
    wiggle = std::clamp(0.9 * wiggle + 1.0 * kDeg * rng.Normal(), -10 * kDeg, 10 * kDeg);
    h += 15.0 * rng.Normal();
    // Reflects the height at the limit, so 390 with a minimum of 400 becomes 410. The min and max
    // stop the reflection from leaving a narrow range at the other end.
    if (h < p.minHeight) h = std::min(2 * p.minHeight - h, p.maxHeight);
    if (h > p.maxHeight) h = std::max(2 * p.maxHeight - h, p.minHeight);
  }
  return points;
}

// Leapfrog sessions over consecutive points, each sharing an edge (two
// points) with the one before; some observed again a little later.
std::vector<GeneratedSession> PlanSessions(const NetworkParams& p, Random& rng) {
  std::vector<std::vector<int>> planned;
  int start = 0;
  for (;;) {
    const int k = std::min(rng.UniformInt(p.minReceivers, p.maxReceivers), p.points);
    // The last session is pushed back to end on the last point rather than losing receivers, and
    // may then share more than two points with the one before. With 10 points, start 7 and k = 4
    // it covers points 6 to 9. The cap on k keeps start from going negative.
    if (start + k > p.points) start = p.points - k;
    std::vector<int> pts(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) pts[static_cast<std::size_t>(i)] = start + i;
    planned.push_back(std::move(pts));
    if (start + k >= p.points) break;
    // Two points are shared, but only one when k is 2, as start would otherwise stand still and
    // the loop never end. It advances by 1 for k = 2 or 3, and by 2 for k = 4.
    start += k - std::min(2, k - 1);
  }

  const std::size_t last = planned.size() - 1;
  std::vector<std::vector<std::size_t>> repeatsAfter(planned.size());
  for (std::size_t j = 0; j < planned.size(); ++j) {
    if (rng.Uniform() < p.repeatFraction) {
      // A repeat due past the end is moved to the last planned session; the last session itself is
      // therefore repeated right after its first observation.
      const std::size_t due = std::min(last, j + static_cast<std::size_t>(rng.UniformInt(1, 3)));
      repeatsAfter[due].push_back(j);
    }
  }

  std::vector<GeneratedSession> sessions;
  // Maps an index in planned to one in sessions, which differ once a repeat has been inserted. The
  // entry for j must be set before the repeats are added, since j can be among its own repeats.
  std::vector<int> observedAs(planned.size(), -1);
  for (std::size_t j = 0; j < planned.size(); ++j) {
    observedAs[j] = static_cast<int>(sessions.size());
    sessions.push_back({"", planned[j], -1});
    for (std::size_t r : repeatsAfter[j]) sessions.push_back({"", planned[r], observedAs[r]});
  }
  // Labels come last because their width depends on the final number of sessions, repeats
  // included.
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    sessions[s].label = SessionLabel(s, sessions.size());
  }
  return sessions;
}

// Vectors for the blunders, as far as possible with no point in common, so
// that each stands out on its own.
std::vector<GeneratedBlunder> PlaceBlunders(const NetworkParams& p,
                                            const std::vector<GeneratedBaseline>& baselines) {
  std::vector<GeneratedBlunder> out;
  if (p.blunders == 0) return out;
  const int m = static_cast<int>(baselines.size());
  if (p.blunders > m) {
    throw KoralError("network generator: " + std::to_string(p.blunders) +
                     " blunders asked for, but the network has only " + std::to_string(m) +
                     " vectors");
  }
  Random rng(StreamSeed(p.seed, kBlunders));
  std::vector<int> order(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) order[static_cast<std::size_t>(i)] = i;
  // Fisher-Yates shuffle, giving a random order in which to try the vectors.
  for (int i = m - 1; i > 0; --i) {
    std::swap(order[static_cast<std::size_t>(i)],
              order[static_cast<std::size_t>(rng.UniformInt(0, i))]);
  }
  std::vector<bool> touched(static_cast<std::size_t>(p.points), false);
  std::vector<bool> chosen(static_cast<std::size_t>(m), false);
  std::vector<int> picks;
  // First pass: takes a vector only if neither end belongs to one already taken.
  for (int v : order) {
    if (static_cast<int>(picks.size()) == p.blunders) break;
    const GeneratedBaseline& bl = baselines[static_cast<std::size_t>(v)];
    if (touched[static_cast<std::size_t>(bl.from)] || touched[static_cast<std::size_t>(bl.to)]) {
      continue;
    }
    touched[static_cast<std::size_t>(bl.from)] = touched[static_cast<std::size_t>(bl.to)] = true;
    chosen[static_cast<std::size_t>(v)] = true;
    picks.push_back(v);
  }
  // Second pass: fills up regardless of shared points, but never takes a vector twice. As blunders
  // <= m was checked above, the requested number is always reached.
  for (int v : order) {
    if (static_cast<int>(picks.size()) == p.blunders) break;
    if (!chosen[static_cast<std::size_t>(v)]) picks.push_back(v);
  }
  for (int v : picks) {
    GeneratedBlunder bl;
    bl.vector = static_cast<std::size_t>(v);
    bl.component = rng.UniformInt(0, 2);
    bl.size = rng.Uniform(p.minBlunder, p.maxBlunder) * (rng.Coin() ? -1.0 : 1.0);
    out.push_back(bl);
  }
  // Sorted only after the sizes are drawn, so the draws follow the order of picking. No vector
  // occurs twice, so the order is unambiguous.
  std::sort(out.begin(), out.end(), [](const GeneratedBlunder& x, const GeneratedBlunder& y) {
    return x.vector < y.vector;
  });
  return out;
}

// The matrix of the six terms as a reader holds them.
Matrix33 AsRead(const std::array<double, 6>& t) {
  std::array<double, 6> f;
  for (std::size_t i = 0; i < 6; ++i) f[i] = static_cast<double>(static_cast<float>(t[i]));
  return {{{{f[0], f[3], f[4]}, {f[3], f[1], f[5]}, {f[4], f[5], f[2]}}}};
}

// The covariance of one vector as the file will hold it: the six terms
// dxx dyy dzz dxy dxz dyz to seven significant digits. A reader keeps them
// in single precision, so that is what the noise is drawn from.
std::array<double, 6> VectorCovariance(const NetworkParams& p, const Geodetic& at, double length,
                                       double quality, Random& rng) {
  // Parts per million times kilometres gives millimetres. With quality 1, 2.5 mm and 0.75 ppm over
  // 4 km make 2.5 + 3.0 = 5.5 mm horizontally; the division by 1000 below turns the sigmas into
  // metres.
  const double km = length / 1000.0;
  const double horizontal =
      quality * (rng.Uniform(p.minSigmaMm, p.maxSigmaMm) + rng.Uniform(p.minPpm, p.maxPpm) * km);
  const double se = horizontal * rng.Uniform(0.9, 1.1) / 1000.0;
  const double sn = horizontal * rng.Uniform(0.9, 1.1) / 1000.0;
  const double su = horizontal * p.verticalRatio * rng.Uniform(0.9, 1.1) / 1000.0;
  double ren = rng.Uniform(-0.3, 0.3), reu = rng.Uniform(-0.3, 0.3), rnu = rng.Uniform(-0.3, 0.3);

  const double sb = std::sin(at.b), cb = std::cos(at.b), sl = std::sin(at.l), cl = std::cos(at.l);
  // Rows: east, north, up in the Earth-centred frame.
  const Matrix33 r{{{{-sl, cl, 0}, {-sb * cl, -sb * sl, cb}, {cb * cl, cb * sl, sb}}}};

  // A retry only halves the correlations and draws nothing new, so the number of random values
  // used per vector does not depend on it. The test is made on the rounded single-precision matrix
  // because the caller factors that same matrix.
  for (;;) {
    const Matrix33 enu{{{{se * se, ren * se * sn, reu * se * su},
                         {ren * se * sn, sn * sn, rnu * sn * su},
                         {reu * se * su, rnu * sn * su, su * su}}}};
    const Matrix33 c = RotatedBack(r, enu);
    std::array<double, 6> t{c(0, 0), c(1, 1), c(2, 2), c(0, 1), c(0, 2), c(1, 2)};
    for (double& x : t) x = SevenDigits(x);
    Matrix33 low;
    if (LowerCholesky(AsRead(t), low)) return t;
    // Rounding never breaks correlations this weak; should it, weaken them.
    ren *= 0.5;
    reu *= 0.5;
    rnu *= 0.5;
  }
}

}  // namespace

std::string SessionLabel(std::size_t index, std::size_t count) {
  // The second condition also rejects a count of 0, for which no index is valid.
  if (count > kLabelCapacity || index >= count) {
    throw KoralError("network generator: no five-character label for session " +
                     std::to_string(index + 1) + " of " + std::to_string(count));
  }
  if (count <= kDecimalLabels) {
    // 100 sessions give "0001" to "0100", and 12 345 sessions start at "00001".
    return ZeroPadded(static_cast<int>(index) + 1,
                      std::max(4, DecimalDigits(static_cast<int>(count))));
  }
  if (index < kDecimalLabels) return ZeroPadded(static_cast<int>(index) + 1, 5);
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Counts from the first letter label: index 99 999 gives n = 0 and "A0000", and n = 37 gives
  // "A0011", as 37 = 1 * 36 + 1. After 1 679 616 labels the letter moves on to "B0000". The loop
  // fills the digits from the right.
  std::size_t n = index - kDecimalLabels;
  std::string label(5, '0');
  label[0] = static_cast<char>('A' + n / kLetterLabelsEach);
  n %= kLetterLabelsEach;
  for (std::size_t i = 4; i > 0; --i, n /= 36) label[i] = kDigits[n % 36];
  return label;
}

GeneratedNetwork GenerateNetwork(const NetworkParams& params) {
  Validate(params);
  GeneratedNetwork net;
  net.points = PlacePoints(params);

  Random sessionRng(StreamSeed(params.seed, kSessions));
  net.sessions = PlanSessions(params, sessionRng);
  for (std::size_t s = 0; s < net.sessions.size(); ++s) {
    const std::vector<int>& pts = net.sessions[s].points;
    // Every pair within the session gives one baseline, k * (k - 1) / 2 in all, so 6 for four
    // receivers. The coin decides which end is the start.
    for (std::size_t i = 0; i < pts.size(); ++i) {
      for (std::size_t j = i + 1; j < pts.size(); ++j) {
        GeneratedBaseline bl{pts[i], pts[j], static_cast<int>(s)};
        if (sessionRng.Coin()) std::swap(bl.from, bl.to);
        net.baselines.push_back(bl);
      }
    }
  }

  net.blunders = PlaceBlunders(params, net.baselines);
  // Holds pointers into net.blunders, which must not be changed while they are in use. A null
  // entry means the vector has no blunder.
  std::vector<const GeneratedBlunder*> blunderOf(net.baselines.size(), nullptr);
  for (const GeneratedBlunder& b : net.blunders) {
    blunderOf[b.vector] = &b;
    net.blunderIndices.push_back(b.vector);
  }

  Random noiseRng(StreamSeed(params.seed, kNoise));
  // One factor per session, shared by all its vectors, so that whole sessions are better or worse
  // than others.
  std::vector<double> quality(net.sessions.size());
  for (double& q : quality) q = noiseRng.Uniform(0.85, 1.2);

  net.lines.reserve(net.baselines.size());
  net.vectors.reserve(net.baselines.size());
  for (std::size_t v = 0; v < net.baselines.size(); ++v) {
    const GeneratedBaseline& bl = net.baselines[v];
    const GeneratedPoint& from = net.points[static_cast<std::size_t>(bl.from)];
    const GeneratedPoint& to = net.points[static_cast<std::size_t>(bl.to)];
    const std::array<double, 3> truth{to.truth.x - from.truth.x, to.truth.y - from.truth.y,
                                      to.truth.z - from.truth.z};
    const double length =
        std::sqrt(truth[0] * truth[0] + truth[1] * truth[1] + truth[2] * truth[2]);
    const std::array<double, 6> t = VectorCovariance(
        params, from.geodetic, length, quality[static_cast<std::size_t>(bl.session)], noiseRng);
    Matrix33 low;
    // The result needs no check: VectorCovariance returns only terms whose matrix has passed this
    // same factorisation.
    LowerCholesky(AsRead(t), low);
    // Braces fix the evaluation order from left to right. Three normals per vector leave a spare
    // over after every other one, which becomes the first value of the next vector.
    const std::array<double, 3> z{noiseRng.Normal(), noiseRng.Normal(), noiseRng.Normal()};

    std::array<double, 3> obs{};
    // Multiplying independent unit normals z by the lower factor L gives noise with covariance L *
    // L^T, the matrix just factored. The sum stops at k = c because L is zero above its diagonal.
    for (int c = 0; c < 3; ++c) {
      double noise = 0;
      for (int k = 0; k <= c; ++k) noise += low(c, k) * z[k];
      obs[c] = truth[c] + noise;
    }
    // Added after the noise and without drawing from its stream, so a blunder changes only its own
    // component.
    if (const GeneratedBlunder* b = blunderOf[v]) obs[b->component] += b->size;

    tvectordata rec;
    rec.from = from.name;
    rec.to = to.name;
    rec.dx = AsWritten(obs[0], 4);
    rec.dy = AsWritten(obs[1], 4);
    rec.dz = AsWritten(obs[2], 4);
    rec.dxx = static_cast<float>(t[0]);
    rec.dyy = static_cast<float>(t[1]);
    rec.dzz = static_cast<float>(t[2]);
    rec.dxy = static_cast<float>(t[3]);
    rec.dxz = static_cast<float>(t[4]);
    rec.dyz = static_cast<float>(t[5]);
    rec.session = net.sessions[static_cast<std::size_t>(bl.session)].label;

    VectorExportRow row;
    row.from = rec.from;
    row.to = rec.to;
    // The covariance terms go out as the seven-digit doubles, while the record holds them as
    // floats, as a reader would after parsing.
    row.values = {rec.dx, rec.dy, rec.dz, t[0], t[1], t[2], t[3], t[4], t[5]};
    row.session = rec.session;
    net.lines.push_back(WriteVectorLine(row));
    // The record is moved away here, so the row has to be filled from it beforehand.
    net.vectors.push_back(std::move(rec));
  }

  // Validate demands at least two points, so front() exists.
  net.datumName = net.points.front().name;
  net.datum = net.points.front().truth;
  return net;
}

std::vector<std::string> DatumFileLines(const GeneratedNetwork& network) {
  std::string comment = "# datum of a generated network: " + std::to_string(network.points.size()) +
                        " points, " + std::to_string(network.lines.size()) + " vectors, " +
                        std::to_string(network.sessions.size()) + " sessions, ";
  if (network.blunderIndices.empty()) {
    comment += "no blunders";
  } else {
    comment += "blunders in vector lines (from 0):";
    for (std::size_t i : network.blunderIndices) comment += " " + std::to_string(i);
  }
  const Cartesian& d = network.datum;
  // The coordinates were already rounded to four decimals when the point was placed, so writing
  // them loses nothing.
  return {comment, network.datumName + " " + FormatFixedTrimmed(d.x, 4) + " " +
                       FormatFixedTrimmed(d.y, 4) + " " + FormatFixedTrimmed(d.z, 4)};
}

std::string DatumFilePath(const std::string& vectorFilePath) {
  const std::size_t n = vectorFilePath.size();
  // The extension is matched in any letter case, so "A.VCT" gives "A.datum.txt". A name that is
  // nothing but ".vct" fails n > 4 and gets the suffix appended, rather than losing its whole
  // name.
  if (n > 4 && EqualsIgnoringAsciiCase(std::string_view(vectorFilePath).substr(n - 4), ".vct")) {
    return vectorFilePath.substr(0, n - 4) + ".datum.txt";
  }
  return vectorFilePath + ".datum.txt";
}

std::size_t RepeatedPairCount(const GeneratedNetwork& network) {
  const std::uint64_t n = network.points.size();
  std::unordered_map<std::uint64_t, int> seen;
  seen.reserve(network.baselines.size());
  std::size_t repeated = 0;
  for (const GeneratedBaseline& b : network.baselines) {
    // Ordering the ends makes both directions one pair, and since hi < n, lo * n + hi is unique:
    // with 10 points the pair 3 and 7 gives 37.
    const std::uint64_t lo = static_cast<std::uint64_t>(std::min(b.from, b.to));
    const std::uint64_t hi = static_cast<std::uint64_t>(std::max(b.from, b.to));
    // Counts a pair at its second sighting only, so a third adds nothing. The edge shared by
    // successive sessions is observed in both and counts too, not just the pairs of repeated
    // sessions.
    if (++seen[lo * n + hi] == 2) ++repeated;
  }
  return repeated;
}

}  // namespace koral
