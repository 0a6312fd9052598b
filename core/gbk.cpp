#include "core/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/error.h"
#include "core/utf8.h"

namespace koral {

namespace {

// A conversion descriptor, opened once per thread and direction (opening
// one costs more than converting a line) and reset before each conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Appends the conversion of `in` to `out`; false, with `out` as it was,
  // when `in` cannot be converted.
  bool Append(std::string& out, std::string_view in) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
    // A failed conversion may have left a shift state behind.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t start = out.size();
    out.resize(start + in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data() + start;
    std::size_t dstLeft = out.size() - start;
    for (;;) {
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      if (r != static_cast<std::size_t>(-1)) {
        // Irreversible conversions (a character approximated) count as
        // failures: nothing may be changed silently.
        if (r > 0) break;
        out.resize(out.size() - dstLeft);
        return true;
      }
      if (errno != E2BIG) break;  // EILSEQ or EINVAL
      const std::size_t used = out.size() - dstLeft;
      out.resize(out.size() + (out.size() - start));
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    out.resize(start);
    return false;
  }

 private:
  iconv_t cd_;
};

// The position of the first byte at or after `from` that is not ASCII (the
// size when there is none). Most text is ASCII, so eight bytes are tested at
// a time.
std::size_t NextNonAscii(std::string_view s, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

Converter& ToGbk() {
  thread_local Converter toGbk("GBK", "UTF-8");
  return toGbk;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray
// continuation byte, so that walking never stalls).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// GBK bytes of the character whose UTF-8 sequence starts at `i`: one for
// ASCII and for the euro sign (the single byte 0x80 of the code page), two
// for every other character.
std::size_t GbkCost(std::string_view utf8, std::size_t i, std::size_t length) {
  if (length == 1) return 1;
  return utf8.substr(i, length) == "\u20AC" ? 1 : 2;
}

// The GBK form of every character of the first plane, filled from the
// converter as characters are first met: a lookup is far cheaper than a
// conversion, and GBK keeps no state from one character to the next, so a
// character's bytes are the same wherever it stands. Each entry is written
// whole by whichever thread meets the character first, always with the same
// value. 0 means not yet known; otherwise kKnown | size << 16 | bytes.
constexpr std::uint32_t kKnown = 0x80000000u;
std::array<std::atomic<std::uint32_t>, 0x10000> firstPlane{};

GbkCharacter Convert(char32_t codePoint) {
  const Utf8Character utf8 = EncodeUtf8(codePoint);
  std::string gbk;
  GbkCharacter c;
  if (ToGbk().Append(gbk, utf8.View()) && gbk.size() <= 2) {
    c.size = gbk.size();
    for (std::size_t k = 0; k < gbk.size(); ++k) c.bytes[k] = static_cast<unsigned char>(gbk[k]);
  }
  return c;
}

}  // namespace

GbkCharacter GbkOf(char32_t codePoint) {
  if (codePoint < 0x80) return {{static_cast<unsigned char>(codePoint), 0}, 1};
  if (codePoint >= 0x10000) return Convert(codePoint);
  std::atomic<std::uint32_t>& entry = firstPlane[codePoint];
  std::uint32_t known = entry.load(std::memory_order_relaxed);
  if (known == 0) {
    const GbkCharacter c = Convert(codePoint);
    known = kKnown | static_cast<std::uint32_t>(c.size) << 16 |
            static_cast<std::uint32_t>(c.bytes[0]) << 8 | c.bytes[1];
    entry.store(known, std::memory_order_relaxed);
  }
  GbkCharacter c;
  c.size = (known >> 16) & 0x3;
  c.bytes[0] = static_cast<unsigned char>(known >> 8);
  c.bytes[1] = static_cast<unsigned char>(known);
  return c;
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  std::string utf8;
  if (!AppendGbkAsUtf8(utf8, gbk)) return std::nullopt;
  return utf8;
}

bool AppendGbkAsUtf8(std::string& out, std::string_view gbk) {
  // ASCII is the same in both and is copied in runs; only the stretches of
  // two-byte characters go through the converter. A stretch is cut only
  // where a character ends: a trail byte may lie in the ASCII range. GBK
  // keeps no state, so converting stretch by stretch gives what converting
  // the whole text gives, and fails where that fails.
  thread_local Converter toUtf8("UTF-8", "GBK");
  const std::size_t before = out.size();
  std::size_t i = 0;
  while (i < gbk.size()) {
    const std::size_t run = NextNonAscii(gbk, i);
    out.append(gbk.data() + i, run - i);
    i = run;
    if (i == gbk.size()) break;
    std::size_t end = i;
    while (end < gbk.size() && static_cast<unsigned char>(gbk[end]) >= 0x80) {
      // 0x80 alone is the euro sign; every other such byte leads a pair.
      const std::size_t length = static_cast<unsigned char>(gbk[end]) == 0x80 ? 1 : 2;
      end = std::min(end + length, gbk.size());
    }
    if (!toUtf8.Append(out, gbk.substr(i, end - i))) {
      out.resize(before);
      return false;
    }
    i = end;
  }
  return true;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  std::string gbk;
  if (!AppendUtf8AsGbk(gbk, utf8)) return std::nullopt;
  return gbk;
}

std::string Utf8ToGbkOrThrow(std::string_view utf8) {
  std::string gbk;
  AppendUtf8AsGbkOrThrow(gbk, utf8);
  return gbk;
}

bool AppendUtf8AsGbk(std::string& out, std::string_view utf8) {
  // ASCII is the same in GBK and is copied in runs; the other characters
  // are looked up one by one. Whatever the converter refuses in the whole
  // text, some character refuses here: a malformed one, or one that GBK
  // lacks.
  const std::size_t before = out.size();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t run = NextNonAscii(utf8, i);
    out.append(utf8.data() + i, run - i);
    i = run;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) >= 0x80) {
      const std::optional<char32_t> cp = NextCodePoint(utf8, i);
      const GbkCharacter c = cp ? GbkOf(*cp) : GbkCharacter{};
      if (c.size == 0) {
        out.resize(before);
        return false;
      }
      out.append(reinterpret_cast<const char*>(c.bytes), c.size);
    }
  }
  return true;
}

void AppendUtf8AsGbkOrThrow(std::string& out, std::string_view utf8) {
  if (!AppendUtf8AsGbk(out, utf8)) {
    throw KoralError("文本含有GBK不能表示的字符: " + std::string(utf8));
  }
}

std::size_t GbkByteLength(std::string_view utf8) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    bytes += GbkCost(utf8, i, n);
    i += n;
  }
  return bytes;
}

std::string CutToGbkBytes(std::string_view utf8, std::size_t maxBytes) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    const std::size_t cost = GbkCost(utf8, i, n);
    if (bytes + cost > maxBytes) break;
    bytes += cost;
    i += n;
  }
  return std::string(utf8.substr(0, std::min(i, utf8.size())));
}

}  // namespace koral
