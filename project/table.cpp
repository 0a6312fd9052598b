/*
 * Holds typed rows and columns in memory and finds rows by key. A Table lays its cells row after
 * row in one flat vector, so a cell sits at row * FieldCount() + field, and its schema decides how
 * each value is converted when set and shown. Each Cell packs a number, a short text or a pointer
 * to a longer text into 16 bytes with a tag. Adding, dropping or setting through Table raises
 * revision_, and rows can be used only after Open. RowKeyIndex hashes the rows of a table once and
 * then answers key searches without scanning; it compares cells through the same TextOf as
 * FindRow.
 */
#include "project/table.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "core/gbk.h"
#include "core/text.h"
#include "core/thread_pool.h"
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
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(value);
  // The test is written as a negated "in range" so that NaN, which fails both comparisons, is
  // refused too. 2147483647.4 rounds down and passes, 2147483647.5 rounds up and throws.
  if (!(r >= std::numeric_limits<std::int32_t>::min() &&
        r <= std::numeric_limits<std::int32_t>::max())) {
    throw RangeError("'" + FormatGeneral15(value) + "' is out of range for field '" + f.name + "'");
  }
  return static_cast<std::int32_t>(r);
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string_view TrimmedView(std::string_view text) {
  // Cuts control characters and blanks, codes 0 to 32, at both ends without copying. Bytes from
  // 0x80 up stay because of the unsigned cast.
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

}  // namespace

// --- Cell ---

Table::Cell& Table::Cell::operator=(const Cell& other) {
  if (this != &other) {
    // The copy is made first: if its allocation throws, this cell still has its old content.
    Cell copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Table::Cell& Table::Cell::operator=(Cell&& other) noexcept {
  if (this != &other) {
    // The old buffer has to go before raw_ is overwritten, or its pointer would be lost.
    Release();
    raw_ = other.raw_;
    // The source must give up its tag, otherwise both cells would delete the same long text.
    other.raw_[kTag] = kEmpty;
  }
  return *this;
}

Table::Cell::Kind Table::Cell::GetKind() const {
  switch (static_cast<std::uint8_t>(raw_[kTag])) {
    case kEmpty:
      return Kind::Empty;
    case kFloat:
      return Kind::Float;
    case kInteger:
      return Kind::Integer;
    // Short texts carry their length in the tag and long ones use kLong, so both kinds of storage
    // end up here.
    default:
      return Kind::Text;
  }
}

double Table::Cell::Float() const {
  double value;
  // memcpy reads the value without alignment or aliasing trouble, as raw_ is a plain char array.
  // The caller has to check GetKind first, since nothing here looks at the tag.
  std::memcpy(&value, raw_.data(), sizeof value);
  return value;
}

std::int32_t Table::Cell::Integer() const {
  std::int32_t value;
  std::memcpy(&value, raw_.data(), sizeof value);
  return value;
}

std::string_view Table::Cell::Text() const {
  // A short text has the tag kShort plus its length, so a tag of kShort + 3 means three bytes at
  // the start of raw_. The view points into the cell or its buffer and ends with the next change
  // of the cell.
  const auto tag = static_cast<std::uint8_t>(raw_[kTag]);
  if (tag == kLong) return {LongData(), LongSize()};
  return {raw_.data(), static_cast<std::size_t>(tag - kShort)};
}

char* Table::Cell::LongData() const {
  char* data;
  std::memcpy(&data, raw_.data(), sizeof data);
  return data;
}

std::uint32_t Table::Cell::LongSize() const {
  std::uint32_t size;
  // A long text is stored as the pointer followed directly by its 32-bit length, as SetText lays
  // them out.
  std::memcpy(&size, raw_.data() + sizeof(char*), sizeof size);
  return size;
}

void Table::Cell::Release() noexcept {
  // Only a long text owns memory. Setting the tag to empty afterwards makes a second Release
  // harmless.
  if (static_cast<std::uint8_t>(raw_[kTag]) == kLong) delete[] LongData();
  raw_[kTag] = kEmpty;
}

void Table::Cell::CopyFrom(const Cell& other) {
  // Copying the bytes of a long text would share one buffer between two owners, so SetText
  // allocates a new one. The other branch overwrites raw_ without releasing it, so this cell must
  // not own a long text when it is called.
  if (static_cast<std::uint8_t>(other.raw_[kTag]) == kLong) {
    SetText(other.Text());
  } else {
    raw_ = other.raw_;
  }
}

void Table::Cell::SetEmpty() noexcept {
  Release();
}

void Table::Cell::SetFloat(double value) noexcept {
  Release();
  std::memcpy(raw_.data(), &value, sizeof value);
  raw_[kTag] = kFloat;
}

void Table::Cell::SetInteger(std::int32_t value) noexcept {
  Release();
  std::memcpy(raw_.data(), &value, sizeof value);
  raw_[kTag] = kInteger;
}

void Table::Cell::SetText(std::string_view text) {
  // The text may be this cell's own: build the new content before the old
  // one is released.
  std::array<char, 16> next{};
  if (text.size() <= kInline) {
    // An empty text is stored with the tag kShort and is of kind Text, not Empty. The test avoids
    // a memcpy from a view whose pointer may be null.
    if (!text.empty()) std::memcpy(next.data(), text.data(), text.size());
    next[kTag] = static_cast<char>(kShort + text.size());
  } else {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("table cell text too long");
    }
    // The allocation is the last step that can throw. Before it nothing in the cell has changed,
    // and after it the buffer reaches raw_ without a way out in between.
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(next.data(), &data, sizeof data);
    std::memcpy(next.data() + sizeof data, &size, sizeof size);
    next[kTag] = kLong;
  }
  Release();
  raw_ = next;
}

// --- Table ---

Table::Table(const TableSchema& schema) : schema_(&schema) {
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    fieldIndex_.emplace(schema.fields[i].name, i);
  }
}

