#include <unordered_map>
#include <unordered_set>

#include "checks/loops.h"
#include "core/text.h"

namespace koral {
namespace {

std::string Triangle(const std::string& session, const std::string& p1, const std::string& p2,
                     const std::string& p3) {
  const std::string s = " " + session + "|";
  return p1 + s + p2 + s + p3 + s + p1;
}

}  // namespace

std::vector<std::string> FindSynchronousLoops(const std::vector<tvectordata>& vectors) {
  // One pass files every vector under its exact session text; the sessions
  // themselves are distinct without regard to letter case.
  std::vector<std::string> sessions;
  std::unordered_set<std::string> seenSessions;
  std::unordered_map<std::string, std::vector<const tvectordata*>> bySession;
  for (const tvectordata& v : vectors) {
    if (seenSessions.insert(AsciiLower(v.session)).second) sessions.push_back(v.session);
    bySession[v.session].push_back(&v);
  }

  std::vector<std::string> loops;
  for (const std::string& s : sessions) {
    const std::vector<const tvectordata*>& members = bySession[s];
    if (members.size() < 3) continue;
    std::vector<std::string> points;
    std::unordered_set<std::string> seenPoints;
    for (const tvectordata* v : members) {
      for (const std::string* name : {&v->from, &v->to}) {
        if (points.size() < 4 && seenPoints.insert(AsciiLower(*name)).second)
          points.push_back(*name);
      }
    }
    if (points.size() < 3) continue;
    loops.push_back(Triangle(s, points[0], points[1], points[2]));
    if (points.size() >= 4) {
      loops.push_back(Triangle(s, points[0], points[1], points[3]));
      loops.push_back(Triangle(s, points[1], points[2], points[3]));
    }
  }
  return loops;
}

}  // namespace koral
