#include <array>
#include <unordered_map>
#include <unordered_set>

#include "checks/loops.h"
#include "core/text.h"

namespace koral {
namespace {

// What the search keeps of the vectors of one exact session text.
struct SessionPoints {
  const std::string* session = nullptr;
  std::size_t vectors = 0;
  // The first four points, distinct without regard to letter case.
  std::array<const std::string*, 4> points{};
  std::size_t count = 0;

  void Add(const std::string& name) {
    if (count == points.size()) return;
    for (std::size_t i = 0; i < count; ++i) {
      if (EqualsIgnoringAsciiCase(*points[i], name)) return;
    }
    points[count++] = &name;
  }
};

void AppendTriangle(std::vector<std::string>& loops, const std::string& session,
                    const std::string& p1, const std::string& p2, const std::string& p3) {
  std::string& line = loops.emplace_back();
  line.reserve(p1.size() * 2 + p2.size() + p3.size() + 3 * (session.size() + 2));
  for (const std::string* p : {&p1, &p2, &p3}) {
    line += *p;
    line += ' ';
    line += session;
    line += '|';
  }
  line += p1;
}

}  // namespace

std::vector<std::string> FindSynchronousLoops(const std::vector<tvectordata>& vectors) {
  // One pass gathers every exact session text with its first points. A text
  // equal to an earlier one without regard to letter case gets its own
  // entry, so that its vectors stay out of the earlier one's, but is no
  // session of the search.
  std::vector<SessionPoints> bySpelling;
  std::vector<std::size_t> sessions;  // into bySpelling, in order of first appearance
  std::unordered_map<std::string_view, std::size_t> spellings;
  std::unordered_set<std::string> folded;
  std::size_t current = 0;
  for (const tvectordata& v : vectors) {
    // A session's vectors mostly follow each other in the table.
    if (bySpelling.empty() || *bySpelling[current].session != v.session) {
      const auto [at, added] = spellings.try_emplace(v.session, bySpelling.size());
      current = at->second;
      if (added) {
        bySpelling.push_back({&v.session});
        if (folded.insert(AsciiLower(v.session)).second) sessions.push_back(current);
      }
    }
    SessionPoints& s = bySpelling[current];
    ++s.vectors;
    s.Add(v.from);
    s.Add(v.to);
  }

  std::vector<std::string> loops;
  loops.reserve(3 * sessions.size());
  for (const std::size_t i : sessions) {
    const SessionPoints& s = bySpelling[i];
    if (s.vectors < 3 || s.count < 3) continue;
    const auto& p = s.points;
    AppendTriangle(loops, *s.session, *p[0], *p[1], *p[2]);
    if (s.count == 4) {
      AppendTriangle(loops, *s.session, *p[0], *p[1], *p[3]);
      AppendTriangle(loops, *s.session, *p[1], *p[2], *p[3]);
    }
  }
  return loops;
}

}  // namespace koral
