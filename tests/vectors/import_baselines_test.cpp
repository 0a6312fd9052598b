/*
 * Drives the baseline importers on sample files from the source tree and on small files built in a
 * temporary directory. Small builders assemble the text of one vector or measurement, a wrapper
 * adds the file head, and the finished file goes through the importer, whose vectors, per-file
 * summary and side texts are then compared. Bad inputs sit in tables and share one checker that
 * wants a message with the path, the line number and a key phrase. The expected line numbers
 * follow from how many newlines the heads and builders emit, so changing a builder's layout shifts
 * them. The last tests write an import to disk and read it back.
 */
#include "vectors/import_baselines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "core/text_file.h"
#include "support/temp_dir.h"
#include "vectors/vector_file.h"

namespace koral {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::TempDir;

// KORAL_SOURCE_DIR comes from the build as a string literal, so the samples are found whatever
// directory the test runs in.
std::string Source(const std::string& relative) {
  return std::string(KORAL_SOURCE_DIR) + "/" + relative;
}

// Wraps one path in a list for the common single-file case; tests that need several files or none
// call ImportBaselines directly.
ImportResult Import(ImportFormat format, const std::string& file, ImportOptions options = {}) {
  return ImportBaselines(format, {file}, options);
}

// Half a unit in the last digit the text shows: the tolerance "to the
// file's digits".
double HalfUlpOfText(const std::string& text) {
  // Without an exponent e is npos, and substr(0, npos) then keeps the whole text as the mantissa.
  const std::size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  const std::size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  // The last digit shown has the weight 10^(exponent - decimals). For "3.75e-5" that is 2 decimals
  // and exponent -5, so the result is 0.5e-7; for "-8628.718" it is 0.5e-3.
  return 0.5 * std::pow(10.0, exponent - decimals);
}

// The error of a failed import, which must name the file and the line.
void ExpectFailure(ImportFormat format, const std::string& file, int line,
                   const std::string& detail, ImportOptions options = {}) {
  try {
    Import(format, file, options);
    // Reached only when the import did not throw. The failure is recorded without leaving the
    // test, so the remaining rows of a case table still run.
    ADD_FAILURE() << "imported " << file;
  } catch (const FileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("文件 " + file + " 第" + std::to_string(line) + "行"))
        << detail;
    EXPECT_THAT(e.what(), HasSubstr(detail));
  }
}

// --- Data Exchange ASCII ---

const char kAscHead[] =
    "[General]\nSource=Trimble Business Center\nSeparator=:\n\n[Stations]\n"
    "Station=2:?:A:38.1S:144.4E:15.0:1:2:12.6:0:0:0:?:?\n\n[GPS]\n";

std::string AscVector(const std::string& from, const std::string& to, const std::string& start,
                      const std::string& end, const std::string& solution = "Fixed") {
  return "Vector=1:?:" + from + ":" + to +
         ":1.5:-2.25:3.125:4e-6:1e-7:2e-7:5e-6:3e-7:6e-6:1.5:0.1:PostProcessed:?:0.01:?:" + start +
         ":" + end + ":E:Static:Static:" + solution + ":L2\n";
}

TEST(ImportAsc, SampleGivesTheFileDigits) {
  const std::string file = Source("data/imports/trimble-asc/skiasciisample.asc");
  const ImportResult r = Import(ImportFormat::Asc, file);
  struct Expected {
    const char* from;
    const char* to;
    double d[3];
    double xx, xy, xz, yy, yz, zz;
  };
  // The struct lists the covariances row by row (xx, xy, xz, yy, yz, zz), unlike the vector files
  // used further down, which put the three variances first.
  const Expected want[] = {
      {"315301790",
       "GLNG",
       {2369.1251, 6067.8342, 1979.1341},
       3.7577006879e-005,
       -2.4803755878e-005,
       3.0683288060e-005,
       1.9898328901e-005,
       -2.1731964807e-005,
       3.0889535992e-005},
      {"315301790",
       "QCLF",
       {-5109.1158, -18944.6802, -8669.8927},
       1.3167082216e-004,
       -8.7384985818e-005,
       1.1008245929e-004,
       7.0152214903e-005,
       -7.7632736065e-005,
       1.1299477046e-004},
      {"WPND",
       "315301790",
       {-7915.2689, -8161.9351, 2238.3020},
       6.3498329837e-005,
       -4.2321586079e-005,
       5.2459374274e-005,
       3.3412423363e-005,
       -3.6646502849e-005,
       5.2493371186e-005},
  };
  ASSERT_EQ(r.vectors.size(), 3u);
  // The comparisons are exact on purpose: a decimal text read correctly gives the same double as
  // the literal here, so a rounding step or a unit conversion on the way would show up.
  for (std::size_t i = 0; i < 3; ++i) {
    const ImportedVector& v = r.vectors[i];
    const Expected& w = want[i];
    EXPECT_EQ(v.from, w.from);
    EXPECT_EQ(v.to, w.to);
    EXPECT_EQ(v.dx, w.d[0]);
    EXPECT_EQ(v.dy, w.d[1]);
    EXPECT_EQ(v.dz, w.d[2]);
    EXPECT_EQ(v.dxx, w.xx);
    EXPECT_EQ(v.dxy, w.xy);
    EXPECT_EQ(v.dxz, w.xz);
    EXPECT_EQ(v.dyy, w.yy);
    EXPECT_EQ(v.dyz, w.yz);
    EXPECT_EQ(v.dzz, w.zz);
    EXPECT_EQ(v.session, "1");  // one common observation window
    EXPECT_FALSE(v.excluded);
    // The three records stand on consecutive lines of the sample, 37 to 39, and each vector must
    // remember its own.
    EXPECT_EQ(v.line, 37 + static_cast<int>(i));
  }
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].vectors, 3);
  EXPECT_EQ(r.files[0].sessions, 1);
  EXPECT_EQ(r.files[0].marked, 0);
  EXPECT_TRUE(r.renamed.empty());
  EXPECT_TRUE(r.controlFileText.empty());
}

