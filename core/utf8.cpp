/*
 * Decodes, checks and encodes UTF-8 one character at a time. Both validity checks rest on
 * NextCodePoint, so they accept exactly what it decodes. Encoding cannot fail, because a value
 * without a UTF-8 form is replaced first.
 */
#include "core/utf8.h"

namespace koral {

// Needs i < s.size(), as the first byte is read unchecked. The bytes E4 B8 AD give 4, then 0x138,
// then 0x4E2D.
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
  // Continuation bytes (80 to BF) and F8 upwards match no lead pattern.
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
      // Moving by one byte lets the next call look at the byte that broke the sequence: after E4
      // 41, the 41 is still read as "A".
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bytes C0 80 decode to 0, below the least value 0x80 for two bytes, and are refused as
  // overlong.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

std::size_t InvalidUtf8At(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t at = i;
    // This tests whether a value is present, so a decoded U+0000 counts as valid.
    if (!NextCodePoint(bytes, i)) return at;
  }
  return std::string_view::npos;
}

bool IsValidUtf8(std::string_view bytes) {
  return InvalidUtf8At(bytes) == std::string_view::npos;
}

Utf8Character EncodeUtf8(char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  Utf8Character c;
  const auto put = [&](unsigned value) { c.bytes[c.size++] = static_cast<char>(value); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return c;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  const Utf8Character c = EncodeUtf8(codePoint);
  out.append(c.bytes, c.size);
}

}  // namespace koral