std::uint64_t Table::Identity::Next() {
  static std::atomic<std::uint64_t> last{0};
  // The increment is atomic, so threads get different numbers. The first is 1, and 0 is not handed
  // out before the counter wraps.
  return ++last;
}

void Table::Open(std::string fileName) {
  ++revision_;
  fileName_ = std::move(fileName);
  // Has to be set before DeleteAllRows, which throws on a closed table.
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
  ++revision_;
  RequireOpen();
  // Adds one row of default cells at the end; the result is the index of that row, the count
  // before the increase.
  cells_.resize(cells_.size() + FieldCount());
  return rows_++;
}

void Table::ReserveRows(std::size_t rows) {
  cells_.reserve(rows * FieldCount());
}

void Table::DeleteRow(std::size_t row) {
  ++revision_;
  RequireOpen();
  if (row >= rows_) throw KoralError(Name() + ": no row " + std::to_string(row));
  // With 3 fields, row 2 is cells 6 to 8. The cells behind move down, so each later row's index
  // drops by one.
  const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row * FieldCount());
  cells_.erase(first, first + static_cast<std::ptrdiff_t>(FieldCount()));
  --rows_;
}

void Table::AppendRows(Table&& rows) {
  ++revision_;
  RequireOpen();
  rows.RequireOpen();
  // Cells hold no type of their own field, so they can be taken over unchecked only when both
  // tables use the very same schema object.
  if (rows.schema_ != schema_) throw KoralError(Name() + ": rows of " + rows.Name() + " appended");
  // Long texts change owner here instead of being copied.
  cells_.insert(cells_.end(), std::make_move_iterator(rows.cells_.begin()),
                std::make_move_iterator(rows.cells_.end()));
  rows_ += rows.rows_;
  rows.DeleteAllRows();
  // The moved-from cells hold nothing; their room goes back now, not when
  // `rows` ends, so that gathering parts never holds a file's cells twice.
  std::vector<Cell>().swap(rows.cells_);
}

void Table::DeleteAllRows() {
  ++revision_;
  RequireOpen();
  cells_.clear();
  rows_ = 0;
}

const Table::Cell& Table::At(std::size_t row, std::size_t field) const {
  RequireOpen();
  if (row >= rows_ || field >= FieldCount()) {
    throw KoralError(Name() + ": no cell " + std::to_string(row) + "," + std::to_string(field));
  }
  // The bounds are checked for row and field separately: a field that is too large could otherwise
  // land on a cell of the next row.
  return cells_[row * FieldCount() + field];
}

Table::Cell& Table::At(std::size_t row, std::size_t field) {
  // The cast is sound because this overload runs on a non-const table; it keeps the checks in one
  // place.
  return const_cast<Cell&>(static_cast<const Table&>(*this).At(row, field));
}

