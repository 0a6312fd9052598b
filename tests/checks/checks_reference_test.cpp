// The checks against their first, plain implementations, kept here as the
// reference: string keys in hash maps, every name copied. The fast paths
// must give the same results to the bit, on hand-made corner cases and on
// generated networks salted with the cases that tell keys apart: names and
// sessions differing only in letter case, pairs observed in several
// sessions and both ways, a pair observed twice in one session, vectors
// from a point to itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "checks/loops.h"
#include "checks/network_grade.h"
#include "checks/repeated_baselines.h"
#include "core/text.h"
#include "support/generated_network.h"

namespace koral {
namespace {

// --- the reference implementations -------------------------------------------

namespace reference {

// Maps session and directed pair, exactly as spelled, to the position of the first such vector. It
// keeps positions only, so the list given to Measure must be the one the index was built from.
class VectorIndex {
 public:
  explicit VectorIndex(const std::vector<tvectordata>& vectors) {
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      // try_emplace leaves an existing entry alone, so of two vectors with one session and one
      // direction the earlier in the list is used and the later is ignored.
      first_.try_emplace(Key{vectors[i].session, vectors[i].from, vectors[i].to}, i);
    }
  }

  // Returns the position of the vector and the sign its components need when walked from `from` to
  // `to`: 1 as stored, -1 against its direction.
  std::optional<std::pair<std::size_t, double>> Find(const std::string& session,
                                                     const std::string& from,
                                                     const std::string& to) const {
    // Both directions are looked up because the earlier vector wins, whichever way it points. In
    // kCorners, A to B in s1 finds B to A at position 0 and A to B at position 1, so the answer is
    // (0, -1) and dx counts as 1000.01, not 1000.
    const auto forward = first_.find(Key{session, from, to});
    const auto backward = first_.find(Key{session, to, from});
    if (forward == first_.end() && backward == first_.end()) return std::nullopt;
    // For a vector from a point to itself both lookups hit the same entry. The <= gives that tie
    // to the forward case, so its components keep their sign.
    if (backward == first_.end() ||
        (forward != first_.end() && forward->second <= backward->second))
      return std::make_pair(forward->second, 1.0);
    return std::make_pair(backward->second, -1.0);
  }

