/*
 * Tests the reading and writing of baseline vector files, one text line per baseline. Lines become
 * records with a line number and a status, the point names are collected from the same lines or
 * from the vectors, and rows are written back as text that must read in again to the same values.
 * The tests also fix the less visible rules: how fields are parted and cut, which numbers are
 * refused, and that point names differing only in Latin case are one point. The last test reads
 * two networks from the source tree.
 */
#include "vectors/vector_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"

namespace koral {
namespace {

// Exactly twelve fields and no status, so other tests can append one. The two blanks after A1 are
// part of the test: a run of blanks parts fields just as a single one does.
const std::string kBaseline = "A1  B2 0.1 0.2 0.3 1E-6 1E-6 1E-6 0 0 0 1";

TEST(ReadVectorLines, TwelveFieldsMakeABaseline) {
  const auto r = ReadVectorLines({kBaseline});
  ASSERT_EQ(r.size(), 1u);
  const tvectordata& v = r[0].vector;
  EXPECT_EQ(v.from, "A1");
  EXPECT_EQ(v.to, "B2");
  EXPECT_DOUBLE_EQ(v.dx, 0.1);
  EXPECT_DOUBLE_EQ(v.dy, 0.2);
  EXPECT_DOUBLE_EQ(v.dz, 0.3);
  // The variances are held as float, so the expected value needs the f suffix; the double 1E-6
  // would not compare equal.
  EXPECT_EQ(v.dxx, 1E-6f);
  EXPECT_EQ(v.dyz, 0.0f);
  EXPECT_EQ(v.session, "1");
  EXPECT_EQ(r[0].status, "");
  EXPECT_EQ(r[0].line, 1);
}

// The name becomes part of the test's name in GoogleTest, so it has to be unique and free of
// blanks and punctuation. For a line that is no baseline the last four strings are not looked at.
struct LineCase {
  const char* name;
  std::string line;
  bool isBaseline;
  std::string from, to, session, status;
};

class VectorLineCases : public testing::TestWithParam<LineCase> {};

TEST_P(VectorLineCases, ReadsAsTheFileRuleSays) {
  const LineCase& c = GetParam();
  const auto r = ReadVectorLines({c.line});
  // A line with too few fields gives no record and no error, so the test ends here for such a
  // case.
  ASSERT_EQ(r.size(), c.isBaseline ? 1u : 0u);
  if (!c.isBaseline) return;
  EXPECT_EQ(r[0].vector.from, c.from);
  EXPECT_EQ(r[0].vector.to, c.to);
  EXPECT_EQ(r[0].vector.session, c.session);
  EXPECT_EQ(r[0].status, c.status);
}

// Overlong fields are cut, not refused: ABCDEFG becomes the session ABCDE, and *x the status *.
// Names keep at most 20 bytes counted in GBK, and a two-byte character is never split: A and nine
// Chinese characters make 19 bytes, and the tenth would need bytes 20 and 21.
INSTANTIATE_TEST_SUITE_P(
    Lines, VectorLineCases,
    testing::Values(
        LineCase{"Asterisk", kBaseline + " *", true, "A1", "B2", "1", "*"},
        LineCase{"ElevenFields", "A1 B2 0.1 0.2 0.3 1E-6 1E-6 1E-6 0 0 0", false, "", "", "", ""},
        LineCase{"SessionCutToFive", "A1 B2 0.1 0.2 0.3 1 1 1 0 0 0 ABCDEFG", true, "A1", "B2",
                 "ABCDE", ""},
        LineCase{"TrailingBlanksAndTab", kBaseline + "   \t", true, "A1", "B2", "1", ""},
        LineCase{"LeadingBlanks", "   " + kBaseline, true, "A1", "B2", "1", ""},
        LineCase{"StatusCutToOneByte", kBaseline + " *x extra more", true, "A1", "B2", "1", "*"},
        // A tab is not a separator: "A1\tB2" is one field and the line is short.
        LineCase{"TabInside", "A1\tB2 0.1 0.2 0.3 1E-6 1E-6 1E-6 0 0 0 1", false, "", "", "", ""},
        LineCase{"LongNameCut", "ABCDEFGHIJKLMNOPQRSTUVWXY B2 1 2 3 1 1 1 0 0 0 1", true,
                 "ABCDEFGHIJKLMNOPQRST", "B2", "1", ""},
        // 23 GBK bytes; the tenth Chinese character would end at byte 21.
        LineCase{"ChineseNameCutWhole", "A隧道进口控制点一二三四 B2 1 2 3 1 1 1 0 0 0 1", true,
                 "A隧道进口控制点一二", "B2", "1", ""},
        LineCase{"SignsAndExponents", "P Q +1.5 -2.5e+3 .5 1.2E-7 1e-6 1E-6 -1e-7 0 0 S1", true,
                 "P", "Q", "S1", ""}),
    [](const testing::TestParamInfo<LineCase>& p) { return p.param.name; });

TEST(ReadVectorLines, SkipsEmptyLinesAndKeepsLineNumbers) {
  const auto r = ReadVectorLines({"", "  \t ", "X Y", kBaseline, "", kBaseline + " *"});
  ASSERT_EQ(r.size(), 2u);
  // Line numbers count from 1 and include the lines that were skipped, so the records at positions
  // 3 and 5 of the list report 4 and 6.
  EXPECT_EQ(r[0].line, 4);
  EXPECT_EQ(r[1].line, 6);
  // The second record has the status *, which takes it out of use, so one of the two is left.
  const auto used = VectorsInUse(r);
  EXPECT_EQ(used.size(), 1u);
}

TEST(ReadVectorLines, BadNumberNamesLineAndField) {
  struct Case {
    std::string line;
    std::string detail;
  };
  // Text that is no number, or too large even for a double such as 1e999, is called invalid. 1e50
  // fits a double but not the float that holds Dyy, so it is out of range. Values that can be
  // stored then meet the limits for their field: 10000000.001 m is one millimetre over 10000 km.
  const Case cases[] = {
      {"A B 1,5 0 0 1 1 1 0 0 0 1", "'1,5' is not a valid floating point value for field 'DX'"},
      {"A B 1 0 0 1 1 1 0 0 x 1", "'x' is not a valid floating point value for field 'Dyz'"},
      {"A B 1 0 0 1e 1 1 0 0 0 1", "'1e' is not a valid floating point value for field 'Dxx'"},
      {"A B 1 0 1e999 1 1 1 0 0 0 1", "'1e999' is not a valid floating point value for field 'DZ'"},
      {"A B 1 0 0 1 1e50 1 0 0 0 1", "'1e50' is out of range for field 'Dyy'"},
      // What no survey has: the adjustment would run for ever on it.
      {"A B -1.44E+50 0 0 1 1 1 0 0 0 1",
       "字段 DX 的值 '-1.44E+50' 超出范围(基线分量的绝对值不超过10000 km)"},
      {"A B 1 10000000.001 0 1 1 1 0 0 0 1",
       "字段 DY 的值 '10000000.001' 超出范围(基线分量的绝对值不超过10000 km)"},
      {"A B 1 0 0 1 -2.2E-06 1 0 0 0 1", "字段 Dyy 的值 '-2.2E-06' 小于0(方差不能为负数)"},
      {"A B 1 0 0 1 1 2e14 0 0 0 1", "字段 Dzz 的值 '2e14' 超出范围(方差不超过1E+14平方米)"},
      {"A B 1 0 0 1 1 1 -1e15 0 0 1",
       "字段 Dxy 的值 '-1e15' 超出范围(协方差的绝对值不超过1E+14平方米)"},
  };
  for (const Case& c : cases) {
    try {
      // The bad line stands third, after a good one and an empty one, so the expected number shows
      // that empty lines are counted.
      ReadVectorLines({kBaseline, "", c.line});
      ADD_FAILURE() << "no error for " << c.line;
    } catch (const VectorLineError& e) {
      EXPECT_EQ(e.Line(), 3) << c.line;
      EXPECT_EQ(e.Detail(), c.detail);
      EXPECT_EQ(std::string(e.what()), "第3行: " + c.detail);
    }
  }
}

TEST(CollectPointNames, FirstTwoFieldsOfEveryLineCaseBlind) {
  const auto names = CollectPointNames({
      "A1 B2 0.1 0.2 0.3 1E-6 1E-6 1E-6 0 0 0",  // eleven fields still name points
      "a1 C3 1 2 3 1 1 1 0 0 0 1",
      "single",
      "",
      "  c3   d4  ",
      "\tE5\tx   F6\t\r",  // only blanks part fields; a tab inside one stays
      "G7 ",
  });
  // The first spelling met is the one kept: A1 stays and a1 is dropped, likewise C3 and c3. Lines
  // with one field, such as "G7 ", name nothing, and tabs at the ends of a line are stripped.
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "B2", "C3", "d4", "E5\tx", "F6"}));
}

