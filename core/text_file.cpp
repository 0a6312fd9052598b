#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/utf8.h"

namespace koral {

namespace {

// The first CR or LF from `i` on, or the end. Lines are tens of bytes:
// eight bytes are tested at a time.
std::size_t NextLineEnd(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (HasZeroByte(word ^ ('\r' * kOnes)) || HasZeroByte(word ^ ('\n' * kOnes))) break;
  }
  while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  return i;
}

// Calls `line` with each line of the text, without its line end.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& line) {
  std::size_t start = 0;
  for (std::size_t i = NextLineEnd(text, 0); i < text.size(); i = NextLineEnd(text, start)) {
    const char c = text[i];
    line(text.substr(start, i - start));
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) line(text.substr(start));
}

bool IsAsciiText(std::string_view text) {
  // Eight bytes at a time: a whole file is tested before anything else.
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080u) == 0;
}

std::string SystemMessage() {
  return SystemReason(errno);
}

}  // namespace

std::string SystemReason(int error) {
  switch (error) {
    case ENOENT:
      return "文件或目录不存在";
    case ENOTDIR:
      return "路径中有一段不是目录";
    case EEXIST:
      return "已有同名的文件";
    case EACCES:
    case EPERM:
      return "没有权限";
    case EROFS:
      return "文件系统是只读的";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "超出磁盘配额";
    case EISDIR:
      return "是一个目录";
    case ENAMETOOLONG:
      return "路径太长";
    case ELOOP:
      return "符号链接的层次太多";
    case EFBIG:
      return "文件太大";
    case EIO:
      return "读写设备出错";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case EBUSY:
      return "文件正被使用";
    case ENXIO:
    case ENODEV:
      return "设备不存在或没有准备好";
    case ETXTBSY:
      return "文件正被执行";
    case EINVAL:
      return "参数无效";
    case EAGAIN:
      return "资源暂时不可用";
    case EINTR:
      return "操作被中断";
    case EXDEV:
      return "不能跨文件系统移动";
    case ENOTEMPTY:
      return "目录不是空的";
    default:
      return "系统错误 " + std::to_string(error);
  }
}

