#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

#include "checks/loops.h"
#include "core/error.h"
#include "core/rich_log.h"
#include "core/text.h"
#include "core/units.h"

namespace koral {
namespace {

// Finds the first vector of a session joining two points, in either
// direction, without walking the whole list for every step.
class VectorIndex {
 public:
  explicit VectorIndex(const std::vector<tvectordata>& vectors) {
    first_.reserve(vectors.size());
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      first_.try_emplace(Key{vectors[i].session, vectors[i].from, vectors[i].to}, i);
    }
  }

  // The index of the vector and the sign of walking it from `from` to `to`.
  std::optional<std::pair<std::size_t, double>> Find(const std::string& session,
                                                     const std::string& from,
                                                     const std::string& to) const {
    const auto forward = first_.find(Key{session, from, to});
    const auto backward = first_.find(Key{session, to, from});
    if (forward == first_.end() && backward == first_.end()) return std::nullopt;
    if (backward == first_.end() ||
        (forward != first_.end() && forward->second <= backward->second))
      return std::make_pair(forward->second, 1.0);
    return std::make_pair(backward->second, -1.0);
  }

 private:
  struct Key {
    std::string session, from, to;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<std::string>{}(k.session);
      for (const std::string* s : {&k.from, &k.to})
        h ^= std::hash<std::string>{}(*s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      return h;
    }
  };
  std::unordered_map<Key, std::size_t, KeyHash> first_;
};

LoopClosure Measure(const VectorIndex& index, const std::vector<tvectordata>& vectors,
                    std::string_view line) {
  LoopClosure loop;
  const std::vector<std::string> fields = SplitFields(line, " ");
  if (fields.size() < 2) return loop;
  const std::string& start = fields[0];
  std::string from = start;
  std::string firstSession;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string& step = fields[i];
    const std::string session = NthField(step, '|', 1);
    const std::string point = NthField(step, '|', 2);
    ++loop.steps;
    const auto found = step.find('|') == std::string::npos || point.empty()
                           ? std::nullopt
                           : index.Find(session, from, point);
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
    if (i == 1)
      firstSession = session;
    else if (session != firstSession)
      loop.kind = LoopKind::Independent;
    from = point;
  }
  // An open line is no loop: its "misclosure" would be a traverse's length.
  loop.status = from == start ? LoopClosure::Status::Closed : LoopClosure::Status::Broken;
  return loop;
}

}  // namespace

LoopClosure MeasureLoop(const std::vector<tvectordata>& vectors, std::string_view line) {
  return Measure(VectorIndex(vectors), vectors, line);
}

class LoopMeter::Index : public VectorIndex {
 public:
  using VectorIndex::VectorIndex;
};

LoopMeter::LoopMeter(const std::vector<tvectordata>& vectors)
    : vectors_(vectors), index_(std::make_unique<const Index>(vectors)) {}
LoopMeter::~LoopMeter() = default;

LoopClosure LoopMeter::Measure(std::string_view line) const {
  return koral::Measure(*index_, vectors_, line);
}

double LoopTolerance(const LoopClosure& loop, std::int32_t a, std::int32_t b, std::int32_t k) {
  const double fixed = a / kMillimetresPerMetre;
  const double proportional = b / kPartsPerMillion;
  const double sigma =
      std::sqrt(loop.steps * fixed * fixed + proportional * proportional * loop.sumSquaredLengths);
  return loop.kind == LoopKind::Synchronous ? sigma / k : sigma * k;
}

std::string LoopToleranceLine(LoopKind kind, double tolerance, std::int32_t k) {
  const char* formula = kind == LoopKind::Synchronous ? "（同步环限差：Δ=(√N)×σ÷K，K="
                                                      : "（独立边闭合环限差：Δ=(√N)×σ×K，K=";
  return "限差Δ=" + FormatFixed(tolerance, 10, 4) + "m " + formula + std::to_string(k) + "）";
}

std::int32_t LoopFactor(const std::string& text) {
  const std::int32_t k = ParseInt32(Trim(text));
  if (k <= 0) throw KoralError("限差系数K=" + Trim(text) + " 不是正整数");
  return k;
}

}  // namespace koral
