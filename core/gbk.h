#pragma once
// GBK, the code page of every file the system reads and writes, and the
// byte limits that the file formats count in it. Inside, text is UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace koral {

// Windows code page numbers, as rich text names them.
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageWestern = 1252;

// GBK bytes to UTF-8. Returns nothing when the bytes are not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. Returns nothing when the text holds a character that GBK
// cannot represent (or is not valid UTF-8).
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// As Utf8ToGbk, raising KoralError naming the text when it cannot be written.
std::string Utf8ToGbkOrThrow(std::string_view utf8);

// Number of bytes the UTF-8 text takes in GBK: one per ASCII character and
// for the euro sign, two per other character.
std::size_t GbkByteLength(std::string_view utf8);

// The longest prefix of the text whose GBK form has at most maxBytes bytes;
// a character that would be split is left out whole.
std::string CutToGbkBytes(std::string_view utf8, std::size_t maxBytes);

}  // namespace koral
