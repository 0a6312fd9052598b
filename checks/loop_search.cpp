#include <algorithm>
#include <array>
#include <tuple>

#include "checks/loops.h"
#include "core/text.h"

namespace koral {
namespace {

// What the search keeps of the vectors of one exact session text.
struct SessionPoints {
  const std::string* session = nullptr;
  std::size_t first = 0;  // its first vector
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

bool LessIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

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
  // The sessions are put together by sorting rather than in hash maps, whose
  // scattered nodes cost more than all the rest on a large network. A
  // session's vectors mostly follow each other: the table is first cut into
  // runs of one exact session text.
  struct Run {
    std::size_t begin, end;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    if (i > 0 && vectors[i].session == vectors[i - 1].session)
      runs.back().end = i + 1;
    else
      runs.push_back({i, i + 1});
  }
  auto text = [&vectors](const Run& r) -> const std::string& { return vectors[r.begin].session; };
  std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
    return std::forward_as_tuple(text(a), a.begin) < std::forward_as_tuple(text(b), b.begin);
  });

  // Every exact text with its first points, its runs taken in table order.
  std::vector<SessionPoints> spellings;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k == 0 || text(runs[k]) != text(runs[k - 1]))
      spellings.push_back({&text(runs[k]), runs[k].begin});
    SessionPoints& s = spellings.back();
    for (std::size_t i = runs[k].begin; i < runs[k].end; ++i) {
      ++s.vectors;
      s.Add(vectors[i].from);
      s.Add(vectors[i].to);
    }
  }

  // A text equal to an earlier one without regard to letter case is no
  // session of its own, and its vectors stay out of the earlier one's.
  std::vector<const SessionPoints*> spelt;
  spelt.reserve(spellings.size());
  for (const SessionPoints& s : spellings) spelt.push_back(&s);
  std::sort(spelt.begin(), spelt.end(), [](const SessionPoints* a, const SessionPoints* b) {
    if (LessIgnoringAsciiCase(*a->session, *b->session)) return true;
    if (LessIgnoringAsciiCase(*b->session, *a->session)) return false;
    return a->first < b->first;
  });
  std::vector<const SessionPoints*> sessions;
  for (std::size_t k = 0; k < spelt.size(); ++k) {
    if (k == 0 || !EqualsIgnoringAsciiCase(*spelt[k]->session, *spelt[k - 1]->session))
      sessions.push_back(spelt[k]);
  }
  std::sort(sessions.begin(), sessions.end(),
            [](const SessionPoints* a, const SessionPoints* b) { return a->first < b->first; });

  std::vector<std::string> loops;
  loops.reserve(3 * sessions.size());
  for (const SessionPoints* session : sessions) {
    const SessionPoints& s = *session;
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
