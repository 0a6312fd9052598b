/*
 * Follows a workbook from its settings form to an exported vector file. ConfirmSettings reads the
 * file named in the form into the vector table, captures the two error values and derives the
 * vectors in use and the point list, while FillPointBoxes reads the same file on its own for the
 * drop-down lists. After edits to the table the tests call BuildVectorsInUse and then
 * BuildPointList, in that order, since the second works on the result of the first. Workbooks
 * within a test share the fixture's AppState, so document numbers, messages and beeps add up
 * across them.
 */
#include "project/workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "core/text_file.h"
#include "workbook_fixture.h"

namespace koral {
namespace {

using testing_support::kTwoWays;
using testing_support::TempDir;
using testing_support::WorkbookTest;
using Names = std::vector<std::string>;

// The number in the caption comes from the counter in the shared AppState: two workbooks use up 1
// and 2 and leave 3 for the next. Tables stay closed, without temporary names, until something
// needs them.
TEST_F(WorkbookTest, ANewWorkbookShowsTheDefaults) {
  Workbook first(app), second(app);
  EXPECT_EQ(first.caption, "工作簿-1");
  EXPECT_EQ(second.caption, "工作簿-2");
  EXPECT_EQ(app.newDocumentCounter, 3);
  EXPECT_FALSE(first.hasFileName);
  EXPECT_EQ(first.form.directory, dir.Path());
  EXPECT_EQ(GradeLetter(first.form), "C");
  EXPECT_EQ(first.form.ellipsoidConstants, kInitialEllipsoidCaption);
  EXPECT_EQ(first.SettingsFromForm(), DefaultProjectSettings(dir.Path()));
  for (TableId id : kAllTables) EXPECT_FALSE(first.GetTable(id).IsOpen());
  EXPECT_TRUE(first.TempTableNames().empty());
}

TEST_F(WorkbookTest, ConfirmingLoadsTheVectorsAndCapturesAAndB) {
  WriteVectors("v.vct", kTwoWays);
  Workbook wb(app);
  int confirmed = 0;
  // The callback runs once per successful confirmation, which the count below checks.
  app.settingsConfirmed = [&] { ++confirmed; };
  wb.form.vectorFileName = "v.vct";
  ASSERT_TRUE(wb.ConfirmSettings());

  EXPECT_EQ(app.workingDirectory, dir.Path());
  // The form holds a bare file name; the full path results from joining it to the form's
  // directory.
  EXPECT_EQ(wb.vectorFilePath, dir.File("v.vct"));
  EXPECT_EQ(wb.loadedRowCount, 2);
  EXPECT_EQ(confirmed, 1);
  // 10 and 5 are what the error boxes hold for the initial grade C; nothing in this test changes
  // them.
  EXPECT_EQ(wb.capturedA, 10);
  EXPECT_EQ(wb.capturedB, 5);
  ASSERT_EQ(wb.vectorsInUse->size(), 2u);
  const tvectordata& back = (*wb.vectorsInUse)[1];
  EXPECT_EQ(back.from, "B");
  EXPECT_EQ(back.to, "A");
  EXPECT_EQ(back.dx, -1);
  EXPECT_EQ(back.dz, -3);
  // Variances are floats in the vector but doubles in the table, hence the f suffix here and none
  // in the check of Dzz below. Comparing with a plain 1E-6 would fail.
  EXPECT_EQ(back.dxx, 1E-6f);
  EXPECT_EQ(back.dyz, 6E-7f);
  EXPECT_EQ(back.session, "2");
  EXPECT_EQ(wb.pointList, (Names{"A", "B"}));
  EXPECT_EQ(wb.form.loopPointItems, (Names{"A", "B"}));

  const Table& t = wb.GetTable(TableId::ADOvector);
  ASSERT_EQ(t.RowCount(), 2u);
  EXPECT_EQ(t.Number(0, "Dzz"), 3E-6);
  // The file has no column for Vdx, so the cell stays empty and does not become zero.
  EXPECT_TRUE(t.IsEmpty(0, "Vdx"));
  EXPECT_EQ(t.Text(0, "数据状态"), "");
}

TEST_F(WorkbookTest, ConfirmingTwiceReusesTheVectorTable) {
  WriteVectors("v.vct", kTwoWays);
  Workbook wb(app);
  wb.form.vectorFileName = "v.vct";
  ASSERT_TRUE(wb.ConfirmSettings());
  const std::string name = wb.GetTable(TableId::ADOvector).FileName();
  EXPECT_TRUE(std::filesystem::path(name).filename().string().starts_with("~"));
  EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.Path());
  // A name only: nothing on disk for a killed run to leave behind.
  EXPECT_TRUE(TempFiles().empty());

