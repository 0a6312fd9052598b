#pragma once
// Raw receiver observation files renamed from the receiver's identifier to
// the point it stood on. A standard raw file name: the file type letter,
// the four-character receiver identifier, the session letter, further
// characters, and the day of the year as the extension ("B1109A02.123").
// The renaming replaces characters 2 to 5 with the point name, for the
// files of one day and one session, for up to four receivers at a time.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace koral {

// The file list's masks: "e*.*;b*.*" (the default) and "*.*".
inline constexpr const char* kRawFileMask = "e*.*;b*.*";
inline constexpr const char* kAllFilesMask = "*.*";

// Whether a file name matches a mask of ";"-separated patterns with "*" and
// "?", letters compared without regard to case. "*.*" matches every name.
bool MatchesMask(const std::string& name, const std::string& mask);

// Why the folder cannot be the folder of raw files, when it cannot: it does
// not exist, cannot be looked at, or is no folder (a file, a pipe, a
// device). A symbolic link to a folder is a folder.
std::optional<std::string> RawFolderRefusal(const std::string& folder);

// The regular files of the folder that match the mask, sorted as the file
// list shows them (without regard to letter case). Hidden files included.
std::vector<std::string> ListRawFiles(const std::string& folder, const std::string& mask);

// FileListBox1Change: the days (extensions without the dot) and the session
// letters (upper-cased, three characters before the first dot) of the
// files, each once (letter case ignored), in list order.
struct RawFileChoices {
  std::vector<std::string> days;
  std::vector<std::string> sessions;
};
RawFileChoices ReadRawFileChoices(const std::vector<std::string>& files);

struct ReceiverRow {
  std::string receiver;  // Edit1..Edit4
  bool enabled = true;   // CheckBox1..CheckBox4: a cleared box leaves the row out
  std::string point;     // Edit5..Edit8
};

inline constexpr std::array<const char*, 4> kDefaultReceivers = {"1109", "1125", "1128", "4218"};

struct RenameRequest {
  std::string day;      // ComboBox1
  std::string session;  // ComboBox2
  std::array<ReceiverRow, 4> rows;
};

inline constexpr const char* kDuplicateReceivers = "点名重复！";
inline constexpr const char* kRenameDone = "修改完成！";
inline constexpr const char* kNotRenamedSuffix = "号没有修改成功！";

struct RenameResult {
  // False when nothing was renamed because of the receiver numbers or the
  // point names (the message says which).
  bool ran = false;
  // The message boxes, in order, the last "修改完成！" when the renaming ran.
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> renamed;  // old name, new name
  std::size_t failed = 0;
};

// Button1Click on the files of the list in the folder. The receiver numbers
// are normalised in the request as the window writes them back (row 1
// trimmed, rows 2 to 4 trimmed and upper-cased) and refused when two are
// equal (letter case ignored; two empty ones among rows 2 to 4 count). A
// file is renamed by the first enabled row with a point name whose number
// is characters 2 to 5 of the file name: the first character, the point
// name as typed, the rest from the 6th character. A rename never replaces
// an existing file and never leaves the folder: a point name with "/", "\"
// or ".." is refused before anything is renamed. With `dryRun` the names
// are worked out and nothing is renamed.
RenameResult RenameRawFiles(const std::string& folder, const std::vector<std::string>& files,
                            RenameRequest& request, bool dryRun = false);

}  // namespace koral