// The DynaML file beside the sample holds the same three baselines from
// another processing run: they must point the same way once each is turned
// to run between the same ends.
TEST(ImportAsc, SampleAgreesInDirectionWithItsDynaMlCounterpart) {
  const ImportResult asc =
      Import(ImportFormat::Asc, Source("data/imports/trimble-asc/skiasciisample.asc"));
  const ImportResult xml =
      Import(ImportFormat::DynaMl, Source("data/imports/trimble-asc/skiasciisample_msr.xml"));
  ASSERT_EQ(xml.vectors.size(), 3u);
  int matched = 0;
  for (const ImportedVector& a : asc.vectors) {
    for (const ImportedVector& b : xml.vectors) {
      // Zero means that the two baselines do not join the same pair of points. A baseline measured
      // from the other end has all three components negated, hence -1 for swapped names.
      double sign = 0;
      if (a.from == b.from && a.to == b.to) sign = 1;
      if (a.from == b.to && a.to == b.from) sign = -1;
      if (sign == 0) continue;
      ++matched;
      EXPECT_NEAR(a.dx, sign * b.dx, 0.05) << a.from << "-" << a.to;
      EXPECT_NEAR(a.dy, sign * b.dy, 0.05) << a.from << "-" << a.to;
      EXPECT_NEAR(a.dz, sign * b.dz, 0.05) << a.from << "-" << a.to;
    }
  }
  // Guards against an empty success: if no names matched, the loops would check nothing and the
  // test would still pass.
  EXPECT_EQ(matched, 3);
}

TEST(ImportAsc, OverlappingWindowsFormSessionsNumberedByStart) {
  TempDir dir;
  // Given out of order: the windows of lines 1 and 3 overlap (09:00-11:00,
  // 10:30-12:00); line 2 starts when that session has ended; line 4 starts
  // on the next day, earliest of all by time of day only.
  const std::string file = dir.Write(
      "s.asc",
      std::string(kAscHead) +
          AscVector("P1", "P2", "16 02 2020:09 00 00.0", "16 02 2020:11 00 00.0") +
          AscVector("P2", "P3", "16 02 2020:12 00 00.0", "16 02 2020:13 00 00.0") +
          AscVector("P3", "P4", "16 02 2020:10 30 00.0", "16 02 2020:12 00 00.0", "Float") +
          AscVector("P4", "P1", "17 02 2020:01 00 00.0", "17 02 2020:02 00 00.0") +
          AscVector("P1", "P3", "15 02 2020:23 00 00.0", "16 02 2020:00 30 00.0"));
  // Sorted by start, the windows are 15th 23:00, 16th 09:00, 16th 12:00 and 17th 01:00, which
  // gives sessions 1 to 4. The 10:30 vector joins the 09:00 one and stretches that session to
  // 12:00. The vector starting at exactly 12:00 gets a new session, so windows that merely touch
  // are not merged.
  const ImportResult r = Import(ImportFormat::Asc, file);
  std::vector<std::string> sessions;
  for (const ImportedVector& v : r.vectors) sessions.push_back(v.session);
  // Vectors stay in file order; only the session numbers follow time.
  EXPECT_THAT(sessions, ElementsAre("2", "3", "2", "4", "1"));
  // The "Float" solution is kept in the result but marked as excluded, and the summary lists it
  // with its point names and the reason.
  EXPECT_TRUE(r.vectors[2].excluded);
  EXPECT_EQ(r.files[0].sessions, 4);
  EXPECT_EQ(r.files[0].marked, 1);
  ASSERT_EQ(r.files[0].markedList.size(), 1u);
  EXPECT_THAT(r.files[0].markedList[0], HasSubstr("P3-P4"));
  EXPECT_THAT(r.files[0].markedList[0], HasSubstr("Float"));
}