  // The same file name with new contents. The second confirmation must replace the old rows rather
  // than add to them, and must keep the temporary name instead of reserving another.
  WriteVectors("v.vct",
               {"C D 1 1 1 1 1 1 0 0 0 1", "D E 1 1 1 1 1 1 0 0 0 1", "E C 1 1 1 1 1 1 0 0 0 1"});
  // Both lists name points of the network loaded before. They are filled by hand here so that the
  // test can see the confirmation clear them.
  wb.loopRoute = {"C"};
  wb.loopOfferedPoints = {"C", "D"};
  ASSERT_TRUE(wb.ConfirmSettings());
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), 3u);
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).Text(0, "起点"), "C");
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).FileName(), name);
  EXPECT_EQ(wb.TempTableNames(), (Names{name}));
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(wb.pointList, (Names{"C", "D", "E"}));
  EXPECT_TRUE(wb.loopRoute.empty());
  EXPECT_TRUE(wb.loopOfferedPoints.empty());
}

TEST_F(WorkbookTest, TheVectorsInUseFollowEveryChangeOfTheTable) {
  WriteVectors("v.vct", {"A B 1 2 3 1E-6 1E-6 1E-6 0 0 0 1", "B C 1 1 1 1E-6 1E-6 1E-6 0 0 0 1",
                         "C A -2 -3 -4 1E-6 1E-6 1E-6 0 0 0 2"});
  Workbook wb(app);
  wb.form.vectorFileName = "v.vct";
  ASSERT_TRUE(wb.ConfirmSettings());
  ASSERT_EQ(wb.vectorsInUse->size(), 3u);
  Table& t = wb.GetTable(TableId::ADOvector);

  // Built from an unchanged table, the list is the one there was.
  wb.BuildVectorsInUse();
  EXPECT_EQ(wb.vectorsInUse->size(), 3u);

  // Edits as the grid makes them: a row marked "*", a changed name, a
  // number, a new row, a deleted one.
  t.SetText(0, "数据状态", "*");
  wb.BuildVectorsInUse();
  ASSERT_EQ(wb.vectorsInUse->size(), 2u);
  EXPECT_EQ((*wb.vectorsInUse)[0].from, "B");
  t.SetText(1, "终点", "D");
  t.SetNumber(2, "DX", -7);
  wb.BuildVectorsInUse();
  EXPECT_EQ((*wb.vectorsInUse)[0].to, "D");
  EXPECT_EQ((*wb.vectorsInUse)[1].dx, -7);
  wb.BuildPointList();
  // The point list follows the first appearance in the vectors: B to D, then C to A.
  // SortedPointList returns the same names in order.
  EXPECT_EQ(wb.pointList, (Names{"B", "D", "C", "A"}));
  EXPECT_EQ(wb.SortedPointList(), (Names{"A", "B", "C", "D"}));
  // The deleted row is the marked one, so there are still two vectors, but their table rows have
  // moved up by one.
  t.DeleteRow(0);
  wb.BuildVectorsInUse();
  EXPECT_EQ(wb.vectorsInUse->size(), 2u);
  // Clears a status that is already empty: the former row 1 is row 0 now. The row must keep
  // counting.
  t.SetEmpty(0, "数据状态");
  const std::size_t row = t.AppendRow();
  for (const char* field : {"Dxx", "Dyy", "Dzz"}) t.SetNumber(row, field, 1E-6);
  t.SetText(row, "起点", "E");
  t.SetText(row, "终点", "A");
  wb.BuildVectorsInUse();
  ASSERT_EQ(wb.vectorsInUse->size(), 3u);
  EXPECT_EQ((*wb.vectorsInUse)[2].from, "E");
  // vectorRows gives, for each vector in use, its row in the table. Once row 0 is marked, the list
  // begins with 1, so it cannot be replaced by the vector's own position.
  EXPECT_EQ(wb.vectorRows, (std::vector<std::size_t>{0, 1, 2}));
  t.SetText(0, "数据状态", "*");
  wb.BuildVectorsInUse();
  EXPECT_EQ(wb.vectorRows, (std::vector<std::size_t>{1, 2}));

  // The run moves the datum to the end of the point list; the next build
  // starts from the vectors' own order again.
  wb.BuildPointList();
  const Names built = wb.pointList;
  std::rotate(wb.pointList.begin(), wb.pointList.begin() + 1, wb.pointList.end());
  wb.BuildPointList();
  EXPECT_EQ(wb.pointList, built);
}

TEST_F(WorkbookTest, ClosingAWorkbookReleasesItsTemporaryNamesOnly) {
  WriteVectors("v.vct", kTwoWays);
  Workbook other(app);
  other.form.vectorFileName = "v.vct";
  ASSERT_TRUE(other.ConfirmSettings());
  // Noted before the second workbook opens, to be compared after it has closed.
  const auto othersNames = other.TempTableNames();
  {
    // The inner block ends this workbook's life, and its names are released at the closing brace
    // while the other workbook lives on.
    Workbook wb(app);
    wb.form.vectorFileName = "v.vct";
    ASSERT_TRUE(wb.ConfirmSettings());
    // The second pass meets tables that are already open. It must empty them and reuse their
    // names, so the total stays at one name per table. The vector table, which held two rows after
    // the load, comes back empty as well.
    for (int run = 0; run < 2; ++run) {
      for (TableId id : kAllTables) EXPECT_EQ(wb.EnsureTable(id).RowCount(), 0u);
    }
    ASSERT_EQ(wb.TempTableNames().size(), kTableCount);
    for (const std::string& n : wb.TempTableNames()) {
      EXPECT_EQ(std::count(othersNames.begin(), othersNames.end(), n), 0) << n;
    }
  }
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(other.TempTableNames(), othersNames);
}