 private:
  // Comparing the three strings one by one keeps AB to C apart from A to BC, which a key made by
  // joining the names would merge. Letter case counts.
  struct Key {
    std::string session, from, to;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<std::string>{}(k.session);
      // Each name is mixed with the hash so far, so swapping from and to normally gives another
      // hash. A collision costs only time, as equality still decides.
      for (const std::string* s : {&k.from, &k.to})
        h ^= std::hash<std::string>{}(*s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      return h;
    }
  };
  std::unordered_map<Key, std::size_t, KeyHash> first_;
};

// Walks a line such as "A s1|B s1|C s1|A": a start point, then steps of session and next point. On
// kCorners the x components are 1000.01 (B to A reversed), -500 and -500, so wx is about 0.01, and
// the loop closes because it ends at A.
LoopClosure Measure(const VectorIndex& index, const std::vector<tvectordata>& vectors,
                    std::string_view line) {
  LoopClosure loop;
  const std::vector<std::string> fields = SplitFields(line, " ");
  // An empty line or a lone start point has no step to measure and gives the default LoopClosure.
  if (fields.size() < 2) return loop;
  const std::string& start = fields[0];
  std::string from = start;
  std::string firstSession;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string& step = fields[i];
    const std::string session = NthField(step, '|', 1);
    const std::string point = NthField(step, '|', 2);
    // Counted before the lookup, so the step that breaks a loop is included: "A s4|B s4|C s4|A"
    // ends with steps at 1.
    ++loop.steps;
    // An empty point must not reach the index. For "A s1|" the lookup would otherwise match the
    // corner vector from "" to A in s1, backwards, and the step would count as found.
    const auto found = step.find('|') == std::string::npos || point.empty()
                           ? std::nullopt
                           : index.Find(session, from, point);
    // The sums of the steps already walked stay in the result. ExpectSameClosures compares them
    // for broken loops too, so the fast path has to stop at the same step.
    if (!found) {
      loop.status = LoopClosure::Status::Broken;
      return loop;
    }
    const tvectordata& v = vectors[found->first];
    const double sign = found->second;
    loop.wx += sign * v.dx;
    loop.wy += sign * v.dy;
    loop.wz += sign * v.dz;
    loop.sumSquaredLengths += v.dx * v.dx + v.dy * v.dy + v.dz * v.dz;
    // One step in a session other than the first step's makes the loop Independent, and later
    // steps cannot undo it. The comparison is by exact spelling, so s1 and S1 are two sessions.
    if (i == 1)
      firstSession = session;
    else if (session != firstSession)
      loop.kind = LoopKind::Independent;
    from = point;
  }
  // Finding every step is not enough: "A s1|B s1|C" stops at C and is Broken. The names must agree
  // in letter case as well.
  loop.status = from == start ? LoopClosure::Status::Closed : LoopClosure::Status::Broken;
  return loop;
}

// Writes the loop in the form Measure reads: session s1 with points A, B and C gives "A s1|B s1|C
// s1|A".
std::string Triangle(const std::string& session, const std::string& p1, const std::string& p2,
                     const std::string& p3) {
  const std::string s = " " + session + "|";
  return p1 + s + p2 + s + p3 + s + p1;
}

// Builds triangles from the first points met in each session without asking whether their sides
// were observed. In kCorners, s1 yields B, A, C and AB, and the triangle B, A, AB measures as
// Broken because no vector joins A and AB.
std::vector<std::string> FindSynchronousLoops(const std::vector<tvectordata>& vectors) {
  std::vector<std::string> sessions;
  std::unordered_set<std::string> seenSessions;
  std::unordered_map<std::string, std::vector<const tvectordata*>> bySession;
  for (const tvectordata& v : vectors) {
    // Sessions are listed once regardless of letter case, but their vectors are grouped by exact
    // spelling. After s1 has been seen, S1 gets no entry of its own and its vectors contribute to
    // no loop.
    if (seenSessions.insert(AsciiLower(v.session)).second) sessions.push_back(v.session);
    bySession[v.session].push_back(&v);
  }
  std::vector<std::string> loops;
  for (const std::string& s : sessions) {
    const std::vector<const tvectordata*>& members = bySession[s];
    // This counts vectors, not distinct pairs, so three observations of one pair pass here and are
    // only stopped by the check on the number of points.
    if (members.size() < 3) continue;
    std::vector<std::string> points;
    std::unordered_set<std::string> seenPoints;
    for (const tvectordata* v : members) {
      for (const std::string* name : {&v->from, &v->to}) {
        // The size test comes first, so nothing is added after the fourth point. Names differing
        // only in case are one point, kept in the spelling met first.
        if (points.size() < 4 && seenPoints.insert(AsciiLower(*name)).second)
          points.push_back(*name);
      }
    }
    if (points.size() < 3) continue;
    loops.push_back(Triangle(s, points[0], points[1], points[2]));
    // With four points the triangle of points 0, 2 and 3 is left out: its closure follows from
    // those of the other three.
    if (points.size() >= 4) {
      loops.push_back(Triangle(s, points[0], points[1], points[3]));
      loops.push_back(Triangle(s, points[1], points[2], points[3]));
    }
  }
  return loops;
}

struct DirectedPair {
  std::string from;
  std::string to;
  bool operator==(const DirectedPair&) const = default;
};

// The hash of `from` is stirred into that of `to`, so the two directions of a pair normally hash
// differently. AssessRepeatedBaselines therefore has to look up each direction itself.
struct DirectedPairHash {
  std::size_t operator()(const DirectedPair& p) const {
    const std::size_t h = std::hash<std::string>{}(p.from);
    return h ^ (std::hash<std::string>{}(p.to) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// Fills in the means, tolerances and flags of a group. The group must not be empty, as the sums
// are divided by its size, and its members must already be turned to the group's direction, or
// opposite observations would cancel in the means.
void Judge(RepeatedGroup& g, std::int32_t a, std::int32_t b) {
  const double k = static_cast<double>(g.members.size());
  double sx = 0, sy = 0, sz = 0, ss = 0;
  for (const RepeatedMember& m : g.members) {
    sx += m.dx;
    sy += m.dy;
    sz += m.dz;
    ss += m.length;
  }
  g.meanDx = sx / k;
  g.meanDy = sy / k;
  g.meanDz = sz / k;
  g.meanLength = ss / k;
  const double factor = 2 * std::sqrt(2.0);
  // In the order dx, dy, dz, length. The mean components can be negative, so their absolute values
  // are passed as the distance; the mean length needs no such step.
  g.tolerance = {
      factor * GradeSigma(a, b, std::abs(g.meanDx)), factor * GradeSigma(a, b, std::abs(g.meanDy)),
      factor * GradeSigma(a, b, std::abs(g.meanDz)), factor * GradeSigma(a, b, g.meanLength)};
  // A second pass, since no member can be judged before the means are known. Deviations are held
  // against half the tolerance: two values of 1000.00 and 1000.02 each lie 0.01 from their mean,
  // half their difference. A deviation exactly at the limit is not exceeded.
  for (RepeatedMember& m : g.members) {
    m.lengthExceeded = std::abs(m.length - g.meanLength) > g.tolerance[3] / 2;
    m.componentExceeded = std::abs(m.dx - g.meanDx) > g.tolerance[0] / 2 ||
                          std::abs(m.dy - g.meanDy) > g.tolerance[1] / 2 ||
                          std::abs(m.dz - g.meanDz) > g.tolerance[2] / 2;
  }
}

// Groups the observations of a pair over all sessions, in the direction first seen and in order of
// first appearance. In kCorners the group B to A holds dx of -1000.01, -1000, -1000.02 and
// -1000.05, with a mean of -1000.02.
std::vector<RepeatedGroup> AssessRepeatedBaselines(const std::vector<tvectordata>& vectors,
                                                   std::int32_t a, std::int32_t b) {
  std::vector<RepeatedGroup> groups;
  std::unordered_map<DirectedPair, std::size_t, DirectedPairHash> byPair;
  for (const tvectordata& v : vectors) {
    RepeatedMember m;
    m.session = v.session;
    // A group is created only when neither direction is known, so the map holds at most one
    // direction of a pair. A vector from a point to itself matches here and keeps its sign.
    auto same = byPair.find(DirectedPair{v.from, v.to});
    std::size_t index;
    double sign = 1;
    if (same != byPair.end()) {
      index = same->second;
    } else if (auto opposite = byPair.find(DirectedPair{v.to, v.from}); opposite != byPair.end()) {
      index = opposite->second;
      sign = -1;
    } else {
      // Taken before push_back, so it is the position of the new group. Positions stay valid when
      // the vector of groups reallocates, which pointers would not.
      index = groups.size();
      groups.push_back(RepeatedGroup{v.from, v.to, {}, 0, 0, 0, 0, {}});
      byPair.emplace(DirectedPair{v.from, v.to}, index);
    }
    m.dx = sign * v.dx;
    m.dy = sign * v.dy;
    m.dz = sign * v.dz;
    // The length is the same in either direction. Judge averages these lengths, which is not the
    // same as the length of the mean vector.
    m.length = std::sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
    groups[index].members.push_back(std::move(m));
  }
  std::vector<RepeatedGroup> repeated;
  for (RepeatedGroup& g : groups) {
    if (g.members.size() < 2) continue;
    Judge(g, a, b);
    repeated.push_back(std::move(g));
  }
  return repeated;
}

}  // namespace reference

// --- comparisons -------------------------------------------------------------

// With `alone`, each line is also measured on its own, indexing the vectors
// anew.
void ExpectSameClosures(const std::vector<tvectordata>& vectors,
                        const std::vector<std::string>& lines, bool alone) {
  const reference::VectorIndex index(vectors);
  const LoopMeter meter(vectors);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const LoopClosure want = reference::Measure(index, vectors, line);
    std::vector<LoopClosure> results = {meter.Measure(line)};
    if (alone) results.push_back(MeasureLoop(vectors, line));
    for (const LoopClosure& got : results) {
      // A differing status ends the whole function, so the remaining lines are not compared; the
      // other fields are checked without stopping.
      ASSERT_EQ(got.status, want.status);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.steps, want.steps);
      // The same vectors in the same order: equal to the bit.
      EXPECT_EQ(got.wx, want.wx);
      EXPECT_EQ(got.wy, want.wy);
      EXPECT_EQ(got.wz, want.wz);
      EXPECT_EQ(got.sumSquaredLengths, want.sumSquaredLengths);
    }
  }
}

// Compares doubles for equality, so the tested code must also add up the members in the same
// order, since floating-point sums depend on it.
void ExpectSameGroups(const std::vector<tvectordata>& vectors, std::int32_t a, std::int32_t b) {
  const std::vector<RepeatedGroup> want = reference::AssessRepeatedBaselines(vectors, a, b);
  const std::vector<RepeatedGroup> got = AssessRepeatedBaselines(vectors, a, b);
  // Must stop on a mismatch, because the loop below indexes both lists by the size of one.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t g = 0; g < got.size(); ++g) {
    SCOPED_TRACE(want[g].from + " " + want[g].to);
    EXPECT_EQ(got[g].from, want[g].from);
    EXPECT_EQ(got[g].to, want[g].to);
    EXPECT_EQ(got[g].meanDx, want[g].meanDx);
    EXPECT_EQ(got[g].meanDy, want[g].meanDy);
    EXPECT_EQ(got[g].meanDz, want[g].meanDz);
    EXPECT_EQ(got[g].meanLength, want[g].meanLength);
    EXPECT_EQ(got[g].tolerance, want[g].tolerance);
    ASSERT_EQ(got[g].members.size(), want[g].members.size());
    for (std::size_t m = 0; m < got[g].members.size(); ++m) {
      const RepeatedMember& x = got[g].members[m];
      const RepeatedMember& y = want[g].members[m];
      EXPECT_EQ(x.session, y.session);
      EXPECT_EQ(x.dx, y.dx);
      EXPECT_EQ(x.dy, y.dy);
      EXPECT_EQ(x.dz, y.dz);
      EXPECT_EQ(x.length, y.length);
      EXPECT_EQ(x.lengthExceeded, y.lengthExceeded);
      EXPECT_EQ(x.componentExceeded, y.componentExceeded);
    }
  }
}

