/*
 * Picks raw observation files by mask, reads from their names the days and sessions on offer, and
 * renames the files of one day and session by putting a point name where the receiver number
 * stood. The list and the renaming both deal in bare file names, so the folder has to be passed
 * again to the renaming, which joins the two. No state is kept between calls. Besides the disk,
 * the renaming changes the request it is given: the receiver numbers are normalised in place.
 */
#include "rename/raw_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/text.h"

namespace koral {

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiUpper(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

bool MatchPattern(std::string_view name, std::string_view pattern) {
  // Iterative glob with one backtracking point for the last "*".
  std::size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; mark is where in the name the text after it was tried.
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and the rest is tried again. With
      // "b*.1" and "b.2.1" the star first takes nothing, then ".", then ".2", after which ".1"
      // fits.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars may be left once the name is used up: "b*" matches "b", "b?" does not.
  return p == pattern.size();
}

bool ContainsIgnoringCase(const std::vector<std::string>& list, const std::string& item) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return EqualsIgnoringAsciiCase(s, item); });
}

// Renames without replacing: the kernel refuses when the new name exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // ENOSYS means a kernel without the call, EINVAL a file system without the flag. Any other
  // error, such as EEXIST for a taken name, is final and must not reach the fallback.
  if (errno != ENOSYS && errno != EINVAL) return false;
#endif
  // A file system without the flag: a hard link cannot replace either.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // The link has to come first: dropping the old name before the new one exists could lose the
  // file.
  return unlink(from.c_str()) == 0;
}

// The point name becomes part of a file name, so separators would turn it into a path. Two dots
// are refused wherever they stand, even in "A..B".
bool UnsafePointName(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find("..") != std::string::npos;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  for (const std::string& part : SplitFields(mask, ";")) {
    const std::string pattern = Trim(part);
    // A part that is blank after trimming is passed over, so a blank mask matches no file.
    if (pattern.empty()) continue;
    // "*.*" is every file, with an extension or without, as the platform had it.
    if (pattern == "*.*" || MatchPattern(name, pattern)) return true;
  }
  return false;
}

std::optional<std::string> RawFolderRefusal(const std::string& folder) {
  struct stat st {};
  // stat follows symbolic links, which is why a link to a folder passes the S_ISDIR test below;
  // lstat would refuse it.
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "目录 " + folder + " 不存在";
    if (errno == ENOTDIR) return "目录 " + folder + " 不存在: 路径中有一段不是目录";
    if (errno == EACCES) return "无法查看目录 " + folder + ": 没有权限";
    if (errno == ELOOP) return "无法查看目录 " + folder + ": 符号链接的层次太多";
    return "无法查看目录 " + folder + ": 系统错误 " + std::to_string(errno);
  }
  if (!S_ISDIR(st.st_mode)) return folder + " 不是目录";
  return std::nullopt;
}

std::vector<std::string> ListRawFiles(const std::string& folder, const std::string& mask) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  // An error on opening or advancing ends the loop without an exception, and the names gathered up
  // to then are returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // Links to regular files count as well. An entry whose type cannot be read is skipped.
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().filename().string();
    if (MatchesMask(name, mask)) files.push_back(name);
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    const std::string la = AsciiLower(a), lb = AsciiLower(b);
    // Names that differ only in case are ordered by their bytes, so the sort does not leave their
    // order open.
    return la != lb ? la < lb : a < b;
  });
  return files;
}

RawFileChoices ReadRawFileChoices(const std::vector<std::string>& files) {
  RawFileChoices c;
  for (const std::string& f : files) {
    const std::size_t lastDot = f.rfind('.');
    // The day follows the last dot, while the session is counted back from the first.
    // "B1109A02.123" gives day "123" and, with its dot at position 8, the letter at position 5,
    // "A".
    const std::string day = lastDot == std::string::npos ? "" : f.substr(lastDot + 1);
    if (!ContainsIgnoringCase(c.days, day)) c.days.push_back(day);
    const std::size_t firstDot = f.find('.');
    // With fewer than three characters before the dot the unsigned subtraction would wrap round.
    if (firstDot != std::string::npos && firstDot >= 3) {
      const std::string letter(1, Upper(f[firstDot - 3]));
      if (!ContainsIgnoringCase(c.sessions, letter)) c.sessions.push_back(letter);
    }
  }
  return c;
}

RenameResult RenameRawFiles(const std::string& folder, const std::vector<std::string>& files,
                            RenameRequest& request, bool dryRun) {
  RenameResult result;
  // 1. The receiver numbers, written back as the boxes show them.
  std::vector<std::string> seen;
  for (std::size_t r = 0; r < request.rows.size(); ++r) {
    ReceiverRow& row = request.rows[r];
    row.receiver = r == 0 ? Trim(row.receiver) : AsciiUpper(Trim(row.receiver));
    if (r == 0) {
      // An empty first number is not recorded, so one empty number further down does not clash
      // with it.
      if (!row.receiver.empty()) seen.push_back(row.receiver);
      continue;
    }
    if (ContainsIgnoringCase(seen, row.receiver)) {
      result.messages.push_back(kDuplicateReceivers);
      return result;
    }
    seen.push_back(row.receiver);
  }
  for (const ReceiverRow& row : request.rows) {
    // Rows that are switched off or have a blank point take no part in the renaming, so their
    // names are not checked.
    if (row.enabled && !Trim(row.point).empty() && UnsafePointName(row.point)) {
      result.messages.push_back("对应点名 " + row.point + " 含有路径符号，不能用作文件名！");
      return result;
    }
  }
  result.ran = true;

  // 2. Every file of the day and the session, by the first row that fits.
  const std::string session = AsciiUpper(request.session);
  for (const std::string& f : files) {
    const std::size_t dot = f.rfind('.');
    if (dot == std::string::npos || f.substr(dot) != "." + request.day) continue;
    // The length test also makes the fixed positions used below valid. The session must be a
    // single character to match.
    if (f.size() < 6 || std::string(1, Upper(f[5])) != session) continue;
    for (const ReceiverRow& row : request.rows) {
      // The four characters are compared exactly, so a receiver number of another length never
      // matches.
      if (!row.enabled || Trim(row.point).empty() || f.compare(1, 4, row.receiver) != 0) continue;
      // "B1109A02.123" with point "GP01" becomes "BGP01A02.123"; a longer point name simply
      // lengthens the file name.
      const std::string renamed = f.substr(0, 1) + row.point + f.substr(5);
      const std::string from = (std::filesystem::path(folder) / f).string();
      const std::string to = (std::filesystem::path(folder) / renamed).string();
      if (dryRun || RenameNoReplace(from, to)) {
        result.renamed.emplace_back(f, renamed);
      } else {
        result.messages.push_back(row.receiver + kNotRenamedSuffix);
        ++result.failed;
      }
      // The first fitting row settles the file even when its rename failed, so a file yields at
      // most one result.
      break;
    }
  }
  result.messages.push_back(kRenameDone);
  return result;
}

}  // namespace koral