TEST_F(WorkbookTest, WithoutATemporaryNameTheTableStillWorks) {
  // The full path is needed, because the form's directory is about to name a folder that does not
  // exist.
  const std::string vectors = WriteVectors("v.vct", kTwoWays);
  Workbook wb(app);
  // No temporary name can be reserved in a missing folder. The table then opens under an empty
  // name, keeps its rows in memory, and the user is told nothing.
  wb.form.directory = dir.File("gone");
  wb.form.vectorFileName = vectors;
  ASSERT_TRUE(wb.ConfirmSettings());
  EXPECT_TRUE(wb.GetTable(TableId::ADOvector).IsOpen());
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).FileName(), "");
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), 2u);
  EXPECT_TRUE(wb.TempTableNames().empty());
  EXPECT_TRUE(app.infoPane.Lines().empty());
}

TEST_F(WorkbookTest, AMissingVectorFileKeepsWhatWasLoaded) {
  WriteVectors("v.vct", kTwoWays);
  Workbook wb(app);
  wb.form.vectorFileName = "v.vct";
  ASSERT_TRUE(wb.ConfirmSettings());
  // A name without a file, an empty one and a blank one all fail the same way: false, one red line
  // and one beep each. The check comes before anything is replaced, so table, lists and path keep
  // the state of the first load.
  for (const char* name : {"none.vct", "", "   "}) {
    wb.form.vectorFileName = name;
    EXPECT_FALSE(wb.ConfirmSettings()) << name;
  }
  EXPECT_EQ(app.infoPane.Lines().size(), 3u);
  EXPECT_EQ(app.infoPane.Lines()[0], (LogLine{kRed, "基线向量文件不存在！"}));
  EXPECT_EQ(app.infoPane.BeepCount(), 3);
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), 2u);
  EXPECT_EQ(wb.vectorsInUse->size(), 2u);
  EXPECT_EQ(wb.pointList, (Names{"A", "B"}));
  EXPECT_EQ(wb.vectorFilePath, dir.File("v.vct"));
}

TEST_F(WorkbookTest, ABadNumberStopsTheLoadAtItsLine) {
  WriteVectors("v.vct", kTwoWays);
  Workbook wb(app);
  wb.form.vectorFileName = "v.vct";
  ASSERT_TRUE(wb.ConfirmSettings());

  const std::string path =
      WriteVectors("bad.vct", {"C D 1 1 1 1 1 1 0 0 0 1", "D E 1 1 1 1 1 1 0 0 0 1", "",
                               "E C 1 1 oops 1 1 1 0 0 0 1", "E F 1 1 1 1 1 1 0 0 0 1"});
  wb.form.vectorFileName = "bad.vct";
  // Differs from the initial 10 so that the test can see whether it was captured. It is not: the
  // load fails first and capturedA stays 10.
  wb.form.fixedErrorMm = "8";
  try {
    wb.ConfirmSettings();
    ADD_FAILURE();
  } catch (const VectorLoadError& e) {
    // Lines are counted as in the file, the blank one included; counting rows would give 3.
    EXPECT_EQ(e.Line(), 4);
    EXPECT_EQ(std::string(e.what()), "文件 " + path +
                                         " 第4行: 'oops' is not a valid floating point value "
                                         "for field 'DZ'");
  }
  // The two rows ahead of the bad line have already replaced the old ones, yet the point list
  // still comes from the previous load. Table and lists do not match after such a failure.
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), 2u);
  EXPECT_EQ(wb.GetTable(TableId::ADOvector).Text(1, "起点"), "D");
  EXPECT_EQ(wb.capturedA, 10);
  EXPECT_EQ(wb.pointList, (Names{"A", "B"}));
}

// Values no baseline has stop the load at their line, excluded rows too:
// the network built from them would never settle.
TEST_F(WorkbookTest, AbsurdComponentsAndVariancesStopTheLoadAtTheirLine) {
  struct Case {
    const char* line;
    const char* detail;
  };
  // The second component lies one metre beyond the limit, since 10000 km are 10000000 m, and its
  // row carries the mark that excludes it. Variances are checked for their sign, while covariances
  // may be negative and are limited by absolute value. The message quotes the number as the file
  // spells it.
  const Case cases[] = {
      {"E C 1.44E+50 1 1 1 1 1 0 0 0 1",
       "字段 DX 的值 '1.44E+50' 超出范围(基线分量的绝对值不超过10000 km)"},
      {"E C 1 1 -10000001 1 1 1 0 0 0 1 *",
       "字段 DZ 的值 '-10000001' 超出范围(基线分量的绝对值不超过10000 km)"},
      {"E C 1 1 1 1 -0.5 1 0 0 0 1", "字段 Dyy 的值 '-0.5' 小于0(方差不能为负数)"},
      {"E C 1 1 1 1 1 1 0 0 1e300 1",
       "字段 Dyz 的值 '1e300' 超出范围(协方差的绝对值不超过1E+14平方米)"},
  };
  for (const Case& c : cases) {
    const std::string path =
        WriteVectors("bad.vct", {"C D 1 1 1 1 1 1 0 0 0 1", "D E 1 1 1 1 1 1 0 0 0 1", c.line});
    Workbook wb(app);
    wb.form.vectorFileName = "bad.vct";
    try {
      wb.ConfirmSettings();
      ADD_FAILURE() << c.line;
    } catch (const VectorLoadError& e) {
      EXPECT_EQ(std::string(e.what()), "文件 " + path + " 第3行: " + c.detail);
    }
  }
}

