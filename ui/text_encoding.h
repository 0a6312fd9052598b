#pragma once
// Text files of other programs, as the desktop opens them for reading and
// editing. The system writes GBK, but reports and lists made on newer
// systems are UTF-8; the bytes tell which: a byte-order mark, or valid UTF-8
// holding a byte above 127, is UTF-8; anything else is GBK (plain ASCII is
// both). Bytes that are valid UTF-8 of two-byte characters only and valid
// GBK as well are GBK: short GBK texts often read as such UTF-8, and the
// Chinese of a UTF-8 file takes three bytes a character. A file is saved
// again in the encoding it was opened in, so that editing one line changes
// nothing else of it.

#include <string>
#include <string_view>
#include <vector>

namespace koral {

enum class TextEncoding {
  Gbk,
  Utf8,
  Utf8WithBom,  // written back with its mark
};

TextEncoding DetectTextEncoding(std::string_view bytes);

struct DecodedText {
  std::vector<std::string> lines;  // UTF-8, without line ends
  TextEncoding encoding = TextEncoding::Gbk;
};

// Reads the file and splits it into lines (CR LF, LF or CR). Raises
// FileError when the file cannot be read or, taken as GBK, is not valid GBK
// (the message names the file and the line).
DecodedText ReadTextFileDetected(const std::string& path);

// Writes every line followed by CR LF in the encoding, atomically. Raises
// KoralError when a character has no GBK form and FileError when the file
// cannot be written; the target is then untouched.
void WriteTextFileEncoded(const std::string& path, const std::vector<std::string>& lines,
                          TextEncoding encoding);

}  // namespace koral
