/*
 * Checks the column menus of the coordinate and side grids, the numbering of rows and the removal
 * of repeated sides. A ColumnChoice holds the menu items with their check marks; ClickColumnItem
 * turns one item by its component name, and VisibleFields then gives the titles to show, in grid
 * order. A click takes the table too, because the number item also rewrites 序号 in its rows.
 * DeleteRepeatedSides renumbers the rows it leaves.
 */
#include "output/result_grids.h"

#include <gtest/gtest.h>

#include "support/scratch_workbook.h"

namespace koral {
namespace {

using testing_support::ScratchWorkbook;
using Names = std::vector<std::string>;

// The columns shown before any click, in grid order. 序号 is missing because it starts hidden.
const Names kCoordinateColumns = {"点名", "x", "Mx", "y", "My", "Mp", "点类型", "备注"};

Names Without(Names names, const std::string& gone) {
  std::erase(names, gone);
  return names;
}

TEST(ColumnChoice, ItemsShowAndHideTheColumnsOfTheirCaption) {
  struct Case {
    std::vector<const char*> clicks;
    Names visible;
  };
  // Clicks are component names, which need not match the caption: Y1 hides "Mx", while Y2 hides
  // "y". A second click on X1 brings the column back to its old place.
  const Case cases[] = {
      {{}, kCoordinateColumns},
      {{"X1"}, Without(kCoordinateColumns, "x")},  // "X" is the column "x"
      {{"Y2"}, Without(kCoordinateColumns, "y")},
      {{"Y1"}, Without(kCoordinateColumns, "Mx")},  // the item Y1 is captioned "Mx"
      {{"My1"}, Without(kCoordinateColumns, "My")},
      {{"bzvu1"}, Without(kCoordinateColumns, "备注")},
      {{"X1", "X1"}, kCoordinateColumns},
      {{"N20"},
       [] {
         Names n = kCoordinateColumns;
         n.insert(n.begin(), "序号");
         return n;
       }()},
  };
  ScratchWorkbook sw;
  Table& t = sw.wb.EnsureTable(TableId::ADOconstructcoor);
  for (const Case& c : cases) {
    // The clicks change this choice, so each case starts from a new one while the table is shared.
    ColumnChoice choice = CoordinateColumnChoice();
    for (const char* item : c.clicks) EXPECT_TRUE(ClickColumnItem(choice, item, t)) << item;
    EXPECT_EQ(VisibleFields(choice), c.visible) << (c.clicks.empty() ? "" : c.clicks[0]);
  }
}

TEST(ColumnChoice, CheckMarksFollowTheClicks) {
  ScratchWorkbook sw;
  Table& t = sw.wb.EnsureTable(TableId::ADOconstructda);
  ColumnChoice choice = SideColumnChoice();
  for (const ColumnItem& item : choice.items) EXPECT_EQ(item.checked, item.caption != "序号");
  EXPECT_EQ(VisibleFields(choice), (Names{"起点", "终点", "距离", "距离误差", "方位", "方位误差"}));
  // "距离" is the one column of that title, not every title it begins.
  ClickColumnItem(choice, "N28", t);
  // Item 3 follows 序号, 起点 and 终点. 距离误差 must stay visible although its title begins with the same
  // characters.
  EXPECT_FALSE(choice.items[3].checked);
  EXPECT_EQ(VisibleFields(choice), (Names{"起点", "终点", "距离误差", "方位", "方位误差"}));
  const ColumnChoice before = choice;
  // An unknown component returns false and leaves the visible columns as they were.
  EXPECT_FALSE(ClickColumnItem(choice, "N99", t));
  EXPECT_EQ(VisibleFields(choice), VisibleFields(before));
}

TEST(ColumnChoice, TheNumberItemRenumbersWhicheverWayItTurns) {
  ScratchWorkbook sw;
  for (TableId id : {TableId::ADOconstructcoor, TableId::ADOconstructda}) {
    Table& t = sw.wb.EnsureTable(id);
    for (int i = 0; i < 4; ++i) t.AppendRow();
    ColumnChoice choice =
        id == TableId::ADOconstructcoor ? CoordinateColumnChoice() : SideColumnChoice();
    // The number item comes first in both menus.
    const std::string item = choice.items[0].component;
    ClickColumnItem(choice, item, t);
    EXPECT_EQ(VisibleFields(choice).front(), "序号");
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(t.Integer(r, "序号"), static_cast<int>(r + 1));
    // The remaining rows now carry 2, 3, 4. The click that hides the column must still turn them
    // into 1, 2, 3.
    t.DeleteRow(0);
    ClickColumnItem(choice, item, t);
    EXPECT_NE(VisibleFields(choice).front(), "序号");
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(t.Integer(r, "序号"), static_cast<int>(r + 1));
  }
}

TEST(RenumberRows, ATableWithoutTheFieldIsLeftAlone) {
  ScratchWorkbook sw;
  Table& t = sw.wb.EnsureTable(TableId::ADOgausda);
  t.AppendRow();
  RenumberRows(t);
  EXPECT_EQ(t.Text(0, "起点"), "");
}

TEST(DeleteRepeatedSides, TheFirstOfEachPairStays) {
  using Sides = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Sides sides;
    std::vector<int> kept;  // the rows that stay, counted from 1
  };
  // A side repeats an earlier one in either direction: of A-B, B-C, B-A, A-B the last two go. Both
  // names are compared separately, so AB-C and A-BC differ although they join to the same text.
  const Case cases[] = {
      {{{"A", "B"}, {"B", "C"}, {"B", "A"}, {"A", "B"}}, {1, 2}},
      {{{"a1", "B2"}, {"A1", "B2"}}, {1, 2}},  // names compared exactly
      {{{"A", "B"}, {"C", "D"}, {"D", "C"}, {"B", "A"}, {"C", "D"}, {"E", "A"}}, {1, 2, 6}},
      {{{"A", "B"}, {"A", "B"}}, {1}},  // the last row deleted
      {{{"AB", "C"}, {"A", "BC"}}, {1, 2}},
      {{{"A", "A"}, {"A", "A"}, {"B", "B"}}, {1, 3}},
      {{{"A", "B"}}, {1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    ScratchWorkbook sw;
    Table& t = sw.wb.EnsureTable(TableId::ADOconstructda);
    for (const auto& [from, to] : c.sides) {
      const std::size_t r = t.AppendRow();
      t.SetText(r, "起点", from);
      t.SetText(r, "终点", to);
      // Holds the original row number, since 序号 is rewritten by the call.
      t.SetText(r, "方位", std::to_string(r + 1));  // tells the rows apart
    }
    // Returns the number of rows deleted, 4 - 2 = 2 in the first case.
    EXPECT_EQ(DeleteRepeatedSides(t), c.sides.size() - c.kept.size());
    std::vector<int> kept;
    for (std::size_t r = 0; r < t.RowCount(); ++r) {
      kept.push_back(std::stoi(t.Text(r, "方位")));
      EXPECT_EQ(t.Integer(r, "序号"), static_cast<int>(r + 1));
    }
    EXPECT_EQ(kept, c.kept) << c.sides.size();
  }
}

}  // namespace
}  // namespace koral
