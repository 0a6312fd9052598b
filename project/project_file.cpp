/*
 * Converts ProjectSettings to and from a fixed-size binary file: a header block, then the settings
 * at the offsets listed in kSettingsFields. That table drives the encoder, the decoder, the
 * compile-time layout check and the search for invalid numbers, and fields without a place in the
 * project file are skipped in all four. ReadProjectFile records in ProjectFileContents how far it
 * got instead of deciding whether the file is usable. IsNoProjectFile and ProjectFileRefusal then
 * judge that record, so they have to run after it.
 */
#include "project/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text_file.h"

namespace koral {

namespace {

using S = ProjectSettings;

// Bytes a field takes in the file: a length byte and the text, one byte for
// a byte or a flag, eight for a double.
constexpr std::size_t StoredBytes(const SettingsField& f) {
  // The cases are positions in the member variant: 0 is text, 3 is double, the rest take one byte.
  // Reordering the variant's alternatives would make these sizes wrong. A text with textBytes 20
  // takes 21 bytes.
  switch (f.member.index()) {
    case 0:
      return 1 + f.textBytes;
    case 3:
      return 8;
    default:
      return 1;
  }
}

// Every field of the file lies in the settings block, none overlaps
// another, and the doubles are aligned to 8.
constexpr bool LayoutIsSound() {
  for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
    const SettingsField& a = kSettingsFields[i];
    if (!a.place.InProjectFile()) continue;
    const std::size_t at = a.place.fileOffset, end = at + StoredBytes(a);
    if (at < kProjectHeaderBytes || end > kProjectFileBytes) return false;
    if (a.member.index() == 3 && at % 8 != 0) return false;
    // Overlap is symmetric, so comparing with the later fields alone covers every pair.
    for (std::size_t j = i + 1; j < kSettingsFields.size(); ++j) {
      const SettingsField& b = kSettingsFields[j];
      if (!b.place.InProjectFile()) continue;
      const std::size_t bAt = b.place.fileOffset, bEnd = bAt + StoredBytes(b);
      // The ranges are half open: a field over bytes 40 to 60 has end 61, and a neighbour starting
      // at 61 does not collide with it.
      if (at < bEnd && bAt < end) return false;
    }
  }
  return true;
}
static_assert(LayoutIsSound(), "the settings overlap or leave the 448-byte block");

// The limit counts GBK bytes, not UTF-8 bytes, and the length has to fit its single byte. No
// terminator is written; the rest of the field keeps the zeros `out` was filled with.
void PutText(std::string& out, std::size_t at, const std::string& utf8, std::size_t limit) {
  const std::string gbk = Utf8ToGbkOrThrow(CutToGbkBytes(utf8, limit));
  out[at] = static_cast<char>(gbk.size());
  std::memcpy(out.data() + at + 1, gbk.data(), gbk.size());
}

// Writes the low byte first whatever the byte order of the machine: 1.0 is 0x3FF0000000000000 and
// is stored as six zero bytes, then F0, 3F.
void PutDouble(std::string& out, std::size_t at, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i, bits >>= 8)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
}

double GetDouble(std::string_view in, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) {
    // Goes from the last byte down, the reverse of PutDouble. The cast to unsigned char keeps
    // bytes from 0x80 up from being sign-extended over the bits already gathered.
    bits = (bits << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  }
  return std::bit_cast<double>(bits);
}

// GBK bytes that may have been written by anything: undecodable bytes become
// "?", and a lead byte left alone at the end (half a character) is dropped.
std::string LenientGbkToUtf8(std::string_view gbk) {
  // Well-formed text takes this path; the loop below runs only when the whole cannot be decoded,
  // to keep what is readable.
  if (auto whole = GbkToUtf8(gbk)) return *whole;
  std::string out;
  for (std::size_t i = 0; i < gbk.size();) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A pair that does not decode falls through to the single-byte attempt and advances by one
    // byte only, so its second byte can still begin a character of its own.
    if (i + 1 < gbk.size()) {
      if (auto pair = GbkToUtf8(gbk.substr(i, 2))) {
        out += *pair;
        i += 2;
        continue;
      }
    } else if (c >= 0x81 && c <= 0xFE) {
      break;
    }
    if (auto single = GbkToUtf8(gbk.substr(i, 1))) {
      out += *single;
    } else {
      out.push_back('?');
    }
    ++i;
  }
  return out;
}