std::string_view Table::TextOf(const Cell& cell, char (&buffer)[kNumberChars]) {
  static_assert(kNumberChars >= kSignificantChars);
  // Texts are returned as views of the cell, numbers as views of `buffer`. The result is good only
  // until the cell changes or the buffer is used again, so comparing two cells takes two buffers.
  // An empty cell gives an empty view.
  switch (cell.GetKind()) {
    case Cell::Kind::Text:
      return cell.Text();
    case Cell::Kind::Float: {
      const char* end = FormatGeneral15To(buffer, cell.Float());
      return {buffer, static_cast<std::size_t>(end - buffer)};
    }
    case Cell::Kind::Integer: {
      const char* end = std::to_chars(buffer, buffer + kNumberChars, cell.Integer()).ptr;
      return {buffer, static_cast<std::size_t>(end - buffer)};
    }
    case Cell::Kind::Empty:
      break;
  }
  return {};
}

void Table::SetText(std::size_t row, std::size_t field, std::string_view text) {
  ++revision_;
  Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  switch (f.type) {
    case FieldType::Text:
      // Point names are mostly ASCII, one GBK byte per character.
      if (IsAscii(text)) {
        // The field size counts GBK bytes. For ASCII that equals the number of characters, so
        // "ABCDEF" in a field of size 4 is stored as "ABCD".
        cell.SetText(text.substr(0, f.size));
      } else {
        cell.SetText(CutToGbkBytes(text, f.size));
      }
      return;
    case FieldType::Float: {
      const std::string_view value = TrimmedView(text);
      // A number field given only blanks becomes Empty, whereas a text field keeps them as text.
      if (value.empty()) {
        cell.SetEmpty();
        return;
      }
      const auto v = TryParseNumber(value);
      // Parsing comes before the cell is touched, so a refused text leaves the old value. The
      // message quotes the text untrimmed.
      if (!v) throw NotAFloat(text, f);
      cell.SetFloat(*v);
      return;
    }
    case FieldType::Integer: {
      const std::string_view value = TrimmedView(text);
      if (value.empty()) {
        cell.SetEmpty();
        return;
      }
      const auto v = TryParseInt32(value);
      if (!v) throw NotAnInteger(text, f);
      cell.SetInteger(*v);
      return;
    }
  }
}

void Table::SetNumber(std::size_t row, std::size_t field, double value) {
  ++revision_;
  Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  switch (f.type) {
    case FieldType::Text: {
      // The general form is ASCII: cutting it is cutting bytes.
      char buffer[kNumberChars];
      const std::string_view text(
          buffer, static_cast<std::size_t>(FormatGeneral15To(buffer, value) - buffer));
      cell.SetText(text.substr(0, f.size));
      return;
    }
    case FieldType::Float:
      cell.SetFloat(value);
      return;
    case FieldType::Integer:
      // Rounding may throw RangeError; it runs before SetInteger, so the old value then remains.
      cell.SetInteger(RoundToInt32(value, f));
      return;
  }
}

void Table::SetEmpty(std::size_t row, std::size_t field) {
  ++revision_;
  At(row, field).SetEmpty();
}

bool Table::IsEmpty(std::size_t row, std::size_t field) const {
  return At(row, field).GetKind() == Cell::Kind::Empty;
}

std::string Table::Text(std::size_t row, std::size_t field) const {
  char buffer[kNumberChars];
  return std::string(TextOf(At(row, field), buffer));
}

void Table::AppendText(std::string& out, std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  if (cell.GetKind() == Cell::Kind::Float) {
    // Straight into `out`: the general form is written where it ends up.
    const std::size_t start = out.size();
    // Makes room for the longest general form, then cuts `out` back to what was really written.
    // `begin` stays valid since the second resize only shrinks.
    out.resize(start + kSignificantChars);
    char* const begin = out.data() + start;
    out.resize(start + static_cast<std::size_t>(FormatGeneral15To(begin, cell.Float()) - begin));
    return;
  }
  char buffer[kNumberChars];
  out += TextOf(cell, buffer);
}

std::optional<std::string_view> Table::StoredText(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  if (cell.GetKind() != Cell::Kind::Text) return std::nullopt;
  return cell.Text();
}

std::optional<double> Table::NumberOrEmpty(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  switch (cell.GetKind()) {
    case Cell::Kind::Float:
      return cell.Float();
    case Cell::Kind::Integer:
      return cell.Integer();
    case Cell::Kind::Text:
      // Text is parsed at each read and nothing is stored back. Text that is no number raises an
      // error instead of passing for empty.
      if (auto v = TryParseNumber(TrimmedView(cell.Text()))) return *v;
      throw NotAFloat(cell.Text(), schema_->fields[field]);
    case Cell::Kind::Empty:
      break;
  }
  return std::nullopt;
}