TEST(CollectPointNames, OnlyLatinLettersCountAsOneAcrossCase) {
  // Names compared eight bytes at a time: the case differs past the first
  // eight, punctuation that differs from a letter by the case bit, bytes of
  // Chinese names that would read as capitals without their high bit, and
  // names longer than the 20 bytes kept, which are cut before they are
  // compared.
  const std::vector<std::string> lines = {
      "Station_Long1 station_LONG1",
      "Station_Long2 STATION_LONG1",
      "@1 `1",
      "[z {z",
      "北山 北山",
      "\xC3\x81X \xC3\xA1X",
      "abcdefghijklmnopqrstUVW x",
      "ABCDEFGHIJKLMNOPQRSTxyz x",
      "点点点点点点点点点点点 x",
  };
  // STATION_LONG1 is missing because Station_Long1 came first. The pairs @ and `, [ and {, and the
  // bytes 81 and A1 differ by just the bit that separates capitals from small letters, yet none
  // are letters, so both of each stay. The two alphabets are equal once cut to 20 bytes, and ten
  // of the eleven 点 fill those 20 bytes in GBK.
  const std::vector<std::string> expected = {"Station_Long1",
                                             "Station_Long2",
                                             "@1",
                                             "`1",
                                             "[z",
                                             "{z",
                                             "北山",
                                             "\xC3\x81X",
                                             "\xC3\xA1X",
                                             "abcdefghijklmnopqrst",
                                             "x",
                                             "点点点点点点点点点点"};
  EXPECT_EQ(CollectPointNames(lines), expected);
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  // The overload for string views has to give the same list as the one for strings.
  EXPECT_EQ(CollectPointNames(views), expected);

  // The names ending in z and y differ in their eleventh byte. Two of the six names repeat an
  // earlier one in other case, which leaves four, listed in the order from, to, row by row.
  std::vector<tvectordata> vectors(3);
  vectors[0].from = "ab12345678z", vectors[0].to = "AB12345678Z";
  vectors[1].from = "ab12345678y", vectors[1].to = "@b";
  vectors[2].from = "`b", vectors[2].to = "ab12345678Y";
  EXPECT_EQ(PointListOf(vectors),
            (std::vector<std::string>{"ab12345678z", "ab12345678y", "@b", "`b"}));
}