// A large file is read in parts on the pool (this binary runs with the
// pool at the machine's size): the rows come out in file order, and of
// several bad lines in different parts the first in the file is the one
// reported, with the rows before it kept, as a reading from the top gives.
TEST_F(WorkbookTest, ALargeFileLoadsInFileOrderAndStopsAtItsFirstBadLine) {
  constexpr std::size_t kLines = 40000;
  // Every seventh line blank and every eleventh short, so that rows and
  // lines part company and the parts hold unequal numbers of rows.
  auto isRow = [](std::size_t i) { return i % 7 != 3 && i % 11 != 5; };
  auto goodLine = [&](std::size_t i) {
    if (i % 7 == 3) return std::string();
    if (!isRow(i)) return "P" + std::to_string(i) + " Q";
    return "P" + std::to_string(i) + " P" + std::to_string(i + 1) +
           " 1 2 3 1E-6 1E-6 1E-6 0 0 0 " + std::to_string(i % 97) + (i % 13 == 0 ? " *" : "");
  };
  auto rowsBefore = [&](std::size_t line) {
    std::size_t rows = 0;
    for (std::size_t i = 0; i < line; ++i) rows += isRow(i);
    return rows;
  };
  struct Case {
    const char* name;
    std::vector<std::size_t> badLines;  // counted from 0
  };
  // The bad lines are deliberately out of file order, so neither the first one listed nor the
  // first one finished may win.
  const Case cases[] = {
      {"none", {}},
      {"first line", {0}},
      {"last line", {kLines - 1}},
      {"late and early parts", {35001, 9000, 22000}},
      {"two in one part", {30001, 30000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < kLines; ++i) lines.push_back(goodLine(i));
    for (std::size_t i : c.badLines) {
      // The faulty number contains the line's own index, so the message shows which of several bad
      // lines was reported.
      lines[i] = "B" + std::to_string(i) + " C 1 2 x" + std::to_string(i) + " 1 1 1 0 0 0 1";
    }
    const std::string path = WriteVectors("big.vct", lines);
    Workbook wb(app);
    wb.form.vectorFileName = "big.vct";
    std::size_t kept = rowsBefore(kLines);
    if (c.badLines.empty()) {
      ASSERT_TRUE(wb.ConfirmSettings());
    } else {
      const std::size_t first = *std::min_element(c.badLines.begin(), c.badLines.end());
      kept = rowsBefore(first);
      try {
        wb.ConfirmSettings();
        ADD_FAILURE();
      } catch (const VectorLoadError& e) {
        EXPECT_EQ(std::string(e.what()), "文件 " + path + " 第" + std::to_string(first + 1) +
                                             "行: 'x" + std::to_string(first) +
                                             "' is not a valid floating point value for field "
                                             "'DZ'");
      }
    }
    const Table& t = wb.GetTable(TableId::ADOvector);
    ASSERT_EQ(t.RowCount(), kept);
    EXPECT_EQ(wb.loadedRowCount, static_cast<int>(kept));
    std::size_t row = 0;
    // Walks the lines and the rows side by side, moving on in the table only where the line yields
    // a row. It stops after the last kept row, before the bad line is reached.
    for (std::size_t i = 0; row < kept; ++i) {
      if (!isRow(i)) continue;
      ASSERT_EQ(t.Text(row, "起点"), "P" + std::to_string(i)) << row;
      ASSERT_EQ(t.Text(row, "观测时段"), std::to_string(i % 97)) << row;
      ++row;
    }
    // A failed load does not rebuild the lists, so what follows applies to the faultless file
    // alone.
    if (!c.badLines.empty()) continue;
    // The vectors in use are those of the rows not left out, in file order.
    std::vector<std::string> used, expectedUsed;
    for (const tvectordata& v : *wb.vectorsInUse) used.push_back(v.from + " " + v.session);
    for (std::size_t i = 0; i < kLines; ++i) {
      // Excluded rows are in the table but not among the vectors, so multiples of 13 drop out here
      // although rowsBefore counts them.
      if (isRow(i) && i % 13 != 0) {
        expectedUsed.push_back("P" + std::to_string(i) + " " + std::to_string(i % 97));
      }
    }
    EXPECT_EQ(used, expectedUsed);
    // Each knows the row it came from.
    ASSERT_EQ(wb.vectorRows.size(), wb.vectorsInUse->size());
    // Names and session are read back through vectorRows, which proves that the row numbers
    // account for the excluded rows in between.
    for (std::size_t k = 0; k < wb.vectorRows.size(); ++k) {
      ASSERT_EQ(t.Text(wb.vectorRows[k], "起点") + " " + t.Text(wb.vectorRows[k], "观测时段"),
                used[k])
          << k;
    }
    EXPECT_EQ(wb.pointList.size(), PointListOf(*wb.vectorsInUse).size());
  }
}

TEST_F(WorkbookTest, TheErrorBoxesAreCapturedInTurn) {
  WriteVectors("v.vct", kTwoWays);
  struct Case {
    const char* fixed;
    const char* scale;
    bool fails;
    int a, b;
  };
  // The fixed error is captured first, then the scale error. An unreadable first box therefore
  // leaves both at 10 and 5, while "11" with "x" leaves 11 and the old 5. Blanks around a number
  // do no harm, but "1.5" is refused because whole numbers are required.
  const Case cases[] = {
      {"12", "7", false, 12, 7}, {" 8", "1 ", false, 8, 1}, {"", "5", true, 10, 5},
      {"11", "x", true, 11, 5},  {"1.5", "5", true, 10, 5}, {"0", "99", false, 0, 99},
  };
  for (const Case& c : cases) {
    Workbook wb(app);
    wb.form.vectorFileName = "v.vct";
    // This first confirmation sets the values and the point list that a failing second one must
    // leave behind.
    ASSERT_TRUE(wb.ConfirmSettings());
    WriteVectors("v2.vct", {"P Q 1 1 1 1 1 1 0 0 0 1"});
    wb.form.vectorFileName = "v2.vct";
    wb.form.fixedErrorMm = c.fixed;
    wb.form.scaleErrorPpm = c.scale;
    if (c.fails) {
      EXPECT_THROW(wb.ConfirmSettings(), ConversionError) << c.fixed << "/" << c.scale;
      EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), 1u) << "the rows are loaded first";
      EXPECT_EQ(wb.pointList, (Names{"A", "B"})) << "the lists are not rebuilt";
    } else {
      EXPECT_TRUE(wb.ConfirmSettings());
    }
    EXPECT_EQ(wb.capturedA, c.a) << c.fixed << "/" << c.scale;
    EXPECT_EQ(wb.capturedB, c.b) << c.fixed << "/" << c.scale;
  }
}

