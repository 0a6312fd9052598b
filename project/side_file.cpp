/*
 * Keeps settings in an INI-style text file beside a project and rewrites it with as little change
 * as it can. Parse cuts the bytes into classified lines, Find, Set and Remove work on those lines
 * by section and key, and Bytes turns them back into GBK. LoadSideSettings copies the values found
 * into the settings and gathers problems as texts. Saving takes two steps: PlanSideFile edits a
 * parsed copy and decides between leaving, writing and removing, then ApplySideFile carries that
 * plan out on disk. The changed_ flag joins the two, since edits that alter nothing lead to no
 * write.
 */
#include "project/side_file.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {

namespace fs = std::filesystem;

namespace {

std::string LineProblem(const std::string& fileName, int line, const std::string& detail) {
  return "文件 " + fileName + " 第" + std::to_string(line) + "行: " + detail;
}

// The lines of the file's bytes without their ends: CR LF, LF or CR, and a
// last line without an end. GBK trail bytes are never CR or LF, so the
// bytes can be cut before they are decoded.
std::vector<std::string_view> RawLines(std::string_view bytes) {
  // The views point into `bytes`, which must outlive them. "a\r\n\nb" gives "a", an empty line and
  // "b"; "a\n" gives just "a", and empty input gives no lines.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    // CR LF is one end: without this skip the LF would count as a further, empty line and shift
    // the line numbers in the problems.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

bool HasSidePlace(const SettingsField& f) {
  return !f.place.InProjectFile();
}

}  // namespace

std::string SideFilePath(const std::string& projectPath) {
  return projectPath + std::string(kSideFileSuffix);
}

SideFile SideFile::Parse(std::string_view bytes, const std::string& fileName,
                         std::vector<std::string>& problems) {
  SideFile file;
  // The section of the entries that follow: none before the first header,
  // and none after a header that could not be read.
  std::optional<std::string> section;
  bool beforeAnyHeader = true;
  // The line of the first entry of each key, by section and key in lower
  // case, so that a long file is read in one pass.
  std::map<std::pair<std::string, std::string>, int> firstEntry;
  int number = 0;
  for (std::string_view raw : RawLines(bytes)) {
    Line line;
    line.number = ++number;
    std::string why;  // what makes the line unreadable
    if (auto utf8 = GbkToUtf8(raw)) {
      line.text = std::move(*utf8);
    } else {
      line.text = std::string(raw);
      line.raw = true;
    }
    // A raw line leaves `t` empty, so the raw test below has to come before the blank test.
    const std::string t = line.raw ? std::string() : Trim(line.text);
    const std::size_t eq = t.find('=');
    if (line.raw) {
      why = "不是有效的GBK文本";
    } else if (t.empty()) {
      line.kind = Line::Kind::Blank;
    } else if (t[0] == ';' || t[0] == '#') {
      line.kind = Line::Kind::Comment;
    } else if (t[0] == '[') {
      beforeAnyHeader = false;
      section.reset();
      // This test also guards the substr below: a lone "[" ends in '[' and stops here, so size() -
      // 2 cannot wrap round. "[]" passes and yields an empty name.
      if (t.back() != ']') {
        why = "节名缺少 ']'";
      } else if (line.name = Trim(std::string_view(t).substr(1, t.size() - 2)); line.name.empty()) {
        why = "节名是空的";
      } else {
        line.kind = Line::Kind::Section;
        section = line.name;
      }
    } else if (eq == std::string::npos) {
      // Comments and headers were sorted out above, so an '=' inside them does not matter. The
      // first '=' splits an entry: "a=b=c" is key "a" with value "b=c".
      why = "既不是 [节] 也不是 键=值";
    } else if (line.name = Trim(std::string_view(t).substr(0, eq)); line.name.empty()) {
      why = "等号前没有键名";
    } else if (beforeAnyHeader) {
      why = "键 " + line.name + " 不在任何 [节] 之下";
    } else {
      line.kind = Line::Kind::Entry;
      line.value = Trim(std::string_view(t).substr(eq + 1));
      // Under an unreadable header this copies "no section". The line is still an entry and gets
      // no problem of its own, as the header has already been reported.
      line.section = section;
      if (section) {
        const auto [first, isFirst] =
            firstEntry.try_emplace({AsciiLower(*section), AsciiLower(line.name)}, number);
        if (!isFirst) {
          problems.push_back(LineProblem(fileName, number,
                                         "键 " + line.name + " 在 [" + *section + "] 中重复, 以第" +
                                             std::to_string(first->second) + "行为准"));
        }
      }
    }
    // `why` decides the kind last, because a line that failed still has the default kind Blank and
    // would otherwise count as empty in IsBlank and Remove.
    if (!why.empty()) {
      line.kind = Line::Kind::Unread;
      problems.push_back(LineProblem(fileName, number, why));
    }
    file.lines_.push_back(std::move(line));
  }
  return file;
}

bool SideFile::IsEntry(const Line& line, std::string_view section, std::string_view key) const {
  return line.kind == Line::Kind::Entry && line.section &&
         EqualsIgnoringAsciiCase(*line.section, section) && EqualsIgnoringAsciiCase(line.name, key);
}

std::optional<SideFile::Found> SideFile::Find(std::string_view section,
                                              std::string_view key) const {
  for (const Line& line : lines_) {
    // The first match wins, in step with the duplicate message of Parse and with the entry that
    // Set keeps.
    if (IsEntry(line, section, key)) return Found{line.value, line.number};
  }
  return std::nullopt;
}

void SideFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  auto first = std::find_if(lines_.begin(), lines_.end(),
                            [&](const Line& l) { return IsEntry(l, section, key); });
  if (first != lines_.end()) {
    // An equal value leaves the text as typed. A new one rebuilds it from the stored name, so "
    // Foo = 1" set to 2 becomes "Foo=2": the letter case of the key stays, the blanks go.
    if (first->value != value) {
      first->value = std::string(value);
      first->text = first->name + "=" + first->value;
      changed_ = true;
    }
    // Later duplicates are dropped even when the first entry already had the right value, and that
    // alone counts as a change.
    const auto next = first + 1;
    const auto end =
        std::remove_if(next, lines_.end(), [&](const Line& l) { return IsEntry(l, section, key); });
    if (end != lines_.end()) {
      lines_.erase(end, lines_.end());
      changed_ = true;
    }
    return;
  }
  Line entry;
  entry.kind = Line::Kind::Entry;
  entry.name = std::string(key);
  entry.value = std::string(value);
  entry.text = entry.name + "=" + entry.value;
  entry.section = std::string(section);
  changed_ = true;

