/*
 * Checks that coloured log lines survive being written as RTF and read back, in memory and through
 * files. The writer is compared byte for byte with a plain reference writer, on chosen escapes, on
 * every byte value and on random text. The reader is given documents in the style of other
 * programs, malformed ones that must name file and line, and randomly damaged ones. A document
 * that can't be read has to end in a FileError.
 */
#include "core/rtf.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text_file.h"
#include "rtf_writer_oracle.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

std::vector<LogLine> RoundTrip(const std::vector<LogLine>& lines) {
  // The name is there for error messages; no file is opened.
  return ReadRtf(WriteRtf(lines), "log.rtf");
}

TEST(Rtf, WrittenLinesReadBackWithTheirColoursAndText) {
  const std::vector<LogLine> lines = {
      {kBlack, "平差中未发现粗差!"},
      {kRed, "文件不存在: C:\\data\\{a}.vct"},
      {kGreen, "\tX=  -2148744.3216   Y=4426641.2217"},
      {kMagenta, ""},
      {kRed, " leading blank and trailing blank "},
      {kBlack, "12345 digits right after the colour"},
      {0x123456, "outside GBK: 😀 한"},
      {kGreen, "Latin: café, and the euro €"},
      {kBlack, "two\nrows in one line"},
      {kBlack, "control \x01 byte"},
  };
  // The comparison covers colour as well as text, so an empty line has to keep its colour. Digits
  // at the start of a line must not run into the number of the colour command, and a newline
  // inside a line must not split it in two.
  EXPECT_EQ(RoundTrip(lines), lines);
  EXPECT_TRUE(RoundTrip({}).empty());
  EXPECT_EQ(RoundTrip({{kRed, ""}, {kRed, ""}}), (std::vector<LogLine>{{kRed, ""}, {kRed, ""}}));
}

TEST(Rtf, WritesWhatChineseWordProcessorsExpect) {
  const std::string rtf = WriteRtf({{kRed, "中"}, {kBlack, "a"}, {kRed, "b"}}, RtfFont{"宋体", 34});
  // rfind with position 0 finds a match at the very start or none, which makes it a prefix test.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg936", 0), 0u);
  // The font name in GBK bytes, marked as a GB2312 font.
  EXPECT_NE(rtf.find("{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"), std::string::npos);
  // One table entry per colour, in order of first use, after the auto entry.
  EXPECT_NE(rtf.find("{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue0;}"),
            std::string::npos);
  EXPECT_NE(rtf.find("\\uc2"), std::string::npos);
  // RTF counts font size in half points, so 34 means 17 pt.
  EXPECT_NE(rtf.find("\\fs34"), std::string::npos);
  // Unicode first, then the two GBK bytes for readers without Unicode.
  EXPECT_NE(rtf.find("\\cf1 \\u20013\\'d6\\'d0\\par"), std::string::npos);
  EXPECT_NE(rtf.find("\\cf2 a\\par"), std::string::npos);
  // Red was entered first and is used again here, so the third line goes back to index 1 and no
  // third entry is added.
  EXPECT_NE(rtf.find("\\cf1 b\\par"), std::string::npos);
  // Nothing but ASCII in the file.
  for (char c : rtf) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
}

