#pragma once
// The side file: the settings that the 488-byte project file has no room
// for live beside it, in "P.KRL.ini" for the project "P.KRL". GBK text,
// lines ended by CR LF (CR or LF alone are read too), "key=value" lines
// under "[section]" headers, ";" or "#" starting a comment line; blanks
// around names and values do not count, nor does the letter case of
// section and key names.
//
// Only the settings whose row of kSettingsFields has a side-file place go
// there, and only while they differ from their defaults: a project whose
// side settings are all at their defaults has no side file, and one without
// a side file loads exactly as a project did before there was one.
//
// The file is kept as its lines, so that a save changes only the entries of
// the settings we know: keys we do not know (from a later version, or typed
// in by hand), comments, blank lines and even lines we cannot read stay as
// they were.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/settings.h"

namespace koral {

inline constexpr std::string_view kSideFileSuffix = ".ini";

// "P.KRL" -> "P.KRL.ini".
std::string SideFilePath(const std::string& projectPath);

class SideFile {
 public:
  // A file without lines.
  SideFile() = default;

  // The file from its bytes. A line that is not a header, an entry, a
  // comment or blank, or is not GBK, is kept as it stands and named in
  // `problems` as "文件 NAME 第N行: ..." (NAME is `fileName`); so is a key
  // that repeats within its section, whose first entry counts.
  static SideFile Parse(std::string_view bytes, const std::string& fileName,
                        std::vector<std::string>& problems);

  struct Found {
    std::string value;
    int line;  // counted from 1, 0 for an entry set since reading
  };
  std::optional<Found> Find(std::string_view section, std::string_view key) const;

  // The first entry of the key takes the value and later ones are dropped;
  // a new key goes after the last line of its section, a new section at the
  // end of the file.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Drops every entry of the key; a section left with nothing but blank
  // lines goes too.
  void Remove(std::string_view section, std::string_view key);

  // Whether Set or Remove changed anything since reading.
  bool Changed() const { return changed_; }
  // Whether there is nothing in the file but blank lines.
  bool IsBlank() const;
  // GBK, every line ended by CR LF; the lines that were not GBK as they
  // were read. Raises KoralError when a character cannot be written in GBK.
  std::string Bytes() const;

 private:
  struct Line {
    enum class Kind { Blank, Comment, Section, Entry, Unread };
    Kind kind = Kind::Blank;
    std::string text;  // as it stands in the file, UTF-8 unless `raw`
    bool raw = false;  // text holds the file's bytes, which are not GBK
    int number = 0;    // line number when read
    std::string name;  // of a section, or the key of an entry
    std::string value;
    // The section an entry is under; none after a header that could not be
    // read, so that those entries never match.
    std::optional<std::string> section;
  };
  bool IsEntry(const Line& line, std::string_view section, std::string_view key) const;

  std::vector<Line> lines_;
  bool changed_ = false;
};

// The side settings of `fields` (their rows with a side-file place) from the
// side file of the project at `projectPath` into `settings`; without a side
// file nothing changes. Returns the problems, each naming the file and the
// line: the side file's own (see Parse), a value that its setting does not
// take (which keeps its default), or a file that cannot be read; beyond the
// first kSideProblemsShown, one line more that counts the rest. Never
// raises.
inline constexpr std::size_t kSideProblemsShown = 20;
std::vector<std::string> LoadSideSettings(const std::string& projectPath, ProjectSettings& settings,
                                          std::span<const SettingsField> fields = kSettingsFields);

// What saving `settings` as the project at `projectPath` does to its side
// file, worked out before anything is written: nothing; write these bytes
// (some setting differs from its default, or a stored one went back to its
// default and unknown keys remain); or remove the file (the settings it
// held are back to their defaults and nothing else is in it).
struct SideFileUpdate {
  enum class Action { Leave, Write, Remove };
  Action action = Action::Leave;
  std::string path;
  std::string bytes;
};
// Raises FileError when there is a side file to change that cannot be read,
// KoralError when a value cannot be written in GBK.
SideFileUpdate PlanSideFile(const std::string& projectPath, const ProjectSettings& settings,
                            std::span<const SettingsField> fields = kSettingsFields);
// Writes the file atomically, or removes it. Raises FileError.
void ApplySideFile(const SideFileUpdate& update);

}  // namespace koral
