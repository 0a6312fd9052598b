// The writing half of the RTF form of a coloured log.

#include "core/rtf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text_file.h"

namespace koral {

namespace {

// One code point of UTF-8 text at `i`, advancing `i`; nothing for a byte
// that does not start a well-formed character (then `i` moves by one).
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  struct Lead {
    unsigned char mask, value;
    int extra;
    char32_t least;  // the smallest code point that needs this many bytes
  };
  static constexpr Lead kLeads[] = {
      {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
  const Lead* lead = nullptr;
  for (const Lead& l : kLeads) {
    if ((b0 & l.mask) == l.value) lead = &l;
  }
  if (!lead) {
    ++i;
    return std::nullopt;
  }
  const int extra = lead->extra;
  const char32_t least = lead->least;
  char32_t cp = b0 & static_cast<unsigned char>(~lead->mask);
  if (i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + static_cast<std::size_t>(k));
    if ((b & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void AppendHexByte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\'";
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

// \uN takes a signed 16-bit value; characters beyond the first plane go as
// a surrogate pair.
void AppendUnicode(std::string& out, char32_t cp, std::string_view fallback) {
  auto one = [&](std::uint32_t unit) {
    const int value = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
    out += "\\u" + std::to_string(value);
    out += fallback;
  };
  if (cp >= 0x10000) {
    const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
    one(0xD800 + (v >> 10));
    one(0xDC00 + (v & 0x3FF));
  } else {
    one(static_cast<std::uint32_t>(cp));
  }
}

// The text of one line or of the font name. The document runs with \uc2:
// every \uN is followed by exactly two fallback characters, the character's
// two GBK bytes, or "??" where GBK has no such character.
void AppendEscaped(std::string& out, std::string_view utf8, bool unicode) {
  // Convert the whole text at once where it can be, to spare a converter
  // per character; a text with a character outside GBK goes one by one.
  const std::optional<std::string> whole = Utf8ToGbk(utf8);
  std::size_t g = 0;  // position in *whole
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    const std::optional<char32_t> cp = NextCodePoint(utf8, i);
    if (!cp) {
      out += '?';
      continue;
    }
    const char32_t c = *cp;
    if (c < 0x80) {
      if (whole) ++g;
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\t') {
        out += "\\tab ";
      } else if (c == '\n') {
        out += "\\line ";
      } else if (c < 0x20 || c == 0x7F) {
        AppendHexByte(out, static_cast<unsigned char>(c));
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    std::string gbk;
    if (whole) {
      // GBK gives every character above ASCII two bytes, a lead byte of
      // 0x81 or more; a single byte above 0x7F stands for itself.
      const auto lead = static_cast<unsigned char>((*whole)[g]);
      const std::size_t n = (lead >= 0x81 && g + 1 < whole->size()) ? 2 : 1;
      gbk = whole->substr(g, n);
      g += n;
    } else if (auto one = Utf8ToGbk(utf8.substr(start, i - start))) {
      gbk = *one;
    }
    std::string fallback;
    if (gbk.size() == 2) {
      AppendHexByte(fallback, static_cast<unsigned char>(gbk[0]));
      AppendHexByte(fallback, static_cast<unsigned char>(gbk[1]));
    } else {
      fallback = "??";
    }
    if (unicode) {
      AppendUnicode(out, c, fallback);
    } else {
      out += fallback;
    }
  }
}

}  // namespace

std::string WriteRtf(const std::vector<LogLine>& lines, const RtfFont& font) {
  std::vector<Colour> table;
  for (const LogLine& line : lines) {
    if (std::find(table.begin(), table.end(), line.colour) == table.end()) {
      table.push_back(line.colour);
    }
  }
  std::string out =
      "{\\rtf1\\ansi\\ansicpg" + std::to_string(kCodePageGbk) + "\\deff0\\deflang2052";
  out += "{\\fonttbl{\\f0\\fnil\\fcharset134 ";
  AppendEscaped(out, font.name, false);
  out += ";}}\r\n{\\colortbl ;";
  for (Colour c : table) {
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) +
           "\\blue" + std::to_string((c >> 16) & 0xFF) + ";";
  }
  out +=
      "}\r\n\\viewkind4\\uc2\\pard\\f0\\fs" + std::to_string(std::max(font.halfPoints, 2)) + "\r\n";
  for (const LogLine& line : lines) {
    const auto index = std::find(table.begin(), table.end(), line.colour) - table.begin() + 1;
    out += "\\cf" + std::to_string(index) + " ";
    AppendEscaped(out, line.text, true);
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

void WriteRtfFile(const std::string& path, const std::vector<LogLine>& lines, const RtfFont& font) {
  WriteFileAtomic(path, WriteRtf(lines, font));
}

}  // namespace koral