double Table::Number(std::size_t row, std::size_t field) const {
  // An empty cell counts as 0 here; callers that must tell the two apart use NumberOrEmpty.
  return NumberOrEmpty(row, field).value_or(0.0);
}

std::int32_t Table::Integer(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  switch (cell.GetKind()) {
    case Cell::Kind::Integer:
      return cell.Integer();
    case Cell::Kind::Float:
      // A float is rounded, but a text goes through the integer parser below and is not rounded.
      return RoundToInt32(cell.Float(), f);
    case Cell::Kind::Text:
      if (auto v = TryParseInt32(TrimmedView(cell.Text()))) return *v;
      throw NotAnInteger(cell.Text(), f);
    case Cell::Kind::Empty:
      break;
  }
  return 0;
}

std::string Table::DisplayText(std::size_t row, std::size_t field) const {
  const Cell& cell = At(row, field);
  const FieldDef& f = schema_->fields[field];
  if (cell.GetKind() == Cell::Kind::Float) {
    // The significant digits win over the pattern, and the general form serves when the field has
    // neither. Cells that are not floats ignore all of these.
    if (f.significantDigits > 0) return FormatSignificant(cell.Float(), f.significantDigits);
    if (!f.displayPattern.empty()) return FormatHashPattern(cell.Float(), f.displayPattern);
    return FormatGeneral15(cell.Float());
  }
  return Text(row, field);
}

