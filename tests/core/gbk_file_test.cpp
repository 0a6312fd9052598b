/*
 * Checks the conversion between UTF-8 and GBK and the reading, splitting and atomic writing of
 * text files. Conversions are compared with fixed byte strings and, over large ranges and seeded
 * random lines, with iconv given the whole text in one call, so results and refusals both have to
 * match. The file tests work in a TempDir, compare raw bytes through TempDir::Read and often list
 * the folder's entries, where a temporary left behind shows up as an extra name. Writes that fail
 * halfway are provoked in a forked child under a file-size limit; the parent judges the child's
 * exit code first and then the file on disk.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iconv.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text_file.h"
#include "shown.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::Shown;

using testing_support::TempDir;
using Lines = std::vector<std::string>;

// "点" and "国家80椭球" in GBK.
const std::string kDianGbk = "\xB5\xE3";
// Ten bytes: two for each of the four characters and one for each digit. The digits stand in a
// literal of their own because a hex escape takes in as many hex digits as follow it, so \xD2
// directly before 80 would be read as one escape.
const std::string kEllipsoidGbk =
    "\xB9\xFA\xBC\xD2"
    "80"
    "\xCD\xD6\xC7\xF2";

TEST(Gbk, ConvertsBothWays) {
  EXPECT_EQ(GbkToUtf8(kDianGbk), "点");
  EXPECT_EQ(GbkToUtf8(kEllipsoidGbk), "国家80椭球");
  EXPECT_EQ(Utf8ToGbk("国家80椭球"), kEllipsoidGbk);
  EXPECT_EQ(Utf8ToGbk("点 1"), kDianGbk + " 1");
  // An empty text is a success with an empty result. It has to stay distinct from nullopt, which
  // means refused.
  EXPECT_EQ(GbkToUtf8(""), "");
  EXPECT_EQ(Utf8ToGbk("plain ASCII\t~"), "plain ASCII\t~");
  EXPECT_EQ(Utf8ToGbk("α=1/298.3"), "\xA6\xC1=1/298.3");
}

TEST(Gbk, BytesThatAreNotGbkAreRefused) {
  // A byte that starts no character, a lead byte at the end of the text, the same after ASCII, a
  // trail byte below 0x40, a good character followed by a lead byte alone, and a trail byte above
  // the range.
  for (const std::string& bad :
       {std::string("\xFF"), std::string("\x81"), std::string("a\xB5"), std::string("\x81\x20"),
        std::string("\xB5\xE3\xB5"), std::string("\xFE\xFF")}) {
    EXPECT_EQ(GbkToUtf8(bad), std::nullopt) << testing::PrintToString(bad);
  }
}

TEST(Gbk, CharactersOutsideGbkAreRefusedNotReplaced) {
  // The first two are well-formed UTF-8 without a GBK form. The others are malformed UTF-8: a lead
  // byte cut off, a byte that starts no character, and a continuation byte after a whole
  // character. Both kinds end in the same refusal.
  for (const std::string& bad : {std::string("ä"), std::string("😀"), std::string("a\xC3"),
                                 std::string("\xFF"), std::string("点\x80")}) {
    EXPECT_EQ(Utf8ToGbk(bad), std::nullopt) << bad;
    EXPECT_THROW(Utf8ToGbkOrThrow(bad), KoralError) << bad;
  }
}

// The conversion done the plain way, as the oracle of the fast one: the
// whole text through iconv in one call, irreversible conversions refused.
std::optional<std::string> WholeTextThroughIconv(std::string_view utf8) {
  // iconv_open takes the target encoding first and the source second.
  const iconv_t cd = iconv_open("GBK", "UTF-8");
  // A GBK character has at most two bytes and comes from at least one byte of input, so this room
  // always suffices. Too small a buffer would make iconv fail and look like a refusal.
  std::string out(utf8.size() * 2 + 16, '\0');
  // iconv's interface wants a pointer to non-const char, but it moves the pointer and does not
  // write to the source text.
  char* src = const_cast<char*>(utf8.data());
  std::size_t srcLeft = utf8.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv returns the number of irreversible conversions, or the largest size_t on an error. Zero
  // is therefore the one result that means a complete and exact conversion.
  if (r != 0) return std::nullopt;
  // dstLeft is the part of the buffer left unused, so cutting it off leaves the bytes written.
  out.resize(out.size() - dstLeft);
  return out;
}

// Encodes by bit pattern alone and does not look for surrogates, which the test of the first plane
// relies on to obtain malformed input. U+70B9, for example, takes the third branch: 0xE0 | 7, 0x80
// | 0x02 and 0x80 | 0x39 give E7 82 B9.
std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(Utf8ToGbk, EveryCharacterOfTheFirstPlaneAsTheWholeTextConversionGivesIt) {
  // Surrogates included: encoded as if they were characters, they are
  // malformed UTF-8 and have to be refused as iconv refuses them.
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    // ASCII on both sides makes the conversion change from an ASCII run to the character and back,
    // so a wrong length of the character would also damage the b.
    const std::string text = "a" + Utf8Of(cp) + "b";
    // ASSERT stops at the first difference; a general mistake would otherwise report tens of
    // thousands of code points.
    ASSERT_EQ(Utf8ToGbk(text), WholeTextThroughIconv(text))
        << std::hex << static_cast<std::uint32_t>(cp);
  }
  // Asked a second time, from the table.
  for (char32_t cp : {0x70B9u, 0x20ACu, 0xE4u, 0x3000u}) {
    // 0xE4 is ä, which GBK lacks, so the repeated question covers a refusal too. 0x20AC is the
    // euro with its single byte, the other two are two-byte characters.
    EXPECT_EQ(Utf8ToGbk(Utf8Of(cp)), WholeTextThroughIconv(Utf8Of(cp)))
        << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(Utf8ToGbk, MalformedAndUnusualTextAsTheWholeTextConversion) {
  // Several literals are split so that a hex escape does not take in the letter after it: \x82
  // directly followed by a would be one escape. The text with a NUL is given its length, because
  // construction from the bare literal would stop at the NUL.
  const std::string cases[] = {
      "",
      "\xC0\x80",              // overlong NUL
      "\xE0\x80\xAF",          // overlong slash
      "\xED\xA0\x80",          // a surrogate
      "\xF4\x90\x80\x80",      // beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "\x80",                  // stray continuation byte
      "点\xE7\x82",            // cut at the end
      "\xE7\x82"
      "a",  // cut before ASCII
      "\xE7"
      "a\x82",                 // ASCII inside a character
      "😀",                     // beyond the first plane
      "𠀀",                    // a CJK character beyond the first plane
      std::string("a\0b", 3),  // NUL is ASCII
      "€ and 点",              // the euro's single byte
      "\xEF\xBB\xBF"
      "点",                                                // a byte-order mark
      std::string(100, 'x') + "点" + std::string(7, 'y'),  // ASCII runs of every length
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(Utf8ToGbk(text), WholeTextThroughIconv(text)) << Shown(text, true);
  }
}

TEST(Utf8ToGbk, MixedLinesAsTheWholeTextConversion) {
  // Pieces of the report's lines, strung together at random with figures
  // and blanks of every length between them.
  const std::vector<std::string> pieces = {"长度S=",     "限差：",
                                           "Δx=",        "（同步环限差：Δ=(√N)σ）",
                                           "国家80椭球", "€",
                                           "°",          "±",
                                           "G000234",    "  -1698.1893",
                                           " ",          "\t",
                                           "ä",          "한",
                                           "😀",          "\xE7\x82",
                                           "→",          "№",
                                           "…"};
  // The fixed seed brings a failing line back on the next run.
  std::mt19937 random(7);
  for (int line = 0; line < 5000; ++line) {
    std::string text;
    // Between 0 and 11 pieces; with none the line is empty and has to convert to an empty text.
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) {
      text += pieces[random() % pieces.size()];
      // A run of 0 to 9 equal digits. Length 0 puts two pieces directly side by side, so a cut
      // character can also be followed by the first byte of another one.
      text += std::string(random() % 10, static_cast<char>('0' + random() % 10));
    }
    ASSERT_EQ(Utf8ToGbk(text), WholeTextThroughIconv(text)) << Shown(text, true);
  }
}

// GBK to UTF-8 the plain way: the whole text through iconv in one call.
class WholeGbkThroughIconv {
 public:
  // One descriptor serves all calls on the object and is closed by the destructor, which spares
  // the loops below an iconv_open for each text.
  WholeGbkThroughIconv() : cd_(iconv_open("UTF-8", "GBK")) {}
  ~WholeGbkThroughIconv() { iconv_close(cd_); }
  std::optional<std::string> operator()(std::string_view gbk) const {
    // With null pointers iconv converts nothing and puts the descriptor back into its initial
    // state. Without this a text that failed could influence the one after it.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Three bytes of room for a single byte and six for a pair cover what either can become in
    // UTF-8, so iconv does not stop for want of space, which would look like a refusal.
    std::string out(gbk.size() * 3 + 16, '\0');
    char* src = const_cast<char*>(gbk.data());
    std::size_t srcLeft = gbk.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    // As above, anything but zero is either an error or a conversion that cannot be reversed.
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != 0) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

TEST(GbkToUtf8, EveryByteAndPairBetweenAsciiAsTheWholeTextConversion) {
  // Trail bytes reach down into ASCII (0x40 on), so a stretch of two-byte
  // characters must never be cut after a lead byte; every pair is tried
  // between ASCII neighbours, and every single byte alone and before a
  // line's end.
  const WholeGbkThroughIconv whole;
  for (int lead = 0; lead < 256; ++lead) {
    const std::string single(1, static_cast<char>(lead));
    ASSERT_EQ(GbkToUtf8(single), whole(single)) << std::hex << lead;
    // The same byte after an ASCII run, where the conversion reaches it by another way than at the
    // start of the text.
    ASSERT_EQ(GbkToUtf8("ab" + single), whole("ab" + single)) << std::hex << lead;
    // Below 0x80 the byte is a whole ASCII character and starts no pair.
    if (lead < 0x80) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const std::string text =
          "x" + single + static_cast<char>(trail) + "@y" + kDianGbk + "A" + single;
      ASSERT_EQ(GbkToUtf8(text), whole(text)) << std::hex << lead << " " << trail;
    }
  }
}

TEST(GbkToUtf8, MixedLinesAsTheWholeTextConversion) {
  // Characters, lone lead bytes, bytes that are never GBK, and lead bytes
  // followed by ASCII that is or is not a trail byte, strung together at
  // random with ASCII runs of every length.
  const std::vector<std::string> pieces = {
      kDianGbk,   kEllipsoidGbk,  "\xA1\xA3", "\x81\x40", "\xFE\x4F", "\x81",
      "\xFF",     "\x80",         "\xB5\x20", "\xB5\x7F", "\xA2\xA0", "\xAA\xA1",
      "G000234 ", "  -1698.1893", "\t",       "",         "\xB5",     "\x81\x30"};
  const WholeGbkThroughIconv whole;
  std::mt19937 random(11);
  int refused = 0;
  for (int line = 0; line < 20000; ++line) {
    std::string text;
    const int count = static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) {
      text += pieces[random() % pieces.size()];
      // The letters lie at 0x41 to 0x5A, inside the range of trail bytes. A lone lead byte such as
      // 0xB5 therefore pairs with the first letter after it, and the conversion must not count
      // that letter as part of the ASCII run.
      text += std::string(random() % 12, static_cast<char>('A' + random() % 26));
    }
    // The oracle is asked first and its refusals counted, so the check after the loop can tell how
    // the random lines were divided.
    const std::optional<std::string> expected = whole(text);
    if (!expected) ++refused;
    ASSERT_EQ(GbkToUtf8(text), expected) << Shown(text, true);
  }
  // Both outcomes were met often.
  EXPECT_GT(refused, 2000);
  // The bounds are a tenth and nine tenths of the 20000 lines. Outside them a change of the pieces
  // has made the comparison one-sided, with hardly any conversions or hardly any refusals left to
  // compare.
  EXPECT_LT(refused, 18000);
}

TEST(AppendGbkAsUtf8, AppendsAndLeavesTheTextAsItWasWhenRefused) {
  std::string out = "kept ";
  EXPECT_TRUE(AppendGbkAsUtf8(out, kDianGbk + " 1"));
  EXPECT_EQ(out, "kept 点 1");
  // The bad byte comes last, after text that converts. Whatever was appended up to that point has
  // to be taken back, or "more" would remain in the output.
  EXPECT_FALSE(AppendGbkAsUtf8(out, "more " + kDianGbk + " \xFF"));
  EXPECT_EQ(out, "kept 点 1");
}

TEST(AppendUtf8AsGbk, AppendsAndLeavesTheTextAsItWasWhenRefused) {
  std::string out = "kept ";
  EXPECT_TRUE(AppendUtf8AsGbk(out, "点 1"));
  EXPECT_EQ(out, "kept " + kDianGbk + " 1");
  // Again the refusal comes after characters that do convert, so a partly appended result would
  // show in the next comparison.
  EXPECT_FALSE(AppendUtf8AsGbk(out, "点 and ä"));
  EXPECT_EQ(out, "kept " + kDianGbk + " 1");
  // The throwing form owes the same guarantee: the text is unchanged after the exception.
  EXPECT_THROW(AppendUtf8AsGbkOrThrow(out, "😀"), KoralError);
  EXPECT_EQ(out, "kept " + kDianGbk + " 1");
}

TEST(GbkByteLength, CountsOneForAsciiAndTwoForOtherCharacters) {
  EXPECT_EQ(GbkByteLength(""), 0u);
  EXPECT_EQ(GbkByteLength("GPS01"), 5u);
  EXPECT_EQ(GbkByteLength("点1"), 3u);
  // Four characters of two bytes and two digits: 4 * 2 + 2 = 10, against 14 bytes in UTF-8.
  EXPECT_EQ(GbkByteLength("国家80椭球"), 10u);
  EXPECT_EQ(GbkByteLength("α"), 2u);
  // The euro sign is the single byte 0x80 of the code page.
  EXPECT_EQ(Utf8ToGbk("€")->size(), 1u);
  // One byte for the euro and one for the digit; counting two for whatever is not ASCII would give
  // 3.
  EXPECT_EQ(GbkByteLength("€1"), 2u);
  // The count has to equal the size of the real conversion. The optional is dereferenced
  // unchecked, so strings added here must be convertible.
  for (const char* s : {"国家80椭球", "点 1", "a·b—c", "€点"}) {
    EXPECT_EQ(GbkByteLength(s), Utf8ToGbk(s)->size()) << s;
  }
}

// The limit counts GBK bytes, while text and expected are UTF-8, so maxBytes cannot be compared
// with text.size().
struct CutCase {
  std::string text;
  std::size_t maxBytes;
  std::string expected;
};

// GoogleTest finds this overload by the type of the parameter and uses it in messages; without it
// the case would appear as a dump of raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << Shown(c.text) << " " << c.maxBytes;
}

class CutToGbkBytesCases : public testing::TestWithParam<CutCase> {};

TEST_P(CutToGbkBytesCases, NeverSplitsACharacter) {
  const CutCase& c = GetParam();
  EXPECT_EQ(CutToGbkBytes(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
}

// With limit 3 the first character takes 2 bytes and the second would reach 4, so the cut comes
// after the first and one byte stays unused. Limit 5 has room for both and the A. A limit smaller
// than the first character gives an empty text, and one euro fits into a single byte.
INSTANTIATE_TEST_SUITE_P(CutToGbkBytes, CutToGbkBytesCases,
                         testing::Values(CutCase{"点名ABC", 3, "点"}, CutCase{"点名ABC", 4, "点名"},
                                         CutCase{"点名ABC", 5, "点名A"}, CutCase{"A点", 2, "A"},
                                         CutCase{"A点", 3, "A点"}, CutCase{"点", 1, ""},
                                         CutCase{"abc", 0, ""}, CutCase{"abc", 10, "abc"},
                                         CutCase{"", 5, ""}, CutCase{"€€", 1, "€"}));

TEST(CutToGbkBytes, EveryLimitGivesTheLongestWholePrefix) {
  const std::string text = "GPS点A国家80椭球 z";
  const std::size_t total = GbkByteLength(text);
  // The text counts 18 bytes in GBK, so the limits run from 0 to 19 and include one larger than
  // needed.
  for (std::size_t limit = 0; limit <= total + 1; ++limit) {
    const std::string cut = CutToGbkBytes(text, limit);
    ASSERT_TRUE(text.starts_with(cut));
    ASSERT_LE(GbkByteLength(cut), limit);
    // A cut inside a character would leave malformed UTF-8, which Utf8ToGbk refuses. The
    // conversion thus serves as the detector of split characters.
    const auto gbk = Utf8ToGbk(cut);
    ASSERT_TRUE(gbk.has_value()) << "split character at limit " << limit;
    ASSERT_EQ(gbk->size(), GbkByteLength(cut));
    // Shows that the cut is the longest one. The end is moved past the continuation bytes
    // (10xxxxxx) to the end of the next character, and that longer prefix must exceed the limit.
    // With limit 3 the cut is GPS, and with the character after it the count is 5.
    if (cut.size() < text.size()) {
      // The next whole character would not have fitted.
      std::size_t next = cut.size() + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      EXPECT_GT(GbkByteLength(text.substr(0, next)), limit) << limit;
    }
  }
}

// bytes is the file as it lies on disk, GBK unless it starts with a byte-order mark; expected is
// the decoded UTF-8. name becomes part of the test's name and so may hold only letters, digits and
// underscores.
struct ReadCase {
  const char* name;
  std::string bytes;
  Lines expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << Shown(c.bytes, true);
}

class ReadTextLinesCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTextLinesCases, AcceptsEveryLineEnd) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.Write("in.txt", c.bytes);
  EXPECT_EQ(ReadTextLines(file), c.expected);
  // The views are into a text of their own that a move does not disturb,
  // short texts included.
  LineViews read = ReadTextLineViews(file);
  // A std::string may keep a short text inside the object itself. Views into such a member would
  // point into the moved-from object after this line, and the cases of a few bytes are the ones
  // that would show it.
  const LineViews moved = std::move(read);
  EXPECT_EQ(Lines(moved.lines.begin(), moved.lines.end()), c.expected);
}

// CR LF is one line end, and a CR or LF by itself is one too. So CR CR LF holds two ends with an
// empty line between them, and LF CR does as well. An end at the close of the file opens no
// further line: an empty file has no lines, a file of one line end has one empty line.
INSTANTIATE_TEST_SUITE_P(
    ReadTextLines, ReadTextLinesCases,
    testing::Values(
        ReadCase{"Empty", "", {}}, ReadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        ReadCase{"LfOnly", "a\nb\n", {"a", "b"}}, ReadCase{"CrOnly", "a\rb\r", {"a", "b"}},
        ReadCase{"NoFinalLineEnd", "a\r\nb", {"a", "b"}}, ReadCase{"OneLineNoEnd", "x", {"x"}},
        ReadCase{"OnlyALineEnd", "\r\n", {""}},
        ReadCase{"EmptyLinesKept", "a\r\n\r\n\nb\r", {"a", "", "", "b"}},
        ReadCase{"Mixed", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        ReadCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}}, ReadCase{"LfCr", "a\n\rb", {"a", "", "b"}},
        ReadCase{"BlanksAndTabsKept", "  a \t\r\n", {"  a \t"}},
        ReadCase{"Chinese", kDianGbk + " 1\r\n" + kEllipsoidGbk, {"点 1", "国家80椭球"}},
        ReadCase{"NulByteKept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
        // A byte-order mark: UTF-8, the mark no part of the first name.
        ReadCase{"ByteOrderMarkAscii", "\xEF\xBB\xBFGP01 GP02\r\nx", {"GP01 GP02", "x"}},
        ReadCase{"ByteOrderMarkUtf8", "\xEF\xBB\xBF点 1\n国家80椭球", {"点 1", "国家80椭球"}},
        ReadCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", {}}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST(ReadTextLines, ByteOrderMarkThenBadUtf8NamesTheLine) {
  TempDir dir;
  // GBK after the mark is no UTF-8.
  const std::string file = dir.Write("bom.vct", "\xEF\xBB\xBF" "a\r\n" + kDianGbk + "\r\n");
  // Both readers have to fail with the same message, so the same file goes through each in turn.
  for (int form = 0; form < 2; ++form) {
    try {
      if (form == 0) ReadTextLines(file);
      if (form == 1) ReadTextLineViews(file);
      // FAIL records the failure and returns from the test; it raises no FileError that the
      // handler below could take for the expected one.
      FAIL() << "read without error";
    } catch (const FileError& e) {
      // Lines count from 1, and the one with the mark is the first. 0xB5 on the second line is a
      // continuation byte in UTF-8 and cannot begin a character.
      EXPECT_EQ(std::string(e.what()), "文件 " + file + " 第2行不是有效的UTF-8文本");
    }
  }
}

TEST(ReadTextLines, VeryLongLine) {
  TempDir dir;
  std::string bytes;
  // One line of 1000000 bytes in GBK, which grows to 1500000 in UTF-8 at three bytes a character.
  for (int i = 0; i < 500000; ++i) bytes += kDianGbk;
  bytes += "\r\nx";
  const Lines lines = ReadTextLines(dir.Write("long.txt", bytes));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 1500000u);
  EXPECT_TRUE(lines[0].starts_with("点点") && lines[0].ends_with("点点"));
  // The short line after the long one shows that reading goes on at the right place.
  EXPECT_EQ(lines[1], "x");
}

// line counts from 1 and is the number that the error message has to name.
struct BadGbkCase {
  const char* name;
  std::string bytes;
  int line;
};

void PrintTo(const BadGbkCase& c, std::ostream* os) {
  *os << Shown(c.bytes, true);
}

class ReadTextLinesBadBytes : public testing::TestWithParam<BadGbkCase> {};

TEST_P(ReadTextLinesBadBytes, FailsNamingTheFileAndTheLine) {
  const BadGbkCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.Write("bad.vct", c.bytes);
  // The whole message is compared, so a change of its wording or of the way the path is given has
  // to be made here too.
  const std::string expected =
      "文件 " + file + " 第" + std::to_string(c.line) + "行不是有效的GBK文本";
  try {
    ReadTextLines(file);
    FAIL() << "read without error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), expected);
  }
  try {
    ReadTextLineViews(file);
    FAIL() << "read without error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), expected);
  }
}

// The line number has to come out right for CR LF, CR and LF alike and also when the bad byte is
// the last of the file. In LeadByteBeforeLineEnd the CR (0x0D) lies below the trail bytes, so 0xB5
// is bad by itself and the line still ends there.
INSTANTIATE_TEST_SUITE_P(
    ReadTextLines, ReadTextLinesBadBytes,
    testing::Values(BadGbkCase{"ThirdLineCrLf",
                               "a\r\n" + kDianGbk +
                                   "\r\nb\xFF"
                                   "c\r\nd\r\n",
                               3},
                    BadGbkCase{"ThirdLineCrOnly", "a\rb\r\x81\x20\rd", 3},
                    BadGbkCase{"LastLineWithoutEnd", "a\nb\n" + kDianGbk + "\xB5", 3},
                    // A lead byte right before the line end does not swallow it.
                    BadGbkCase{"LeadByteBeforeLineEnd", "ok\r\nx\xB5\r\n" + kDianGbk, 2},
                    BadGbkCase{"FirstLine", "\xFF", 1},
                    // An ASCII file up to the last line: the bad byte is
                    // found after the whole file was seen as not ASCII.
                    BadGbkCase{"LongAsciiThenBad", std::string(70000, 'a') + "\n\n\x81", 3}),
    [](const testing::TestParamInfo<BadGbkCase>& p) { return std::string(p.param.name); });

TEST(ReadTextLines, MissingFileOrFolderIsAFileErrorNamingIt) {
  TempDir dir;
  for (const std::string& path : {dir.File("missing.txt"), dir.File("")}) {
    try {
      ReadTextLines(path);
      FAIL() << "read " << path;
    } catch (const FileError& e) {
      // The rest of the message is left open here; the path has to be in it.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(ReadTextLines, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  // Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody does
  // here, so a reader that simply opened the path would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadTextLines(fifo), FileError);
}

TEST(SplitLines, SameRuleForDecodedText) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  // No text means no lines, not one empty line, just as for an empty file.
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("a\r\n"), Lines{"a"});
}

TEST(WriteTextLines, WritesGbkWithCrLfAfterEveryLine) {
  TempDir dir;
  const std::string file = dir.File("out.txt");
  // The empty string in the middle has to become a bare CR LF, or reading the file back would lose
  // a line.
  WriteTextLines(file, {"点 1", "", "abc"});
  EXPECT_EQ(TempDir::Read(file), kDianGbk + " 1\r\n\r\nabc\r\n");
  EXPECT_EQ(ReadTextLines(file), (Lines{"点 1", "", "abc"}));
  // No lines give an empty file, which replaces the contents of the call before.
  WriteTextLines(file, {});
  EXPECT_EQ(TempDir::Read(file), "");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteTextLines, ReplacesTheOldContentsWhole) {
  TempDir dir;
  // The old file is much longer than the new one, so old bytes left behind the new text would be
  // noticed.
  const std::string file = dir.Write("out.txt", std::string(10000, 'x'));
  WriteTextLines(file, {"y"});
  EXPECT_EQ(TempDir::Read(file), "y\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteTextLines, CharacterOutsideGbkLeavesTheTargetUntouched) {
  TempDir dir;
  const std::string file = dir.Write("out.txt", "old\r\n");
  // The first line converts and the second does not. Had the first already gone to the target, the
  // old contents would be lost.
  EXPECT_THROW(WriteTextLines(file, {"fine", "Mäller"}), KoralError);
  // For a path that does not exist yet the refusal must not create the file, which the list of
  // entries below confirms.
  EXPECT_THROW(WriteTextLines(dir.File("new.txt"), {"😀"}), KoralError);
  EXPECT_EQ(TempDir::Read(file), "old\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteFileAtomic, WritesTheBytesExactly) {
  TempDir dir;
  // The explicit length keeps the bytes after the NUL. 0xFF is no GBK and CR LF is a line end, so
  // a conversion or a change of line ends on the way would show.
  const std::string bytes("a\0\xFF\r\n", 5);
  WriteFileAtomic(dir.File("b.bin"), bytes);
  EXPECT_EQ(TempDir::Read(dir.File("b.bin")), bytes);
  EXPECT_EQ(ReadFileBytes(dir.File("b.bin")), bytes);
}

TEST(WriteFileAtomic, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder in the way of the target: the temporary file is written, then
  // cannot replace it.
  std::filesystem::create_directory(dir.File("target"));
  // A file inside the folder lets the last check tell that the folder was not cleared away to make
  // room.
  dir.Write("target/keep.txt", "kept");
  try {
    WriteTextLines(dir.File("target"), {"x"});
    FAIL() << "wrote over a folder";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("target")), std::string::npos) << e.what();
  }
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"target"});
  EXPECT_EQ(TempDir::Read(dir.File("target/keep.txt")), "kept");
}

TEST(WriteFileAtomic, MissingFolderIsAFileError) {
  TempDir dir;
  EXPECT_THROW(WriteTextLines(dir.File("no/such/folder/x.txt"), {"x"}), FileError);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(WriteFileAtomic, WriteThatFailsHalfwayKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir.Write("out.txt", "old contents\r\n");
  // In a child process, cap the file size so that the write fails after
  // some bytes, as on a full disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves
    // write to fail with an error code that the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the whole process, and an ordinary process cannot raise a lowered hard
    // limit again. Set in the parent it would spoil the tests that follow.
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      // A hundred lines of 26 characters and a line end make 2800 bytes, far beyond the limit of
      // 100.
      WriteTextLines(file, Lines(100, "a line that is long enough"));
    } catch (const FileError&) {
      // _exit ends the child without destructors or exit handlers. A normal return would let the
      // child run its copy of the TempDir destructor and the remaining tests as a second test
      // program.
      _exit(0);
    } catch (...) {
      _exit(2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal killed the child; the exit code has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error raised, 2: wrong error type";
  EXPECT_EQ(TempDir::Read(file), "old contents\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(WriteFileAtomic, WritesThroughASymbolicLinkAndKeepsIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string target = dir.Write("real/data.txt", "old");
  // A relative link is resolved from the folder that holds it, not from the working directory of
  // the test.
  std::filesystem::create_symlink("real/data.txt", dir.File("link.txt"));
  WriteFileAtomic(dir.File("link.txt"), "new");
  // Renaming a temporary onto the link's own path would put a regular file in the place of the
  // link, so the replacement has to happen at the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
  EXPECT_EQ(TempDir::Read(target), "new");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"link.txt", "real"}));
}

TEST(WriteFileAtomic, KeepsThePermissionsAndRefusesAReadOnlyFile) {
  TempDir dir;
  const std::string secret = dir.Write("secret.txt", "old");
  std::filesystem::permissions(secret, std::filesystem::perms(0600));
  WriteFileAtomic(secret, "new");
  // An atomic write puts a new file in the place of the old one, so the old mode has to be carried
  // over; otherwise a private file could become readable to others.
  EXPECT_EQ(std::filesystem::status(secret).permissions(), std::filesystem::perms(0600));

  // The mode bits decide, so that the refusal holds for root as well.
  const std::string locked = dir.Write("locked.txt", "keep");
  std::filesystem::permissions(locked, std::filesystem::perms(0444));
  try {
    // Renaming over a file needs write permission for the folder, not for the file. Without a
    // check of its own the writer would replace a read-only file without an error.
    WriteFileAtomic(locked, "new");
    FAIL() << "replaced a read-only file";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("只读"), std::string::npos) << e.what();
  }
  EXPECT_EQ(TempDir::Read(locked), "keep");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"locked.txt", "secret.txt"}));
}

TEST(WriteFileAtomic, TemporariesOfADeadProcessAreRemovedNextTime) {
  struct Case {
    const char* name;
    std::optional<long> owner;
  };
  // An owner is found in names that end in .koral-, a process number, a hyphen, a second number
  // and .tmp. If either number is absent, or the first holds a letter, the result is nullopt, and
  // such a file belongs to no known process.
  for (const Case& c :
       {Case{"a.csv.koral-123-4.tmp", 123}, Case{"a.csv.koral-1-0.tmp", 1},
        Case{"a.csv.koral--4.tmp", std::nullopt}, Case{"a.csv.koral-12x-4.tmp", std::nullopt},
        Case{"a.csv.koral-12-.tmp", std::nullopt}, Case{"a.csv", std::nullopt},
        Case{"a.csv.XXXXXX", std::nullopt}}) {
    EXPECT_EQ(TemporaryOwner(c.name), c.owner) << c.name;
  }
  // A process that has ended: its pid is free (and not reused this soon).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  // Waiting also releases the child's process number; until then an ended child still exists as a
  // zombie.
  ASSERT_EQ(waitpid(child, &status, 0), child);

  TempDir dir;
  const std::string dead = "out.csv.koral-" + std::to_string(child) + "-0.tmp";
  // The number of this running process: its temporary may still be in use and has to stay.
  const std::string mine = "out.csv.koral-" + std::to_string(getpid()) + "-99.tmp";
  dir.Write(dead, "half");
  dir.Write(mine, "still writing");
  // The target has another name than the leftovers, so the clearing concerns the folder and not
  // just temporaries of the same target.
  WriteFileAtomic(dir.File("report.txt"), "x");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{mine, "report.txt"}));
}

// Lines of several megabytes in all, so that writing them takes several
// flushes of the writer's buffer, with Chinese on every seventh line.
Lines ManyLines() {
  Lines lines;
  for (int i = 0; lines.size() < 120000; ++i) {
    lines.push_back(i % 7 == 0 ? "长度S=   " + std::to_string(i) + ".4061m"
                               : "G" + std::to_string(i) + " G" + std::to_string(i + 1) +
                                     "    -1698.1893   -1027.5226     807.5260");
  }
  return lines;
}

TEST(TextFileWriter, WritesLargeFilesExactlyInEveryEncoding) {
  TempDir dir;
  const Lines lines = ManyLines();
  std::string utf8;
  for (const std::string& line : lines) utf8 += line + "\r\n";
  // Guards the test itself: if the buffer grew beyond a third of the text, the repeated flushes
  // would no longer be exercised.
  ASSERT_GT(utf8.size(), 3 * AtomicFileWriter::kBufferBytes);
  struct Case {
    TextFileEncoding encoding;
    std::string expected;
  };
  // The expected GBK comes from one conversion of the whole text, whereas the writer gets it line
  // by line; both have to give the same bytes. The byte-order mark appears once, before the first
  // line.
  for (const Case& c :
       {Case{TextFileEncoding::Gbk, Utf8ToGbkOrThrow(utf8)}, Case{TextFileEncoding::Utf8, utf8},
        Case{TextFileEncoding::Utf8WithByteOrderMark, "\xEF\xBB\xBF" + utf8}}) {
    const std::string file = dir.File("out.txt");
    TextFileWriter writer(file, c.encoding);
    for (const std::string& line : lines) writer.WriteLine(line);
    // The same path is used for each encoding, so from the second round on the commit replaces an
    // existing file.
    writer.Commit();
    EXPECT_EQ(TempDir::Read(file), c.expected) << static_cast<int>(c.encoding);
  }
  // Pieces larger than the buffer, between small ones.
  const std::string big(AtomicFileWriter::kBufferBytes * 2 + 3, 'z');
  AtomicFileWriter writer(dir.File("big.bin"));
  writer.Write("head");
  // The four bytes written before must come out ahead of this piece. Its length of two buffers and
  // 3 bytes is no multiple of the buffer, so a remainder has to be kept in order before the tail.
  writer.Write(big);
  writer.Write("tail");
  writer.Commit();
  EXPECT_EQ(TempDir::Read(dir.File("big.bin")), "head" + big + "tail");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"big.bin", "out.txt"}));
}

TEST(TextFileWriter, AFailureMidStreamLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string file = dir.Write("out.txt", "old\r\n");
  const Lines lines = ManyLines();
  // A character outside GBK after the first megabytes have gone to the
  // temporary: the error of the text, not of the file.
  {
    // The block ends the writer's life without a commit, so its temporary has to be gone before
    // the folder is listed.
    TextFileWriter writer(file, TextFileEncoding::Gbk);
    for (const std::string& line : lines) writer.WriteLine(line);
    try {
      writer.WriteLine("Mäller");
      FAIL() << "wrote a character GBK lacks";
    } catch (const FileError&) {
      // Handlers are tried in order. This one stands before the one for KoralError so that a file
      // error is not accepted as the expected error of the text.
      FAIL() << "a file error for a text";
    } catch (const KoralError& e) {
      // The message has to quote the offending text, which lets a user find it among many lines.
      EXPECT_NE(std::string(e.what()).find("Mäller"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(TempDir::Read(file), "old\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
  // Whatever ends the writing before the commit.
  try {
    TextFileWriter writer(file, TextFileEncoding::Utf8);
    for (const std::string& line : lines) writer.WriteLine(line);
    // The exception comes from the code that feeds the writer, not from the writer. Unwinding
    // destroys the writer uncommitted, which has to count as giving up the file.
    throw std::runtime_error("the producer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(TempDir::Read(file), "old\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(TextFileWriter, AFullDiskMidStreamLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string file = dir.Write("out.txt", "old contents\r\n");
  // A file-size cap well inside the stream, as a disk that fills up while
  // the buffer is flushed for the second time.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // One and a half buffers: the first flush fits, the second crosses the cap. This differs from
    // the small limit further up, where the very first bytes already fail.
    const rlim_t cap = AtomicFileWriter::kBufferBytes + AtomicFileWriter::kBufferBytes / 2;
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TextFileWriter writer(file, TextFileEncoding::Gbk);
      for (const std::string& line : ManyLines()) writer.WriteLine(line);
      // Reached when no WriteLine raised the error. Leaving here without a commit keeps an error
      // that comes only with the commit from passing the test.
      _exit(3);  // the cap was not reached before the commit
    } catch (const FileError& e) {
      // The message has to name the target the caller asked for, not the temporary that was being
      // written.
      _exit(std::string(e.what()).starts_with("写入文件失败 " + file + ": ") ? 0 : 4);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: wrong error type, 3: not raised while streaming, 4: wrong message";
  EXPECT_EQ(TempDir::Read(file), "old contents\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.txt"});
}

TEST(SyncTree, SyncsNestedFoldersAndNamesAMissingOne) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("set/pictures"));
  dir.Write("set/a.csv", "a");
  dir.Write("set/pictures/b.svg", "b");
  // The order shown is to defer, write below the folder, sync the tree and then end the deferral.
  // Whether data reached the disk cannot be seen from here; the test checks that the calls raise
  // nothing and that the contents are whole.
  DeferSyncBelow(dir.File("set"));
  WriteFileAtomic(dir.File("set/pictures/c.pdf"), "c");
  EXPECT_NO_THROW(SyncTree(dir.File("set")));
  EndDeferredSync(dir.File("set"));
  EXPECT_EQ(TempDir::Read(dir.File("set/pictures/c.pdf")), "c");
  try {
    // The folder was never created, and the error has to name it.
    SyncTree(dir.File("gone"));
    FAIL() << "synced a folder that is not there";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("gone")), std::string::npos) << e.what();
  }
}

TEST(FileExists, OnlyRegularFiles) {
  TempDir dir;
  // An empty file counts as existing; its size plays no part.
  EXPECT_TRUE(FileExists(dir.Write("f", "")));
  EXPECT_FALSE(FileExists(dir.File("g")));
  EXPECT_FALSE(FileExists(dir.File("")));
}

}  // namespace
}  // namespace koral
