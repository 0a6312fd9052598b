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

// Appends the UTF-8 form of the GBK bytes to `out`, for readers that decode
// a whole file into one text. False, with `out` as it was, where GbkToUtf8
// returns nothing.
bool AppendGbkAsUtf8(std::string& out, std::string_view gbk);

// UTF-8 to GBK. Returns nothing when the text holds a character that GBK
// cannot represent (or is not valid UTF-8).
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// As Utf8ToGbk, raising KoralError naming the text when it cannot be written.
std::string Utf8ToGbkOrThrow(std::string_view utf8);

// Appends the GBK form of the text to `out`, for writers that convert piece
// by piece into a buffer of their own. False, with `out` as it was, where
// Utf8ToGbk returns nothing.
bool AppendUtf8AsGbk(std::string& out, std::string_view utf8);

// As AppendUtf8AsGbk, raising the KoralError of Utf8ToGbkOrThrow.
void AppendUtf8AsGbkOrThrow(std::string& out, std::string_view utf8);

// The GBK form of one character: one or two bytes, none where GBK has no such
// character.
struct GbkCharacter {
  unsigned char bytes[2] = {0, 0};
  std::size_t size = 0;
};
GbkCharacter GbkOf(char32_t codePoint);

// Number of bytes the UTF-8 text takes in GBK: one per ASCII character and
// for the euro sign, two per other character.
std::size_t GbkByteLength(std::string_view utf8);

// The longest prefix of the text whose GBK form has at most maxBytes bytes;
// a character that would be split is left out whole.
std::string CutToGbkBytes(std::string_view utf8, std::size_t maxBytes);

}  // namespace koral
