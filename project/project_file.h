#pragma once
// The project file: one ProjectSettings in a fixed binary layout of 488
// bytes, little-endian, no checksum.
//
//   offset size
//      0     1  37, the length of the header text
//      1    37  "KORAL file format Ver 1.28 2002.9.10 "
//     38     2  zero
//     40    81  workingDirectory: length byte (0..80), 80 bytes of GBK text, zero filled
//    121    81  vectorFileName, the same form
//    202     5  ellipsoidIndex, fixedErrorMm, scaleErrorPpm, rejectMultiple, datumCoordType
//    207   168  the eight point names, each a length byte (0..20) and 20 bytes:
//               datumPoint, customRefPoint, customAzimuthFrom, customAzimuthTo,
//               tunnelEntryPoint, tunnelEntryBacksight, tunnelExitPoint, tunnelExitBacksight
//    375     6  the six flags, 0 or 1, in the order of ProjectSettings
//    381     3  zero, so that the doubles are aligned to 8
//    384   104  the thirteen doubles (IEEE 754) in the order of ProjectSettings
//
// A reader takes the first 40 bytes as the header block and the next 448 as
// the settings block; bytes beyond 488 are ignored. The offsets are those of
// the rows of kSettingsFields, which the encoder and the decoder loop over;
// settings without an offset live in the side file (project/side_file.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "project/settings.h"

namespace koral {

inline constexpr std::size_t kProjectFileBytes = 488;
inline constexpr std::size_t kProjectHeaderBytes = 40;
inline constexpr std::size_t kProjectBlockBytes = 448;
inline constexpr std::string_view kProjectHeaderText = "KORAL file format Ver 1.28 2002.9.10 ";

// The 488 bytes of the file for the storage form of the settings. Raises
// KoralError when a text holds a character that GBK cannot represent.
std::string EncodeProjectFile(const ProjectSettings& settings);

// The message shown when the header block is not the expected one, nothing
// when it is. `header` holds at least the first byte; missing bytes differ.
std::optional<std::string> ProjectVersionWarning(std::string_view header);

// The settings of a 448-byte block, every byte as it comes (an ellipsoid
// index above 2 included). Lengths above a text's limit are taken as the
// limit; text bytes that are not GBK become "?". Never fails.
ProjectSettings DecodeProjectBlock(std::string_view block);

// What a reader found in a file: the header warning, if any, and the
// settings when the file had all 488 bytes. The file could not be opened
// when `opened` is false (`problem` says why: missing, unreadable, not a
// regular file — a pipe or a device is never read); a file shorter than 40
// bytes has no warning, but `headerMatches` tells whether what there is of
// it is the header's beginning.
struct ProjectFileContents {
  bool opened = false;
  std::string problem;
  std::size_t bytes = 0;  // how many of the first 488 bytes were there
  bool headerMatches = false;
  std::optional<std::string> versionWarning;
  std::optional<ProjectSettings> settings;
  // "工程文件中 NAME 的值不是有效数字" for the first number that is NaN or
  // infinite; such settings are not to be applied.
  std::optional<std::string> invalidNumber;
};
ProjectFileContents ReadProjectFile(const std::string& path);

// A file that is no project file at all: its header is not the expected one
// and its choices are out of range (or it is short of them). Either alone is
// only warned of.
bool IsNoProjectFile(const ProjectFileContents& file);

// Why a file given as the project is refused, when it is: it cannot be
// opened or is no regular file, it is no project file at all ("X
// 不是KORAL工程文件"), it is short of the 488 bytes, or one of its numbers is
// not a finite number. The command line refuses each; the desktop refuses
// the first two and opens nothing.
std::optional<std::string> ProjectFileRefusal(const ProjectFileContents& file,
                                              const std::string& path);

}  // namespace koral
