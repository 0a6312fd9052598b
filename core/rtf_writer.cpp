// The writing half of the RTF form of a coloured log.

#include "core/rtf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/thread_pool.h"
#include "core/utf8.h"

namespace koral {

namespace {

void AppendHexByte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escaped[] = {'\\', '\'', kHex[b >> 4], kHex[b & 0x0F]};
  out.append(escaped, sizeof escaped);
}

template <typename Integer>
void AppendNumber(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// ASCII that stands for itself in RTF: printable, and not one of the three
// characters of its syntax.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = true;
  plain['\\'] = plain['{'] = plain['}'] = false;
  return plain;
}();

// The first byte from `i` on that does not stand for itself. Most of a log
// is plain ASCII: eight bytes are tested at a time.
std::size_t NextSpecial(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // Above ASCII, or below a blank (a byte below 0x20 borrows in the
    // subtraction and is not above ASCII itself), or one of the four.
    const bool special = (word & 0x8080808080808080u) != 0 ||
                         ((word - 0x20 * kOnes) & 0x8080808080808080u) != 0 ||
                         HasZeroByte(word ^ (0x7F * kOnes)) || HasZeroByte(word ^ ('\\' * kOnes)) ||
                         HasZeroByte(word ^ ('{' * kOnes)) || HasZeroByte(word ^ ('}' * kOnes));
    if (special) break;
  }
  while (i < text.size() && kPlainAscii[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

void AppendEscapedAscii(std::string& out, char c) {
  if (c == '\\' || c == '{' || c == '}') {
    out += '\\';
    out += c;
  } else if (c == '\t') {
    out += "\\tab ";
  } else if (c == '\n') {
    out += "\\line ";
  } else if (c < 0x20 || c == 0x7F) {
    AppendHexByte(out, static_cast<unsigned char>(c));
  } else {
    out += c;
  }
}

// Writes \uN for one UTF-16 unit followed by its fallback into `p`; the end.
// \uN takes a signed 16-bit value.
char* PutUnicodeUnit(char* p, std::uint32_t unit, std::string_view fallback) {
  const int value = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
  *p++ = '\\';
  *p++ = 'u';
  p = std::to_chars(p, p + 6, value).ptr;
  std::memcpy(p, fallback.data(), fallback.size());
  return p + fallback.size();
}

// The characters of text[begin, end), a run of bytes above ASCII. Each
// character's escape is formed in a small buffer and appended whole: most
// of a Chinese report goes through here.
void AppendNonAsciiRun(std::string& out, std::string_view text, std::size_t begin, std::size_t end,
                       bool unicode) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = begin; i < end;) {
    // A well-formed character is made of bytes above ASCII only, so it lies
    // inside the run; a malformed byte moves on by one.
    const std::optional<char32_t> cp = NextCodePoint(text, i);
    if (!cp) {
      out += '?';
      continue;
    }
    const GbkCharacter gbk = GbkOf(*cp);
    std::string_view fallback = "??";
    char hex[8];
    if (gbk.size == 2) {
      for (int k = 0; k < 2; ++k) {
        hex[4 * k] = '\\';
        hex[4 * k + 1] = '\'';
        hex[4 * k + 2] = kHex[gbk.bytes[k] >> 4];
        hex[4 * k + 3] = kHex[gbk.bytes[k] & 0x0F];
      }
      fallback = std::string_view(hex, sizeof hex);
    }
    if (!unicode) {
      out += fallback;
      continue;
    }
    // Two units of "\u-NNNNN" and a fallback of at most 8 bytes each.
    char piece[2 * (8 + sizeof hex)];
    char* p = piece;
    // Characters beyond the first plane go as a surrogate pair.
    if (*cp >= 0x10000) {
      const std::uint32_t v = static_cast<std::uint32_t>(*cp) - 0x10000;
      p = PutUnicodeUnit(p, 0xD800 + (v >> 10), fallback);
      p = PutUnicodeUnit(p, 0xDC00 + (v & 0x3FF), fallback);
    } else {
      p = PutUnicodeUnit(p, static_cast<std::uint32_t>(*cp), fallback);
    }
    out.append(piece, static_cast<std::size_t>(p - piece));
  }
}

// The text of one line or of the font name. The document runs with \uc2:
// every \uN is followed by exactly two fallback characters, the character's
// two GBK bytes, or "??" where GBK has no such character. Most of a log is
// plain ASCII, copied in runs.
void AppendEscaped(std::string& out, std::string_view utf8, bool unicode) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t plain = NextSpecial(utf8, i);
    out.append(utf8.data() + i, plain - i);
    i = plain;
    if (i == utf8.size()) break;
    if (byte(i) < 0x80) {
      AppendEscapedAscii(out, utf8[i]);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < utf8.size() && byte(end) >= 0x80) ++end;
    AppendNonAsciiRun(out, utf8, i, end, unicode);
    i = end;
  }
}