// The six zeros fill the fields between the components and the session; none of the reference
// implementations reads them.
tvectordata V(const std::string& from, const std::string& to, double dx, double dy, double dz,
              const std::string& session) {
  return {from, to, dx, dy, dz, 0, 0, 0, 0, 0, 0, session};
}

// Every key the old maps told apart: direction, letter case of names and
// sessions, the first of two vectors of one pair in one session, a vector
// from a point to itself, names that are prefixes of each other.
const std::vector<tvectordata> kCorners = {
    V("B", "A", -1000.01, 0.2, 0.1, "s1"),  // before its reverse in the same session
    V("A", "B", 1000, -0.2, -0.1, "s1"),
    V("A", "B", 1000.02, -0.2, -0.1, "s2"),
    V("a", "B", 999, 0, 0, "s1"),
    V("A", "b", 998, 0, 0, "S1"),
    V("B", "C", -500, 866.0254, 0, "s1"),
    V("C", "A", -500, -866.0254, 0, "s1"),
    V("C", "A", -500.03, -866.0254, 0, "S1"),
    V("A", "A", 0.001, 0, 0, "s1"),
    V("A", "A", 0.002, 0, 0, "s2"),
    V("AB", "C", 1, 2, 3, "s1"),
    V("A", "BC", 3, 2, 1, "s1"),
    V("C", "B", 500.04, -866.0254, 0, "s2"),
    V("B", "A", -1000.05, 0.2, 0.1, "s3"),
    V("", "A", 5, 5, 5, "s1"),
    V("A", "", -5, -5, -5, ""),
};

