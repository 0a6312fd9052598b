#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

#include "checks/loops.h"
#include "core/error.h"
#include "core/rich_log.h"
#include "core/text.h"
#include "core/units.h"

namespace koral {
namespace {

// Finds the first vector of a session joining two points, in either
// direction. The sessions are numbered once; each session's vectors are
// sorted by unordered point pair into a table of views on their own names,
// so a search builds no string, and the searches of successive loops, which
// come session by session, land next to each other in the table instead of
// all over a hash map's nodes.
class VectorIndex {
 public:
  struct Entry {
    std::string_view low, high;  // low <= high
    std::size_t vector;          // table order breaks ties
  };
  using Session = std::span<const Entry>;

  explicit VectorIndex(const std::vector<tvectordata>& vectors) : vectors_(vectors) {
    std::vector<std::size_t> sessionOf(vectors.size());
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      // A session's vectors mostly follow each other in the table.
      sessionOf[i] =
          i > 0 && vectors[i].session == vectors[i - 1].session
              ? sessionOf[i - 1]
              : sessions_.try_emplace(vectors[i].session, sessions_.size()).first->second;
    }
    // Grouped by session in table order, then each group sorted by pair.
    starts_.assign(sessions_.size() + 1, 0);
    for (const std::size_t s : sessionOf) ++starts_[s + 1];
    std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    entries_.resize(vectors.size());
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      const std::string_view from = vectors[i].from, to = vectors[i].to;
      const auto [low, high] = std::minmax(from, to);
      entries_[next[sessionOf[i]]++] = {low, high, i};
    }
    for (std::size_t s = 0; s < sessions_.size(); ++s) {
      std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(starts_[s]),
                entries_.begin() + static_cast<std::ptrdiff_t>(starts_[s + 1]),
                [](const Entry& a, const Entry& b) {
                  return std::tie(a.low, a.high, a.vector) < std::tie(b.low, b.high, b.vector);
                });
    }
  }

  // The entries of one session, empty when no vector has it.
  Session Find(std::string_view session) const {
    const auto found = sessions_.find(session);
    if (found == sessions_.end()) return {};
    const std::size_t s = found->second;
    return Session(entries_).subspan(starts_[s], starts_[s + 1] - starts_[s]);
  }

  // The vector and the sign of walking it from `from` to `to`.
  std::optional<std::pair<const tvectordata*, double>> Find(Session session, std::string_view from,
                                                            std::string_view to) const {
    const auto [low, high] = std::minmax(from, to);
    const auto found = std::lower_bound(
        session.begin(), session.end(), std::pair(low, high),
        [](const Entry& e, const std::pair<std::string_view, std::string_view>& pair) {
          return std::tie(e.low, e.high) < std::tie(pair.first, pair.second);
        });
    if (found == session.end() || found->low != low || found->high != high) return std::nullopt;
    const tvectordata& v = vectors_[found->vector];
    return std::make_pair(&v, v.from == from ? 1.0 : -1.0);
  }

 private:
  const std::vector<tvectordata>& vectors_;
  std::unordered_map<std::string_view, std::size_t> sessions_;  // numbered by first appearance
  std::vector<std::size_t> starts_;  // session s holds entries [starts_[s], starts_[s + 1])
  std::vector<Entry> entries_;
};

