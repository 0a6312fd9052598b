#include "app/output_set.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "app/cli_support.h"
#include "core/error.h"
#include "core/text_file.h"

namespace koral::cli {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) {
  return ChineseReason(std::error_code(error, std::generic_category()));
}

// Whether the process is gone; a process of another user still counts as
// alive.
bool ProcessIsGone(long pid) {
  return pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::optional<std::set<std::string>> ManifestFiles(const fs::path& dir) {
  std::string bytes;
  try {
    bytes = ReadFileBytes((dir / kOutputManifest).string());
  } catch (const KoralError&) {
    return std::nullopt;
  }
  const std::vector<std::string> lines = SplitLines(bytes);
  if (lines.empty() || lines[0] != kOutputManifestHeader) return std::nullopt;
  return std::set<std::string>(lines.begin() + 1, lines.end());
}

void SyncFolder(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Removes a folder of ours with everything in it. Folders in it that were
// made read-only since the set was written (an old set somebody protected)
// would keep their files, and the folder would stay beside the set for
// ever: they are made writable for their owner first. The reason when it
// stays.
std::error_code RemoveOwnTree(const fs::path& root) {
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!ec) return ec;
  const fs::perms writable = fs::perms::owner_all;
  fs::permissions(root, writable, fs::perm_options::add | fs::perm_options::nofollow, ec);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), writable, fs::perm_options::add, ignored);
    }
  }
  ec.clear();
  fs::remove_all(root, ec);
  return ec;
}

}  // namespace

std::string StagingFolderName(const std::string& name, long pid) {
  return "." + name + ".koral-" + std::to_string(pid) + ".set";
}

std::optional<long> StagingFolderOwner(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + ".koral-", suffix = ".set";
  if (entry.size() <= prefix.size() + suffix.size() || !entry.starts_with(prefix) ||
      !entry.ends_with(suffix)) {
    return std::nullopt;
  }
  const char* first = entry.data() + prefix.size();
  const char* last = entry.data() + entry.size() - suffix.size();
  long pid = 0;
  const auto [end, ec] = std::from_chars(first, last, pid);
  if (ec != std::errc() || end != last || pid <= 0) return std::nullopt;
  return pid;
}

std::vector<std::string> SetFiles(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    const std::string relative = it->path().lexically_relative(dir).generic_string();
    if (relative != kOutputManifest) files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<std::string> OutputSetRefusal(const std::string& dir, const std::string& given) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (!fs::exists(status)) return std::nullopt;
  if (!fs::is_directory(status)) {
    return "无法创建输出目录 " + given + ": " +
           ChineseReason(std::make_error_code(std::errc::file_exists));
  }
  const std::vector<std::string> files = SetFiles(dir);
  const bool hasManifest = fs::exists(fs::path(dir) / kOutputManifest, ec);
  if (files.empty() && !hasManifest && fs::is_empty(dir, ec)) return std::nullopt;
  const std::optional<std::set<std::string>> listed =
      hasManifest ? ManifestFiles(dir) : std::nullopt;
  for (const std::string& f : files) {
    if (!listed || !listed->contains(f)) {
      return "输出目录 " + given + " 中的 " + f +
             " 不是本命令写出的文件, 不能替换该目录; 请给出不存在的、空的或本命令写过的目录";
    }
  }
  if (!listed) {
    return "输出目录 " + given + " 不是本命令写出的目录, 不能替换; 请给出不存在的、空的或" +
           "本命令写过的目录";
  }
  // A folder of the set's that lost its files is still the set's; any
  // other folder would have to hold one of the listed files.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string relative = it->path().lexically_relative(dir).generic_string() + "/";
    const bool holdsListed = std::any_of(listed->begin(), listed->end(), [&](const std::string& f) {
      return f.starts_with(relative);
    });
    if (!holdsListed) {
      return "输出目录 " + given + " 中的 " + relative +
             " 不是本命令写出的目录, 不能替换该目录; 请给出不存在的、空的或本命令写过的目录";
    }
  }
  return std::nullopt;
}