std::optional<std::size_t> Table::FindRow(std::initializer_list<Key> keys, TextMatch match,
                                          std::size_t from) const {
  RequireOpen();
  for (const Key& k : keys) {
    // A field outside the table means no match rather than an error, and it makes the unchecked
    // cells_ access below valid.
    if (k.field >= FieldCount()) return std::nullopt;
  }
  char buffer[kNumberChars];
  for (std::size_t row = from; row < rows_; ++row) {
    bool all = true;
    for (const Key& k : keys) {
      // Values are compared as text, so an empty cell matches an empty key value. One buffer is
      // enough, as each view is used up before the next is made. With no keys at all, the row
      // `from` matches if it exists.
      const std::string_view value = TextOf(cells_[row * FieldCount() + k.field], buffer);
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

// --- RowKeyIndex ---

namespace {

// FNV-1a over the parts, each closed by a separator so that ("ab", "c") and
// ("a", "bc") hash apart, then a final mix so that the low bits that pick a
// slot depend on every byte.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t HashPart(std::uint64_t h, std::string_view part, TextMatch match) {
  for (char c : part) {
    // Folds just A to Z. Keys that count as equal without regard to ASCII case must hash alike, or
    // Find would look in the wrong slots.
    if (match == TextMatch::IgnoreAsciiCase && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  }
  return (h ^ 0x1F) * kFnvPrime;
}

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

std::uint32_t SlotHash(std::uint64_t h) {
  // Takes the upper half of the hash because the lower bits already choose the slot; together they
  // weed out most false matches before any cell is read.
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

RowKeyIndex::RowKeyIndex(const Table& table, std::vector<std::size_t> fields, TextMatch match)
    : table_(&table), fields_(std::move(fields)), match_(match) {
  const std::size_t rows = table.RowCount();
  // Slots store the row number plus one in 32 bits, with 0 for a free slot, so the last row plus
  // one has to fit.
  if (rows >= std::numeric_limits<std::uint32_t>::max()) {
    throw KoralError(table.Name() + ": too many rows to index");
  }
  // The capacity stays a power of two so that `& mask_` can replace a remainder, and at least
  // twice the rows so that probing always meets a free slot. 100 rows need 200, which gives 256
  // slots and a mask of 255.
  std::size_t capacity = 16;
  while (capacity < 2 * rows) capacity *= 2;
  slots_.resize(capacity);
  mask_ = capacity - 1;
  // The rows' hashes only read the table: on the pool, in chunks. The slots
  // are then taken in row order, so that the first row of a key keeps it.
  std::vector<std::uint64_t> hashes(rows);
  ForEachChunk(rows, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row) hashes[row] = HashOfRow(row);
  });
  // Holds for each row the first row with the same key. If rows 3 and 7 are equal, both entries
  // are 3; a row with a key of its own points to itself.
  firstOfRow_.resize(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint64_t h = hashes[row];
    // Linear probing: a taken slot with another key sends the search to the next one, wrapping
    // round at the end. Find must walk in the same way.
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.rowPlusOne == 0) {
        slot = {SlotHash(h), static_cast<std::uint32_t>(row + 1)};
        firstOfRow_[row] = static_cast<std::uint32_t>(row);
        break;
      }
      // An earlier row with the same key keeps its place.
      if (slot.hash == SlotHash(h) && SameKey(slot.rowPlusOne - 1, row)) {
        firstOfRow_[row] = slot.rowPlusOne - 1;
        break;
      }
    }
  }
}

std::uint64_t RowKeyIndex::HashOfRow(std::size_t row) const {
  char buffer[Table::kNumberChars];
  // Must treat the parts just as HashOfValues does, in the order of fields_, or stored rows would
  // not be found again. Both hash the text form, so a number cell is found by its printed text.
  std::uint64_t h = kFnvOffset;
  for (std::size_t field : fields_) {
    h = HashPart(h, Table::TextOf(table_->At(row, field), buffer), match_);
  }
  return Mix(h);
}

std::uint64_t RowKeyIndex::HashOfValues(std::initializer_list<std::string_view> values) const {
  std::uint64_t h = kFnvOffset;
  for (std::string_view v : values) h = HashPart(h, v, match_);
  return Mix(h);
}

bool RowKeyIndex::Same(std::string_view a, std::string_view b) const {
  return match_ == TextMatch::Exact ? a == b : EqualsIgnoringAsciiCase(a, b);
}

bool RowKeyIndex::SameKey(std::size_t a, std::size_t b) const {
  // Two buffers, because both cells may be numbers and a shared one would make them look equal.
  char bufferA[Table::kNumberChars], bufferB[Table::kNumberChars];
  for (std::size_t field : fields_) {
    if (!Same(Table::TextOf(table_->At(a, field), bufferA),
              Table::TextOf(table_->At(b, field), bufferB))) {
      return false;
    }
  }
  return true;
}

bool RowKeyIndex::RowMatches(std::size_t row,
                             std::initializer_list<std::string_view> values) const {
  char buffer[Table::kNumberChars];
  auto value = values.begin();
  for (std::size_t field : fields_) {
    // Steps through `values` along with fields_ and checks no end, so the caller must have made
    // sure that both have the same length.
    if (!Same(Table::TextOf(table_->At(row, field), buffer), *value++)) return false;
  }
  return true;
}

std::optional<std::size_t> RowKeyIndex::Find(std::initializer_list<std::string_view> values) const {
  // A key with the wrong number of parts matches nothing; the check also protects RowMatches.
  if (values.size() != fields_.size()) return std::nullopt;
  const std::uint64_t h = HashOfValues(values);
  for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    // A free slot ends the search: slots are filled along this same path and not freed, so the key
    // would have been met before it. Rows added or changed after the index was built are not taken
    // into account.
    if (slot.rowPlusOne == 0) return std::nullopt;
    if (slot.hash == SlotHash(h) && RowMatches(slot.rowPlusOne - 1, values)) {
      return slot.rowPlusOne - 1;
    }
  }
}

std::optional<std::size_t> RowKeyIndex::Find(std::initializer_list<std::string_view> values,
                                             std::size_t hint) const {
  // The hinted row is compared directly, which saves the hashing when the guess is right. A wrong
  // or out-of-range hint only leads to the normal search.
  if (hint < firstOfRow_.size() && values.size() == fields_.size() && RowMatches(hint, values)) {
    // Returns the first row of the key, not the hinted one, so a hint does not change the answer:
    // with equal rows 3 and 7, hint 7 still gives 3.
    return firstOfRow_[hint];
  }
  return Find(values);
}

std::string FormatHashPattern(double x, std::string_view pattern) {
  if (!std::isfinite(x)) return FormatGeneral15(x);
  const std::size_t point = pattern.find('.');
  int decimals = 0;
  if (point != std::string_view::npos) {
    for (char c : pattern.substr(point + 1)) {
      // Only '#' signs behind the point count: "0.##" allows two decimals, and a pattern without a
      // point allows none.
      if (c == '#') ++decimals;
    }
  }
  std::string s = FormatFixedTrimmed(x, decimals);
  // Zeros are cut only behind a point, so "100" keeps its own. Later the zero before the point
  // goes as well: "0.50" becomes "0.5" and then ".5", and "-0.5" becomes "-.5".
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