TEST(ImportAsc, BadFilesNameFileAndLine) {
  TempDir dir;
  const std::string good = AscVector("P1", "P2", "16 02 2020:09 00 00.0", "16 02 2020:11 00 00.0");
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* detail;
  };
  // find returns the first "1.5", which is the X component; the same digits occur again further on
  // in the record, so DX is the field the message must name.
  std::string garbledNumber = good;
  garbledNumber.replace(garbledNumber.find("1.5"), 3, "1,5x");
  std::string truncated = good.substr(0, good.size() / 2);
  std::string badDate = good;
  // 31 February has the right shape but does not exist, so this needs a calendar check and not
  // just a pattern check. Only the first date, the start, is replaced.
  badDate.replace(badDate.find("16 02 2020"), 10, "31 02 2020");
  const Case cases[] = {
      {"empty.asc", "", 1, "文件是空的"},
      {"blank.asc", "\n\n", 1, "文件是空的"},
      {"nogps.asc", "[General]\nSeparator=:\n", 2, "没有[GPS]节"},
      {"notasc.asc", "hello world\n[GPS]\n", 1, "不是数据交换格式"},
      {"truncated.asc", std::string(kAscHead) + truncated, 9, "个字段"},
      {"garbled.asc", std::string(kAscHead) + garbledNumber, 9, "DX"},
      {"missing.asc", std::string(kAscHead) + "Vector=1:?:P1:?" + good.substr(13), 9, "终点"},
      {"date.asc", std::string(kAscHead) + badDate, 9, "开始时间"},
      {"noeq.asc", std::string(kAscHead) + good + "\x01\x02garbage\n", 10, "缺少“=”"},
      {"section.asc", "[General\n", 1, "“]”"},
      {"same.asc",
       std::string(kAscHead) +
           AscVector("P1", "P1", "16 02 2020:09 00 00.0", "16 02 2020:11 00 00.0"),
       9, "起点与终点"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(ImportFormat::Asc, dir.Write(c.name, c.text), c.line, c.detail);
  }
}

// --- DynaML ---

TEST(ImportDynaMl, SampleNetworkGivesTheConvertedVectorFile) {
  const ImportResult r =
      Import(ImportFormat::DynaMl, Source("data/imports/dynaml/gnss-networkmsr.xml"));
  const std::vector<std::string> lines =
      ReadTextLines(Source("data/realnets/gnss-network/gnss-network.vct"));
  // Must stop the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(r.vectors.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> f = SplitFields(lines[i], " ");
    ASSERT_EQ(f.size(), 12u) << lines[i];
    const ImportedVector& v = r.vectors[i];
    EXPECT_EQ(v.from, f[0]) << i;
    EXPECT_EQ(v.to, f[1]) << i;
    // Put in the column order of the vector file: components, then the variances xx, yy, zz, then
    // the covariances xy, xz, yz. The column for got[k] is f[2 + k], after the two point names.
    const double got[] = {v.dx, v.dy, v.dz, v.dxx, v.dyy, v.dzz, v.dxy, v.dxz, v.dyz};
    for (std::size_t k = 0; k < 9; ++k) {
      // The vector file may show fewer digits than the import holds, so the allowed difference is
      // taken from each printed number and not from one fixed tolerance.
      EXPECT_NEAR(got[k], ParseNumber(f[2 + k]), HalfUlpOfText(f[2 + k])) << lines[i] << " #" << k;
    }
    EXPECT_EQ(v.session, f[11].substr(1)) << i;  // the converted file prefixes G or X
    EXPECT_FALSE(v.excluded);                    // every <Ignore /> of the sample is empty
  }
  const ImportFileSummary& s = r.files[0];
  EXPECT_EQ(s.vectors, 133);
  // Fewer sessions than vectors, because the baselines of one cluster share a session number.
  EXPECT_EQ(s.sessions, 130);
  EXPECT_EQ(s.skipped, 1);  // the type Y point cluster
  ASSERT_EQ(s.notes.size(), 2u);
  EXPECT_THAT(s.notes[0], HasSubstr("协方差"));
  EXPECT_THAT(s.notes[1], HasSubstr("类型Y"));
}

// Emits exactly one line per measurement, so with the two-line head of DynaMl the n-th measurement
// stands on line n + 2.
std::string Measurement(const std::string& type, const std::string& inner,
                        const std::string& scales = "<Vscale>1</Vscale>") {
  return "<DnaMeasurement><Type>" + type + "</Type>" + scales + inner + "</DnaMeasurement>\n";
}

