#include "project/table.h"

#include <cmath>
#include <limits>

#include "core/gbk.h"
#include "core/text.h"
#include "vectors/vector_file.h"

namespace koral {

namespace {

ConversionError NotAFloat(std::string_view value, const FieldDef& f) {
  return ConversionError("'" + std::string(value) +
                         "' is not a valid floating point value for field '" + f.name + "'");
}

ConversionError NotAnInteger(std::string_view value, const FieldDef& f) {
  return ConversionError("'" + std::string(value) + "' is not a valid integer value for field '" +
                         f.name + "'");
}

std::int32_t RoundToInt32(double value, const FieldDef& f) {
  const double r = std::round(value);
  if (!(r >= std::numeric_limits<std::int32_t>::min() &&
        r <= std::numeric_limits<std::int32_t>::max())) {
    throw RangeError("'" + FormatGeneral15(value) + "' is out of range for field '" + f.name + "'");
  }
  return static_cast<std::int32_t>(r);
}

}  // namespace

Table::Table(const TableSchema& schema) : schema_(&schema) {
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    fieldIndex_.emplace(schema.fields[i].name, i);
  }
}

void Table::Open(std::string fileName) {
  fileName_ = std::move(fileName);
  open_ = true;
  DeleteAllRows();
}

void Table::RequireOpen() const {
  if (!open_) throw TableClosedError();
}

std::optional<std::size_t> Table::FindField(std::string_view name) const {
  const auto it = fieldIndex_.find(name);
  if (it == fieldIndex_.end()) return std::nullopt;
  return it->second;
}

std::size_t Table::FieldIndex(std::string_view name) const {
  if (auto i = FindField(name)) return *i;
  throw KoralError(Name() + ": Field '" + std::string(name) + "' not found");
}

std::size_t Table::AppendRow() {
  RequireOpen();
  cells_.resize(cells_.size() + FieldCount());
  return rows_++;
}

void Table::DeleteRow(std::size_t row) {
  RequireOpen();
  if (row >= rows_) throw KoralError(Name() + ": no row " + std::to_string(row));
  const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row * FieldCount());
  cells_.erase(first, first + static_cast<std::ptrdiff_t>(FieldCount()));
  --rows_;
}

void Table::DeleteAllRows() {
  RequireOpen();
  cells_.clear();
  rows_ = 0;
}

const Table::Cell& Table::At(std::size_t row, std::size_t field) const {
  RequireOpen();
  if (row >= rows_ || field >= FieldCount()) {
    throw KoralError(Name() + ": no cell " + std::to_string(row) + "," + std::to_string(field));
  }
  return cells_[row * FieldCount() + field];
}

Table::Cell& Table::At(std::size_t row, std::size_t field) {
  return const_cast<Cell&>(static_cast<const Table&>(*this).At(row, field));
}

void Table::SetText(std::size_t row, std::size_t field, std::string_view text) {
  Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  switch (f.type) {
    case FieldType::Text:
      cell = CutToGbkBytes(text, f.size);
      return;
    case FieldType::Float: {
      const std::string value = Trim(text);
      if (value.empty()) {
        cell = std::monostate{};
        return;
      }
      const auto v = TryParseNumber(value);
      if (!v) throw NotAFloat(text, f);
      cell = *v;
      return;
    }
    case FieldType::Integer: {
      const std::string value = Trim(text);
      if (value.empty()) {
        cell = std::monostate{};
        return;
      }
      const auto v = TryParseInt32(value);
      if (!v) throw NotAnInteger(text, f);
      cell = *v;
      return;
    }
  }
}

void Table::SetNumber(std::size_t row, std::size_t field, double value) {
  Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  switch (f.type) {
    case FieldType::Text:
      cell = CutToGbkBytes(FormatGeneral15(value), f.size);
      return;
    case FieldType::Float:
      cell = value;
      return;
    case FieldType::Integer:
      cell = RoundToInt32(value, f);
      return;
  }
}

void Table::SetEmpty(std::size_t row, std::size_t field) {
  At(row, field) = std::monostate{};
}

bool Table::IsEmpty(std::size_t row, std::size_t field) const {
  return std::holds_alternative<std::monostate>(At(row, field));
}

