// The one UTF-8 codec: every character form at its boundaries, and the
// malformed sequences each reader must refuse at the right byte.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/utf8.h"

namespace koral {
namespace {

TEST(Utf8, EncodesEachLengthAtItsBoundaries) {
  struct Case {
    char32_t codePoint;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x4E00, "\xE4\xB8\x80"},  // 一
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      // No UTF-8 form: the replacement character.
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
    EXPECT_EQ(EncodeUtf8(c.codePoint).View(), c.bytes);
    std::string out = "x";
    AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + std::string(c.bytes));
    // What is encoded decodes back, but for the characters replaced.
    std::size_t i = 0;
    const auto back = NextCodePoint(c.bytes, i);
    ASSERT_TRUE(back);
    EXPECT_EQ(i, c.bytes.size());
    if (c.bytes != "\xEF\xBF\xBD") {
      EXPECT_EQ(*back, c.codePoint);
    }
  }
}

TEST(Utf8, FindsTheFirstMalformedByte) {
  constexpr std::size_t kNone = std::string_view::npos;
  struct Case {
    std::string_view bytes;
    std::size_t at;
  };
  const Case cases[] = {
      {"", kNone},
      {"plain", kNone},
      {"GP\xE4\xB8\x80", kNone},
      {"a\x80", 1},                   // stray continuation byte
      {"ab\xC0\xAF", 2},              // overlong two-byte form of "/"
      {"\xC1\xBF", 0},                // overlong
      {"\xE0\x9F\xBF", 0},            // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0},        // overlong four-byte form
      {"x\xED\xA0\x80", 1},           // a surrogate
      {"\xF4\x90\x80\x80", 0},        // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0},    // five-byte lead
      {"ok\xE4\xB8", 2},              // cut at the end
      {"\xE4\x41\x80", 0},            // continuation missing
      {"\xE4\xB8\x80\xE4\xB8\x80\xFF", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(InvalidUtf8At(c.bytes), c.at);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.at == kNone);
  }
}

TEST(Utf8, NextCodePointSkipsOneByteOfAMalformedSequence) {
  const std::string_view text = "\xE4\xB8Z";
  std::size_t i = 0;
  EXPECT_FALSE(NextCodePoint(text, i));
  EXPECT_EQ(i, 1u);
  EXPECT_FALSE(NextCodePoint(text, i));
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(NextCodePoint(text, i), U'Z');
  EXPECT_EQ(i, 3u);
}

}  // namespace
}  // namespace koral