TEST(Rtf, EveryEscapeAsThePlainWriter) {
  // The string with the NUL byte has its length of 28 given, or it would end at the NUL. "\xE7"
  // stands apart from "a" because the compiler would otherwise read the letter as another hex
  // digit. "\xE7\x82" is the start of the three-byte "点", which appears whole in the last entry.
  const std::vector<LogLine> lines = {
      {kBlack, ""},
      {kBlack, "plain ASCII, digits 0123456789 and ~!@#$%^&*()_+-=[]|;:'\",.<>/?`"},
      {kRed, "{braces} and \\backslashes\\ and \\{ both }\\"},
      {kGreen, "\ttab first, then\tin\tbetween\t"},
      {kMagenta, "new\nline\n"},
      {kBlack, std::string("control \x01\x02\x1F\x7F and NUL \0 bytes", 28)},
      {0x123456, "中文 and 平差中未发现粗差!"},
      {0xFFFFFF, "限差：Δx=    0.0455 （同步环限差：Δ=(√N)σ）"},
      {kRed, "the euro € has one GBK byte"},
      {kBlack, "outside GBK: ä 한 ſ"},
      {kBlack, "beyond the first plane: 😀 𠀀 \U0010FFFF"},
      {kBlack, "malformed: \x80 \xC0\x80 \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xE7\x82"},
      {kBlack, "cut at the end \xE7\x82"},
      {kBlack,
       "\xE7"
       "a\x82 ASCII inside a character"},
      {kBlack, "€😀中ä{\\}\t\n\x01"},
      {0x010203, "colour of its own"},
      {kBlack, "点"},
  };
  EXPECT_EQ(WriteRtf(lines), rtf_oracle::WriteRtf(lines));
  // Each line is also written alone, so it starts with an empty colour table and no text before or
  // after it. An error that depends on neighbouring lines shows in one comparison and not in the
  // other.
  for (const LogLine& line : lines) {
    EXPECT_EQ(WriteRtf({line}), rtf_oracle::WriteRtf({line})) << line.text;
  }
  EXPECT_EQ(WriteRtf(std::vector<LogLine>{}), rtf_oracle::WriteRtf({}));
  // Font names need the same escaping as text, hence the braces, the backslash, the characters
  // outside GBK and the empty name. Sizes include 0 and 1.
  for (const RtfFont& font : {RtfFont{"Arial", 20}, RtfFont{"宋体", 0}, RtfFont{"黑体 {bold}\\", 1},
                              RtfFont{"Mäller 😀", 2}, RtfFont{"", 200}}) {
    EXPECT_EQ(WriteRtf(lines, font), rtf_oracle::WriteRtf(lines, font)) << font.name;
  }
}

// Plain ASCII is scanned several bytes at a time: every byte value at every
// place of a run two words long, and at its ends.
TEST(Rtf, EveryByteAtEveryPlaceOfAPlainRun) {
  // The byte is put in front of each of the 18 characters in turn, giving 256 * 18 = 4608 lines of
  // 19 bytes. Bytes from 0x80 up are not valid UTF-8 here, so malformed input is covered at each
  // of these offsets too.
  std::vector<LogLine> lines;
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at <= 17; ++at) {
      std::string text = "0123456789abcdefgh";
      text.insert(at, 1, static_cast<char>(b));
      lines.push_back({kBlack, text});
    }
  }
  EXPECT_EQ(WriteRtf(lines), rtf_oracle::WriteRtf(lines));
}

TEST(Rtf, RandomLinesAsThePlainWriter) {
  const std::vector<std::string> pieces = {"长度S=",
                                           "G000234 G000235",
                                           "    -1698.1893",
                                           "限差：",
                                           "Δ",
                                           "€",
                                           "{",
                                           "}",
                                           "\\",
                                           "\t",
                                           "\n",
                                           "\x01",
                                           "ä",
                                           "😀",
                                           "\xE7\x82",
                                           "\x80",
                                           " ",
                                           "√",
                                           "（同步环）",
                                           "a"};
  const Colour colours[] = {kBlack, kRed, kGreen, kMagenta, 0x808080};
  // The fixed seed gives the same 3000 lines in every run, so a failure can be repeated.
  std::mt19937 random(11);
  std::vector<LogLine> lines;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    // The number of pieces is drawn once, from 0 to 9; 0 gives an empty line. The pieces include
    // cut and stray UTF-8 bytes, which can end up next to any other piece.
    for (int k = static_cast<int>(random() % 10); k > 0; --k)
      text += pieces[random() % pieces.size()];
    lines.push_back({colours[random() % 5], text});
  }
  EXPECT_EQ(WriteRtf(lines), rtf_oracle::WriteRtf(lines));
}

TEST(Rtf, TheFileHasTheBytesOfTheDocumentAcrossFlushes) {
  std::vector<LogLine> lines;
  for (int i = 0; i < 60000; ++i) {
    lines.push_back({i % 3 == 0 ? kRed : kBlack,
                     "第" + std::to_string(i) + "行 {" + std::to_string(i * 7) + "}\tΔ=0.0053m"});
  }
  const std::string rtf = WriteRtf(lines);
  // The document must be more than two buffers long, or the file writer would not have to flush in
  // the middle and the test would show nothing.
  ASSERT_GT(rtf.size(), 2 * AtomicFileWriter::kBufferBytes);
  EXPECT_EQ(rtf, rtf_oracle::WriteRtf(lines));
  testing_support::TempDir dir;
  const std::string file = dir.Write("log.rtf", "old");
  WriteRtfFile(file, lines);
  EXPECT_EQ(testing_support::TempDir::Read(file), rtf);
  // The old content has been replaced and no temporary file remains beside the log.
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"log.rtf"});
}