TEST_F(WorkbookTest, LongNamesAreCutInEveryList) {
  // The status "*x" is cut to "*" and so excludes the second row. Its names are missing from the
  // point list but still offered in the boxes, which take names from the file whatever the status.
  WriteVectors("v.vct",
               {"ABCDEFGHIJKLMNOPQRSTUVWXY 测量控制点甲乙丙丁戊己 1 1 1 1 1 1 0 0 0 123456",
                "A测量控制点甲乙丙丁戊 B 1 1 1 1 1 1 0 0 0 1 *x"});
  Workbook wb(app);
  wb.form.vectorFileName = "v.vct";
  // Works before any confirmation, as the boxes are filled from the file and not from the table.
  wb.FillPointBoxes();
  ASSERT_TRUE(wb.ConfirmSettings());
  const Table& t = wb.GetTable(TableId::ADOvector);
  EXPECT_EQ(t.Text(0, "起点"), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(t.Text(0, "终点"), "测量控制点甲乙丙丁戊");
  EXPECT_EQ(t.Text(0, "观测时段"), "12345");
  EXPECT_EQ(t.Text(1, "起点"), "A测量控制点甲乙丙丁");
  EXPECT_EQ(t.Text(1, "数据状态"), "*");
  EXPECT_EQ(wb.pointList, (Names{"ABCDEFGHIJKLMNOPQRST", "测量控制点甲乙丙丁戊"}));
  EXPECT_EQ(wb.form.pointBoxItems,
            (Names{"ABCDEFGHIJKLMNOPQRST", "A测量控制点甲乙丙丁", "B", "测量控制点甲乙丙丁戊"}));
}

TEST_F(WorkbookTest, WhatTheVectorFileGivesTheLists) {
  // A small file with the rows loaded, the vectors in use, and the names in the point list and in
  // the boxes. The last two are separate because the boxes accept lines that the table does not.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::size_t rows, inUse;
    Names points;
    Names boxes;
  };
  // Names that differ only in case count as one point, in the spelling met first. A line of eleven
  // fields yields no row, yet its two names reach the boxes; "Y Z" does the same, while a single
  // name such as "X" is passed over.
  const Case cases[] = {
      {"letter case",
       {"a1 B 1 1 1 1 1 1 0 0 0 1", "A1 C 1 1 1 1 1 1 0 0 0 1"},
       2,
       2,
       {"a1", "B", "C"},
       {"a1", "B", "C"}},
      {"eleven fields load nothing",
       {"A B 1 1 1 1 1 1 0 0 0", "B C 1 1 1 1 1 1 0 0 0"},
       0,
       0,
       {},
       {"A", "B", "C"}},
      {"an excluded row",
       {"A B 1 1 1 1 1 1 0 0 0 1", "B C 1 1 1 1 1 1 0 0 0 2 *"},
       2,
       1,
       {"A", "B"},
       {"A", "B", "C"}},
      {"blank and short lines",
       {"", "  ", "X", "Y Z", "A B 1 1 1 1 1 1 0 0 0 1"},
       1,
       1,
       {"A", "B"},
       {"A", "B", "Y", "Z"}},
  };
  for (const Case& c : cases) {
    WriteVectors("v.vct", c.lines);
    Workbook wb(app);
    wb.form.vectorFileName = "v.vct";
    wb.FillPointBoxes();
    ASSERT_TRUE(wb.ConfirmSettings()) << c.name;
    EXPECT_EQ(wb.GetTable(TableId::ADOvector).RowCount(), c.rows) << c.name;
    EXPECT_EQ(wb.loadedRowCount, static_cast<int>(c.rows)) << c.name;
    EXPECT_EQ(wb.vectorsInUse->size(), c.inUse) << c.name;
    EXPECT_EQ(wb.pointList, c.points) << c.name;
    EXPECT_EQ(wb.form.pointBoxItems, c.boxes) << c.name;
  }
}

