#include "ui/text_encoding.h"

#include "core/gbk.h"
#include "core/text_file.h"
#include "core/utf8.h"

namespace koral {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

TextEncoding DetectTextEncoding(std::string_view bytes) {
  if (bytes.starts_with(kBom)) return TextEncoding::Utf8WithBom;
  bool wide = false;
  bool beyondTwoBytes = false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    wide = wide || b > 127;
    beyondTwoBytes = beyondTwoBytes || b >= 0xE0;
  }
  if (!wide || !IsValidUtf8(bytes)) return TextEncoding::Gbk;
  // A GBK character whose two bytes happen to form a two-byte UTF-8 one
  // ("一" is D2 BB, a Cyrillic letter in UTF-8) makes a short GBK file valid
  // UTF-8 too. Chinese takes three bytes in UTF-8, so text without a longer
  // sequence that also reads as GBK is taken as the system's own GBK.
  if (!beyondTwoBytes && GbkToUtf8(bytes)) return TextEncoding::Gbk;
  return TextEncoding::Utf8;
}

DecodedText ReadTextFileDetected(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  DecodedText text;
  text.encoding = DetectTextEncoding(bytes);
  if (text.encoding == TextEncoding::Gbk) {
    // The GBK reader names the line it cannot read.
    text.lines = ReadTextLines(path);
    return text;
  }
  std::string_view body = bytes;
  if (text.encoding == TextEncoding::Utf8WithBom) body.remove_prefix(kBom.size());
  text.lines = SplitLines(body);
  return text;
}

void WriteTextFileEncoded(const std::string& path, const std::vector<std::string>& lines,
                          TextEncoding encoding) {
  if (encoding == TextEncoding::Gbk) {
    WriteTextLines(path, lines);
    return;
  }
  std::string bytes(encoding == TextEncoding::Utf8WithBom ? kBom : std::string_view());
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  WriteFileAtomic(path, bytes);
}

}  // namespace koral