OutputSet::OutputSet(std::string dir) : given_(std::move(dir)) {}

OutputSet::~OutputSet() {
  if (staging_.empty()) return;
  EndDeferredSync(staging_);
  if (committed_) return;
  RemoveOwnTree(staging_);
}

std::optional<std::string> OutputSet::Prepare() {
  std::error_code ec;
  fs::path dir = fs::absolute(given_, ec).lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();  // "out/" names "out"
  // A link to the folder stands for the folder: the folder is replaced and
  // the link kept.
  if (fs::is_symlink(fs::symlink_status(dir, ec))) {
    const fs::path target = fs::canonical(dir, ec);
    if (!ec) dir = target;
  }
  if (const std::optional<std::string> refusal = OutputSetRefusal(dir.string(), given_)) {
    return refusal;
  }
  const fs::path parent = dir.parent_path();
  fs::create_directories(parent, ec);
  if (ec || !fs::is_directory(parent, ec)) {
    return "无法创建输出目录 " + given_ + ": " +
           ChineseReason(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  }
  dir_ = dir.string();
  const std::string name = dir.filename().string();
  // What a killed run left beside the folder: its unfinished set, or the
  // old set it had already exchanged.
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<long> owner = StagingFolderOwner(it->path().filename().string(), name);
    if (owner && (*owner == getpid() || ProcessIsGone(*owner))) RemoveOwnTree(it->path());
  }
  const fs::path staging = parent / StagingFolderName(name, getpid());
  if (mkdir(staging.c_str(), 0777) != 0) {
    return "无法在输出目录 " + given_ + " 旁写文件: " + Reason(errno);
  }
  staging_ = staging.string();
  // The files of the set are made durable together when it is committed.
  DeferSyncBelow(staging_);
  return std::nullopt;
}

std::optional<std::string> OutputSet::Inside(const std::string& path) const {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  const fs::path given = fs::absolute(given_, ec).lexically_normal();
  for (const fs::path& root : {given, fs::path(dir_)}) {
    const fs::path relative = absolute.lexically_relative(root);
    if (relative == ".") return staging_;
    if (relative.empty() || *relative.begin() == "..") continue;
    return (fs::path(staging_) / relative).string();
  }
  return std::nullopt;
}

std::string OutputSet::AsTarget(std::string message) const {
  if (staging_.empty()) return message;
  for (std::size_t at = 0; (at = message.find(staging_, at)) != std::string::npos;) {
    message.replace(at, staging_.size(), given_);
    at += given_.size();
  }
  return message;
}

void OutputSet::Commit() {
  std::string manifest = std::string(kOutputManifestHeader) + "\r\n";
  for (const std::string& f : SetFiles(staging_)) manifest += f + "\r\n";
  WriteFileAtomic((fs::path(staging_) / kOutputManifest).string(), manifest);
  // Every file of the set is on the disk before the set takes the old one's
  // place: one wait for the disk rather than one per file.
  SyncTree(staging_);
  // What arrived in the folder since the run began is somebody's.
  if (const std::optional<std::string> refusal = OutputSetRefusal(dir_, given_)) {
    throw FileError(*refusal);
  }
  std::error_code ec;
  const bool replacing = fs::exists(fs::symlink_status(dir_, ec));
  if (replacing) {
    if (renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_EXCHANGE) != 0) {
      throw FileError("无法替换输出目录 " + given_ + ": " + Reason(errno));
    }
  } else if (renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_NOREPLACE) != 0) {
    throw FileError("无法写出输出目录 " + given_ + ": " + Reason(errno));
  }
  committed_ = true;
  SyncFolder(fs::path(dir_).parent_path());
  // The old set now lies under the staging name; a run killed before it is
  // gone leaves it to the next run.
  if (const std::error_code left = replacing ? RemoveOwnTree(staging_) : std::error_code()) {
    throw FileError("新的输出目录 " + given_ + " 已写出, 但旧的输出目录留在 " + staging_ +
                    ", 无法删除: " + ChineseReason(left));
  }
}

}  // namespace koral::cli
