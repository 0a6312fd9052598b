#pragma once
// Texts of test cases as they are shown in test names and failures: quoted,
// control bytes escaped, everything else (UTF-8 included) as it is; raw file
// bytes, which need not be UTF-8, escape every byte above ASCII.

#include <cstdio>
#include <string>
#include <string_view>

namespace koral::testing_support {

inline std::string Shown(std::string_view text, bool escapeNonAscii = false) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\' || (escapeNonAscii && byte >= 0x80)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace koral::testing_support
