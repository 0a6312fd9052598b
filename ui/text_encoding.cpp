#include "ui/text_encoding.h"

#include "core/gbk.h"
#include "core/text_file.h"

namespace koral {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned long code = 0;
    unsigned long smallest = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1Fu;
      smallest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0Fu;
      smallest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07u;
      smallest = 0x10000;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (!IsContinuation(next)) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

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