// A file long enough to be listed in parts on the pool: names recur far
// from where they were first met and in other spellings, and new names come
// up to its end. The lists are those of a plain walk from the top.
TEST(CollectPointNames, LongFilesListTheirNamesAsAWalkFromTheTop) {
  // The fixed seed gives the same file on every run, so a failure can be repeated.
  std::mt19937 engine(7);
  const auto random = [&engine] { return static_cast<unsigned>(engine()); };
  // Switches each of the letters p and t to a capital at random, so one point turns up in up to
  // four spellings and the list must keep the one met first.
  const auto spelled = [&random](unsigned k) {
    std::string name = "pt" + std::to_string(k);
    for (std::size_t i = 0; i < 2; ++i) {
      if (random() % 2) name[i] = static_cast<char>(name[i] - 'a' + 'A');
    }
    return name;
  };
  std::vector<std::string> lines;
  std::vector<tvectordata> vectors;
  for (unsigned i = 0; i < 60000; ++i) {
    // Mostly near the line's own place, now and then anywhere before it.
    const unsigned from = random() % 8 ? i / 3 : random() % (i / 3 + 1);
    // The numbers rise by one every three lines and reach at most 19999 + 49 = 20048, so new names
    // go on appearing until the end.
    const unsigned to = i / 3 + random() % 50;
    tvectordata v;
    v.from = spelled(from);
    v.to = spelled(to);
    lines.push_back(v.from + " " + v.to + " 1 2 3 1E-6 1E-6 1E-6 0 0 0 1");
    vectors.push_back(v);
    // These extra lines are added to the text but not to the vectors. Both lists can only agree if
    // such lines are passed over.
    if (i % 1000 == 0) lines.push_back(i % 2000 ? "" : "  lone  ");
  }
  // The reference result: one pass from the top with a set of lower-case names, keeping a name in
  // its own spelling the first time it is met.
  const auto walk = [](const auto& names) {
    std::vector<std::string> listed;
    std::set<std::string> seen;
    for (const std::string& n : names) {
      if (seen.insert(AsciiLower(n)).second) listed.push_back(n);
    }
    return listed;
  };
  std::vector<std::string> fields;
  for (const tvectordata& v : vectors) {
    fields.push_back(v.from);
    fields.push_back(v.to);
  }
  const std::vector<std::string> expected = walk(fields);
  // Makes sure that the random data really gives a long list, since a short one would prove little
  // about listing in parts.
  ASSERT_GT(expected.size(), 20000u);
  EXPECT_EQ(PointListOf(vectors), expected);
  // Blank lines and lines of a single field name no point.
  EXPECT_EQ(CollectPointNames(lines), expected);
}