// Only X and its variance vary. The other components and covariances are fixed and all different,
// so a swapped pair of elements shows up in a comparison.
std::string Baseline(double x, double sxx = 4e-6) {
  const std::string n = FormatGeneral15(x);
  return "<GPSBaseline><X>" + n + "</X><Y>2</Y><Z>3</Z><SigmaXX>" + FormatGeneral15(sxx) +
         "</SigmaXX><SigmaXY>1e-7</SigmaXY><SigmaXZ>2e-7</SigmaXZ><SigmaYY>5e-6</SigmaYY>"
         "<SigmaYZ>3e-7</SigmaYZ><SigmaZZ>6e-6</SigmaZZ></GPSBaseline>";
}

std::string DynaMl(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<DnaXmlFormat type=\"Measurement File\">\n" + body +
         "</DnaXmlFormat>\n";
}

TEST(ImportDynaMl, IgnoreScalesAndClusters) {
  TempDir dir;
  // The type D measurement lies between the second and third baselines to show that a skipped kind
  // uses up no session number. The extra Pscale of 1.000 shows that a local-frame scale equal to
  // one is accepted.
  const std::string file = dir.Write(
      "m.xml",
      DynaMl(
          Measurement("G", "<Ignore>*</Ignore><First>A</First><Second>B</Second>" + Baseline(1)) +
          Measurement("G", "<Ignore/><First>B</First><Second>C</Second>" + Baseline(2)) +
          Measurement("D", "<First>A</First><Value>1</Value>") +
          Measurement("G", "<Ignore /><First>C</First><Second>A</Second>" + Baseline(3),
                      "<Vscale>2.5</Vscale><Pscale>1.000</Pscale>") +
          Measurement("X", "<Total>2</Total><First>A</First><Second>D</Second>" + Baseline(4) +
                               "<First>A</First><Second>E</Second>" + Baseline(5))));
  const ImportResult r = Import(ImportFormat::DynaMl, file, {.scale = 2});
  ASSERT_EQ(r.vectors.size(), 5u);
  // Only the "*" excludes a baseline; an empty <Ignore/>, with or without a blank, does not.
  EXPECT_TRUE(r.vectors[0].excluded);
  EXPECT_FALSE(r.vectors[1].excluded);
  EXPECT_FALSE(r.vectors[2].excluded);
  EXPECT_EQ(r.vectors[0].dxx, 2 * 4e-6);
  // Both factors multiply the whole covariance matrix: 2 * 2.5 * 4e-6 = 2e-5 here, and the
  // off-diagonal element below grows by the same 5.
  EXPECT_EQ(r.vectors[2].dxx, 2 * 2.5 * 4e-6);  // --scale times Vscale
  EXPECT_EQ(r.vectors[2].dyz, 2 * 2.5 * 3e-7);
  std::vector<std::string> sessions;
  for (const ImportedVector& v : r.vectors) sessions.push_back(v.session);
  // The excluded first baseline still takes number 1, and the two baselines of the X cluster share
  // number 4.
  EXPECT_THAT(sessions, ElementsAre("1", "2", "3", "4", "4"));
  EXPECT_EQ(r.vectors[4].to, "E");
  EXPECT_EQ(r.files[0].marked, 1);
  EXPECT_EQ(r.files[0].skipped, 1);
  EXPECT_EQ(r.files[0].sessions, 4);
}

TEST(ImportDynaMl, LocalFrameScalesAreRefusedOrSkipped) {
  TempDir dir;
  const std::string file = dir.Write(
      "p.xml", DynaMl(Measurement("G", "<First>A</First><Second>B</Second>" + Baseline(1)) +
                      Measurement("G", "<First>B</First><Second>C</Second>" + Baseline(2),
                                  "<Vscale>1</Vscale><Hscale>3</Hscale>") +
                      Measurement("G", "<First>C</First><Second>A</Second>" + Baseline(3))));
  ExpectFailure(ImportFormat::DynaMl, file, 4, "Hscale");
  const ImportResult r = Import(ImportFormat::DynaMl, file, {.skipUnsupported = true});
  ASSERT_EQ(r.vectors.size(), 2u);
  EXPECT_EQ(r.vectors[1].session, "3");  // the skipped one keeps its number
  EXPECT_EQ(r.files[0].skipped, 1);
  ASSERT_EQ(r.files[0].skippedList.size(), 1u);
  EXPECT_THAT(r.files[0].skippedList[0], HasSubstr("B-C"));
}