  const auto header = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) {
    return l.kind == Line::Kind::Section && EqualsIgnoringAsciiCase(l.name, section);
  });
  if (header != lines_.end()) {
    // After the last line of the section that is not blank.
    auto at = header + 1;
    for (auto i = at; i != lines_.end() && i->kind != Line::Kind::Section; ++i) {
      if (i->kind != Line::Kind::Blank) at = i + 1;
    }
    lines_.insert(at, std::move(entry));
    return;
  }
  // A blank line parts the new section from what stands before it; an empty file gets none.
  if (!lines_.empty() && lines_.back().kind != Line::Kind::Blank) lines_.push_back(Line{});
  Line head;
  head.kind = Line::Kind::Section;
  head.name = std::string(section);
  head.text = "[" + head.name + "]";
  lines_.push_back(std::move(head));
  lines_.push_back(std::move(entry));
}

void SideFile::Remove(std::string_view section, std::string_view key) {
  const auto end = std::remove_if(lines_.begin(), lines_.end(),
                                  [&](const Line& l) { return IsEntry(l, section, key); });
  // Leaving here when no entry matched keeps changed_ as it was and spares empty sections and
  // trailing blank lines that were there before. The tidying below runs only after a real removal.
  if (end == lines_.end()) return;
  lines_.erase(end, lines_.end());
  changed_ = true;

  // Headers of the section with nothing but blank lines under them.
  for (std::size_t i = 0; i < lines_.size();) {
    const Line& l = lines_[i];
    if (l.kind != Line::Kind::Section || !EqualsIgnoringAsciiCase(l.name, section)) {
      ++i;
      continue;
    }
    // The block runs up to the next header or the end. A comment or an unreadable line in it is
    // enough to keep the section.
    std::size_t blockEnd = i + 1;
    bool empty = true;
    for (; blockEnd < lines_.size() && lines_[blockEnd].kind != Line::Kind::Section; ++blockEnd) {
      if (lines_[blockEnd].kind != Line::Kind::Blank) empty = false;
    }
    if (empty) {
      // After the erase, `i` already stands on the line that followed the block, so it must not
      // move on.
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i),
                   lines_.begin() + static_cast<std::ptrdiff_t>(blockEnd));
    } else {
      i = blockEnd;
    }
  }
  while (!lines_.empty() && lines_.back().kind == Line::Kind::Blank) lines_.pop_back();
}

