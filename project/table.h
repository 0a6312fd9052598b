#pragma once
// Typed in-memory tables with named fields: the working tables of a
// workbook. A table knows its fields and how a grid shows each value; it
// knows nothing of grids themselves.
//
// Cells are empty until set. Texts are cut to their field's size in GBK
// bytes (never inside a character); a text stored into a number field must
// read as a number, or the store raises ConversionError with the message
// "'VALUE' is not a valid floating point value for field 'NAME'".
//
// Rows are addressed by index from 0 in table order. Fields are addressed by
// index too; resolve a name once with FieldIndex and use the index in loops.
// The by-name overloads are for single accesses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace koral {

enum class FieldType { Text, Float, Integer };

// How a grid shows a float. A pattern of "#" digits ("###.#####") shows at
// most as many decimals as it has after the point, without trailing zeros
// and without a zero before the point (0.5 is ".5"); significant digits show
// the shortest general form with at most that many digits. With neither, the
// shortest general form with up to 15 significant digits.
struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  std::size_t size = 0;  // text fields: at most this many GBK bytes
  std::string displayPattern;
  int significantDigits = 0;
};

// One column of the grid that shows a table, in grid order.
struct GridColumn {
  std::string field;
  std::string title;  // the field name unless stated
  bool hidden = false;
  bool centred = false;
  std::vector<std::string> pickList;  // offered when a cell is edited
};

struct TableSchema {
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<GridColumn> columns;
};

// Any access to a table that has not been opened, as the platform's tables
// report it.
class TableClosedError : public KoralError {
 public:
  TableClosedError() : KoralError("数据表还没有建立：请先确定设置，或先进行组网平差") {}
};

enum class TextMatch { Exact, IgnoreAsciiCase };

class Table {
 public:
  explicit Table(const TableSchema& schema);

  const TableSchema& Schema() const { return *schema_; }
  const std::string& Name() const { return schema_->name; }
  const std::vector<FieldDef>& Fields() const { return schema_->fields; }
  std::size_t FieldCount() const { return schema_->fields.size(); }

  // Open (created) with no rows under the given file name; an open table
  // loses its rows.
  void Open(std::string fileName);
  bool IsOpen() const { return open_; }
  // The name the table was created under: a reserved temporary file, or
  // empty when none could be reserved.
  const std::string& FileName() const { return fileName_; }

  // 0 for a table that is not open: a grid shows it empty.
  std::size_t RowCount() const { return open_ ? rows_ : 0; }

  // Differs after every change of the table's rows or cells, and between
  // two tables (a copy included): what was derived from a table still holds
  // while its stamp is the one it was derived at.
  struct Stamp {
    std::uint64_t table = 0;
    std::uint64_t revision = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp CurrentStamp() const { return {identity_.value, revision_}; }

  std::optional<std::size_t> FindField(std::string_view name) const;
  // Raises KoralError "TABLE: Field 'NAME' not found".
  std::size_t FieldIndex(std::string_view name) const;

  // A new last row with every cell empty; returns its index.
  std::size_t AppendRow();
  // Room for this many rows in all, for a caller about to append many.
  void ReserveRows(std::size_t rows);
  void DeleteRow(std::size_t row);
  void DeleteAllRows();
  // Moves every row of `rows`, a table of the same schema, to the end of
  // this one in their order; `rows` is left with none. Lets rows be filled
  // apart, each part in a table of its own, and gathered in order after.
  void AppendRows(Table&& rows);

  void SetText(std::size_t row, std::size_t field, std::string_view text);
  void SetNumber(std::size_t row, std::size_t field, double value);
  void SetEmpty(std::size_t row, std::size_t field);
  void SetText(std::size_t row, std::string_view field, std::string_view text) {
    SetText(row, FieldIndex(field), text);
  }
  void SetNumber(std::size_t row, std::string_view field, double value) {
    SetNumber(row, FieldIndex(field), value);
  }
  void SetEmpty(std::size_t row, std::string_view field) { SetEmpty(row, FieldIndex(field)); }

  bool IsEmpty(std::size_t row, std::size_t field) const;
  // Empty cells read as "" and 0.
  std::string Text(std::size_t row, std::size_t field) const;
  // Appends what Text gives to `out`, without a string of its own: for
  // writers that build a whole file in one text.
  void AppendText(std::string& out, std::size_t row, std::size_t field) const;
  // The text of a text cell as it is stored, valid until the cell or the
  // table changes; nullopt for a cell that holds no text (empty or a
  // number).
  std::optional<std::string_view> StoredText(std::size_t row, std::size_t field) const;
  double Number(std::size_t row, std::size_t field) const;
  std::int32_t Integer(std::size_t row, std::size_t field) const;
  std::optional<double> NumberOrEmpty(std::size_t row, std::size_t field) const;
  // As the grid shows the cell (see FieldDef).
  std::string DisplayText(std::size_t row, std::size_t field) const;

