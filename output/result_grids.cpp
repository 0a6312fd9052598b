/*
 * Keeps the column menus of two result grids in step with the columns shown, and maintains the
 * rows of their tables. A menu click changes the visibility flags, and the list of visible fields
 * is read from those same flags. Row numbers are stored in the table as data, so deleting rows has
 * to be followed by renumbering.
 */
#include "output/result_grids.h"

#include <unordered_set>
#include <utility>

#include "core/text.h"

namespace koral {

namespace {

// Visibility comes from the schema's hidden flags, while the check marks come from the caller's
// items. Nothing here compares the two, so a change to a column's hidden flag needs the matching
// change in the menu lists below.
ColumnChoice MakeChoice(TableId id, std::vector<ColumnItem> items) {
  ColumnChoice choice{id, std::move(items), {}};
  for (const GridColumn& c : SchemaOf(id).columns) choice.visible.push_back(!c.hidden);
  return choice;
}

// Used on both sides of a comparison, never for display. Only bytes from a to z change, so Chinese
// titles are compared as they stand apart from the trimming.
std::string MatchKey(std::string_view text) {
  std::string key = Trim(text);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace

ColumnChoice CoordinateColumnChoice() {
  return MakeChoice(TableId::ADOconstructcoor, {{"N20", "序号", false},
                                                {"N17", "点名", true},
                                                {"N18", "点类型", true},
                                                {"X1", "X", true},
                                                {"Y1", "Mx", true},
                                                {"Y2", "Y", true},
                                                {"My1", "My", true},
                                                {"Mp1", "Mp", true},
                                                {"bzvu1", "备注", true}});
}

ColumnChoice SideColumnChoice() {
  return MakeChoice(TableId::ADOconstructda, {{"N24", "序号", false},
                                              {"N25", "起点", true},
                                              {"N26", "终点", true},
                                              {"N28", "距离", true},
                                              {"N29", "距离误差", true},
                                              {"N30", "方位", true},
                                              {"N31", "方位误差", true}});
}

bool ClickColumnItem(ColumnChoice& choice, std::string_view component, Table& table) {
  for (ColumnItem& item : choice.items) {
    if (item.component != component) continue;
    item.checked = !item.checked;
    const std::string key = MatchKey(item.caption);
    const auto& columns = SchemaOf(choice.table).columns;
    // No break after a match: columns sharing a title switch together. The second bound protects
    // against a visible list shorter than the schema.
    for (std::size_t k = 0; k < columns.size() && k < choice.visible.size(); ++k) {
      if (MatchKey(columns[k].title) == key) choice.visible[k] = item.checked;
    }
    if (item.caption == "序号") RenumberRows(table);
    return true;
  }
  return false;
}

std::vector<std::string> VisibleFields(const ColumnChoice& choice) {
  std::vector<std::string> fields;
  const auto& columns = SchemaOf(choice.table).columns;
  for (std::size_t k = 0; k < columns.size() && k < choice.visible.size(); ++k) {
    if (choice.visible[k]) fields.push_back(columns[k].field);
  }
  return fields;
}

void RenumberRows(Table& table) {
  // The coordinate and the side tables both number their rows in "序号".
  const auto field = table.FindField(FieldName(PlaneField::Number));
  if (!field) return;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    table.SetNumber(row, *field, static_cast<double>(row + 1));
  }
}

std::size_t DeleteRepeatedSides(Table& constructda) {
  const FieldMap<SideField> f(constructda);
  const std::size_t fFrom = f[SideField::From], fTo = f[SideField::To];
  // A side repeats an earlier one exactly when their unordered pairs of
  // names are equal, so one pass with the pairs seen so far finds them all.
  std::unordered_set<std::string> seen;
  std::vector<std::size_t> repeated;
  for (std::size_t row = 0; row < constructda.RowCount(); ++row) {
    // Ordering the two names makes A to B and B to A the same pair. The length in front of the key
    // keeps different pairs apart: "A" with "BC" gives "1:ABC", "AB" with "C" gives "2:ABC".
    std::string a = constructda.Text(row, fFrom), b = constructda.Text(row, fTo);
    if (b < a) std::swap(a, b);
    if (!seen.insert(std::to_string(a.size()) + ':' + a + b).second) repeated.push_back(row);
  }
  // Deletes from the bottom up so that the indexes still waiting stay valid. With rows 1 and 3
  // repeated, removing row 1 first would move the other to index 2.
  for (auto it = repeated.rbegin(); it != repeated.rend(); ++it) constructda.DeleteRow(*it);
  RenumberRows(constructda);
  return repeated.size();
}

}  // namespace koral
