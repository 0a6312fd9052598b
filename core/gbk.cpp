#include "core/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "core/error.h"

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

  std::optional<std::string> Run(std::string_view in) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // A failed conversion may have left a shift state behind.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      if (r != static_cast<std::size_t>(-1)) {
        // Irreversible conversions (a character approximated) count as
        // failures: nothing may be changed silently.
        if (r > 0) return std::nullopt;
        break;
      }
      if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL
      const std::size_t used = out.size() - dstLeft;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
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

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  thread_local Converter toUtf8("UTF-8", "GBK");
  return toUtf8.Run(gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter toGbk("GBK", "UTF-8");
  return toGbk.Run(utf8);
}

std::string Utf8ToGbkOrThrow(std::string_view utf8) {
  if (auto gbk = Utf8ToGbk(utf8)) return *gbk;
  throw KoralError("文本含有GBK不能表示的字符: " + std::string(utf8));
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
