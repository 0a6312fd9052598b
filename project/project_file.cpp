#include "project/project_file.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "core/error.h"
#include "core/gbk.h"

namespace koral {

namespace {

constexpr std::size_t kWorkingDirectoryAt = 40;
constexpr std::size_t kVectorFileAt = 121;
constexpr std::size_t kBytesAt = 202;
constexpr std::size_t kNamesAt = 207;
constexpr std::size_t kFlagsAt = 375;
constexpr std::size_t kDoublesAt = 384;

using S = ProjectSettings;

constexpr std::string S::*kNames[] = {
    &S::datumPoint,       &S::customRefPoint,       &S::customAzimuthFrom, &S::customAzimuthTo,
    &S::tunnelEntryPoint, &S::tunnelEntryBacksight, &S::tunnelExitPoint,   &S::tunnelExitBacksight};
constexpr std::uint8_t S::*kBytes[] = {&S::ellipsoidIndex, &S::fixedErrorMm, &S::scaleErrorPpm,
                                       &S::rejectMultiple, &S::datumCoordType};
constexpr bool S::*kFlags[] = {&S::useGivenMeridian, &S::useFalseEasting,  &S::convertToCustom,
                               &S::rejectOutliers,   &S::showGaussDiagram, &S::showCustomDiagram};
constexpr double S::*kDoubles[] = {&S::datumX,          &S::datumY,         &S::datumZ,
                                   &S::centralMeridian, &S::falseEastingKm, &S::projectionHeight,
                                   &S::heightAnomaly,   &S::customX,        &S::customY,
                                   &S::customAzimuth,   &S::tunnelAzimuth,  &S::breakthroughX,
                                   &S::breakthroughY};

void PutText(std::string& out, std::size_t at, const std::string& utf8, std::size_t limit) {
  const std::string gbk = Utf8ToGbkOrThrow(CutToGbkBytes(utf8, limit));
  out[at] = static_cast<char>(gbk.size());
  std::memcpy(out.data() + at + 1, gbk.data(), gbk.size());
}

void PutDouble(std::string& out, std::size_t at, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i, bits >>= 8)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
}

double GetDouble(std::string_view in, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) {
    bits = (bits << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  }
  return std::bit_cast<double>(bits);
}

// GBK bytes that may have been written by anything: undecodable bytes become
// "?", and a lead byte left alone at the end (half a character) is dropped.
std::string LenientGbkToUtf8(std::string_view gbk) {
  if (auto whole = GbkToUtf8(gbk)) return *whole;
  std::string out;
  for (std::size_t i = 0; i < gbk.size();) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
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
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(in[at]), limit);
  std::string_view bytes = in.substr(at + 1, length);
  bytes = bytes.substr(0, bytes.find('\0'));
  return LenientGbkToUtf8(bytes);
}

}  // namespace

std::string EncodeProjectFile(const ProjectSettings& settings) {
  const ProjectSettings s = StorageForm(settings);
  std::string out(kProjectFileBytes, '\0');
  out[0] = static_cast<char>(kProjectHeaderText.size());
  std::memcpy(out.data() + 1, kProjectHeaderText.data(), kProjectHeaderText.size());
  PutText(out, kWorkingDirectoryAt, s.workingDirectory, kSettingsPathBytes);
  PutText(out, kVectorFileAt, s.vectorFileName, kSettingsPathBytes);
  for (std::size_t i = 0; i < std::size(kBytes); ++i)
    out[kBytesAt + i] = static_cast<char>(s.*kBytes[i]);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    PutText(out, kNamesAt + 21 * i, s.*kNames[i], kSettingsNameBytes);
  }
  for (std::size_t i = 0; i < std::size(kFlags); ++i) out[kFlagsAt + i] = s.*kFlags[i] ? 1 : 0;
  for (std::size_t i = 0; i < std::size(kDoubles); ++i)
    PutDouble(out, kDoublesAt + 8 * i, s.*kDoubles[i]);
  return out;
}

std::optional<std::string> ProjectVersionWarning(std::string_view header) {
  header = header.substr(0, kProjectHeaderBytes);
  const std::size_t n = header.empty() ? 0 : static_cast<unsigned char>(header[0]);
  if (n == kProjectHeaderText.size() && header.size() > n &&
      header.substr(1, n) == kProjectHeaderText) {
    return std::nullopt;
  }
  const std::string first = "KORAL的版本不兼容！";
  std::string_view found = header.size() > 1 ? header.substr(1, n) : std::string_view();
  found = found.substr(0, found.find('\0'));
  // The first part, its carriage return and the file's header text share
  // 60 bytes.
  const std::string text = CutToGbkBytes(LenientGbkToUtf8(found), 60 - GbkByteLength(first) - 1);
  return first + "\r" + text + "\r" + std::string(kProjectHeaderText);
}

ProjectSettings DecodeProjectBlock(std::string_view block) {
  // Offsets below are those of the file; the block starts at byte 40.
  std::string file(kProjectHeaderBytes, '\0');
  file.append(block.substr(0, kProjectBlockBytes));
  file.resize(kProjectFileBytes, '\0');
  const std::string_view in = file;
  ProjectSettings s;
  s.workingDirectory = GetText(in, kWorkingDirectoryAt, kSettingsPathBytes);
  s.vectorFileName = GetText(in, kVectorFileAt, kSettingsPathBytes);
  for (std::size_t i = 0; i < std::size(kBytes); ++i)
    s.*kBytes[i] = static_cast<std::uint8_t>(in[kBytesAt + i]);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    s.*kNames[i] = GetText(in, kNamesAt + 21 * i, kSettingsNameBytes);
  }
  for (std::size_t i = 0; i < std::size(kFlags); ++i) s.*kFlags[i] = in[kFlagsAt + i] != 0;
  for (std::size_t i = 0; i < std::size(kDoubles); ++i)
    s.*kDoubles[i] = GetDouble(in, kDoublesAt + 8 * i);
  return s;
}

ProjectFileContents ReadProjectFile(const std::string& path) {
  ProjectFileContents r;
  std::ifstream in(path, std::ios::binary);
  if (!in) return r;
  std::string bytes(kProjectFileBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return r;
  r.opened = true;
  r.bytes = static_cast<std::size_t>(in.gcount());
  bytes.resize(r.bytes);
  if (r.bytes < kProjectHeaderBytes) return r;
  r.versionWarning = ProjectVersionWarning(std::string_view(bytes).substr(0, kProjectHeaderBytes));
  if (r.bytes < kProjectFileBytes) return r;
  r.settings = DecodeProjectBlock(std::string_view(bytes).substr(kProjectHeaderBytes));
  return r;
}

}  // namespace koral