TEST_F(WorkbookTest, PointBoxesGetTheSortedNames) {
  WriteVectors("v.vct", {"b2 A1 1 1 1 1 1 1 0 0 0 1", "隧道 C3", "a0 b2"});
  Workbook wb(app);
  wb.FillPointBoxes();
  // A blank file name counts as nothing chosen and passes without a message, unlike the name of a
  // missing file below.
  wb.form.vectorFileName = "  ";
  wb.FillPointBoxes();
  EXPECT_TRUE(app.infoPane.Lines().empty());
  wb.form.vectorFileName = "v.vc";
  wb.FillPointBoxes();
  EXPECT_EQ(app.infoPane.Lines(), (std::vector<LogLine>{{kRed, "选择的向量文件不存在!"}}));
  EXPECT_EQ(app.infoPane.BeepCount(), 1);
  EXPECT_TRUE(wb.form.pointBoxItems.empty());

  wb.form.datumPoint = "zz";        // editable: kept
  wb.form.tunnelEntryPoint = "c3";  // drop-down list: kept as the list has it
  wb.form.tunnelExitPoint = "ZZ";   // drop-down list: not in the list
  wb.form.vectorFileName = "v.vct";
  wb.FillPointBoxes();
  // Sorted without regard to case, so a0 comes before A1, and b2 appears once although two lines
  // name it.
  EXPECT_EQ(wb.form.pointBoxItems, (Names{"a0", "A1", "b2", "C3", "隧道"}));
  EXPECT_EQ(wb.form.datumPoint, "zz");
  EXPECT_EQ(wb.form.tunnelEntryPoint, "C3");
  EXPECT_EQ(wb.form.tunnelExitPoint, "");
}

TEST_F(WorkbookTest, HandEditsCountAndExportWritesEveryRow) {
  WriteVectors("v.vct", {"A B 1523.4418 -862.2087 -415.0921 2.5E-6 3.1E-6 2.2E-6 -1.1E-6 0.8E-6 "
                         "-0.9E-6 1",
                         "B C 1 2 3 1E-6 1E-6 1E-6 0 0 0 2 *"});
  Workbook wb(app);
  wb.form.vectorFileName = "v.vct";
  ASSERT_TRUE(wb.ConfirmSettings());
  ASSERT_EQ(wb.vectorsInUse->size(), 1u);

  Table& t = wb.GetTable(TableId::ADOvector);
  t.SetText(0, "数据状态", "*");
  // A blank is not the mark, so this row counts again, and the two rows have swapped their parts.
  t.SetText(1, "数据状态", " ");
  // An empty component goes into the vector as 0, but the export leaves it empty: the expected
  // line has two spaces between 1 and 3.
  t.SetEmpty(1, "DY");
  t.SetNumber(1, "Vdx", 0.5);
  wb.BuildVectorsInUse();
  wb.BuildPointList();
  ASSERT_EQ(wb.vectorsInUse->size(), 1u);
  EXPECT_EQ((*wb.vectorsInUse)[0].from, "B");
  EXPECT_EQ((*wb.vectorsInUse)[0].dy, 0);
  EXPECT_EQ(wb.pointList, (Names{"B", "C"}));

  testing_support::TempDir out;
  ScriptedPrompts prompts;
  // Two answers in the order they will be used: the first cancels the dialog, which makes
  // ExportVectors return nothing, and the second names a file.
  prompts.SaveFile(std::nullopt).SaveFile(out.File("out.vct"));
  EXPECT_EQ(wb.ExportVectors(prompts), std::nullopt);
  EXPECT_EQ(wb.ExportVectors(prompts), out.File("out.vct"));
  const auto& asked = prompts.AskedQuestions();
  ASSERT_EQ(asked.size(), 2u);
  // The dialog starts in the working directory, which is not the folder the answer points to.
  EXPECT_EQ(asked[1].request.initialDir, app.workingDirectory);
  // A vector file's name, never the project's.
  EXPECT_EQ(asked[1].request.fileName, "工作簿-1.vct");
  EXPECT_EQ(asked[1].request.defaultExt, "vct");
  // Rows are written whether marked or not, and numbers in the table's own form, so 0.8E-6 from
  // the file becomes 8E-7. Each line ends with the status and a space; the blank status of the
  // second row gives three spaces in total. Vdx has no place in the format.
  EXPECT_EQ(ReadTextLines(out.File("out.vct")),
            (Names{"A B 1523.4418 -862.2087 -415.0921 2.5E-6 3.1E-6 2.2E-6 -1.1E-6 8E-7 -9E-7 1 * ",
                   "B C 1  3 1E-6 1E-6 1E-6 0 0 0 2   "}));
  const std::string bytes = out.Read(out.File("out.vct"));
  // Line ends must be CR LF from the first line on: the first LF has to follow directly on the
  // first CR.
  EXPECT_EQ(bytes.find("\r\n"), bytes.find('\n') - 1);
  EXPECT_TRUE(bytes.ends_with("2   \r\n"));
  EXPECT_TRUE(app.infoPane.Lines().empty());
}