std::string ReadFileBytes(const std::string& path) {
  // Plain POSIX reads: a stream would let a directory or a read fault through
  // as its own exception type, or as an empty file. O_NONBLOCK keeps a named
  // pipe from stalling the open; only regular files are read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileError("无法打开文件 " + path + ": " + SystemMessage());
  struct stat st {};
  std::string reason;
  if (fstat(fd, &st) != 0) {
    reason = SystemMessage();
  } else if (S_ISDIR(st.st_mode)) {
    reason = SystemReason(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "不是普通文件";
  }
  if (!reason.empty()) {
    close(fd);
    throw FileError("无法打开文件 " + path + ": " + reason);
  }
  // Read straight into the result, sized from the file; a byte to spare
  // lets the end show in the same read, and a file that grows meanwhile is
  // read to its end all the same.
  std::string bytes(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = SystemMessage();
      close(fd);
      throw FileError("读取文件失败 " + path + ": " + reason);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(used);
  return bytes;
}

LineViews ReadTextLineViews(const std::string& path) {
  LineViews file;
  std::string bytes = ReadFileBytes(path);
  // A byte-order mark says that another program wrote the file in UTF-8: the
  // mark is no part of the first line, and the text is taken as it is once
  // every line has been seen to be well formed.
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  const bool utf8 = std::string_view(bytes).starts_with(kUtf8Mark);
  if (utf8) {
    bytes.erase(0, kUtf8Mark.size());
    int number = 0;
    ForEachLine(bytes, [&](std::string_view line) {
      ++number;
      if (!IsValidUtf8(line)) {
        throw FileError("文件 " + path + " 第" + std::to_string(number) + "行不是有效的UTF-8文本");
      }
    });
  }
  // ASCII reads the same in GBK and UTF-8: such a file (most are) is its own
  // text. Otherwise the lines are decoded one after the other into one text;
  // line ends are never part of a two-byte character, so cutting the lines
  // first is safe.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (utf8 || IsAsciiText(bytes)) {
    *file.text = std::move(bytes);
    const char* base = file.text->data();
    ForEachLine(*file.text, [&](std::string_view line) {
      spans.emplace_back(static_cast<std::size_t>(line.data() - base), line.size());
    });
  } else {
    std::string& text = *file.text;
    text.reserve(bytes.size() + bytes.size() / 2);
    int number = 0;
    ForEachLine(bytes, [&](std::string_view line) {
      ++number;
      const std::size_t start = text.size();
      if (!AppendGbkAsUtf8(text, line)) {
        throw FileError("文件 " + path + " 第" + std::to_string(number) + "行不是有效的GBK文本");
      }
      spans.emplace_back(start, text.size() - start);
    });
  }
  // The views are taken once the text has stopped growing.
  file.lines.reserve(spans.size());
  for (const auto& [start, size] : spans) file.lines.emplace_back(file.text->data() + start, size);
  return file;
}

std::vector<std::string> ReadTextLines(const std::string& path) {
  const LineViews file = ReadTextLineViews(path);
  return std::vector<std::string>(file.lines.begin(), file.lines.end());
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
  TextFileWriter file(path, TextFileEncoding::Gbk);
  for (const std::string& line : lines) file.WriteLine(line);
  file.Commit();
}

namespace {

constexpr std::string_view kTemporaryMark = ".koral-";
constexpr std::string_view kTemporaryEnd = ".tmp";

// The file a path names in the end: a symbolic link is followed (to a
// bounded depth), so that saving writes the link's target and keeps the link.
std::filesystem::path FinalTarget(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path target(path);
  std::error_code ec;
  for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++depth) {
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

// Temporaries are named TARGET.koral-PID-N.tmp: the process id says whose
// they are, so that those of a process that died while writing can be told
// from those of one still writing.
std::string TemporaryFor(const std::filesystem::path& target) {
  static std::atomic<unsigned> next{0};
  return target.string() + std::string(kTemporaryMark) + std::to_string(getpid()) + "-" +
         std::to_string(next.fetch_add(1, std::memory_order_relaxed)) + std::string(kTemporaryEnd);
}

}  // namespace

std::optional<long> TemporaryOwner(std::string_view fileName) {
  if (!fileName.ends_with(kTemporaryEnd)) return std::nullopt;
  const std::size_t mark = fileName.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view rest =
      fileName.substr(mark + kTemporaryMark.size(),
                      fileName.size() - kTemporaryEnd.size() - mark - kTemporaryMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return std::nullopt;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return std::nullopt;
  }
  if (dash > 9) return std::nullopt;
  return std::stol(std::string(rest.substr(0, dash)));
}

int RemoveDeadTemporaries(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int removed = 0;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = TemporaryOwner(it->path().filename().string());
    if (!owner || *owner == getpid()) continue;
    // kill(pid, 0) fails with ESRCH only when no such process exists.
    if (kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
    std::error_code rm;
    if (it->is_regular_file(rm) && fs::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

namespace {

std::mutex deferredMutex;
std::vector<std::string> deferredFolders;

bool SyncDeferred(const std::string& target) {
  const std::lock_guard<std::mutex> lock(deferredMutex);
  return std::any_of(deferredFolders.begin(), deferredFolders.end(), [&](const std::string& f) {
    return target.size() > f.size() && target.starts_with(f) && target[f.size()] == '/';
  });
}

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

void DeferSyncBelow(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(deferredMutex);
  deferredFolders.push_back(WithoutTrailingSlash(folder));
}

void EndDeferredSync(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(deferredMutex);
  const auto it =
      std::find(deferredFolders.begin(), deferredFolders.end(), WithoutTrailingSlash(folder));
  if (it != deferredFolders.end()) deferredFolders.erase(it);
}

void SyncTree(const std::string& folder) {
  namespace fs = std::filesystem;
  const auto sync = [](const fs::path& path, int flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0 || fsync(fd) != 0) {
      const std::string reason = SystemMessage();
      if (fd >= 0) close(fd);
      throw FileError("写入文件失败 " + path.string() + ": " + reason);
    }
    close(fd);
  };
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (fs::is_directory(status)) {
      sync(it->path(), O_DIRECTORY);
    } else if (fs::is_regular_file(status)) {
      sync(it->path(), 0);
    }
  }
  if (ec) throw FileError("写入文件失败 " + folder + ": " + SystemReason(ec.value()));
  sync(folder, O_DIRECTORY);
}

std::optional<std::string> NotRegularFileRefusal(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return path + " 不是普通文件";
}

AtomicFileWriter::AtomicFileWriter(std::string path) : path_(std::move(path)) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void AtomicFileWriter::Open() {
  const std::filesystem::path target = FinalTarget(path_);
  // A file that is there keeps its permissions; a read-only one is not
  // silently replaced (rename would do it, whoever owns the folder).
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    // A pipe or a device would be swept away by the rename, a folder
    // refuses it only at the very end.
    if (!S_ISREG(st.st_mode)) throw FileError(path_ + " 不是普通文件");
    if ((st.st_mode & 0222) == 0) {
      throw FileError("写入文件失败 " + path_ + ": 文件是只读的");
    }
    keepMode_ = st.st_mode & 07777;
  }
  const std::string folder =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  RemoveDeadTemporaries(folder);
  target_ = target.string();
  deferSync_ = SyncDeferred(target_);
  const std::string tmp = TemporaryFor(target);
  // A new file gets the usual permissions (0666 less the umask) from the
  // open itself.
  fd_ = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) throw FileError("无法创建文件 " + path_ + ": " + SystemMessage());
  temporary_ = tmp;
}

void AtomicFileWriter::Fail(const std::string& reason) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  buffer_.clear();
  throw FileError("写入文件失败 " + path_ + ": " + reason);
}

void AtomicFileWriter::WriteAll(std::string_view bytes) {
  if (fd_ < 0) Open();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress would be repeated forever.
    if (n <= 0) Fail(n < 0 ? SystemMessage() : SystemReason(EIO));
    done += static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::Flush() {
  WriteAll(buffer_);
  buffer_.clear();
}

void AtomicFileWriter::Write(std::string_view bytes) {
  // A large piece goes to the file as it is, rather than through the buffer.
  if (bytes.size() >= kBufferBytes) {
    Flush();
    WriteAll(bytes);
    return;
  }
  buffer_.append(bytes);
  FlushIfFull();
}

void AtomicFileWriter::Commit() {
  Prepare();
  Publish();
}

void AtomicFileWriter::Prepare() {
  Flush();
  if (keepMode_ && fchmod(fd_, static_cast<mode_t>(*keepMode_)) != 0) Fail(SystemMessage());
  if (!deferSync_ && fsync(fd_) != 0) Fail(SystemMessage());
  // A file whose sync is left to its folder is handed to the disk now,
  // without waiting: the folder's sync then waits for less.
  if (deferSync_) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Fail(SystemMessage());
}

void AtomicFileWriter::Publish() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(SystemMessage());
  temporary_.clear();
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  AtomicFileWriter file(path);
  file.Write(bytes);
  file.Commit();
}

void WriteFilesTogether(const std::vector<std::pair<std::string, std::string>>& files) {
  // Writers that are destroyed before they publish remove their temporaries.
  std::vector<std::unique_ptr<AtomicFileWriter>> writers;
  writers.reserve(files.size());
  for (const auto& [path, bytes] : files) {
    writers.push_back(std::make_unique<AtomicFileWriter>(path));
    writers.back()->Write(bytes);
    writers.back()->Prepare();
  }
  for (const auto& writer : writers) writer->Publish();
}

TextFileWriter::TextFileWriter(std::string path, TextFileEncoding encoding)
    : file_(std::move(path)), encoding_(encoding) {
  if (encoding_ == TextFileEncoding::Utf8WithByteOrderMark) file_.Write("\xEF\xBB\xBF");
}

void TextFileWriter::Write(std::string_view utf8) {
  if (encoding_ == TextFileEncoding::Gbk) {
    AppendUtf8AsGbkOrThrow(file_.Buffer(), utf8);
    file_.FlushIfFull();
  } else {
    file_.Write(utf8);
  }
}

void TextFileWriter::WriteLine(std::string_view utf8) {
  Write(utf8);
  file_.Write("\r\n");
}

namespace {

// Eight bytes at a time: a CSV row of numbers is tens of bytes.
bool AllAscii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void TextFileWriter::EndLine() {
  std::string& buffer = file_.Buffer();
  if (encoding_ == TextFileEncoding::Gbk &&
      !AllAscii(std::string_view(buffer).substr(lineStart_))) {
    // Converted from a copy, as the conversion appends to the same buffer;
    // a refused line leaves the buffer as it was before the line.
    const std::string utf8 = buffer.substr(lineStart_);
    buffer.resize(lineStart_);
    AppendUtf8AsGbkOrThrow(buffer, utf8);
  }
  buffer += "\r\n";
  file_.FlushIfFull();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace koral