TEST(ImportDynaMl, BadFilesNameFileAndLine) {
  TempDir dir;
  const std::string g = Measurement("G", "<First>A</First><Second>B</Second>" + Baseline(1));
  const std::string sample = ReadFileBytes(Source("data/imports/dynaml/gnss-networkmsr.xml"));
  std::string garbled = sample;
  // If the sample no longer held this number, find would return npos and replace would throw
  // std::out_of_range, so the test cannot silently run on an unchanged copy.
  garbled.replace(garbled.find("-8628.7180"), 10, "-8628.71x0");
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* detail;
  };
  const Case cases[] = {
      {"empty.xml", "", 1, "没有XML元素"},
      {"truncated.xml", sample.substr(0, sample.size() / 2), 1719, "结束之前中断"},
      {"garbled.xml", garbled, 33, "不是数值"},
      {"root.xml", "<gama-local/>", 1, "不是DynaML文件"},
      {"notype.xml", DynaMl("<DnaMeasurement><First>A</First></DnaMeasurement>\n"), 3, "<Type>"},
      {"nosigma.xml",
       DynaMl(Measurement("G",
                          "<First>A</First><Second>B</Second><GPSBaseline><X>1</X><Y>2</Y>"
                          "<Z>3</Z></GPSBaseline>")),
       3, "SigmaXX"},
      {"nosecond.xml", DynaMl(Measurement("G", "<First>A</First>" + Baseline(1))), 3, "<Second>"},
      {"twog.xml",
       DynaMl(Measurement("G", "<First>A</First><Second>B</Second>" + Baseline(1) +
                                   "<Second>C</Second>" + Baseline(2))),
       3, "只能有一条基线"},
      {"total.xml",
       DynaMl(Measurement("X", "<Total>3</Total><First>A</First><Second>B</Second>" + Baseline(1))),
       3, "<Total>"},
      {"ignore.xml",
       DynaMl(Measurement("G",
                          "<Ignore>yes</Ignore><First>A</First><Second>B</Second>" + Baseline(1))),
       3, "<Ignore>"},
      {"vscale.xml",
       DynaMl(Measurement("G", "<First>A</First><Second>B</Second>" + Baseline(1),
                          "<Vscale>0</Vscale>")),
       3, "Vscale"},
      {"variance.xml",
       DynaMl(g + Measurement("G", "<First>B</First><Second>C</Second>" + Baseline(1, -1e-6))), 4,
       "方差应大于0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(ImportFormat::DynaMl, dir.Write(c.name, c.text), c.line, c.detail);
  }
}

// --- GNU Gama ---

TEST(ImportGama, TextbookNetworkGivesItsVectorFileAndControlPoints) {
  const ImportResult r =
      Import(ImportFormat::Gama, Source("data/imports/gama/ghilani-gnss-v1.xml"));
  const std::vector<std::string> lines =
      ReadTextLines(Source("data/realnets/ghilani-gnss/ghilani-gnss.vct"));
  // As with the DynaML sample, the index is shared by both lists, so the sizes must agree before
  // the loop.
  ASSERT_EQ(r.vectors.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> f = SplitFields(lines[i], " ");
    ASSERT_EQ(f.size(), 12u);
    const ImportedVector& v = r.vectors[i];
    EXPECT_EQ(v.from, f[0]);
    EXPECT_EQ(v.to, f[1]);
    const double got[] = {v.dx, v.dy, v.dz, v.dxx, v.dyy, v.dzz, v.dxy, v.dxz, v.dyz};
    for (std::size_t k = 0; k < 9; ++k) {
      EXPECT_NEAR(got[k], ParseNumber(f[2 + k]), HalfUlpOfText(f[2 + k])) << lines[i] << " #" << k;
    }
    EXPECT_EQ(v.session, f[11].substr(1));
  }
  EXPECT_EQ(r.files[0].sessions, 13);
  EXPECT_TRUE(r.files[0].notes.empty());
  ASSERT_EQ(r.fixedPoints.size(), 2u);
  const std::vector<std::string> control = SplitLines(r.controlFileText);
  // One comment line starting with "#", then one line for each of the two fixed points.
  ASSERT_EQ(control.size(), 3u);
  EXPECT_EQ(control[0].front(), '#');
  EXPECT_EQ(control[1], "A 402.35087 -4652995.30109 4349760.77753");
  EXPECT_EQ(control[2], "B 8086.03178 -4642712.84739 4360439.08326");
}

const char kLocalHead[] =
    "<?xml version=\"1.0\"?>\n<gama-local xmlns=\"http://www.gnu.org/software/gama/gama-local\">\n"
    "<network><points-observations>\n";