TEST(ChecksAgainstTheirReference, CornerCasesOfTheKeys) {
  ExpectSameClosures(kCorners,
                     {
                         "A s1|B s1|C s1|A",
                         "B s1|A s1|C s1|B",
                         "A s2|B s1|C S1|A",
                         "A S1|b S1|C S1|A",
                         "a s1|B s1|C s1|a",
                         "A s1|A",
                         "A s1|A s2|A",
                         "A s3|B s2|C s1|A",
                         "AB s1|C s1|A",
                         "A s1|BC s1|A",
                         "A s1|B s1|C s1|A  ",
                         "\t A s1|B s1|C s1|A \r",
                         "A  s1|B   s1|C s1|A",
                         "A s1|B|x s1|C|y|z s1|A",
                         "A s1|B\ts1|C s1|A",
                         "A\ts1|B s1|C s1|A",
                         "A |B",
                         "A s1|",
                         "A s1||B",
                         "|",
                         "A",
                         " A ",
                         "",
                         "   ",
                         "A s4|B s4|C s4|A",
                         "A s1|B s1|C",
                         "A s1|B s1|C s1|A s1|B s1|C s1|A",
                         " s1|A",
                         "A s1|A s1|A",
                     },
                     true);
  EXPECT_EQ(FindSynchronousLoops(kCorners), reference::FindSynchronousLoops(kCorners));
  for (const auto& [a, b] : {std::pair(10, 5), std::pair(0, 0), std::pair(5, 1)}) {
    SCOPED_TRACE(a);
    ExpectSameGroups(kCorners, a, b);
  }
}