bool SideFile::IsBlank() const {
  // Also true for a file without any lines.
  return std::all_of(lines_.begin(), lines_.end(),
                     [](const Line& l) { return l.kind == Line::Kind::Blank; });
}

std::string SideFile::Bytes() const {
  std::string out;
  for (const Line& l : lines_) {
    // Raw lines skip the conversion because their text is not UTF-8. Each line gets CR LF here, so
    // a file read with bare LF ends is written with CR LF throughout once something changes.
    out += l.raw ? l.text : Utf8ToGbkOrThrow(l.text);
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> LoadSideSettings(const std::string& projectPath, ProjectSettings& settings,
                                          std::span<const SettingsField> fields) {
  const std::string path = SideFilePath(projectPath);
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  std::vector<std::string> problems;
  std::string bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const KoralError& e) {
    problems.push_back(e.what());
    return problems;
  }
  const SideFile file = SideFile::Parse(bytes, path, problems);
  // The loop goes over the known fields, not over the lines, so unknown keys are passed by without
  // a problem.
  for (const SettingsField& f : fields) {
    if (!HasSidePlace(f)) continue;
    const auto found = file.Find(f.place.section, f.place.key);
    if (!found) continue;
    try {
      // A value that is refused costs one problem and the loop goes on, so one bad entry does not
      // hold back the others.
      SetSettingsFieldText(settings, f, found->value);
    } catch (const KoralError& e) {
      problems.push_back(LineProblem(path, found->line, e.what()));
    }
  }
  // A file of garbage would bury the pane; the first ones say what is wrong.
  if (problems.size() > kSideProblemsShown) {
    const std::size_t rest = problems.size() - kSideProblemsShown;
    problems.resize(kSideProblemsShown);
    problems.push_back("文件 " + path + " 另有" + std::to_string(rest) + "处问题没有列出");
  }
  return problems;
}

SideFileUpdate PlanSideFile(const std::string& projectPath, const ProjectSettings& settings,
                            std::span<const SettingsField> fields) {
  SideFileUpdate update;
  update.path = SideFilePath(projectPath);
  // Without a side setting there is nothing to put in the file or take out.
  if (std::none_of(fields.begin(), fields.end(), HasSidePlace)) return update;

  std::error_code ec;
  const bool exists = fs::exists(update.path, ec);
  const bool allDefault = std::all_of(fields.begin(), fields.end(), [&](const SettingsField& f) {
    return !HasSidePlace(f) || HoldsDefault(settings, f);
  });
  SideFile file;
  if (exists) {
    // Its problems were told when the project was loaded; its unreadable
    // lines are kept as they are. A file that cannot be read at all fails
    // only a save that has something to put in it.
    std::vector<std::string> ignored;
    try {
      file = SideFile::Parse(ReadFileBytes(update.path), update.path, ignored);
    } catch (const FileError&) {
      // With all side settings at their defaults nothing needs storing, so the unreadable file is
      // left alone and the save can go on.
      if (allDefault) return update;
      throw;
    }
  }
  for (const SettingsField& f : fields) {
    if (!HasSidePlace(f)) continue;
    if (HoldsDefault(settings, f)) {
      // A default is stored by its absence: the entry is taken out rather than written with the
      // default value.
      file.Remove(f.place.section, f.place.key);
    } else {
      file.Set(f.place.section, f.place.key, SettingsFieldText(settings, f));
    }
  }
  // Nothing to do when the stored values already agree, so the file on disk keeps its bytes and
  // its line ends.
  if (!file.Changed()) return update;
  if (file.IsBlank()) {
    if (exists) update.action = SideFileUpdate::Action::Remove;
    return update;
  }
  update.action = SideFileUpdate::Action::Write;
  update.bytes = file.Bytes();
  return update;
}

// Does only what the plan says and does not look at the settings again, so the plan should be
// applied before they or the file change.
void ApplySideFile(const SideFileUpdate& update) {
  switch (update.action) {
    case SideFileUpdate::Action::Leave:
      return;
    case SideFileUpdate::Action::Write:
      WriteFileAtomic(update.path, update.bytes);
      return;
    case SideFileUpdate::Action::Remove: {
      std::error_code ec;
      // A file that is already gone sets no error code, so removing it twice is not a failure.
      fs::remove(update.path, ec);
      if (ec) throw FileError("无法删除文件 " + update.path + ": " + SystemReason(ec.value()));
      return;
    }
  }
}

}  // namespace koral