// The document in three parts, so that a file can be written a line at a
// time: `drain` is called after every line with the text so far.
Colour ColourAt(const std::vector<LogLine>& lines, std::size_t i) {
  return lines[i].colour;
}
std::string_view TextAt(const std::vector<LogLine>& lines, std::size_t i) {
  return lines[i].text;
}
Colour ColourAt(const LogLines& lines, std::size_t i) {
  return lines.ColourOf(i);
}
std::string_view TextAt(const LogLines& lines, std::size_t i) {
  return lines.Text(i);
}
Colour ColourAt(const LogLinesReading& lines, std::size_t i) {
  return lines.ColourOf(i);
}
std::string_view TextAt(const LogLinesReading& lines, std::size_t i) {
  return lines.Text(i);
}

// Lines escaped at once by one thread of the pool.
constexpr std::size_t kRtfLineGrain = 4096;

template <typename Lines, typename Drain>
void AppendRtf(std::string& out, const Lines& lines, const RtfFont& font, Drain drain) {
  std::vector<Colour> table;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Colour colour = ColourAt(lines, i);
    if (std::find(table.begin(), table.end(), colour) == table.end()) table.push_back(colour);
  }
  out += "{\\rtf1\\ansi\\ansicpg";
  AppendNumber(out, kCodePageGbk);
  out += "\\deff0\\deflang2052";
  out += "{\\fonttbl{\\f0\\fnil\\fcharset134 ";
  AppendEscaped(out, font.name, false);
  out += ";}}\r\n{\\colortbl ;";
  for (Colour c : table) {
    out += "\\red";
    AppendNumber(out, c & 0xFF);
    out += "\\green";
    AppendNumber(out, (c >> 8) & 0xFF);
    out += "\\blue";
    AppendNumber(out, (c >> 16) & 0xFF);
    out += ';';
  }
  out += "}\r\n\\viewkind4\\uc2\\pard\\f0\\fs";
  AppendNumber(out, std::max(font.halfPoints, 2));
  out += "\r\n";
  // The lines are escaped on the pool, a window at a time, and appended in
  // order: the report of a national network is millions of lines.
  FormatInOrder(
      lines.size(), kRtfLineGrain,
      [&](std::size_t i, std::string& text) {
        const Colour colour = ColourAt(lines, i);
        const auto index = std::find(table.begin(), table.end(), colour) - table.begin() + 1;
        text += "\\cf";
        AppendNumber(text, index);
        text += ' ';
        AppendEscaped(text, TextAt(lines, i), true);
        text += "\\par\r\n";
      },
      [&](std::size_t, const std::string& text) {
        out += text;
        drain();
      });
  out += "}\r\n";
}

}  // namespace

namespace {

template <typename Lines>
std::string RtfText(const Lines& lines, const RtfFont& font) {
  std::string out;
  AppendRtf(out, lines, font, [] {});
  return out;
}

template <typename Lines>
void RtfFile(const std::string& path, const Lines& lines, const RtfFont& font) {
  AtomicFileWriter file(path);
  AppendRtf(file.Buffer(), lines, font, [&file] { file.FlushIfFull(); });
  file.Commit();
}

}  // namespace

std::string WriteRtf(const std::vector<LogLine>& lines, const RtfFont& font) {
  return RtfText(lines, font);
}

std::string WriteRtf(const LogLines& lines, const RtfFont& font) {
  return RtfText(lines, font);
}

void WriteRtfFile(const std::string& path, const std::vector<LogLine>& lines, const RtfFont& font) {
  RtfFile(path, lines, font);
}

void WriteRtfFile(const std::string& path, const LogLines& lines, const RtfFont& font) {
  RtfFile(path, lines, font);
}

void WriteRtfFile(const std::string& path, const LogLinesReading& lines, const RtfFont& font) {
  RtfFile(path, lines, font);
}

}  // namespace koral