TEST_F(WorkbookTest, ExportingBeforeAnyLoadWritesNothing) {
  Workbook wb(app);
  ScriptedPrompts prompts;
  prompts.SaveFile(dir.File("out.vct"));
  // The exception comes before the file is created, so a failed export leaves no empty file
  // behind.
  EXPECT_THROW(wb.ExportVectors(prompts), TableClosedError);
  EXPECT_FALSE(FileExists(dir.File("out.vct")));
  // Building from a table that was never opened is allowed and yields an empty list, where the
  // export throws.
  wb.BuildVectorsInUse();
  EXPECT_TRUE(wb.vectorsInUse->empty());
}

TEST_F(WorkbookTest, TheGradeListAndItsTwoBoxes) {
  Workbook wb(app);
  using Step = std::function<void(Workbook&)>;
  struct Case {
    const char* action;
    Step step;
    const char* grade;
    const char* fixed;
    const char* scale;
  };
  // The steps act on one workbook, each starting from the previous result. Choosing B to E fills
  // both boxes; choosing U leaves them alone, and a key or a spin click turns the grade to U even
  // when the values still equal those of C. The spin beside the scale error does not touch its
  // box.
  const Case cases[] = {
      {"start", [](Workbook&) {}, "C", "10", "5"},
      {"choose B", [](Workbook& w) { w.ChooseGrade(1); }, "B", "8", "1"},
      {"choose U", [](Workbook& w) { w.ChooseGrade(0); }, "U", "8", "1"},
      {"choose E", [](Workbook& w) { w.ChooseGrade(4); }, "E", "10", "20"},
      {"a key", [](Workbook& w) { w.Edit9KeyDown(); }, "U", "10", "20"},
      {"choose D", [](Workbook& w) { w.ChooseGrade(3); }, "D", "10", "10"},
      {"spin beside b", [](Workbook& w) { w.UpDown6Click(Workbook::Spin::ScaleError, 1); }, "U",
       "10", "10"},
      {"choose C", [](Workbook& w) { w.ChooseGrade(2); }, "C", "10", "5"},
      {"spin on a", [](Workbook& w) { w.UpDown6Click(Workbook::Spin::FixedError, 1); }, "U", "11",
       "5"},
      {"choose C again", [](Workbook& w) { w.ChooseGrade(2); }, "C", "10", "5"},
      {"key to equal values", [](Workbook& w) { w.Edit9KeyDown(); }, "U", "10", "5"},
      {"no selection", [](Workbook& w) { w.ChooseGrade(-1); }, "", "10", "5"},
  };
  for (const Case& c : cases) {
    c.step(wb);
    EXPECT_EQ(GradeLetter(wb.form), c.grade) << c.action;
    EXPECT_EQ(wb.form.fixedErrorMm, c.fixed) << c.action;
    EXPECT_EQ(wb.form.scaleErrorPpm, c.scale) << c.action;
  }
  // The click moved the spin's own position, which now differs from the 5 shown in the box.
  EXPECT_EQ(wb.form.scaleErrorSpin, 6);

  // The fixed error stays between 0 and 100: 99 goes up to 100, 100 stays, and 0 stays when
  // stepped down. The order matters for the last entry, since "ab" cannot be read and the step
  // starts from the position 0 left by the entry before.
  const std::pair<const char*, int> spins[] = {{"99", 100}, {"100", 100}, {"0", 0}, {"ab", 0}};
  for (const auto& [text, expected] : spins) {
    wb.form.fixedErrorMm = text;
    // Wrapping one side in std::string compares the characters; two bare pointers would be
    // compared by address.
    wb.UpDown6Click(Workbook::Spin::FixedError, text == std::string("0") ? -1 : 1);
    if (text == std::string("ab")) {
      EXPECT_EQ(wb.form.fixedErrorMm, "1") << "steps from the spin's own position";
    } else {
      EXPECT_EQ(wb.form.fixedErrorMm, std::to_string(expected)) << text;
    }
  }
}