std::string GetText(std::string_view in, std::size_t at, std::size_t limit) {
  // The stored length is capped by the field's limit, so a damaged length byte cannot pull in the
  // next field: 200 in a field of 20 reads 20 bytes.
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(in[at]), limit);
  std::string_view bytes = in.substr(at + 1, length);
  // Text also ends at the first zero byte, even when the length byte claims more; without one,
  // find gives npos and everything is kept.
  bytes = bytes.substr(0, bytes.find('\0'));
  return LenientGbkToUtf8(bytes);
}

}  // namespace

std::string EncodeProjectFile(const ProjectSettings& settings) {
  // Works on a converted copy; the caller's settings stay as they are.
  const ProjectSettings s = StorageForm(settings);
  // Starting from zeros gives the gaps between fields and the unused tails of texts a defined
  // content.
  std::string out(kProjectFileBytes, '\0');
  out[0] = static_cast<char>(kProjectHeaderText.size());
  std::memcpy(out.data() + 1, kProjectHeaderText.data(), kProjectHeaderText.size());
  for (const SettingsField& f : kSettingsFields) {
    if (!f.place.InProjectFile()) continue;
    const std::size_t at = f.place.fileOffset;
    if (auto m = std::get_if<std::string S::*>(&f.member)) {
      PutText(out, at, s.*(*m), f.textBytes);
    } else if (auto byte = std::get_if<std::uint8_t S::*>(&f.member)) {
      out[at] = static_cast<char>(s.*(*byte));
    } else if (auto flag = std::get_if<bool S::*>(&f.member)) {
      out[at] = s.*(*flag) ? 1 : 0;
    } else {
      // Double is taken as the one kind left; a further alternative in the variant would make
      // std::get throw here.
      PutDouble(out, at, s.*std::get<double S::*>(f.member));
    }
  }
  return out;
}

std::optional<std::string> ProjectVersionWarning(std::string_view header) {
  header = header.substr(0, kProjectHeaderBytes);
  const std::size_t n = header.empty() ? 0 : static_cast<unsigned char>(header[0]);
  // The size test makes sure the text is there in full. Bytes after the text are not compared,
  // unlike in headerMatches, which also expects the zero padding.
  if (n == kProjectHeaderText.size() && header.size() > n &&
      header.substr(1, n) == kProjectHeaderText) {
    return std::nullopt;
  }
  // This part takes 19 GBK bytes (5 letters and 7 two-byte characters), which with the carriage
  // return leaves 60 - 19 - 1 = 40 bytes for the header text found.
  const std::string first = "KORAL的版本不兼容！";
  std::string_view found = header.size() > 1 ? header.substr(1, n) : std::string_view();
  found = found.substr(0, found.find('\0'));
  // The first part, its carriage return and the file's header text share
  // 60 bytes.
  const std::string text = CutToGbkBytes(LenientGbkToUtf8(found), 60 - GbkByteLength(first) - 1);
  return first + "\r" + text + "\r" + std::string(kProjectHeaderText);
}

ProjectSettings DecodeProjectBlock(std::string_view block) {
  // Offsets are those of the file; the block starts at byte 40.
  std::string file(kProjectHeaderBytes, '\0');
  // The zero header in front lets fileOffset be used unchanged. A longer block is cut and a
  // shorter one filled with zeros, so its missing fields read as empty text, 0 or false.
  file.append(block.substr(0, kProjectBlockBytes));
  file.resize(kProjectFileBytes, '\0');
  const std::string_view in = file;
  ProjectSettings s;
  for (const SettingsField& f : kSettingsFields) {
    if (!f.place.InProjectFile()) continue;
    const std::size_t at = f.place.fileOffset;
    if (auto m = std::get_if<std::string S::*>(&f.member)) {
      s.*(*m) = GetText(in, at, f.textBytes);
    } else if (auto byte = std::get_if<std::uint8_t S::*>(&f.member)) {
      s.*(*byte) = static_cast<std::uint8_t>(in[at]);
    } else if (auto flag = std::get_if<bool S::*>(&f.member)) {
      // Any non-zero byte counts as true, though the encoder writes only 1.
      s.*(*flag) = in[at] != 0;
    } else {
      s.*std::get<double S::*>(f.member) = GetDouble(in, at);
    }
  }
  return s;
}