// A document and the lines expected from it. The name becomes part of the gtest name, so it has to
// be unique and made of letters and digits.
struct ForeignCase {
  const char* name;
  std::string rtf;
  std::vector<LogLine> lines;
};

class RtfForeign : public ::testing::TestWithParam<ForeignCase> {};

// The expected lines fix several rules. A paragraph takes the colour of its first character, and
// an empty one the colour in force at its end. Closing a group brings back the colour from before
// it, so "back" is red again after the green group. A colour index past the table reads as black.
TEST_P(RtfForeign, Reads) {
  EXPECT_EQ(ReadRtf(GetParam().rtf, "x.rtf"), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    OtherWriters, RtfForeign,
    ::testing::Values(
        ForeignCase{"GbkEscapesWithoutUnicode",
                    "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 "
                    "\\'cb\\'ce\\'cc\\'e5;}}\\f0 \\'d6\\'d0\\'ce\\'c4\\par}",
                    {{kBlack, "中文"}}},
        ForeignCase{"CodePageOfEachFont",
                    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset134 x;}{\\f1\\fcharset0 Arial;}}"
                    "\\f0\\'d6\\'d0\\f1 caf\\'e9\\par}",
                    {{kBlack, "中café"}}},
        ForeignCase{
            "RawGbkBytes", "{\\rtf1\\ansi\\ansicpg936 \xD6\xD0\xCE\xC4\\par}", {{kBlack, "中文"}}},
        ForeignCase{
            "UnicodeWithOneFallback", "{\\rtf1\\uc1\\u20013?\\u25991?\\par}", {{kBlack, "中文"}}},
        ForeignCase{
            "UnicodeWithoutFallback", "{\\rtf1\\uc0\\u-10179\\u-8704 !\\par}", {{kBlack, "😀!"}}},
        ForeignCase{
            "FallbackEndsWithTheGroup", "{\\rtf1\\uc3{\\u20013?}ab\\par}", {{kBlack, "中ab"}}},
        ForeignCase{"DestinationsPassedOver",
                    "{\\rtf1{\\*\\generator Foo 1.0;}{\\info{\\title T}{\\author A}}"
                    "{\\stylesheet{\\s0 Normal;}}{\\*\\themedata 0a0b}hello\\par}",
                    {{kBlack, "hello"}}},
        ForeignCase{"ColoursByGroupAndPlain",
                    "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
                    "\\cf1 red\\par{\\cf2 green}\\par back\\par\\plain plain\\par}",
                    {{kRed, "red"}, {kGreen, "green"}, {kRed, "back"}, {kBlack, "plain"}}},
        ForeignCase{"ColourOfTheFirstCharacter",
                    "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}a\\cf1 b\\par\\cf1\\par}",
                    {{kBlack, "ab"}, {kRed, ""}}},
        ForeignCase{
            "ColourIndexPastTheTable", "{\\rtf1{\\colortbl;}\\cf9 x\\par}", {{kBlack, "x"}}},
        ForeignCase{"LastParagraphWithoutPar",
                    "{\\rtf1 first\\par last}",
                    {{kBlack, "first"}, {kBlack, "last"}}},
        ForeignCase{"SymbolsAndRawLineEnds",
                    "{\\rtf1 a\r\nb\\tab c\\line d\\~e \\{\\}\\\\\\'5c\\-\\par}",
                    {{kBlack, "ab\tc\nd\u00A0e {}\\\\"}}},
        ForeignCase{"BackslashLineEndIsAParagraph",
                    "{\\rtf1 a\\\r\nb\\\nc}",
                    {{kBlack, "a"}, {kBlack, "b"}, {kBlack, "c"}}},
        ForeignCase{"BinaryDataSkipped", "{\\rtf1{\\pict\\bin3 {}x}ok\\par}", {{kBlack, "ok"}}},
        ForeignCase{"TextAfterTheDocumentIgnored",
                    "\xEF\xBB\xBF  {\\rtf1 x\\par}trailing{",
                    {{kBlack, "x"}}},
        ForeignCase{"InvalidGbkPairMarked",
                    "{\\rtf1\\ansicpg936 \\'ff\\'ffok\\par}",
                    {{kBlack, "\uFFFD\uFFFDok"}}}),
    [](const auto& p) { return std::string(p.param.name); });