std::string Table::Text(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  if (const auto* d = std::get_if<double>(&cell)) return FormatGeneral15(*d);
  if (const auto* i = std::get_if<std::int32_t>(&cell)) return std::to_string(*i);
  return "";
}

std::optional<double> Table::NumberOrEmpty(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  if (const auto* i = std::get_if<std::int32_t>(&cell)) return *i;
  if (const auto* s = std::get_if<std::string>(&cell)) {
    if (auto v = TryParseNumber(Trim(*s))) return *v;
    throw NotAFloat(*s, schema_->fields[field]);
  }
  return std::nullopt;
}

double Table::Number(std::size_t row, std::size_t field) const {
  return NumberOrEmpty(row, field).value_or(0.0);
}

std::int32_t Table::Integer(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  if (const auto* i = std::get_if<std::int32_t>(&cell)) return *i;
  if (const auto* d = std::get_if<double>(&cell)) return RoundToInt32(*d, f);
  if (const auto* s = std::get_if<std::string>(&cell)) {
    if (auto v = TryParseInt32(Trim(*s))) return *v;
    throw NotAnInteger(*s, f);
  }
  return 0;
}

std::string Table::DisplayText(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  if (const auto* d = std::get_if<double>(&cell)) {
    if (f.significantDigits > 0) return FormatSignificant(*d, f.significantDigits);
    if (!f.displayPattern.empty()) return FormatHashPattern(*d, f.displayPattern);
    return FormatGeneral15(*d);
  }
  return Text(row, field);
}

std::optional<std::size_t> Table::FindRow(std::initializer_list<Key> keys, TextMatch match,
                                          std::size_t from) const {
  RequireOpen();
  for (const Key& k : keys) {
    if (k.field >= FieldCount()) return std::nullopt;
  }
  for (std::size_t row = from; row < rows_; ++row) {
    bool all = true;
    for (const Key& k : keys) {
      const Cell& cell = cells_[row * FieldCount() + k.field];
      const auto* s = std::get_if<std::string>(&cell);
      const std::string text = s ? std::string() : Text(row, k.field);
      const std::string_view value = s ? std::string_view(*s) : std::string_view(text);
      const bool same =
          match == TextMatch::Exact ? value == k.value : EqualsIgnoringAsciiCase(value, k.value);
      if (!same) {
        all = false;
        break;
      }
    }
    if (all) return row;
  }
  return std::nullopt;
}

RowKeyIndex::RowKeyIndex(const Table& table, std::vector<std::size_t> fields, TextMatch match)
    : match_(match), fieldCount_(fields.size()) {
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    std::string key;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      key += match_ == TextMatch::Exact ? table.Text(row, fields[i])
                                        : AsciiLower(table.Text(row, fields[i]));
      key += '\x1F';
    }
    first_.emplace(std::move(key), row);
  }
}

std::string RowKeyIndex::KeyOf(std::initializer_list<std::string_view> values) const {
  std::string key;
  for (std::string_view v : values) {
    key += match_ == TextMatch::Exact ? std::string(v) : AsciiLower(v);
    key += '\x1F';
  }
  return key;
}

std::optional<std::size_t> RowKeyIndex::Find(std::initializer_list<std::string_view> values) const {
  if (values.size() != fieldCount_) return std::nullopt;
  const auto it = first_.find(KeyOf(values));
  if (it == first_.end()) return std::nullopt;
  return it->second;
}

std::string FormatHashPattern(double x, std::string_view pattern) {
  if (!std::isfinite(x)) return FormatGeneral15(x);
  const std::size_t point = pattern.find('.');
  int decimals = 0;
  if (point != std::string_view::npos) {
    for (char c : pattern.substr(point + 1)) {
      if (c == '#') ++decimals;
    }
  }
  std::string s = FormatFixedTrimmed(x, decimals);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A zero that stands alone stays: an empty text would read as an empty cell.
  if (s.starts_with("0."))
    s.erase(0, 1);
  else if (s.starts_with("-0."))
    s.erase(1, 1);
  return s;
}

}  // namespace koral