ProjectFileContents ReadProjectFile(const std::string& path) {
  ProjectFileContents r;
  // Plain POSIX reads of at most the file's size: O_NONBLOCK keeps a named
  // pipe from stalling the open, and only a regular file is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    r.problem = "无法打开文件 " + path + ": " + SystemReason(errno);
    return r;
  }
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the file examined is the one that is
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    r.problem = path + " 不是普通文件";
    return r;
  }
  std::string bytes(kProjectFileBytes, '\0');
  std::size_t got = 0;
  // One read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // the file ends. Bytes beyond kProjectFileBytes are not read, and a longer file therefore
  // reports exactly that size.
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close, which could change errno.
      r.problem = "读取文件失败 " + path + ": " + SystemReason(errno);
      close(fd);
      return r;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  // Set only after reading has succeeded, so a read error counts as not opened and its problem
  // text becomes the refusal.
  r.opened = true;
  r.bytes = got;
  bytes.resize(r.bytes);
  std::string header(1, static_cast<char>(kProjectHeaderText.size()));
  header += kProjectHeaderText;
  header.resize(kProjectHeaderBytes, '\0');
  const std::size_t have = std::min(r.bytes, kProjectHeaderBytes);
  // A short file is compared as far as it goes: 3 bytes match if they are the header's first
  // three. An empty file never matches.
  r.headerMatches = have > 0 && bytes.compare(0, have, header, 0, have) == 0;
  // Returning here leaves versionWarning empty without the header having been accepted;
  // headerMatches has to be consulted for such a file.
  if (r.bytes < kProjectHeaderBytes) return r;
  r.versionWarning = ProjectVersionWarning(std::string_view(bytes).substr(0, kProjectHeaderBytes));
  if (r.bytes < kProjectFileBytes) return r;
  r.settings = DecodeProjectBlock(std::string_view(bytes).substr(kProjectHeaderBytes));
  for (const SettingsField& f : kSettingsFields) {
    const auto number = std::get_if<double S::*>(&f.member);
    if (!number || !f.place.InProjectFile()) continue;
    // The first NaN or infinity in table order is named and ends the search; the decoded settings
    // remain in the result.
    if (!std::isfinite((*r.settings).*(*number))) {
      r.invalidNumber = std::string("工程文件中 ") + f.name + " 的值不是有效数字";
      break;
    }
  }
  return r;
}

bool IsNoProjectFile(const ProjectFileContents& file) {
  if (!file.opened) return false;
  // The reader tells no header of a file shorter than the header block;
  // what there is of it still has to be the header's beginning.
  const bool wrongHeader =
      file.bytes < kProjectHeaderBytes ? !file.headerMatches : file.versionWarning.has_value();
  // Missing settings count as out of range, and that test comes first so that the pointer-like
  // access after it is valid.
  const bool outOfRange = !file.settings || file.settings->ellipsoidIndex >= kEllipsoidChoices ||
                          file.settings->datumCoordType >= kDatumCoordTypeChoices;
  // Both signs are needed: a foreign header with plausible choices still passes as a project file
  // with a version warning, and a correct header is enough even if the choices are out of range.
  return wrongHeader && outOfRange;
}

// The order matters: an empty file is reported as no project file, while one cut off after a
// correct header start gets the message with its byte count. A version warning alone is no
// refusal, so the caller has to look at versionWarning itself.
std::optional<std::string> ProjectFileRefusal(const ProjectFileContents& file,
                                              const std::string& path) {
  if (!file.opened) return file.problem.empty() ? "无法打开工程文件 " + path : file.problem;
  if (IsNoProjectFile(file)) return path + " 不是KORAL工程文件";
  if (!file.settings) {
    return "工程文件 " + path + " 只有 " + std::to_string(file.bytes) + " 字节, 应有 " +
           std::to_string(kProjectFileBytes) + " 字节";
  }
  if (file.invalidNumber) return *file.invalidNumber;
  return std::nullopt;
}

}  // namespace koral