// One session large enough for the sorts to move things about, every pair
// of it observed three times, each way round: hub H to P0..P9, and P0..P9
// in a ring.
TEST(ChecksAgainstTheirReference, APairObservedOftenInOneLargeSession) {
  std::vector<tvectordata> vectors;
  std::vector<std::string> lines;
  // The remainder closes the ring: p(10) is P0 again.
  auto p = [](int i) { return "P" + std::to_string(i % 10); };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) {
      const double d = 0.01 * round;
      // Alternates direction from round to round. H and P0 are observed as 100, then as -100.01
      // from P0 to H, then as 100.02; turned to one direction, their mean is 100.01.
      const bool flip = (i + round) % 2 == 1;
      const double y = i;
      vectors.push_back(flip ? V(p(i), "H", -100 - d, -y, 0, "big")
                             : V("H", p(i), 100 + d, y, 0, "big"));
      vectors.push_back(flip ? V(p(i + 1), p(i), -10 - d, 0, -y, "big")
                             : V(p(i), p(i + 1), 10 + d, 0, y, "big"));
    }
  }
  for (int i = 0; i < 10; ++i) {
    // These loops need not close to zero, only agree with the reference. For i = 0 the first-round
    // vectors give 10, -1 and 0.
    lines.push_back("H big|" + p(i) + " big|" + p(i + 1) + " big|H");
    lines.push_back(p(i + 1) + " big|" + p(i) + " big|H big|" + p(i + 1));
  }
  ExpectSameClosures(vectors, lines, true);
  ExpectSameGroups(vectors, 10, 5);
  EXPECT_EQ(FindSynchronousLoops(vectors), reference::FindSynchronousLoops(vectors));
}

// A generated network with its sessions' letter case, names and
// observations mixed up in every way the keys must survive.
std::vector<tvectordata> SaltedNetwork(const GeneratedNetwork& net, std::mt19937_64& random) {
  std::vector<tvectordata> vectors = net.vectors;
  // All choices draw from the one generator, so adding, removing or reordering a draw changes the
  // rest of the network for a given seed.
  auto chance = [&random](double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; };
  auto shaken = [&](const tvectordata& v) {
    tvectordata w = v;
    w.dx += std::uniform_real_distribution<>(-0.05, 0.05)(random);
    return w;
  };
  // Session labels with letters: some sessions in one case, some in the
  // other, and now and then a vector written in the other case.
  std::unordered_map<std::string, char> letter;
  std::vector<tvectordata> salted;
  salted.reserve(vectors.size() * 2);
  for (tvectordata& v : vectors) {
    // Looks up the session by its original label, so it must run before the first character is
    // replaced. The chance is drawn for every vector, even when the session already has its
    // letter.
    const char c = letter.try_emplace(v.session, chance(0.5) ? 'k' : 'K').first->second;
    // Flipping bit 0x20 switches the case of an ASCII letter, 'k' to 'K' and back. The label must
    // not be empty.
    v.session[0] = chance(0.05) ? static_cast<char>(c ^ 0x20) : c;
    salted.push_back(v);
    if (chance(0.05)) salted.push_back(shaken(v));  // the same pair twice in a session
    if (chance(0.05)) {
      // Swapping the ends and negating the components keeps it an observation of the same
      // baseline. It follows the original in the same session, which puts the rule that the
      // earlier vector wins to the test.
      tvectordata reverse = shaken(v);
      std::swap(reverse.from, reverse.to);
      reverse.dx = -reverse.dx;
      reverse.dy = -reverse.dy;
      reverse.dz = -reverse.dz;
      salted.push_back(reverse);
    }
    if (chance(0.03)) {
      tvectordata lower = shaken(v);
      lower.from = AsciiLower(lower.from);  // another point for the closures
      salted.push_back(lower);
    }
    if (chance(0.01)) {
      // The components of the original are kept, so a wrong sign for a vector from a point to
      // itself would show in the sums.
      tvectordata self = v;
      self.to = self.from;
      salted.push_back(self);
    }
  }
  return salted;
}