struct BadCase {
  const char* name;
  std::string rtf;
  // Counted from 1, the line at which reading fails.
  int line;
};

class RtfBad : public ::testing::TestWithParam<BadCase> {};

// Only FileError is caught, so any other exception fails the test, as does a normal return through
// FAIL.
TEST_P(RtfBad, NamesTheFileAndLine) {
  try {
    ReadRtf(GetParam().rtf, "bad.rtf");
    FAIL() << "read without error";
  } catch (const FileError& e) {
    const std::string expected = "bad.rtf 第" + std::to_string(GetParam().line) + "行";
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
}

// For an unclosed group the line is where the input ends, not where the group began: two line ends
// come before the end of "Unclosed", which gives 3. "TrailingBackslash" counts bare \n in the same
// way.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RtfBad,
    ::testing::Values(BadCase{"NotRtf", "plain text\r\n", 1}, BadCase{"Empty", "", 1},
                      BadCase{"Unclosed", "{\\rtf1 abc\r\n\\par\r\n", 3},
                      BadCase{"BadHex", "{\\rtf1\r\n\\'zz}", 2},
                      BadCase{"ShortHex", "{\\rtf1 \\'a", 1},
                      BadCase{"BinaryPastTheEnd", "{\\rtf1 \\bin99 ab}", 1},
                      BadCase{"TrailingBackslash", "{\\rtf1\n\n\\", 3},
                      // Bytes before the document's group: nothing of them
                      // may be read as if a group were open.
                      BadCase{"BlankThenByteOrderMark", " \xEF\xBB\xBF{\\rtf1 x}", 1},
                      BadCase{"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF{\\rtf1 x}", 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Outside input: whatever the bytes, the reader ends with lines or with a
// FileError, never with anything else and never by hanging.
TEST(Rtf, DamagedDocumentsEndInLinesOrFileError) {
  const std::string good = WriteRtf({{kRed, "基线 A-B 超限"}, {kGreen, "平差中未发现粗差!"}});
  // Only FileError is swallowed. Any other exception leaves the lambda and fails the test; the
  // lines that were read are not checked.
  auto survives = [](const std::string& bytes) {
    try {
      ReadRtf(bytes, "damaged.rtf");
    } catch (const FileError&) {
    }
  };
  // Cuts the document after every byte, from empty input up to the whole text, so the end falls
  // inside commands, hex escapes and groups.
  for (std::size_t n = 0; n <= good.size(); ++n) survives(good.substr(0, n));
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = good;
    for (int k = 0; k < 3; ++k) {
      // Overwrites three random bytes of a fresh copy. The length stays the same, and the fixed
      // seed makes a failing round repeatable.
      bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    }
    survives(bytes);
  }
  // A hundred thousand open groups test deep nesting. The next document has numbers too large for
  // any integer type and a negative colour index.
  survives(std::string(100000, '{'));
  survives("{\\rtf1 \\u-99999999999999999999\\uc99999999999 \\cf-5 x}");
}

class RtfFiles : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so every test works in its own directory.
  testing_support::TempDir dir;
};

TEST_F(RtfFiles, OpensRichTextAndPlainGbkText) {
  const std::vector<LogLine> lines = {{kRed, "红色的行"}, {kGreen, "green"}};
  WriteRtfFile(dir.File("log.rtf"), lines);
  EXPECT_EQ(ReadLogFile(dir.File("log.rtf")), lines);

  // Plain text carries no colour, so its lines are expected in black. The empty line in the middle
  // must be kept.
  WriteTextLines(dir.File("log.txt"), {"第一行", "", "third"});
  EXPECT_EQ(ReadLogFile(dir.File("log.txt")),
            (std::vector<LogLine>{{kBlack, "第一行"}, {kBlack, ""}, {kBlack, "third"}}));
}

TEST_F(RtfFiles, UnreadablePlainTextNamesItsLine) {
  // FF FF is no GBK character. It stands on the second line, after a good one, so the reader has
  // to count lines to report it correctly.
  WriteFileAtomic(dir.File("bad.txt"), "ok\r\n\xFF\xFF\r\n");
  try {
    ReadLogFile(dir.File("bad.txt"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("第2行"), std::string::npos) << e.what();
  }
  // A file that doesn't exist is reported with the same exception type as one that can't be
  // decoded.
  EXPECT_THROW(ReadLogFile(dir.File("missing.rtf")), FileError);
}

}  // namespace
}  // namespace koral
