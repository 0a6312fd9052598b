#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/gbk.h"

namespace koral {

namespace {

template <typename Line>
std::vector<Line> SplitRaw(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string SystemMessage() {
  return std::strerror(errno);
}

}  // namespace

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
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "不是普通文件";
  }
  if (!reason.empty()) {
    close(fd);
    throw FileError("无法打开文件 " + path + ": " + reason);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = SystemMessage();
      close(fd);
      throw FileError("读取文件失败 " + path + ": " + reason);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

std::vector<std::string> ReadTextLines(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<std::string> lines;
  int number = 0;
  for (std::string_view raw : SplitRaw<std::string_view>(bytes)) {
    ++number;
    auto utf8 = GbkToUtf8(raw);
    if (!utf8) {
      throw FileError("文件 " + path + " 第" + std::to_string(number) + "行不是有效的GBK文本");
    }
    lines.push_back(std::move(*utf8));
  }
  return lines;
}

std::vector<std::string> SplitLines(std::string_view text) {
  return SplitRaw<std::string>(text);
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += Utf8ToGbkOrThrow(line);
    bytes += "\r\n";
  }
  WriteFileAtomic(path, bytes);
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) throw FileError("无法创建文件 " + path + ": " + SystemMessage());
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  std::string reason = ok ? "" : SystemMessage();
  if (ok && fsync(fd) != 0) ok = false, reason = SystemMessage();
  // mkstemp makes the file private; give it the usual permissions.
  if (ok) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  if (close(fd) != 0 && ok) ok = false, reason = SystemMessage();
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false, reason = SystemMessage();
  if (!ok) {
    unlink(tmp.c_str());
    throw FileError("写入文件失败 " + path + ": " + reason);
  }
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace koral