// Loops over the network's sessions: synchronous ones, ones mixing a
// session with its repetition or with the next session, walked either way,
// and spoilt ones.
std::vector<std::string> LoopsOf(const std::vector<tvectordata>& vectors, std::mt19937_64& random) {
  std::vector<std::string> lines = reference::FindSynchronousLoops(vectors);
  // Saved because the loop below appends to lines; only the original loops are to be varied, and
  // they stay in the result beside their variants.
  const std::size_t found = lines.size();
  // The sessions that observed each pair, in either direction.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> sessionsOf;
  for (const tvectordata& v : vectors) {
    // minmax orders the two names, so both directions of a pair share one key. A session is listed
    // once per observation and may repeat.
    sessionsOf[std::minmax(v.from, v.to)].push_back(v.session);
  }
  // n must be at least 1, since n - 1 would wrap around at zero.
  auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (std::size_t i = 0; i < found; ++i) {
    std::vector<std::string> fields = SplitFields(lines[i], " ");
    switch (pick(6)) {
      case 0: {  // a step in another session observing the same pair, if any
        // Steps start at field 1. For "A s1|B s1|C s1|A" and k = 2 the step runs from B, the point
        // of the field before, to C; for k = 1 the start has no session to cut off.
        const std::size_t k = 1 + pick(fields.size() - 1);
        const std::string from =
            k > 1 ? fields[k - 1].substr(fields[k - 1].find('|') + 1) : fields[0];
        const std::string to = fields[k].substr(fields[k].find('|') + 1);
        const auto observed = sessionsOf.find(std::minmax(from, to));
        // A side of a triangle may never have been observed, and then the line stays as it was.
        if (observed == sessionsOf.end()) break;
        fields[k] = observed->second[pick(observed->second.size())] + "|" + to;
        break;
      }
      case 1: {  // walked the other way round
        std::vector<std::string> reversed = {fields[0]};
        // Each session moves with its own side: "A s1|B s2|C s3|A" becomes "A s3|C s2|B s1|A". The
        // result is built apart because fields is still being read.
        for (std::size_t k = fields.size() - 1; k >= 1; --k) {
          const std::string session = fields[k].substr(0, fields[k].find('|'));
          const std::string& point =
              k > 1 ? fields[k - 1].substr(fields[k - 1].find('|') + 1) : fields[0];
          reversed.push_back(session + "|" + point);
        }
        fields = reversed;
        break;
      }
      case 2:  // a point in another letter case
        // Lowers the whole field, so the session label changes along with the point.
        fields[2] = AsciiLower(fields[2]);
        break;
      case 3:  // left open
        fields.pop_back();
        break;
      // Two of the six draws end here, so about a third of the lines differ from their originals
      // at most in spacing.
      default:
        break;
    }
    std::string line;
    // Doubled and trailing spaces make both parsers deal with empty stretches between fields.
    for (const std::string& f : fields) line += f + (pick(8) == 0 ? "  " : " ");
    lines.push_back(line);
  }
  return lines;
}

TEST(ChecksAgainstTheirReference, GeneratedNetworksWithSaltedKeys) {
  for (const int blunders : {0, 10}) {
    SCOPED_TRACE(blunders);
    const GeneratedNetwork net = testing_support::Generated(1500, 7 + blunders, blunders);
    // A separate seed for each run. SaltedNetwork and LoopsOf share this generator, so the order
    // of the calls is part of the test data.
    std::mt19937_64 random(static_cast<std::uint64_t>(blunders) + 1);
    const std::vector<tvectordata> vectors = SaltedNetwork(net, random);
    const std::vector<std::string> loops = FindSynchronousLoops(vectors);
    ASSERT_EQ(loops, reference::FindSynchronousLoops(vectors));
    // Guards against a network with so few loops that the comparisons below would pass without
    // testing much.
    ASSERT_GT(loops.size(), 500u);
    // Measuring each line on its own would index the whole network again for every one of more
    // than a thousand lines, so that is left to the small tests.
    ExpectSameClosures(vectors, LoopsOf(vectors, random), false);
    ExpectSameGroups(vectors, 10, 5);
    ExpectSameGroups(vectors, 3, 1);
  }
}

}  // namespace
}  // namespace koral
