#pragma once
// Commands of the two grids of the independent results: which columns are
// shown (and so which columns a report contains), the numbering of "序号",
// and deleting the sides that were measured more than once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "project/table.h"
#include "project/working_tables.h"

namespace koral {

// One check item of a grid's column menu.
struct ColumnItem {
  std::string component;  // N20, X1, ...
  std::string caption;    // matched to the column titles
  bool checked = true;
};

// The column menu of a grid with what its columns show. Belongs to the
// window; nothing of it is stored with the project.
struct ColumnChoice {
  TableId table = TableId::ADOconstructcoor;
  std::vector<ColumnItem> items;
  std::vector<bool> visible;  // per column of SchemaOf(table).columns
};

// The menu of the coordinate grid (DBGrid5) and of the side grid (DBGrid6)
// as they start: every item checked and every column shown except "序号".
ColumnChoice CoordinateColumnChoice();
ColumnChoice SideColumnChoice();

// N20Click / N24Click on the item with this component name: toggles its
// check mark and shows or hides every column whose title matches the
// caption (ASCII letters upper-cased, trimmed: "X" is the column "x"). The
// item "序号" also renumbers `table`. False for a name not in the menu.
bool ClickColumnItem(ColumnChoice& choice, std::string_view component, Table& table);

// The fields of the shown columns, in grid order: the columns of a report.
std::vector<std::string> VisibleFields(const ColumnChoice& choice);

// Sets "序号" of every row to its position, 1, 2, 3, ...; nothing for a
// table without that field.
void RenumberRows(Table& table);

// N21Click on the side table: of the sides with the same two points, in
// either direction (names compared exactly), the first stays; then the
// rows are renumbered. Returns the number of rows deleted.
std::size_t DeleteRepeatedSides(Table& constructda);

}  // namespace koral