// The fields of a loop line as SplitFields(line, " ") cuts them, as views:
// the line trimmed of bytes up to 32 at both ends, then cut at every run of
// blanks. An empty line has one empty field.
class LineFields {
 public:
  explicit LineFields(std::string_view line) {
    std::size_t b = 0, e = line.size();
    while (b < e && static_cast<unsigned char>(line[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= 32) --e;
    rest_ = line.substr(b, e - b);
  }

  std::optional<std::string_view> Next() {
    if (done_) return std::nullopt;
    const std::size_t blank = rest_.find(' ');
    if (blank == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    const std::string_view field = rest_.substr(0, blank);
    // The trimmed line ends in no blank, so another field follows.
    rest_.remove_prefix(rest_.find_first_not_of(' ', blank));
    return field;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

LoopClosure Measure(const VectorIndex& index, std::string_view line) {
  LoopClosure loop;
  LineFields fields(line);
  const std::string_view start = *fields.Next();
  std::string_view from = start;
  std::string_view firstSession;
  // Steps of a loop mostly share their session: it is looked up again only
  // when it changes.
  std::optional<std::string_view> sessionName;
  VectorIndex::Session session;
  while (const std::optional<std::string_view> step = fields.Next()) {
    ++loop.steps;
    // session + "|" + point, whatever follows a second "|" ignored.
    const std::size_t bar = step->find('|');
    if (bar == std::string_view::npos) {
      loop.status = LoopClosure::Status::Broken;
      return loop;
    }
    const std::string_view stepSession = step->substr(0, bar);
    const std::string_view rest = step->substr(bar + 1);
    const std::string_view point = rest.substr(0, rest.find('|'));
    if (point.empty()) {
      loop.status = LoopClosure::Status::Broken;
      return loop;
    }
    if (sessionName != stepSession) {
      sessionName = stepSession;
      session = index.Find(stepSession);
    }
    const auto found = index.Find(session, from, point);
    if (!found) {
      loop.status = LoopClosure::Status::Broken;
      return loop;
    }
    const tvectordata& v = *found->first;
    const double sign = found->second;
    loop.wx += sign * v.dx;
    loop.wy += sign * v.dy;
    loop.wz += sign * v.dz;
    loop.sumSquaredLengths += v.dx * v.dx + v.dy * v.dy + v.dz * v.dz;
    if (loop.steps == 1)
      firstSession = stepSession;
    else if (stepSession != firstSession)
      loop.kind = LoopKind::Independent;
    from = point;
  }
  if (loop.steps == 0) return loop;
  // An open line is no loop: its "misclosure" would be a traverse's length.
  loop.status = from == start ? LoopClosure::Status::Closed : LoopClosure::Status::Broken;
  return loop;
}

}  // namespace

LoopClosure MeasureLoop(const std::vector<tvectordata>& vectors, std::string_view line) {
  return Measure(VectorIndex(vectors), line);
}

class LoopMeter::Index : public VectorIndex {
 public:
  using VectorIndex::VectorIndex;
};

LoopMeter::LoopMeter(const std::vector<tvectordata>& vectors)
    : index_(std::make_unique<const Index>(vectors)) {}
LoopMeter::~LoopMeter() = default;

LoopClosure LoopMeter::Measure(std::string_view line) const {
  return koral::Measure(*index_, line);
}

double LoopTolerance(const LoopClosure& loop, std::int32_t a, std::int32_t b, std::int32_t k) {
  const double fixed = a / kMillimetresPerMetre;
  const double proportional = b / kPartsPerMillion;
  const double sigma =
      std::sqrt(loop.steps * fixed * fixed + proportional * proportional * loop.sumSquaredLengths);
  return loop.kind == LoopKind::Synchronous ? sigma / k : sigma * k;
}

std::string LoopToleranceLine(LoopKind kind, double tolerance, std::int32_t k) {
  std::string line = "限差Δ=" + FormatFixed(tolerance, 10, 4) + "m ";
  // Loops over several sessions are judged by a formula of their own, which
  // their line names.
  if (kind == LoopKind::Independent) {
    line += "（独立边闭合环限差：Δ=(√N)×σ×K，K=" + std::to_string(k) + "）";
  }
  return line;
}

std::int32_t LoopFactor(const std::string& text) {
  const std::int32_t k = ParseInt32(Trim(text));
  if (k <= 0) throw KoralError("限差系数K=" + Trim(text) + " 不是正整数");
  return k;
}

}  // namespace koral
