#pragma once
// A coloured log as rich text (RTF), the form in which the information pane
// is saved and opened. The writer targets Chinese word processors: code page
// 936, a GB2312 font, one paragraph per line in the line's colour, and every
// Chinese character twice, as \uN for readers that know Unicode and as its
// GBK bytes for those that do not. The reader takes back what the writer
// wrote and the ordinary RTF of other programs: text, paragraphs, colours
// and the common code pages; everything else (fonts, tables, pictures,
// fields) is passed over.

#include <string>
#include <string_view>
#include <vector>

#include "core/rich_log.h"

namespace koral {

struct RtfFont {
  std::string name = "宋体";
  int halfPoints = 26;  // font size in half points, as RTF counts it
};

std::string WriteRtf(const std::vector<LogLine>& lines, const RtfFont& font = {});
std::string WriteRtf(const LogLines& lines, const RtfFont& font = {});

// True when the bytes begin as an RTF document does ("{\rtf", after blanks).
bool LooksLikeRtf(std::string_view bytes);

// The paragraphs of an RTF document, each with the colour in force at its
// first character. Raises FileError naming `fileName` and the line of the
// bytes where the document cannot be read (unclosed groups, bad escapes).
std::vector<LogLine> ReadRtf(std::string_view bytes, const std::string& fileName);

// Writes the lines as RTF to the file, atomically.
void WriteRtfFile(const std::string& path, const std::vector<LogLine>& lines,
                  const RtfFont& font = {});
void WriteRtfFile(const std::string& path, const LogLines& lines, const RtfFont& font = {});
void WriteRtfFile(const std::string& path, const LogLinesReading& lines, const RtfFont& font = {});

// A file as the pane opens it: rich text when it is RTF, otherwise plain GBK
// text, every line black. Raises FileError as ReadRtf and ReadTextLines do.
std::vector<LogLine> ReadLogFile(const std::string& path);

}  // namespace koral