TEST(ImportGama, LocalVectorsKeepEachOwnBlock) {
  TempDir dir;
  // Two vectors in one group: rows 1-3 and 4-6 of a full 6x6 upper band.
  const std::string file = dir.Write(
      "l.xml",
      std::string(kLocalHead) +
          "<point id=\"A\" x=\"1\" y=\"2\" z=\"3.5\" fix=\"xyz\"/>\n"
          "<point id=\"B\" adj=\"xyz\"/>\n"
          "<vectors>\n"
          "<vec from=\"A\" to=\"B\" dx=\"10\" dy=\"20\" dz=\"30\"/>\n"
          "<vec from=\"B\" to=\"C\" dx=\"-1\" dy=\"-2\" dz=\"-3\"/>\n"
          "<cov-mat dim=\"6\" band=\"5\">\n"
          "11 12 13 0.1 0.2 0.3\n 22 23 0.4 0.5 0.6\n 33 0.7 0.8 0.9\n"
          " 44 45 46\n 55 56\n 66\n</cov-mat>\n</vectors>\n"
          "<obs from=\"A\"><distance to=\"B\" val=\"5\"/><direction to=\"B\" val=\"0\"/></obs>\n"
          "</points-observations></network></gama-local>\n");
  // A full upper band of dimension 6 holds 6+5+4+3+2+1 = 21 numbers. The first vector takes 11 12
  // 13 / 22 23 / 33 and the second 44 45 46 / 55 56 / 66. The values 0.1 to 0.9 link the two
  // vectors and are not carried over, which the first note reports.
  const ImportResult r = Import(ImportFormat::Gama, file);
  ASSERT_EQ(r.vectors.size(), 2u);
  const ImportedVector& a = r.vectors[0];
  const ImportedVector& b = r.vectors[1];
  // The file's covariances are multiplied by 1e-6, so 11 becomes 11e-6. The product may differ
  // from the literal in its last bit, hence EXPECT_DOUBLE_EQ in place of an exact comparison.
  EXPECT_DOUBLE_EQ(a.dxx, 11e-6);
  EXPECT_DOUBLE_EQ(a.dxy, 12e-6);
  EXPECT_DOUBLE_EQ(a.dxz, 13e-6);
  EXPECT_DOUBLE_EQ(a.dyy, 22e-6);
  EXPECT_DOUBLE_EQ(a.dyz, 23e-6);
  EXPECT_DOUBLE_EQ(a.dzz, 33e-6);
  EXPECT_DOUBLE_EQ(b.dxx, 44e-6);
  EXPECT_DOUBLE_EQ(b.dxy, 45e-6);
  EXPECT_DOUBLE_EQ(b.dxz, 46e-6);
  EXPECT_DOUBLE_EQ(b.dyy, 55e-6);
  EXPECT_DOUBLE_EQ(b.dyz, 56e-6);
  EXPECT_DOUBLE_EQ(b.dzz, 66e-6);
  // Vectors of the same <vectors> group count as one session.
  EXPECT_EQ(a.session, b.session);
  EXPECT_EQ(b.dz, -3);
  // The distance and the direction; each is of a different kind and so adds its own note.
  EXPECT_EQ(r.files[0].skipped, 2);
  ASSERT_EQ(r.files[0].notes.size(), 3u);  // cross-covariances, then each skipped kind
  EXPECT_THAT(r.files[0].notes[0], HasSubstr("协方差"));
  EXPECT_EQ(SplitLines(r.controlFileText).at(1), "A 1 2 3.5");
}

TEST(ImportGama, BadFilesNameFileAndLine) {
  TempDir dir;
  const std::string tail = "</points-observations></network></gama-local>\n";
  const std::string vec = "<vec from=\"A\" to=\"B\" dx=\"1\" dy=\"2\" dz=\"3\"/>\n";
  const std::string sample = ReadFileBytes(Source("data/imports/gama/ghilani-gnss-v1.xml"));
  std::string garbled = sample;
  // Changes a single number without touching a newline, so the reported line is still that of the
  // sample.
  garbled.replace(garbled.find("<flt>988.4</flt>"), 16, "<flt>98#8.4</flt>");
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* detail;
  };
  const Case cases[] = {
      {"empty.xml", "", 1, "没有XML元素"},
      {"truncated.xml", sample.substr(0, sample.size() / 2), 102, "</cov-ma>没有结束"},
      {"garbled.xml", garbled, 76, "不是数值"},
      {"root.xml", "<DnaXmlFormat/>", 1, "不是GNU Gama文件"},
      {"nocov.xml", std::string(kLocalHead) + "<vectors>\n" + vec + "</vectors>\n" + tail, 4,
       "<cov-mat>"},
      {"count.xml",
       std::string(kLocalHead) + "<vectors>\n" + vec +
           "<cov-mat dim=\"3\" band=\"2\">1 0 0 1 0</cov-mat>\n</vectors>\n" + tail,
       6, "应有 6 个数"},
      {"dim.xml",
       std::string(kLocalHead) + "<vectors>\n" + vec +
           "<cov-mat dim=\"1\" band=\"0\">1</cov-mat>\n</vectors>\n" + tail,
       6, "观测组有 3 个"},
      {"attr.xml",
       std::string(kLocalHead) +
           "<vectors>\n<vec from=\"A\" to=\"B\" dx=\"1\" dy=\"2\"/>\n</vectors>\n" + tail,
       5, "dz"},
      {"partial.xml",
       std::string(kLocalHead) + "<point id=\"A\" x=\"1\" y=\"2\" z=\"3\" fix=\"xy\"/>\n" + tail, 4,
       "只固定了坐标"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(ImportFormat::Gama, dir.Write(c.name, c.text), c.line, c.detail);
  }
  // Reads the file that the loop above left in the temporary directory, so the "partial.xml" row
  // must stay in the table. With skipUnsupported the partly fixed point is listed as skipped and
  // yields no control point.
  const ImportResult skipped =
      Import(ImportFormat::Gama, dir.File("partial.xml"), {.skipUnsupported = true});
  EXPECT_TRUE(skipped.fixedPoints.empty());
  EXPECT_EQ(skipped.files[0].skippedList.size(), 1u);
}

