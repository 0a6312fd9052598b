#include "analysis/workbook_analysis.h"

#include <gtest/gtest.h>

#include "support/scratch_workbook.h"

namespace koral {
namespace {

using testing_support::ScratchWorkbook;

// Gauss coordinates of the last run: B at the origin, A due north, C due
// east, D south-west, E on top of B under another name, G close by.
CoordinateResults LastRun() {
  CoordinateResults r;
  r.gauss.pointList = {"A", "B", "C", "D", "E", "G"};
  r.gauss.points = {{100, 0}, {0, 0}, {0, 50}, {-30, -40}, {0, 0}, {0.1, 0.2}};
  return r;
}

struct StationAngles : ::testing::Test {
  ScratchWorkbook sw;
  Workbook& wb = sw.wb;
  CoordinateResults last = LastRun();
};

TEST_F(StationAngles, RowsInTableOrderWithCarryOver) {
  struct Row {
    const char* backsight;
    const char* station;
    const char* foresight;
    const char* distance;  // "9.5" and "old": left as it was
    const char* angle;
  };
  const Row rows[] = {
      {"A", "B", "C", "50", "   90-0-0.00"},    // a right angle, clockwise
      {"C", "B", "A", "100", "  270-0-0.00"},   // swapped: 360 minus it
      {"", "", "D", "50", "  143-7-48.37"},     // backsight C and station B carried
      {"C", "B", "B", "0", "  270-0-0.00"},     // foresight on the station: 0 - 90
      {"X", "B", "C", "9.5", "old"},            // unknown backsight: row left alone
      {"", "", "A", "100", "  270-0-0.00"},     // ... and C is still the backsight
      {"A", "B", "", "9.5", "old"},             // no foresight
      {"A", "B", "Q", "9.5", "old"},            // unknown foresight
      {"E", "B", "C", "9.5", "old"},            // backsight on the station
      {"", "", "C", "9.5", "old"},              // E is carried, still on the station
      {"a", " b ", "c", "50", "   90-0-0.00"},  // letter case and blanks do not matter
      {"A", "D", "C", "94.8683298050514", "   54-27-44.36"},
      {"", "B", "G", "0.223606797749979", "   63-26-5.82"},  // backsight A carried
  };
  Table& t = wb.EnsureTable(TableId::ADODistazim);
  for (const Row& r : rows) {
    AppendStationRow(t, r.backsight, r.station, r.foresight);
    const std::size_t row = t.RowCount() - 1;
    t.SetNumber(row, "distance", 9.5);
    t.SetText(row, "angle", "old");
  }
  EXPECT_EQ(ComputeStationAngles(wb, last), 8u);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(t.Text(i, "distance"), rows[i].distance) << "row " << i + 1;
    EXPECT_EQ(t.Text(i, "angle"), rows[i].angle) << "row " << i + 1;
    // The names stay as typed.
    EXPECT_EQ(t.Text(i, "backsight"), rows[i].backsight);
  }
}

TEST_F(StationAngles, NothingComputedBeforeTheFirstRun) {
  // The command has not opened the table yet.
  EXPECT_THROW(ComputeStationAngles(wb, last), TableClosedError);
  // An open table and no coordinates: every row left alone.
  Table& t = wb.EnsureTable(TableId::ADODistazim);
  AppendStationRow(t, "A", "B", "C");
  EXPECT_EQ(ComputeStationAngles(wb, CoordinateResults{}), 0u);
  EXPECT_TRUE(t.IsEmpty(0, "distance"));
  EXPECT_TRUE(t.IsEmpty(0, "angle"));
}

TEST_F(StationAngles, TextForm) {
  Table& t = wb.EnsureTable(TableId::ADODistazim);
  EXPECT_EQ(StationAnglesText(t), std::vector<std::string>{"  后视    测站   前视   距离    角度"});
  AppendStationRow(t, "A", "B", "G");
  AppendStationRow(t, "", "", "Q");
  ComputeStationAngles(wb, last);
  EXPECT_EQ(
      StationAnglesText(t),
      (std::vector<std::string>{"  后视    测站   前视   距离    角度",
                                "A  B  G  0.223606797749979     63-26-5.82  ", "    Q      "}));
}

}  // namespace
}  // namespace koral
