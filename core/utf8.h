#pragma once
// UTF-8, the form of all text inside the system: the one encoder and the one
// validator that every reader and writer uses. Well formed means what the
// Unicode standard says: no stray continuation byte, no overlong form, no
// surrogate, nothing beyond U+10FFFF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace koral {

// One character of UTF-8 text at `i`, advancing `i` past it; nothing for a
// byte that does not start a well-formed character (then `i` moves by one).
std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& i);

// The offset of the first byte that does not start a well-formed character,
// or npos when the whole text is well formed.
std::size_t InvalidUtf8At(std::string_view bytes);

// True when the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The UTF-8 bytes of one character, one to four of them. A surrogate or a
// value beyond U+10FFFF, which has no UTF-8 form, is written as U+FFFD.
struct Utf8Character {
  char bytes[4] = {0, 0, 0, 0};
  std::size_t size = 0;
  std::string_view View() const { return {bytes, size}; }
};
Utf8Character EncodeUtf8(char32_t codePoint);

// Appends the UTF-8 form of one character (EncodeUtf8) to `out`.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace koral