TEST(FormatGeneral15, ShortestFormWithFifteenDigits) {
  struct Case {
    double x;
    const char* text;
  };
  // Numbers are rounded to 15 significant digits, which turns 0.1 + 0.2 into 0.3 and
  // 999999999999999.9 into 1E+15. Plain notation is used from 0.00001 up to below 1E+15, and an
  // exponent outside that range.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {-1523.4418, "-1523.4418"},
      {2610.75, "2610.75"},
      {100.0, "100"},
      {1e-5, "0.00001"},
      {9.433588275e-05, "0.00009433588275"},
      {9.9e-6, "9.9E-6"},
      {1.234e-6, "1.234E-6"},
      {-2.5e-7, "-2.5E-7"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E+15"},
      {999999999999999.9, "1E+15"},
      {1.5e300, "1.5E+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatGeneral15(c.x), c.text) << c.x;
}

TEST(WriteVectorLine, EveryFieldFollowedByOneBlank) {
  VectorExportRow row;
  row.from = "A1";
  row.to = "B2";
  row.values = {0.1, 0.2, 0.3, 1e-6, 1e-6, 1e-6, 0.0, 0.0, 0.0};
  row.session = "1";
  // The status is empty but its blank is still written, so the line ends in two.
  EXPECT_EQ(WriteVectorLine(row), "A1 B2 0.1 0.2 0.3 1E-6 1E-6 1E-6 0 0 0 1  ");
  row.status = "*";
  EXPECT_EQ(WriteVectorLine(row), "A1 B2 0.1 0.2 0.3 1E-6 1E-6 1E-6 0 0 0 1 * ");
  // A value that is missing leaves its place empty, and the blank after it remains: hence the two
  // blanks where Dyy stood.
  row.values[4].reset();
  EXPECT_EQ(WriteVectorLine(row), "A1 B2 0.1 0.2 0.3 1E-6  1E-6 0 0 0 1 * ");
}

TEST(WriteVectorLine, ExportReadsBackToTheSameRows) {
  const std::vector<std::string> original = {
      "GP01 GP02 1523.4418 -862.2087 -415.0921 2.5E-6 3.1E-6 2.2E-6 -1.1E-6 0.8E-6 -0.9E-6 1",
      "隧道口 GP03 2610.7504 426.3818 -200.4253 0.00017012598619 9.433588275e-05 3E-6 -1.4E-6 "
      "1E-6 -1.1E-6 S2 *",
  };
  const auto first = ReadVectorLines(original);
  std::vector<std::string> exported;
  for (const VectorRecord& r : first) {
    const tvectordata& v = r.vector;
    VectorExportRow row{v.from, v.to, {}, v.session, r.status};
    // The order is that of the fields in the file: the three components, the three variances, then
    // the covariances.
    row.values = {v.dx, v.dy, v.dz, v.dxx, v.dyy, v.dzz, v.dxy, v.dxz, v.dyz};
    exported.push_back(WriteVectorLine(row));
  }
  const auto second = ReadVectorLines(exported);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    const tvectordata &a = first[i].vector, &b = second[i].vector;
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.to, b.to);
    // Compared for exact equality, not within a tolerance: the digits written must be enough to
    // read back the very same number.
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(a.dz, b.dz);
    EXPECT_EQ(a.dxx, b.dxx);
    EXPECT_EQ(a.dyy, b.dyy);
    EXPECT_EQ(a.dyz, b.dyz);
    EXPECT_EQ(a.session, b.session);
    EXPECT_EQ(first[i].status, second[i].status);
  }
}

TEST(ReadVectorLines, RealNetworksLoadWhole) {
  struct Case {
    const char* file;
    std::size_t baselines;
    std::size_t points;
  };
  const Case cases[] = {
      {"/data/realnets/gnss-network/gnss-network.vct", 133, 43},
      {"/data/realnets/urban-network/urban-network.vct", 38, 19},
  };
  for (const Case& c : cases) {
    // KORAL_SOURCE_DIR comes from the build, so the files are found whatever the current directory
    // is.
    const auto lines = ReadTextLines(std::string(KORAL_SOURCE_DIR) + c.file);
    const auto records = ReadVectorLines(lines);
    EXPECT_EQ(records.size(), c.baselines) << c.file;
    EXPECT_EQ(CollectPointNames(lines).size(), c.points) << c.file;
    for (const VectorRecord& r : records) {
      // A variance of zero would pass the reader, which refuses negative ones, so this checks that
      // the files hold real accuracies.
      EXPECT_GT(r.vector.dxx, 0.0f);
      EXPECT_TRUE(std::isfinite(r.vector.dx));
    }
  }
}

}  // namespace
}  // namespace koral