// --- names, factor, files, output ---

TEST(ImportBaselines, NamesWithBlanksAreRewrittenAndListed) {
  TempDir dir;
  const std::string file = dir.Write(
      "n.xml",
      DynaMl(Measurement("G", "<First> Mount  Hope\t1 </First><Second>B</Second>" + Baseline(1)) +
             Measurement("G", "<First>B</First><Second>Mount  Hope\t1</Second>" + Baseline(2))));
  // Outer blanks are trimmed and each inner run of blanks or tabs becomes one underscore. Both
  // spellings trim to the same original, so they count as one point and give one entry in the
  // list.
  const ImportResult r = Import(ImportFormat::DynaMl, file);
  EXPECT_EQ(r.vectors[0].from, "Mount_Hope_1");
  EXPECT_EQ(r.vectors[1].to, "Mount_Hope_1");
  ASSERT_EQ(r.renamed.size(), 1u);
  EXPECT_EQ(r.renamed[0].name, "Mount_Hope_1");
  EXPECT_EQ(r.renamed[0].original, "Mount  Hope\t1");
  EXPECT_THAT(RenamedPointLines(r.renamed).back(), "Mount_Hope_1 ← Mount  Hope\t1");
}

TEST(ImportBaselines, NamesThatCannotBeHeldAreErrors) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    const char* detail;
  };
  // The length limit applies to the name as it would be written: the first row has 10 + 1 + 10 =
  // 21 bytes. "A B" clashes because it turns into the existing "A_B", and "Pt" clashes with "PT"
  // because names differing only in case count as equal. A name of blanks is empty after trimming
  // and is reported as missing.
  const Case cases[] = {
      {"long.xml", "ABCDEFGHIJ KLMNOPQRST", "B", "超过20字节"},
      {"gbk.xml", "点名一二三四五六七八九十", "B", "超过20字节"},  // 22 GBK bytes
      {"clash.xml", "A B", "A_B", "同一个点名"},
      {"case.xml", "Pt", "PT", "同一个点名"},
      {"empty.xml", "  ", "B", "缺少<First>"},
      {"nongbk.xml", "A\xF0\x9F\x98\x80", "B", "GBK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Write(
        c.name, DynaMl(Measurement("G", std::string("<First>") + c.first + "</First><Second>" +
                                            c.second + "</Second>" + Baseline(1))));
    ExpectFailure(ImportFormat::DynaMl, file, 3, c.detail);
  }
}

TEST(ImportBaselines, VarianceFactorMustBePositive) {
  const std::string file = Source("data/imports/trimble-asc/skiasciisample.asc");
  // NaN has its own entry because every ordered comparison with it is false: a check written as
  // scale <= 0 would let it through.
  for (double bad : {0.0, -1.0, std::nan(""), double{INFINITY}}) {
    EXPECT_THROW(Import(ImportFormat::Asc, file, {.scale = bad}), KoralError) << bad;
  }
  const ImportResult r = Import(ImportFormat::Asc, file, {.scale = 4});
  // Multiplying by 4 changes only the binary exponent, so exact equality holds here.
  EXPECT_EQ(r.vectors[0].dxx, 4 * 3.7577006879e-005);
  EXPECT_EQ(r.vectors[0].dx, 2369.1251);  // components are untouched
}

