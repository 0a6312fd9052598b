/*
 * Checks the conversion between ProjectSettings and the 488-byte project file, and the reading of
 * such files from disk. Settings pass through EncodeProjectFile; bytes 0 to 39 of the result go to
 * ProjectVersionWarning and the rest, from byte 40, to DecodeProjectBlock. ReadProjectFile covers
 * both steps for a path and reports what it found in separate fields. Layout supplies expected or
 * deliberately odd bytes from fixed offsets, so a change of the format has to be made there and in
 * the tests' offsets as well as in the encoder.
 */
#include "project/project_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/gbk.h"
#include "support/temp_dir.h"

namespace koral {
namespace {

using testing_support::TempDir;

// The file built from the table of offsets, without the encoder.
class Layout {
 public:
  // Everything not set later stays zero, which reads as empty text, false or 0. The header is a
  // length byte and 37 characters, the last one a space, so bytes 38 and 39 remain zero before the
  // first field at 40.
  Layout() : bytes_(488, '\0') {
    bytes_[0] = 37;
    std::memcpy(bytes_.data() + 1, "KORAL file format Ver 1.28 2002.9.10 ", 37);
  }
  // Returning the object lets a test chain its fields in one statement.
  Layout& Byte(std::size_t at, unsigned value) {
    bytes_[at] = static_cast<char>(value);
    return *this;
  }
  // `gbk` already in file bytes.
  Layout& Text(std::size_t at, std::string_view gbk) {
    // A text field is a length byte followed by the text. Its width is not checked, so the caller
    // must keep the text within the field; the rest of the field keeps its zeros.
    bytes_[at] = static_cast<char>(gbk.size());
    std::memcpy(bytes_.data() + at + 1, gbk.data(), gbk.size());
    return *this;
  }
  Layout& Double(std::size_t at, double value) {
    unsigned char le[8];
    std::memcpy(le, &value, 8);  // the build machines are little-endian
    std::memcpy(bytes_.data() + at, le, 8);
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The ten texts differ from one another and so do the thirteen doubles, so two swapped fields show
// up. The six flags are the opposite of their defaults, so a flag that is not written shows up
// too.
ProjectSettings EverySettingDistinct() {
  ProjectSettings s;
  s.workingDirectory = "/data/krd/tunnel/";
  s.vectorFileName = "隧道口.vct";
  s.ellipsoidIndex = 2;
  s.fixedErrorMm = 8;
  s.scaleErrorPpm = 1;
  s.rejectMultiple = 3;
  s.datumCoordType = 1;
  s.datumPoint = "GP01";
  s.customRefPoint = "GP02";
  s.customAzimuthFrom = "GP03";
  s.customAzimuthTo = "GP04";
  s.tunnelEntryPoint = "J1";
  s.tunnelEntryBacksight = "J2";
  s.tunnelExitPoint = "C1";
  s.tunnelExitBacksight = "C2";
  s.useGivenMeridian = true;
  s.useFalseEasting = false;
  s.convertToCustom = true;
  s.rejectOutliers = false;
  s.showGaussDiagram = true;
  s.showCustomDiagram = true;
  s.datumX = 30.3812345;
  s.datumY = 104.0412345;
  s.datumZ = 512.25;
  s.centralMeridian = 104.3;
  s.falseEastingKm = 500;
  s.projectionHeight = 480.5;
  s.heightAnomaly = -41.25;
  s.customX = 1000;
  s.customY = 2000;
  s.customAzimuth = 45.3015;
  s.tunnelAzimuth = 90.0001;
  s.breakthroughX = 1234.5;
  s.breakthroughY = -0.125;
  return s;
}

TEST(ProjectFile, EncodesExactlyTheTableOfOffsets) {
  Layout expected;
  // Each of these two texts takes 1 + 80 bytes: 40 + 81 = 121, and 121 + 81 = 202, where the
  // single bytes begin.
  expected.Text(40, "/data/krd/tunnel/").Text(121, "\xCB\xED\xB5\xC0\xBF\xDA.vct");
  expected.Byte(202, 2).Byte(203, 8).Byte(204, 1).Byte(205, 3).Byte(206, 1);
  const char* names[] = {"GP01", "GP02", "GP03", "GP04", "J1", "J2", "C1", "C2"};
  // A name takes 1 + 20 bytes. The eighth starts at 207 + 147 = 354 and ends at 374, just before
  // the flags.
  for (std::size_t i = 0; i < 8; ++i) expected.Text(207 + 21 * i, names[i]);
  const unsigned flags[] = {1, 0, 1, 0, 1, 1};
  for (std::size_t i = 0; i < 6; ++i) expected.Byte(375 + i, flags[i]);
  const double doubles[] = {30.3812345, 104.0412345, 512.25,  104.3,   500,    480.5, -41.25,
                            1000,       2000,        45.3015, 90.0001, 1234.5, -0.125};
  // The flags end at 380, and bytes 381 to 383 stay zero. Thirteen doubles from 384 then end
  // exactly at 488.
  for (std::size_t i = 0; i < 13; ++i) expected.Double(384 + 8 * i, doubles[i]);

  const ProjectSettings s = EverySettingDistinct();
  const std::string bytes = EncodeProjectFile(s);
  ASSERT_EQ(bytes.size(), 488u);
  EXPECT_EQ(bytes, expected.Bytes());
  EXPECT_FALSE(ProjectVersionWarning(std::string_view(bytes).substr(0, 40)));
  // The round trip is exact because no text here is too long and datumPoint has no path in front
  // of it.
  EXPECT_EQ(DecodeProjectBlock(std::string_view(bytes).substr(40)), s);

  // The defaults: only the header, the bytes 0 10 5 2 0, two flags and 50 km.
  Layout defaults;
  defaults.Byte(203, 10).Byte(204, 5).Byte(205, 2).Byte(376, 1).Byte(378, 1).Double(416, 50);
  EXPECT_EQ(EncodeProjectFile(ProjectSettings{}), defaults.Bytes());
}

struct StoredTextCase {
  const char* name;
  std::string typed;
  std::string stored;  // UTF-8
  // Counted in GBK bytes, not in characters or UTF-8 bytes: ten Chinese characters give 20.
  std::size_t lengthByte;
};

TEST(ProjectFile, TextsAreStoredCutInGbkBytesNeverInsideACharacter) {
  // In the third case A and nine characters take 19 bytes; the tenth would need bytes 20 and 21,
  // so it is dropped whole and the length is 19.
  const StoredTextCase points[] = {
      {"25 ASCII bytes", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST", 20},
      {"11 Chinese characters", "测量控制点甲乙丙丁戊己", "测量控制点甲乙丙丁戊", 20},
      {"odd byte before Chinese", "A测量控制点甲乙丙丁戊", "A测量控制点甲乙丙丁", 19},
      {"exactly 20 bytes", "12345678901234567890", "12345678901234567890", 20},
  };
  for (const StoredTextCase& c : points) {
    ProjectSettings s;
    // The last of the name fields is used because the flag at 375 follows it directly and is 0 by
    // default, so a text written too far would change it.
    s.tunnelExitBacksight = c.typed;
    const std::string bytes = EncodeProjectFile(s);
    EXPECT_EQ(static_cast<unsigned char>(bytes[354]), c.lengthByte) << c.name;
    EXPECT_EQ(DecodeProjectBlock(std::string_view(bytes).substr(40)).tunnelExitBacksight, c.stored)
        << c.name;
    EXPECT_EQ(bytes[375], 0) << "the next field is untouched";
  }
  ProjectSettings s;
  s.workingDirectory = "/" + std::string(85, 'd');
  const std::string bytes = EncodeProjectFile(s);
  EXPECT_EQ(static_cast<unsigned char>(bytes[40]), 80u);
  EXPECT_EQ(DecodeProjectBlock(std::string_view(bytes).substr(40)).workingDirectory,
            "/" + std::string(79, 'd'));
}

TEST(ProjectFile, DatumPointIsStoredAsAFileNameFromAPath) {
  // The text after the last colon or backslash is kept. A forward slash does not count as a
  // separator, and "X:" leaves an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"A:B12", "B12"}, {"C:\\pts\\GP01", "GP01"}, {"GP01", "GP01"}, {"a/b", "a/b"}, {"X:", ""}};
  for (const auto& [typed, stored] : cases) {
    ProjectSettings s;
    s.datumPoint = typed;
    s.customRefPoint = typed;  // the other names are stored as typed
    // The decoder reads through a view into the temporary encoded string, which lives until the
    // end of this declaration.
    const ProjectSettings back =
        DecodeProjectBlock(std::string_view(EncodeProjectFile(s)).substr(40));
    EXPECT_EQ(back.datumPoint, stored) << typed;
    EXPECT_EQ(back.customRefPoint, CutToGbkBytes(typed, 20));
  }
}

TEST(ProjectFile, AReaderTakesAnyBytes) {
  Layout l;
  l.Byte(40, 200);  // longer than the field: taken as 80 bytes
  for (std::size_t i = 41; i < 121; ++i) l.Byte(i, 'w');
  // The literal is split because B is a hexadecimal digit and would otherwise be taken into the
  // escape before it. Each of the two invalid bytes becomes one question mark.
  l.Text(207,
         "\xCB\xED\xFF\xFF"
         "B");            // a byte pair that is no character
  l.Text(228, "GP\xCB");  // half a character at the end
  // The length is given explicitly because the text contains a zero byte. Decoding stops there and
  // yields P1.
  l.Text(249, std::string_view("P1\0P2", 5));
  // Choices outside their range come back unchanged, leaving it to the caller to judge them. A
  // flag of 2 counts as true.
  l.Byte(202, 7).Byte(206, 9).Byte(377, 2);
  const ProjectSettings s = DecodeProjectBlock(std::string_view(l.Bytes()).substr(40));
  EXPECT_EQ(s.workingDirectory, std::string(80, 'w'));
  EXPECT_EQ(s.datumPoint, "隧??B");
  EXPECT_EQ(s.customRefPoint, "GP");
  EXPECT_EQ(s.customAzimuthFrom, "P1");
  EXPECT_EQ(s.ellipsoidIndex, 7);
  EXPECT_EQ(s.datumCoordType, 9);
  EXPECT_TRUE(s.convertToCustom);
}

TEST(ProjectFile, VersionWarning) {
  const std::string expected = "KORAL file format Ver 1.28 2002.9.10 ";
  struct Case {
    const char* name;
    std::string header;
    std::optional<std::string> warning;
  };
  const std::string good = EncodeProjectFile({}).substr(0, 40);
  std::string otherVersion = good;
  otherVersion.replace(23, 4, "1.30");
  std::string shortLength = good;
  // A length of 36 cuts the final space from the text, so the warning shows the header without it
  // although its characters are unchanged.
  shortLength[0] = 36;
  // A warning has three parts separated by carriage returns: the notice, the header found and the
  // header expected. Zeros give an empty middle part, and a length of 255 is limited to the 39
  // bytes that follow it.
  const Case cases[] = {
      {"the header of this version", good, std::nullopt},
      {"another version", otherVersion,
       "KORAL的版本不兼容！\rKORAL file format Ver 1.30 2002.9.10 \r" + expected},
      {"a first byte other than 37", shortLength,
       "KORAL的版本不兼容！\rKORAL file format Ver 1.28 2002.9.10\r" + expected},
      {"zeros", std::string(40, '\0'), "KORAL的版本不兼容！\r\r" + expected},
      {"a length beyond the block", "\xFF" + std::string(39, 'k'),
       "KORAL的版本不兼容！\r" + std::string(39, 'k') + "\r" + expected},
  };
  for (const Case& c : cases) EXPECT_EQ(ProjectVersionWarning(c.header), c.warning) << c.name;
}

TEST(ProjectFile, ReadsOnlyWholeFiles) {
  TempDir dir;
  const std::string whole = EncodeProjectFile(EverySettingDistinct());
  struct Case {
    std::size_t bytes;
    bool warned;
    bool settings;
  };
  const Case cases[] = {{0, false, false},   {39, false, false}, {40, false, false},
                        {487, false, false}, {488, false, true}, {600, false, true}};
  for (const Case& c : cases) {
    std::string bytes = whole;
    // resize cuts the file or pads it with x. At 600 bytes the padding is ignored and the count
    // reported stays at 488.
    bytes.resize(c.bytes, 'x');
    const ProjectFileContents r = ReadProjectFile(dir.Write("p.KRL", bytes));
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.bytes, std::min<std::size_t>(c.bytes, 488)) << c.bytes;
    EXPECT_EQ(r.versionWarning.has_value(), c.warned) << c.bytes;
    EXPECT_EQ(r.settings.has_value(), c.settings) << c.bytes;
  }
  std::string wrongHeader = whole.substr(0, 487);
  // The header is complete but wrong, so a warning is given even though the file is one byte too
  // short to yield settings.
  wrongHeader[5] = 'X';
  const ProjectFileContents r = ReadProjectFile(dir.Write("w.KRL", wrongHeader));
  EXPECT_TRUE(r.versionWarning);
  EXPECT_FALSE(r.settings);
  EXPECT_FALSE(ReadProjectFile(dir.File("none.KRL")).opened);
  EXPECT_FALSE(ReadProjectFile(dir.Path()).opened);
  // The header's beginning, for a file too short to hold all of it.
  EXPECT_TRUE(ReadProjectFile(dir.Write("h.KRL", whole.substr(0, 20))).headerMatches);
  EXPECT_FALSE(ReadProjectFile(dir.Write("g.KRL", "garbage")).headerMatches);
  // An empty file has no byte that differs from the header, yet it must not count as a match.
  EXPECT_FALSE(ReadProjectFile(dir.Write("e.KRL", "")).headerMatches);
}

TEST(ProjectFile, APipeOrADeviceIsNeverRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // The two would fail differently if read: the FIFO has no writer and could block, while
  // /dev/zero has no end.
  for (const std::string& path : {dir.File("fifo"), std::string("/dev/zero")}) {
    const ProjectFileContents r = ReadProjectFile(path);
    EXPECT_FALSE(r.opened) << path;
    EXPECT_EQ(r.problem, path + " 不是普通文件");
  }
}

TEST(ProjectFile, NumbersThatAreNoNumbersAreNamed) {
  TempDir dir;
  struct Case {
    const char* field;
    double value;
  };
  for (const Case c : {Case{"customX", std::nan("")}, Case{"datumZ", HUGE_VAL},
                       Case{"breakthroughY", -HUGE_VAL}}) {
    ProjectSettings s = EverySettingDistinct();
    // The table entry holds a pointer to the member. std::get throws if that member is not a
    // double, so the names above must be those of number fields.
    s.*std::get<double ProjectSettings::*>(FindSettingsField(c.field)->member) = c.value;
    const ProjectFileContents r = ReadProjectFile(dir.Write("p.KRL", EncodeProjectFile(s)));
    ASSERT_TRUE(r.invalidNumber) << c.field;
    EXPECT_EQ(*r.invalidNumber, std::string("工程文件中 ") + c.field + " 的值不是有效数字");
  }
  EXPECT_FALSE(
      ReadProjectFile(dir.Write("q.KRL", EncodeProjectFile(EverySettingDistinct()))).invalidNumber);
}

TEST(ProjectFile, ATextGbkCannotHoldIsNotWritten) {
  ProjectSettings s;
  // GBK has no code for this character. Encoding throws instead of storing a substitute.
  s.datumPoint = "GP\xF0\x9F\x98\x80";  // an emoji
  EXPECT_THROW(EncodeProjectFile(s), KoralError);
}

}  // namespace
}  // namespace koral