  bool IsEmpty(std::size_t row, std::string_view field) const {
    return IsEmpty(row, FieldIndex(field));
  }
  std::string Text(std::size_t row, std::string_view field) const {
    return Text(row, FieldIndex(field));
  }
  double Number(std::size_t row, std::string_view field) const {
    return Number(row, FieldIndex(field));
  }
  std::int32_t Integer(std::size_t row, std::string_view field) const {
    return Integer(row, FieldIndex(field));
  }

  // The first row from `from` on whose fields all read (as Text) the given
  // values.
  struct Key {
    std::size_t field;
    std::string_view value;
  };
  std::optional<std::size_t> FindRow(std::initializer_list<Key> keys,
                                     TextMatch match = TextMatch::Exact,
                                     std::size_t from = 0) const;

 private:
  // One cell in 16 bytes: empty, a double, an int32 or a text. Texts of up
  // to 15 bytes (point names, sessions, flags) live in the cell itself;
  // longer ones in a block of their own that the cell owns.
  class Cell {
   public:
    enum class Kind : std::uint8_t { Empty, Float, Integer, Text };

    Cell() noexcept = default;
    Cell(const Cell& other) { CopyFrom(other); }
    Cell(Cell&& other) noexcept : raw_(other.raw_) { other.raw_[kTag] = kEmpty; }
    Cell& operator=(const Cell& other);
    Cell& operator=(Cell&& other) noexcept;
    ~Cell() { Release(); }

    Kind GetKind() const;
    double Float() const;
    std::int32_t Integer() const;
    std::string_view Text() const;

    void SetEmpty() noexcept;
    void SetFloat(double value) noexcept;
    void SetInteger(std::int32_t value) noexcept;
    void SetText(std::string_view text);

   private:
    static constexpr std::size_t kTag = 15;
    static constexpr std::size_t kInline = kTag;
    // Tags: the kind, or kShort plus the length of an inline text.
    static constexpr std::uint8_t kEmpty = 0, kFloat = 1, kInteger = 2, kLong = 3, kShort = 16;

    void CopyFrom(const Cell& other);
    void Release() noexcept;
    char* LongData() const;
    std::uint32_t LongSize() const;

    alignas(8) std::array<char, 16> raw_{};
  };
  static_assert(sizeof(Cell) == 16);

  const Cell& At(std::size_t row, std::size_t field) const;
  Cell& At(std::size_t row, std::size_t field);
  void RequireOpen() const;
  // The text of the cell as Text gives it; numbers are written into `buffer`.
  static constexpr std::size_t kNumberChars = 32;
  static std::string_view TextOf(const Cell& cell, char (&buffer)[kNumberChars]);

  const TableSchema* schema_;
  std::unordered_map<std::string_view, std::size_t> fieldIndex_;
  bool open_ = false;
  // A number of its own for every table object, a copy or a move included.
  struct Identity {
    std::uint64_t value = Next();
    Identity() = default;
    Identity(const Identity&) : value(Next()) {}
    Identity& operator=(const Identity&) {
      value = Next();
      return *this;
    }
    static std::uint64_t Next();
  };
  Identity identity_;
  std::uint64_t revision_ = 0;
  std::string fileName_;
  std::size_t rows_ = 0;
  std::vector<Cell> cells_;  // row-major, FieldCount() cells per row

  friend class RowKeyIndex;
};

// The first row of each combination of key values, for repeated lookups on
// a large table (one per baseline). It reads the keys from the table, which
// must outlive it; build it again after the key fields or the rows change.
// The rows' keys are hashed on the pool while it is built.
class RowKeyIndex {
 public:
  RowKeyIndex(const Table& table, std::vector<std::size_t> fields, TextMatch match);
  std::optional<std::size_t> Find(std::initializer_list<std::string_view> values) const;
  // Find, given a row that may hold the key: when it does, the first row of
  // its key is known without a lookup.
  std::optional<std::size_t> Find(std::initializer_list<std::string_view> values,
                                  std::size_t hint) const;

 private:
  std::uint64_t HashOfRow(std::size_t row) const;
  std::uint64_t HashOfValues(std::initializer_list<std::string_view> values) const;
  bool RowMatches(std::size_t row, std::initializer_list<std::string_view> values) const;
  bool SameKey(std::size_t a, std::size_t b) const;
  bool Same(std::string_view a, std::string_view b) const;

  const Table* table_;
  std::vector<std::size_t> fields_;
  TextMatch match_;
  // Open addressing with linear probing, at most half full: row + 1 (0 for
  // a free slot) with the upper half of the key's hash beside it, so that
  // most probes that miss never touch the table.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t rowPlusOne = 0;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> firstOfRow_;  // the first row of each row's key
};

// The "#" display patterns of the grids; significant-digit patterns use
// FormatSignificant of core/text.h.
std::string FormatHashPattern(double x, std::string_view pattern);

}  // namespace koral