TEST(ImportBaselines, SessionsNumberOnAcrossFilesAndAnyBadFileFailsAll) {
  TempDir dir;
  const std::string one = dir.Write(
      "1.xml", DynaMl(Measurement("G", "<First>A</First><Second>B</Second>" + Baseline(1)) +
                      Measurement("G", "<First>B</First><Second>C</Second>" + Baseline(2))));
  const std::string two = dir.Write(
      "2.xml", DynaMl(Measurement("G", "<First>C</First><Second>A</Second>" + Baseline(3))));
  const ImportResult r = ImportBaselines(ImportFormat::DynaMl, {one, two}, {});
  ASSERT_EQ(r.vectors.size(), 3u);
  // The first file uses sessions 1 and 2 and the second continues with 3, so sessions of different
  // files cannot be confused. The summary still counts per file and gives 1 session for the
  // second.
  EXPECT_EQ(r.vectors[2].session, "3");
  EXPECT_EQ(r.vectors[2].file, two);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[1].vectors, 1);
  EXPECT_EQ(r.files[1].sessions, 1);
  const std::vector<std::string> summary = ImportSummaryLines(r);
  EXPECT_EQ(summary[0], one + ": 基线 2 条，时段 2 个，标记“*” 0 条，跳过 0 个");

  const std::string bad = dir.Write("3.xml", "<DnaXmlFormat>");
  // One unreadable or missing file makes the whole call throw, even though the file before it is
  // good; the caller gets no partial result.
  EXPECT_THROW(ImportBaselines(ImportFormat::DynaMl, {one, bad}, {}), FileError);
  EXPECT_THROW(ImportBaselines(ImportFormat::DynaMl, {one, dir.File("missing.xml")}, {}),
               FileError);
  EXPECT_THROW(ImportBaselines(ImportFormat::DynaMl, {}, {}), KoralError);
}

TEST(WriteImport, VectorFileReadsBackWithSideFiles) {
  TempDir dir;
  const std::string file = dir.Write(
      "w.xml",
      DynaMl(Measurement("G", "<Ignore>*</Ignore><First>北 1</First><Second>B</Second>" +
                                  Baseline(-8628.718, 1.7012598619e-4)) +
             Measurement("G", "<First>B</First><Second>C</Second>" + Baseline(0.1234567890123))));
  ImportResult r = Import(ImportFormat::DynaMl, file);
  // Filled in by hand so that the control file is written too; the names file comes from the
  // renamed point "北 1".
  r.fixedPoints.push_back({"B", 1, 2, 3, file, 1});
  r.controlFileText = "# fixed\nB 1 2 3\n";
  const std::string out = dir.File("out.vct");
  // The returned list names the files written: the vector file first, then the names file and the
  // control file.
  EXPECT_THAT(WriteImport(r, out),
              ElementsAre(out, dir.File("out.names.txt"), dir.File("out.control.txt")));
  const std::string bytes = TempDir::Read(out);
  // The output is GBK with CRLF line ends, in the order components, variances, covariances,
  // session, status. An excluded vector carries "*" and a normal one a blank in that place, so the
  // line keeps its trailing spaces.
  EXPECT_EQ(bytes,
            *Utf8ToGbk("北_1 B -8628.718 2 3 0.00017012598619 5E-6 6E-6 1E-7 2E-7 3E-7 1 * \r\n"
                       "B C 0.1234567890123 2 3 4E-6 5E-6 6E-6 1E-7 2E-7 3E-7 2  \r\n"));
  const std::vector<VectorRecord> back = ReadVectorLines(ReadTextLines(out));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(IsExcludedStatus(back[0].status));
  // Exact equality after writing and reading: the 13 decimals of this value must survive the trip.
  EXPECT_EQ(back[1].vector.dx, 0.1234567890123);
  EXPECT_EQ(TempDir::Read(dir.File("out.names.txt")),
            *Utf8ToGbk("# 基线向量文件中的点名 ← 原点名\r\n北_1 ← 北 1\r\n"));
  // The control text held plain newlines; the writer turned them into CRLF.
  EXPECT_EQ(TempDir::Read(dir.File("out.control.txt")), "# fixed\r\nB 1 2 3\r\n");
}

TEST(WriteImport, SidePathsReplaceTheLastExtension) {
  EXPECT_EQ(NamesFilePath("d/net.vct"), "d/net.names.txt");
  // The dot in the directory name is not an extension, so nothing is cut off. In the next case the
  // only dot starts the file name, and the whole name is kept.
  EXPECT_EQ(ControlFilePath("d.x/net"), "d.x/net.control.txt");
  EXPECT_EQ(NamesFilePath(".vct"), ".vct.names.txt");
  EXPECT_EQ(ParseImportFormat("DynaML"), ImportFormat::DynaMl);
  EXPECT_EQ(ParseImportFormat("gama"), ImportFormat::Gama);
  EXPECT_EQ(ParseImportFormat("asc"), ImportFormat::Asc);
  // An unknown format name gives an empty optional and no exception, so the caller decides how to
  // report it.
  EXPECT_EQ(ParseImportFormat("csv"), std::nullopt);
}

}  // namespace
}  // namespace koral
