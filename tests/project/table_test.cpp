/*
 * Exercises the in-memory table from single cells up to whole tables: change stamps, stored and
 * displayed forms of values, cutting of texts, conversions, and appending, deleting, copying and
 * gathering of rows. Tests build their own tables, with a working schema through OpenTable or with
 * a small schema of one field per type through OpenMixed, so none depends on another having run.
 * BoundaryTexts supplies the lengths and byte patterns shared by the tests on cell storage.
 * Searches by key are checked twice, through the linear FindRow and through RowKeyIndex, and both
 * must name the same row.
 */
#include "project/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "core/text.h"
#include "project/working_tables.h"
#include "vectors/vector_file.h"

namespace koral {
namespace {

// The empty file name is enough to open a table. Without the Open call, AppendRow throws
// TableClosedError, so a test that wants rows starts from here.
Table OpenTable(TableId id) {
  Table t(SchemaOf(id));
  t.Open("");
  return t;
}

// A number to store and the exact text the grid must show for it. The field matters as much as the
// value, since the pattern belongs to the field.
struct DisplayCase {
  TableId table;
  const char* field;
  double value;
  const char* shown;
};

TEST(TableStamp, ChangesWithEveryChangeAndDiffersBetweenTables) {
  Table t = OpenTable(TableId::ADOvector);
  // The steps run in this order on one table and lean on each other: the first appends row 0,
  // which the next three edit, and the fifth appends row 1 only to delete it again. That fifth
  // step leaves the rows as they were, and the stamp must still move.
  const std::vector<std::function<void(Table&)>> changes = {
      [](Table& x) { x.AppendRow(); },
      [](Table& x) { x.SetText(0, "起点", "A"); },
      [](Table& x) { x.SetNumber(0, "DX", 1.5); },
      [](Table& x) { x.SetEmpty(0, "DX"); },
      [](Table& x) { x.AppendRow(), x.DeleteRow(1); },
      [](Table& x) { x.DeleteAllRows(); },
      [](Table& x) { x.Open("again"); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Table::Stamp before = t.CurrentStamp();
    changes[i](t);
    EXPECT_NE(t.CurrentStamp(), before) << i;
  }
  // Reading changes nothing.
  t.AppendRow();
  // Reopening in the last step emptied the table, so the row just appended is row 0 and both reads
  // below find a cell there.
  const Table::Stamp read = t.CurrentStamp();
  (void)t.Text(0, "起点");
  (void)t.Number(0, "DX");
  EXPECT_EQ(t.CurrentStamp(), read);
  // A copy, changed as often as the original, is still told apart.
  Table copy = t;
  // Copying alone already gives the copy a stamp of its own, although its contents are still
  // equal.
  EXPECT_NE(copy.CurrentStamp(), t.CurrentStamp());
  // One change on each side. A plain count of changes per table would come out equal here and let
  // a cached result for one table pass for the other.
  copy.SetText(0, "起点", "B");
  t.SetText(0, "起点", "C");
  EXPECT_NE(copy.CurrentStamp(), t.CurrentStamp());
}

// Each field has its own rounding. Vdx keeps five decimals and drops the leading zero, so
// 12.3456789 gives 12.34568 and 0.5 gives .5; -0.000001 rounds to zero and must lose its sign too.
// Mx and My show six significant digits, so 1234567 turns into 1.23457E+6. DX and Dxx show the
// values here unrounded.
TEST(TableDisplay, ShowsFloatsByTheFieldsPattern) {
  const DisplayCase cases[] = {
      {TableId::ADOvector, "Vdx", 0.5, ".5"},
      {TableId::ADOvector, "Vdy", -0.5, "-.5"},
      {TableId::ADOvector, "Vdz", 12.3456789, "12.34568"},
      {TableId::ADOvector, "Vdx", 0.0, "0"},
      {TableId::ADOvector, "Vdx", -0.000001, "0"},
      {TableId::ADOvector, "Vdx", 3.0, "3"},
      {TableId::ADOvector, "Vdx", 1234.000004, "1234"},
      {TableId::ADOgauscoor, "x", 12.34567, "12.3457"},
      {TableId::ADOgauscoor, "y", 38512345.678949, "38512345.6789"},
      {TableId::ADOgauscoor, "Mx", 0.00123456789, "0.00123457"},
      {TableId::ADOgauscoor, "My", 1234567.0, "1.23457E+6"},
      {TableId::ADOgauscoor, "My", 0.0100000001, "0.01"},
      {TableId::ADOgausda, "距离误差", 0.0123456, "0.012346"},
      {TableId::ADOconstructda, "方位误差", 1.99999, "2"},
      {TableId::ADOconstructcoor, "Mp", 0.1 + 0.2, "0.3"},
      {TableId::ADOvector, "DX", 1523.4418, "1523.4418"},
      {TableId::ADOvector, "Dxx", 2.5E-6, "2.5E-6"},
      {TableId::ADODistazim, "distance", 1234.56789, "1234.5679"},
  };
  for (const DisplayCase& c : cases) {
    // A new table per case, because the cases switch between schemas and the field is looked up by
    // name in the one just opened.
    Table t = OpenTable(c.table);
    const std::size_t row = t.AppendRow();
    t.SetNumber(row, c.field, c.value);
    EXPECT_EQ(t.DisplayText(row, t.FieldIndex(c.field)), c.shown)
        << t.Name() << "." << c.field << " " << c.value;
  }
}

// Two separate formatters must give the same text, or a number would read differently in a table
// and in an exported file. The values sit at awkward places: 9.99999e-6 just below 1e-5, fifteen
// digits against the sixteen of 1e15, and 5e-324, the smallest positive double.
TEST(TableDisplay, FifteenSignificantDigitsAgreeWithTheVectorFileForm) {
  for (double x : {0.0, 1.0, -2.5e-6, 1e-5, 9.99999e-6, 123456789012345.0, 1e15, 0.1 + 0.2,
                   -1334998.9, 6.02214076e23, 5e-324}) {
    EXPECT_EQ(FormatSignificant(x, 15), FormatGeneral15(x)) << x;
  }
}

// Field sizes count GBK bytes, one for an ASCII letter and two for a Chinese character, while the
// strings here are UTF-8. Twenty bytes therefore hold twenty letters or ten characters. The text
// of 1 + 10 * 2 = 21 bytes would be split inside its last character, so that character goes as a
// whole and 19 bytes remain.
TEST(TableText, TextsAreCutToTheFieldSizeInGbkBytes) {
  const std::string ascii25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::string chinese11 = "测量控制点甲乙丙丁戊己";  // 22 bytes
  const std::string oddChinese = "A测量控制点甲乙丙丁戊";  // 21 bytes
  // Counts the fields that were really tested, so that a schema change cannot make the loop pass
  // by skipping them. Adding or removing a text field of size 20 in one of the tables means
  // changing the total expected below.
  int fields = 0;
  for (TableId id : kAllTables) {
    Table t = OpenTable(id);
    const std::size_t row = t.AppendRow();
    for (std::size_t f = 0; f < t.FieldCount(); ++f) {
      if (t.Fields()[f].type != FieldType::Text || t.Fields()[f].size != 20) continue;
      ++fields;
      t.SetText(row, f, ascii25);
      EXPECT_EQ(t.Text(row, f), "ABCDEFGHIJKLMNOPQRST") << t.Name() << "." << t.Fields()[f].name;
      t.SetText(row, f, chinese11);
      EXPECT_EQ(t.Text(row, f), "测量控制点甲乙丙丁戊");
      t.SetText(row, f, oddChinese);
      EXPECT_EQ(t.Text(row, f), "A测量控制点甲乙丙丁");
      EXPECT_EQ(GbkByteLength(t.Text(row, f)), 19u);
    }
  }
  // Every point-name column of the tables, the pick-list texts too.
  EXPECT_EQ(fields, 27);

  // Narrower fields follow the same rule: five bytes for the session, one for the status.
  Table v = OpenTable(TableId::ADOvector);
  const std::size_t row = v.AppendRow();
  v.SetText(row, "观测时段", "123456");
  v.SetText(row, "数据状态", "*x");
  EXPECT_EQ(v.Text(row, "观测时段"), "12345");
  EXPECT_EQ(v.Text(row, "数据状态"), "*");
  // A character of two bytes does not fit into a field of one, so nothing of it is kept.
  v.SetText(row, "数据状态", "删");
  EXPECT_EQ(v.Text(row, "数据状态"), "");
}

// A text that the field must refuse, with the complete message, which quotes the text and names
// the field.
struct BadValueCase {
  TableId table;
  const char* field;
  const char* text;
  const char* message;
};

// Half-right texts are refused as a whole, not read as far as they go: "1,5" does not become 1,
// "1e" lacks its exponent, and "1.5" is a number but no integer.
TEST(TableText, ANumberFieldRefusesATextThatIsNotANumber) {
  const BadValueCase cases[] = {
      {TableId::ADOvector, "DX", "oops",
       "'oops' is not a valid floating point value for field 'DX'"},
      {TableId::ADOvector, "Dyz", "1,5",
       "'1,5' is not a valid floating point value for field 'Dyz'"},
      {TableId::ADOvector, "DZ", "1e", "'1e' is not a valid floating point value for field 'DZ'"},
      {TableId::ADOconstructcoor, "序号", "1.5",
       "'1.5' is not a valid integer value for field '序号'"},
  };
  for (const BadValueCase& c : cases) {
    Table t = OpenTable(c.table);
    const std::size_t row = t.AppendRow();
    // A known value goes in first. Were the cell left empty, Number would give 0 afterwards and a
    // cell cleared by the failed SetText would go unnoticed.
    t.SetNumber(row, c.field, 7);
    try {
      t.SetText(row, c.field, c.text);
      ADD_FAILURE() << c.text;
    } catch (const ConversionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(t.Number(row, c.field), 7) << "a refused value leaves the cell as it was";
  }
}

TEST(TableCells, EmptyCellsAndConversions) {
  Table t = OpenTable(TableId::ADOconstructcoor);
  const std::size_t row = t.AppendRow();
  const std::size_t x = t.FieldIndex("x"), n = t.FieldIndex("序号"), name = t.FieldIndex("点名");
  // An empty cell reads as an empty text and as 0, so Number cannot tell it from a stored zero.
  // IsEmpty and NumberOrEmpty can.
  EXPECT_TRUE(t.IsEmpty(row, x));
  EXPECT_EQ(t.Text(row, x), "");
  EXPECT_EQ(t.Number(row, x), 0);
  EXPECT_EQ(t.NumberOrEmpty(row, x), std::nullopt);
  EXPECT_EQ(t.DisplayText(row, x), "");

  // Blanks around a number are ignored, and a text of nothing but blanks empties the cell instead
  // of being refused as a bad number.
  t.SetText(row, x, " 1.5 ");
  EXPECT_EQ(t.Number(row, x), 1.5);
  t.SetText(row, x, "  ");
  EXPECT_TRUE(t.IsEmpty(row, x));
  t.SetText(row, x, "3456789.12345");
  EXPECT_EQ(t.Text(row, x), "3456789.12345");

  // Storing into an integer field rounds, and the half goes to 3, not to the even neighbour 2. The
  // 3e9 below lies beyond the largest 32-bit integer, 2147483647, and throws instead of wrapping.
  t.SetNumber(row, n, 2.5);
  EXPECT_EQ(t.Integer(row, n), 3);
  EXPECT_THROW(t.SetNumber(row, n, 3e9), RangeError);
  // A text field takes a number as its text and converts it back on reading, so Number works on
  // such a cell just as long as the text is numeric; "GP01" makes it throw.
  t.SetNumber(row, name, 0.25);
  EXPECT_EQ(t.Text(row, name), "0.25");
  EXPECT_EQ(t.Number(row, name), 0.25);
  t.SetText(row, name, "GP01");
  EXPECT_THROW(t.Number(row, name), ConversionError);
  t.SetEmpty(row, name);
  EXPECT_TRUE(t.IsEmpty(row, name));
}

TEST(TableRows, ClosedTablesAndUnknownFields) {
  Table t(SchemaOf(TableId::ADOvector));
  EXPECT_FALSE(t.IsOpen());
  // Asking a closed table for its row count is allowed and gives zero, while appending and
  // searching throw.
  EXPECT_EQ(t.RowCount(), 0u);
  EXPECT_THROW(t.AppendRow(), TableClosedError);
  EXPECT_THROW(t.FindRow({{0, "A"}}), TableClosedError);
  t.Open("/x/~1.TMP");
  EXPECT_EQ(t.FileName(), "/x/~1.TMP");
  try {
    t.FieldIndex("Vdw");
    ADD_FAILURE();
  } catch (const KoralError& e) {
    EXPECT_STREQ(e.what(), "ADOvector: Field 'Vdw' not found");
  }
  // Positions count from 0, so this is the eighth field. Reordering the schema breaks callers that
  // hold such an index.
  EXPECT_EQ(t.FindField("Vdx"), 7u);
}

TEST(TableRows, FindByFieldsDeleteAndReopen) {
  Table t = OpenTable(TableId::ADOvector);
  const std::size_t from = t.FieldIndex("起点"), to = t.FieldIndex("终点"),
                    session = t.FieldIndex("观测时段");
  // Rows 1 and 3 are equal, and rows 1 and 2 differ only in letter case. The order decides the
  // answers: "A1", "B1", "2" is row 2 when matched exactly but row 1 when case is ignored, as the
  // first match wins.
  const char* rows[][3] = {
      {"A1", "B1", "1"}, {"a1", "b1", "2"}, {"A1", "B1", "2"}, {"a1", "b1", "2"}};
  for (const auto& r : rows) {
    const std::size_t row = t.AppendRow();
    t.SetText(row, from, r[0]);
    t.SetText(row, to, r[1]);
    t.SetText(row, session, r[2]);
  }
  // A key to look up and the row it must give; nullopt stands for no match.
  struct Case {
    const char* from;
    const char* to;
    const char* session;
    TextMatch match;
    std::optional<std::size_t> row;
  };
  const Case cases[] = {
      {"A1", "B1", "2", TextMatch::Exact, 2},
      {"A1", "B1", "2", TextMatch::IgnoreAsciiCase, 1},
      {"a1", "B1", "1", TextMatch::IgnoreAsciiCase, 0},
      {"a1", "B1", "1", TextMatch::Exact, std::nullopt},
      {"A1", "B1", "3", TextMatch::IgnoreAsciiCase, std::nullopt},
  };
  // The way of matching is fixed when an index is built, so each way needs its own. Both are built
  // after the last row is in place.
  const RowKeyIndex exact(t, {from, to, session}, TextMatch::Exact);
  const RowKeyIndex anyCase(t, {from, to, session}, TextMatch::IgnoreAsciiCase);
  for (const Case& c : cases) {
    EXPECT_EQ(t.FindRow({{from, c.from}, {to, c.to}, {session, c.session}}, c.match), c.row)
        << c.from << c.to << c.session;
    const RowKeyIndex& index = c.match == TextMatch::Exact ? exact : anyCase;
    EXPECT_EQ(index.Find({c.from, c.to, c.session}), c.row);
  }
  // The last argument is the row to start from. Rows 1 and 3 both hold this key, and starting at
  // row 2 passes over the first of them. The key also leaves out one field, which then may hold
  // anything.
  EXPECT_EQ(t.FindRow({{from, "a1"}, {session, "2"}}, TextMatch::Exact, 2), 3u);

  // Deleting closes the gap: the former rows 2 and 3 become rows 1 and 2, so row numbers taken
  // before a deletion no longer hold.
  t.DeleteRow(1);
  ASSERT_EQ(t.RowCount(), 3u);
  EXPECT_EQ(t.Text(1, from), "A1");
  EXPECT_EQ(t.Text(2, from), "a1");
  // Opening again discards the rows, even under the same name.
  t.Open("");
  EXPECT_EQ(t.RowCount(), 0u);
}

// A table of one field of each type, the text field wide enough for texts
// well past what a cell keeps in itself.
const TableSchema& MixedSchema() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for the tables made from it.
  static const TableSchema schema{"Mixed",
                                  {{"text", FieldType::Text, 100, "", 0},
                                   {"float", FieldType::Float, 0, "", 0},
                                   {"integer", FieldType::Integer, 0, "", 0}},
                                  {}};
  return schema;
}

// Positions in the field list of MixedSchema; they have to follow its order.
constexpr std::size_t kText = 0, kFloat = 1, kInteger = 2;

Table OpenMixed() {
  Table t(MixedSchema());
  t.Open("");
  return t;
}

// Lengths around the 15 bytes a cell holds in itself, NUL bytes inside and at
// the ends, and Chinese texts of three UTF-8 bytes a character either side.
std::vector<std::string> BoundaryTexts() {
  std::vector<std::string> texts;
  for (std::size_t n : {0, 1, 14, 15, 16, 17, 31, 100}) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    texts.push_back(s);
  }
  // The length is passed along because a string made from a bare literal would end at the first
  // NUL.
  texts.push_back(std::string("A\0B", 3));
  texts.push_back(std::string(15, '\0'));
  // Fourteen letters and a NUL make exactly 15 bytes; the next text, with its NUL in front, is one
  // byte longer and falls on the other side of the limit.
  texts.push_back(std::string("ABCDEFGHIJKLMN\0", 15));
  texts.push_back(std::string("\0BCDEFGHIJKLMNOP", 16));
  texts.push_back("控制点甲乙");    // 15 bytes
  texts.push_back("控制点甲乙丙");  // 18 bytes
  return texts;
}

// All texts are written before the first is read back, so storage disturbed by a later append
// would show in an earlier row.
TEST(TableCells, TextsOfEveryLengthReadBackWhole) {
  Table t = OpenMixed();
  for (const std::string& text : BoundaryTexts()) {
    const std::size_t row = t.AppendRow();
    t.SetText(row, kText, text);
  }
  const std::vector<std::string> texts = BoundaryTexts();
  ASSERT_EQ(t.RowCount(), texts.size());
  for (std::size_t row = 0; row < texts.size(); ++row) {
    const std::string& text = texts[row];
    EXPECT_FALSE(t.IsEmpty(row, kText)) << "an empty text is still a text: " << row;
    EXPECT_EQ(t.Text(row, kText), text) << row;
    EXPECT_EQ(t.StoredText(row, kText), std::string_view(text)) << row;
    EXPECT_EQ(t.DisplayText(row, kText), text) << row;
  }
}

TEST(TableCells, ACellChangesKindAndSizeInPlace) {
  Table t = OpenMixed();
  const std::size_t row = t.AppendRow();
  const std::string longText(40, 'L');
  // Each step from the state the previous one left: heap to inline and back,
  // a number into a text field, the cell's own text stored into itself.
  t.SetText(row, kText, longText);
  EXPECT_EQ(t.Text(row, kText), longText);
  t.SetNumber(row, kText, -0.000125);
  EXPECT_EQ(t.Text(row, kText), "-0.000125");
  t.SetText(row, kText, longText);
  // Source and target are the same cell. SetText must not give up the old characters before it has
  // taken the new ones, and the next step repeats this with a part of the text: from 40
  // characters, substr(30) leaves the last ten.
  t.SetText(row, kText, *t.StoredText(row, kText));
  EXPECT_EQ(t.Text(row, kText), longText);
  t.SetText(row, kText, t.StoredText(row, kText)->substr(30));
  EXPECT_EQ(t.Text(row, kText), std::string(10, 'L'));
  // 103 bytes into a field of 100, so the cut drops just the three letters at the end.
  t.SetText(row, kText, std::string(100, 'x') + "cut");
  EXPECT_EQ(t.Text(row, kText), std::string(100, 'x'));
  t.SetEmpty(row, kText);
  EXPECT_TRUE(t.IsEmpty(row, kText));
  EXPECT_EQ(t.StoredText(row, kText), std::nullopt);

  t.SetNumber(row, kFloat, 1.5);
  // StoredText answers for cells holding a text; one that holds a number gives nothing, like an
  // empty one.
  EXPECT_EQ(t.StoredText(row, kFloat), std::nullopt);
  // In a number field an empty text empties the cell, whereas in a text field it remains a text.
  t.SetText(row, kFloat, "");
  EXPECT_TRUE(t.IsEmpty(row, kFloat));
  t.SetText(row, kInteger, " -2147483648 ");
  EXPECT_EQ(t.Integer(row, kInteger), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(t.Number(row, kInteger), -2147483648.0);
  // Rounding -0.4 gives zero, which must not keep the minus sign.
  t.SetNumber(row, kInteger, -0.4);
  EXPECT_EQ(t.Text(row, kInteger), "0");
}

TEST(TableCells, AppendTextAppendsWhatTextGives) {
  Table t = OpenMixed();
  const double floats[] = {0.0,
                           -0.0,
                           0.1 + 0.2,
                           -1334998.9,
                           1e15,
                           1e-5,
                           9.99999e-6,
                           6.02214076e23,
                           5e-324,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  const std::int32_t integers[] = {0, -1, 7, std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min()};
  const std::vector<std::string> texts = BoundaryTexts();
  // One row more than the longest list: 12 floats, 5 integers and 14 texts make 15 rows. The
  // shorter lists leave further cells empty in their columns, so AppendText is also compared on
  // empty cells beside filled ones.
  const std::size_t rows = std::max({std::size(floats), std::size(integers), texts.size()}) + 1;
  for (std::size_t row = 0; row < rows; ++row) {
    t.AppendRow();  // the last row stays empty
    if (row < std::size(floats)) t.SetNumber(row, kFloat, floats[row]);
    if (row < std::size(integers)) t.SetNumber(row, kInteger, integers[row]);
    if (row < texts.size()) t.SetText(row, kText, texts[row]);
  }
  for (std::size_t row = 0; row < t.RowCount(); ++row) {
    for (std::size_t f = 0; f < t.FieldCount(); ++f) {
      // Starting from a text that is not empty shows that AppendText adds to it and does not
      // replace it.
      std::string out = "x,";
      t.AppendText(out, row, f);
      EXPECT_EQ(out, "x," + t.Text(row, f)) << row << "," << f;
    }
  }
  EXPECT_EQ(t.Text(1, kFloat), "0") << "no minus sign on a zero";
  EXPECT_EQ(t.Text(4, kInteger), "-2147483648");
  EXPECT_EQ(t.Text(rows - 1, kFloat), "");
  std::string out;
  // Both calls go one past the end: the rows run to rows - 1 and the fields to 2.
  EXPECT_THROW(t.AppendText(out, rows, kText), KoralError);
  EXPECT_THROW(t.AppendText(out, 0, 3), KoralError);
}

TEST(TableRows, DeletingAndCopyingKeepEveryCellsOwnText) {
  Table t = OpenMixed();
  const std::vector<std::string> texts = BoundaryTexts();
  for (const std::string& text : texts) {
    const std::size_t row = t.AppendRow();
    t.SetText(row, kText, text);
    t.SetNumber(row, kFloat, static_cast<double>(row) + 0.5);
  }
  std::vector<std::string> expected = texts;
  // The numbers apply to the table as it is at each step. They remove the first row, then the
  // 100-byte text that has moved from 7 to 6, then row 11, which by then is the last of twelve.
  // The expected list is shortened the same way.
  for (std::size_t row : {std::size_t{0}, std::size_t{6}, texts.size() - 3}) {
    t.DeleteRow(row);
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(row));
  }
  auto textsOf = [](const Table& table) {
    std::vector<std::string> out;
    for (std::size_t row = 0; row < table.RowCount(); ++row) out.push_back(table.Text(row, kText));
    return out;
  };
  ASSERT_EQ(textsOf(t), expected);
  // The other cells must move along with the text: the row numbered 1 at first, holding 1 + 0.5,
  // is now row 0.
  EXPECT_EQ(t.Number(0, kFloat), 1.5);

  Table copy = t;
  copy.SetText(0, kText, std::string(50, 'c'));
  copy.DeleteRow(1);
  EXPECT_EQ(textsOf(t), expected) << "a copy owns its texts";
  // Assigning over a table that already holds long texts has to release those and take copies of
  // its own.
  copy = t;
  EXPECT_EQ(textsOf(copy), expected);
  const Table moved = std::move(copy);
  EXPECT_EQ(textsOf(moved), expected);
  // Clearing the source last shows that the moved table shares no text with it.
  t.DeleteAllRows();
  EXPECT_EQ(textsOf(moved), expected);
}

// Rows filled apart and gathered: every text, those kept outside the cell
// included, ends up owned once by the table gathered into.
TEST(TableRows, AppendedRowsFollowInOrderAndLeaveTheirTableEmpty) {
  const std::vector<std::string> texts = BoundaryTexts();
  Table gathered = OpenMixed();
  const std::size_t firstRow = gathered.AppendRow();
  gathered.SetText(firstRow, kText, "first");
  gathered.SetNumber(firstRow, kFloat, -1);
  std::vector<std::string> expected = {"first"};
  // The float column expected in the gathered table: -1 for the row that was there before, then
  // the number of the part a row came from. It reveals rows that arrive in the wrong order even
  // where texts repeat.
  std::vector<double> parts = {-1};
  for (std::size_t part = 0; part < 2; ++part) {
    Table rows = OpenMixed();
    for (const std::string& text : texts) {
      const std::size_t row = rows.AppendRow();
      rows.SetText(row, kText, text);
      rows.SetNumber(row, kFloat, static_cast<double>(part));
      expected.push_back(text);
      parts.push_back(static_cast<double>(part));
    }
    const Table::Stamp before = gathered.CurrentStamp();
    gathered.AppendRows(std::move(rows));
    EXPECT_NE(gathered.CurrentStamp(), before);
    EXPECT_EQ(rows.RowCount(), 0u);
    rows.SetText(rows.AppendRow(), kText, std::string(40, 'z'));  // still usable, owns nothing moved
  }
  ASSERT_EQ(gathered.RowCount(), expected.size());
  for (std::size_t row = 0; row < expected.size(); ++row) {
    EXPECT_EQ(gathered.Text(row, kText), expected[row]) << row;
    EXPECT_EQ(gathered.Number(row, kFloat), parts[row]) << row;
  }
  Table other = OpenTable(TableId::ADOvector);
  other.AppendRow();
  // Tables of different schemas do not mix. The refusal comes before any row is taken over, as the
  // unchanged count shows.
  EXPECT_THROW(gathered.AppendRows(std::move(other)), KoralError);
  EXPECT_EQ(gathered.RowCount(), expected.size());
}

// Rows from a few names in both cases, so that many keys repeat; the index
// must give what the linear search gives, the first row of a key included,
// whatever row it is given as a hint. Enough rows that they are hashed in
// chunks.
TEST(RowKeyIndex, AgreesWithFindRowOnAGeneratedTable) {
  Table t = OpenTable(TableId::ADOvector);
  const std::size_t from = t.FieldIndex("起点"), to = t.FieldIndex("终点"),
                    session = t.FieldIndex("观测时段"), dx = t.FieldIndex("DX");
  const char* names[] = {"A", "a", "B1", "b1", "点甲", "GP001", "gp001", "Gp", "gP0"};
  // A fixed seed gives the same table on each run, so a failure can be repeated.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t n) {
    // A linear congruential generator; the unsigned product may overflow and simply wraps. Its low
    // bits repeat after short periods, so the result is taken from the upper sixteen.
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  for (int i = 0; i < 10000; ++i) {
    const std::size_t row = t.AppendRow();
    t.SetText(row, from, names[next(9)]);
    t.SetText(row, to, names[next(9)]);
    // Sessions are empty or "0" to "3". The "4" asked for below is therefore never stored and
    // tests a key without a row.
    t.SetText(row, session, next(5) == 0 ? "" : std::to_string(next(4)));
    // About a quarter of the rows keep DX empty, so keys on a number field meet empty cells as
    // well.
    if (next(4) != 0) t.SetNumber(row, dx, static_cast<double>(next(3)) * 0.1);
  }
  for (TextMatch match : {TextMatch::Exact, TextMatch::IgnoreAsciiCase}) {
    const RowKeyIndex bySession(t, {from, to, session}, match);
    const RowKeyIndex byNumber(t, {from, dx}, match);
    for (const char* a : names) {
      for (const char* b : names) {
        for (const char* s : {"", "0", "1", "3", "4"}) {
          EXPECT_EQ(bySession.Find({a, b, s}), t.FindRow({{from, a}, {to, b}, {session, s}}, match))
              << a << " " << b << " " << s;
        }
      }
      // Keys are given as texts even for a number field. "0.1" and ".1" are two spellings of one
      // number, and for both the index must judge as FindRow does.
      for (const char* x : {"", "0", "0.1", "0.2", ".1"}) {
        EXPECT_EQ(byNumber.Find({a, x}), t.FindRow({{from, a}, {dx, x}}, match)) << a << x;
      }
    }
    EXPECT_EQ(bySession.Find({"A", "B1"}), std::nullopt) << "too few values";
    // Each check needs a linear search over 10000 rows, so only every seventh row is used.
    for (std::size_t row = 0; row < t.RowCount(); row += 7) {
      const std::string a = t.Text(row, from), b = t.Text(row, to), s = t.Text(row, session);
      const auto first = t.FindRow({{from, a}, {to, b}, {session, s}}, match);
      // The hint is a row that really has the key but may not be the first with it. The index must
      // still return the first, so a fitting hint cannot be accepted unseen.
      ASSERT_EQ(bySession.Find({a, b, s}, row), first) << row;
      // A row of another key, or none, as the hint.
      ASSERT_EQ(bySession.Find({a, b, s}, (row * 31 + 5) % t.RowCount()), first) << row;
      // A hint one past the last row must be tolerated and leave the answer unchanged.
      ASSERT_EQ(bySession.Find({a, b, s}, t.RowCount()), first) << row;
    }
  }
}

TEST(RowKeyIndex, KeysDoNotRunIntoEachOther) {
  Table t = OpenTable(TableId::ADOvector);
  const std::size_t from = t.FieldIndex("起点"), to = t.FieldIndex("终点");
  // Joined without a separator, all three keys read "ABC". The index has to keep the field
  // boundaries, or it would return the wrong row; ("abc", "") joins to the same letters and
  // belongs to no row.
  const char* rows[][2] = {{"AB", "C"}, {"A", "BC"}, {"", "ABC"}};
  for (const auto& r : rows) {
    const std::size_t row = t.AppendRow();
    t.SetText(row, from, r[0]);
    t.SetText(row, to, r[1]);
  }
  const RowKeyIndex index(t, {from, to}, TextMatch::IgnoreAsciiCase);
  EXPECT_EQ(index.Find({"ab", "c"}), 0u);
  EXPECT_EQ(index.Find({"a", "bc"}), 1u);
  EXPECT_EQ(index.Find({"", "abc"}), 2u);
  EXPECT_EQ(index.Find({"abc", ""}), std::nullopt);

  Table empty = OpenTable(TableId::ADOvector);
  EXPECT_EQ(RowKeyIndex(empty, {from, to}, TextMatch::Exact).Find({"", ""}), std::nullopt);
}

TEST(WorkingTables, GridColumnsAndTitles) {
  // Packs a column into one string for comparison: brackets around the title mean hidden, a
  // trailing ^ means centred. The order of the columns is checked along with them.
  auto columns = [](TableId id) {
    std::vector<std::string> out;
    for (const GridColumn& c : SchemaOf(id).columns) {
      out.push_back((c.hidden ? "(" : "") + c.title + (c.hidden ? ")" : "") +
                    (c.centred ? "^" : ""));
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(columns(TableId::ADOgauscoor), (V{"点名", "x", "Mx^", "My^", "y", "点类型", "备注"}));
  EXPECT_EQ(columns(TableId::ADOconstructcoor),
            (V{"(序号)", "点名", "x", "Mx^", "y", "My^", "Mp^", "点类型", "备注"}));
  EXPECT_EQ(columns(TableId::ADODistazim), (V{"后视", "测站", "前视", "距离", "角度"}));
  const auto vector = columns(TableId::ADOvector);
  ASSERT_EQ(vector.size(), 16u);
  EXPECT_EQ(vector[6], "删除状态^");
  EXPECT_EQ(SchemaOf(TableId::ADOconstructcoor).columns[7].pickList.size(), 5u);
}

}  // namespace
}  // namespace koral
