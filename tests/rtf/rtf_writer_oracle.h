/*
 * Builds an RTF document in one string: a header with font and colour tables, then one paragraph
 * per log line. WriteRtf gathers the colours first, since the table must precede the text that
 * refers to it by index, and passes the font name and each line's text through Escaped. Escaped
 * walks the UTF-8 and its GBK conversion side by side, so each non-ASCII character can carry its
 * GBK bytes as fallback.
 */
#pragma once
// The rich-text writer in its first, plain form (every line escaped a
// character at a time, each text converted to GBK through iconv as a
// whole), kept as the oracle of the fast writer: both have to give the same
// bytes for every log.

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gbk.h"
#include "core/rich_log.h"
#include "core/rtf.h"
#include "core/utf8.h"

namespace koral::rtf_oracle {

inline std::optional<std::string> ToGbk(std::string_view utf8) {
  const iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string out(utf8.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(utf8.data());
  std::size_t srcLeft = utf8.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv returns (size_t)-1 on an error and otherwise the number of irreversible conversions, so
  // a merely approximated character also gives nullopt.
  if (r != 0) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

inline void Hex(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\'";
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

inline void Unicode(std::string& out, char32_t cp, const std::string& fallback) {
  auto one = [&](std::uint32_t unit) {
    const int value = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
    out += "\\u" + std::to_string(value) + fallback;
  };
  if (cp >= 0x10000) {
    const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
    one(0xD800 + (v >> 10));
    one(0xDC00 + (v & 0x3FF));
  } else {
    one(static_cast<std::uint32_t>(cp));
  }
}

inline void Escaped(std::string& out, std::string_view utf8, bool unicode) {
  const std::optional<std::string> whole = ToGbk(utf8);
  std::size_t g = 0;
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
      // g must move with i over ASCII too, or later characters would pick up the wrong GBK bytes.
      if (whole) ++g;
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\t') {
        out += "\\tab ";
      } else if (c == '\n') {
        out += "\\line ";
      } else if (c < 0x20 || c == 0x7F) {
        Hex(out, static_cast<unsigned char>(c));
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    std::string gbk;
    if (whole) {
      const auto lead = static_cast<unsigned char>((*whole)[g]);
      const std::size_t n = (lead >= 0x81 && g + 1 < whole->size()) ? 2 : 1;
      gbk = whole->substr(g, n);
      // When the whole text did not convert, each character is tried alone, so one that GBK lacks
      // does not cost the others their bytes.
      g += n;
    } else if (auto one = ToGbk(utf8.substr(start, i - start))) {
      gbk = *one;
    }
    std::string fallback;
    if (gbk.size() == 2) {
      Hex(fallback, static_cast<unsigned char>(gbk[0]));
      Hex(fallback, static_cast<unsigned char>(gbk[1]));
    } else {
      fallback = "??";
    }
    if (unicode) {
      Unicode(out, c, fallback);
    } else {
      out += fallback;
    }
  }
}

inline std::string WriteRtf(const std::vector<LogLine>& lines, const RtfFont& font = {}) {
  std::vector<Colour> table;
  for (const LogLine& line : lines) {
    if (std::find(table.begin(), table.end(), line.colour) == table.end()) {
      table.push_back(line.colour);
    }
  }
  std::string out =
      "{\\rtf1\\ansi\\ansicpg" + std::to_string(kCodePageGbk) + "\\deff0\\deflang2052";
  out += "{\\fonttbl{\\f0\\fnil\\fcharset134 ";
  Escaped(out, font.name, false);
  // The empty entry before the first semicolon is colour 0, the default, so the table's own
  // colours count from 1.
  out += ";}}\r\n{\\colortbl ;";
  for (Colour c : table) {
    // Red is the low byte: 0x0000FF becomes \red255\green0\blue0.
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) +
           "\\blue" + std::to_string((c >> 16) & 0xFF) + ";";
  }
  out +=
      "}\r\n\\viewkind4\\uc2\\pard\\f0\\fs" + std::to_string(std::max(font.halfPoints, 2)) + "\r\n";
  for (const LogLine& line : lines) {
    const auto index = std::find(table.begin(), table.end(), line.colour) - table.begin() + 1;
    // The space ends the control word; without it, a text starting with a digit would extend the
    // index.
    out += "\\cf" + std::to_string(index) + " ";
    Escaped(out, line.text, true);
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

}  // namespace koral::rtf_oracle