TEST_F(WorkbookTest, AGradeCountsForTheChecksOnlyOnceConfirmed) {
  WriteVectors("v.vct", kTwoWays);
  Workbook wb(app);
  wb.form.vectorFileName = "v.vct";
  ASSERT_TRUE(wb.ConfirmSettings());
  // Fills the boxes with 8 and 1. The captured values follow at the next confirmation, so checks
  // in between still use 10 and 5.
  wb.ChooseGrade(1);
  EXPECT_EQ(wb.capturedA, 10);
  EXPECT_EQ(wb.capturedB, 5);
  ASSERT_TRUE(wb.ConfirmSettings());
  EXPECT_EQ(wb.capturedA, 8);
  EXPECT_EQ(wb.capturedB, 1);
}

TEST_F(WorkbookTest, ChoosingAnEllipsoidShowsItsConstants) {
  Workbook wb(app);
  const char* lines[] = {"a=6378137 α=1/298.257223563", "a=6378245 α=1/298.3",
                         "a=6378140 α=1/298.257"};
  // With 0 last, its constants have to replace those of another ellipsoid.
  for (int i : {1, 2, 0}) {
    wb.ChooseEllipsoid(i);
    EXPECT_EQ(wb.form.ellipsoidConstants, lines[i]);
  }
}

TEST(WorkbookControls, EveryControlNameMapsToOneField) {
  std::set<std::string> names;
  std::set<std::string> members;
  for (const FormControl& c : kWorkbookControls) {
    EXPECT_TRUE(names.insert(c.control).second) << c.control;
    // Compares addresses: the search must return the entry in the table itself, not an equal one
    // elsewhere. With unique names, this also shows that each control can be found.
    EXPECT_EQ(FindFormControl(c.control), &c);
  }
  // Each field is bound by exactly one control.
  WorkbookForm form;
  std::set<const void*> fields;
  for (const FormControl& c : kWorkbookControls) {
    // The fields have different types, so their addresses inside one form are compared as untyped
    // pointers. Two controls bound to the same field would give the same address, and the second
    // insert would fail.
    const void* address =
        std::visit([&](auto member) -> const void* { return &(form.*member); }, c.member);
    EXPECT_TRUE(fields.insert(address).second) << c.control;
  }
  EXPECT_TRUE(FindFormControl("Edit9")->member == FormControl::Member(&WorkbookForm::fixedErrorMm));
  EXPECT_TRUE(FindFormControl("ComboBox2")->member ==
              FormControl::Member(&WorkbookForm::tunnelExitBacksight));
  EXPECT_EQ(FindFormControl("Edit99"), nullptr);
}

}  // namespace
}  // namespace koral

namespace koral {
namespace {

TEST_F(WorkbookTest, ARealNetworkLoadsAndExportsWithoutLoss) {
  // The path leads into the source tree, outside the scratch folder. The temporary name must still
  // lie in the form's directory and not beside the vector file.
  const std::string net =
      std::string(KORAL_SOURCE_DIR) + "/data/realnets/gnss-network/gnss-network.vct";
  Workbook wb(app);
  wb.form.vectorFileName = net;
  wb.FillPointBoxes();
  ASSERT_TRUE(wb.ConfirmSettings());
  EXPECT_EQ(wb.loadedRowCount, 133);
  EXPECT_EQ(wb.vectorsInUse->size(), 133u);
  EXPECT_EQ(wb.pointList.size(), 43u);
  EXPECT_EQ(wb.form.pointBoxItems.size(), 43u);
  EXPECT_EQ(std::filesystem::path(wb.GetTable(TableId::ADOvector).FileName()).parent_path(),
            dir.Path());

  ScriptedPrompts prompts;
  prompts.SaveFile(dir.File("out.vct"));
  ASSERT_TRUE(wb.ExportVectors(prompts));
  // Both files are parsed before they are compared, because the export may spell a number
  // differently while meaning the same one.
  const auto original = ReadVectorLines(ReadTextLines(net));
  const auto exported = ReadVectorLines(ReadTextLines(dir.File("out.vct")));
  ASSERT_EQ(exported.size(), original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    const tvectordata &a = original[i].vector, &b = exported[i].vector;
    EXPECT_EQ(std::tie(a.from, a.to, a.session), std::tie(b.from, b.to, b.session)) << i;
    // Equality is exact, without tolerance: reading, storing and writing must not change a
    // component even in its last digit.
    EXPECT_EQ(std::tie(a.dx, a.dy, a.dz), std::tie(b.dx, b.dy, b.dz)) << i;
    EXPECT_EQ(std::tie(a.dxx, a.dyy, a.dzz, a.dxy, a.dxz, a.dyz),
              std::tie(b.dxx, b.dyy, b.dzz, b.dxy, b.dxz, b.dyz))
        << i;
  }
}

}  // namespace
}  // namespace koral
