#include "vectors/vector_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "core/gbk.h"
#include "core/text.h"
#include "core/thread_pool.h"

namespace koral {

VectorLineError::VectorLineError(int line, const std::string& detail)
    : ConversionError("第" + std::to_string(line) + "行: " + detail),
      line_(line),
      detail_(detail) {}

bool IsExcludedStatus(const std::string& status) {
  std::string s;
  for (char c : status) {
    if (c != ' ') s.push_back(c);
  }
  return s == "*";
}

std::optional<std::string> VectorValueFault(std::size_t field, double value,
                                            std::string_view text) {
  if (field < 2 || field > 10) return std::nullopt;
  // Formed only for a value that is refused: every field of every line of a
  // large file comes through here.
  const auto shown = [&] {
    return "字段 " + std::string(kVectorFieldNames[field]) + " 的值 '" + std::string(text) + "' ";
  };
  if (field <= 4) {
    if (std::fabs(value) <= kMaxComponentMetres) return std::nullopt;
    return shown() + "超出范围(基线分量的绝对值不超过10000 km)";
  }
  if (field <= 7) {
    // A variance of 0 is left to the adjustment, which names the vector
    // whose covariance it cannot invert.
    if (value < 0) return shown() + "小于0(方差不能为负数)";
    if (value <= kMaxCovarianceSquareMetres) return std::nullopt;
    return shown() + "超出范围(方差不超过1E+14平方米)";
  }
  if (std::fabs(value) <= kMaxCovarianceSquareMetres) return std::nullopt;
  return shown() + "超出范围(协方差的绝对值不超过1E+14平方米)";
}

namespace {

double ReadDouble(const std::string& text, std::size_t field, int line) {
  if (auto v = TryParseNumber(text)) return *v;
  throw VectorLineError(line, "'" + text + "' is not a valid floating point value for field '" +
                                  kVectorFieldNames[field] + "'");
}

float ReadFloat(const std::string& text, std::size_t field, int line) {
  const double v = ReadDouble(text, field, line);
  if (std::fabs(v) > std::numeric_limits<float>::max()) {
    throw VectorLineError(
        line, "'" + text + "' is out of range for field '" + kVectorFieldNames[field] + "'");
  }
  if (auto fault = VectorValueFault(field, v, text)) throw VectorLineError(line, *fault);
  return static_cast<float>(v);
}

double ReadComponent(const std::string& text, std::size_t field, int line) {
  const double v = ReadDouble(text, field, line);
  if (auto fault = VectorValueFault(field, v, text)) throw VectorLineError(line, *fault);
  return v;
}

}  // namespace

namespace {

// One pass over the lines: the records, and on request the point names and
// the lines too short to be baselines, each line split once.
void Scan(const std::vector<std::string>& lines, std::vector<VectorRecord>& records,
          std::vector<std::string>* names, std::vector<ShortLine>* shortLines) {
  std::unordered_set<std::string> keys;
  auto addName = [&](const std::string& field) {
    std::string name = CutToGbkBytes(field, kPointNameBytes);
    if (keys.insert(AsciiLower(name)).second) names->push_back(std::move(name));
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    const std::string line = Trim(lines[i]);
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitFields(line, " ");
    if (names && f.size() >= 2) {
      addName(f[0]);
      addName(f[1]);
    }
    if (f.size() < 12) {
      if (shortLines) shortLines->push_back({lineNo, f.size()});
      continue;
    }
    VectorRecord r;
    r.line = lineNo;
    tvectordata& v = r.vector;
    v.from = CutToGbkBytes(f[0], kPointNameBytes);
    v.to = CutToGbkBytes(f[1], kPointNameBytes);
    v.dx = ReadComponent(f[2], 2, lineNo);
    v.dy = ReadComponent(f[3], 3, lineNo);
    v.dz = ReadComponent(f[4], 4, lineNo);
    v.dxx = ReadFloat(f[5], 5, lineNo);
    v.dyy = ReadFloat(f[6], 6, lineNo);
    v.dzz = ReadFloat(f[7], 7, lineNo);
    v.dxy = ReadFloat(f[8], 8, lineNo);
    v.dxz = ReadFloat(f[9], 9, lineNo);
    v.dyz = ReadFloat(f[10], 10, lineNo);
    v.session = CutToGbkBytes(f[11], kSessionBytes);
    if (f.size() > 12) r.status = CutToGbkBytes(f[12], kStatusBytes);
    records.push_back(std::move(r));
  }
}

}  // namespace

std::vector<VectorRecord> ReadVectorLines(const std::vector<std::string>& lines) {
  std::vector<VectorRecord> records;
  Scan(lines, records, nullptr, nullptr);
  return records;
}

VectorFileScan ScanVectorLines(const std::vector<std::string>& lines) {
  VectorFileScan scan;
  Scan(lines, scan.records, &scan.pointNames, &scan.shortLines);
  return scan;
}

std::vector<tvectordata> VectorsInUse(const std::vector<VectorRecord>& records) {
  std::vector<tvectordata> used;
  for (const VectorRecord& r : records) {
    if (!IsExcludedStatus(r.status)) used.push_back(r.vector);
  }
  return used;
}

namespace {

// Eight bytes with their ASCII capitals made small; other bytes, those of
// multi-byte characters included, are kept. No carry crosses a byte: each
// sum stays below 0x100.
std::uint64_t LowerWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t low7 = w & (0x7F * kOnes);
  const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
  const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t capitals = (atLeastA ^ aboveZ) & ~w & (0x80 * kOnes);
  return w | (capitals >> 2);
}

std::uint64_t WordAt(std::string_view s, std::size_t i) {
  std::uint64_t w = 0;
  std::memcpy(&w, s.data() + i, std::min<std::size_t>(8, s.size() - i));
  return w;
}

// A name with the hash of its small-letter form, so that a set holds views
// of the names as they are spelled, not a lowered copy of each. The first
// sixteen bytes, lowered, are kept beside the view: most names are no
// longer, and comparing them then never reaches into the large text the
// view points to.
struct CaseBlindName {
  std::string_view text;
  std::uint64_t head[2] = {0, 0};
  std::uint64_t hash;

  explicit CaseBlindName(std::string_view name) : text(name), hash(name.size()) {
    for (std::size_t i = 0; i < name.size(); i += 8) {
      const std::uint64_t word = LowerWord(WordAt(name, i));
      if (i < 16) head[i / 8] = word;
      hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
      hash ^= hash >> 29;
    }
  }
  bool operator==(const CaseBlindName& other) const {
    if (hash != other.hash || text.size() != other.text.size() || head[0] != other.head[0] ||
        head[1] != other.head[1]) {
      return false;
    }
    for (std::size_t i = 16; i < text.size(); i += 8) {
      if (LowerWord(WordAt(text, i)) != LowerWord(WordAt(other.text, i))) return false;
    }
    return true;
  }
};
// Names each once, without regard to case, in the order they were first
// added: open addressing over their places in the list, at most half full,
// with the upper half of each name's hash beside its place, so that most
// probes that miss never reach the names themselves.
class CaseBlindList {
 public:
  explicit CaseBlindList(std::size_t expected = 0) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    Rehash(capacity);
    names_.reserve(expected);
  }

  // Adds the name unless one equal to it is listed.
  void Add(const CaseBlindName& name) {
    if (2 * (names_.size() + 1) > slots_.size()) Rehash(2 * slots_.size());
    const auto tag = static_cast<std::uint32_t>(name.hash >> 32);
    for (std::size_t i = name.hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.placePlusOne == 0) {
        names_.push_back(name);
        slot = {tag, static_cast<std::uint32_t>(names_.size())};
        return;
      }
      if (slot.tag == tag && names_[slot.placePlusOne - 1] == name) return;
    }
  }

  const std::vector<CaseBlindName>& Names() const { return names_; }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t placePlusOne = 0;  // 0: free
  };

  void Rehash(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (std::size_t k = 0; k < names_.size(); ++k) {
      const CaseBlindName& name = names_[k];
      std::size_t i = name.hash & mask_;
      while (slots_[i].placePlusOne != 0) i = (i + 1) & mask_;
      slots_[i] = {static_cast<std::uint32_t>(name.hash >> 32), static_cast<std::uint32_t>(k + 1)};
    }
  }

  std::vector<CaseBlindName> names_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Items a part of the name lists below takes at least.
constexpr std::size_t kNameItemsPerPart = 16384;

// The names that each(i, add) hands to `add` for the items [0, count), each
// once without regard to case, spelled as first met, in order of first
// appearance. Parts of the items are listed on the pool, each apart, and
// merged in part order: a name first met in a later part is listed after
// every name of the earlier parts, as a walk from the top lists it.
template <typename Each>
std::vector<std::string> DistinctNames(std::size_t count, const Each& each) {
  const std::size_t threads = WorkerThreads();
  const std::size_t parts = threads <= 1 || count < 2 * kNameItemsPerPart
                                ? 1
                                : std::min(4 * threads, count / kNameItemsPerPart);
  const std::size_t size = (count + parts - 1) / parts;
  std::vector<CaseBlindList> lists(parts);
  ForEach(parts, [&](std::size_t p) {
    const std::size_t begin = p * size, end = std::min(count, begin + size);
    CaseBlindList list(end > begin ? (end - begin) / 2 : 0);
    const auto add = [&list](std::string_view name) { list.Add(CaseBlindName(name)); };
    for (std::size_t i = begin; i < end; ++i) each(i, add);
    lists[p] = std::move(list);
  });
  CaseBlindList merged = std::move(lists[0]);
  for (std::size_t p = 1; p < parts; ++p) {
    for (const CaseBlindName& name : lists[p].Names()) merged.Add(name);
    lists[p] = CaseBlindList();
  }
  std::vector<std::string> names;
  names.reserve(merged.Names().size());
  for (const CaseBlindName& name : merged.Names()) names.emplace_back(name.text);
  return names;
}

// The part of a field that a point name keeps: its first 20 GBK bytes.
std::string_view PointNameOf(std::string_view field) {
  const std::string_view head = field.substr(0, kPointNameBytes);
  if (std::all_of(head.begin(), head.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return head;
  }
  return field.substr(0, CutToGbkBytes(field, kPointNameBytes).size());
}

template <typename Lines>
std::vector<std::string> CollectNames(const Lines& lines) {
  // The first two fields of each line as SplitFields gives them on the
  // trimmed line, without splitting the rest; the names are views into the
  // lines, which outlive the lists.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  return DistinctNames(lines.size(), [&](std::size_t i, const auto& add) {
    std::string_view line = lines[i];
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    const std::size_t end0 = line.find(' ');
    if (end0 == std::string_view::npos) return;
    // The trimmed line ends in a non-blank, so a second field follows.
    const std::size_t start1 = line.find_first_not_of(' ', end0);
    const std::size_t end1 = line.find(' ', start1);
    add(PointNameOf(line.substr(0, end0)));
    add(PointNameOf(line.substr(start1, end1 == std::string_view::npos ? end1 : end1 - start1)));
  });
}

}  // namespace

std::vector<std::string> CollectPointNames(const std::vector<std::string>& lines) {
  return CollectNames(lines);
}

std::vector<std::string> CollectPointNames(std::span<const std::string_view> lines) {
  return CollectNames(lines);
}

std::vector<std::string> PointListOf(const std::vector<tvectordata>& vectors) {
  // The names are views of the vectors' own, which outlive the lists.
  return DistinctNames(vectors.size(), [&](std::size_t i, const auto& add) {
    add(vectors[i].from);
    add(vectors[i].to);
  });
}

std::string FormatGeneral15(double x) {
  return FormatSignificant(x, 15);
}

char* FormatGeneral15To(char* out, double x) {
  return FormatSignificantTo(out, x, 15);
}

std::string WriteVectorLine(const VectorExportRow& row) {
  std::string line = row.from + " " + row.to + " ";
  for (const std::optional<double>& v : row.values) {
    if (v) line += FormatGeneral15(*v);
    line += " ";
  }
  line += row.session + " " + row.status + " ";
  return line;
}

}  // namespace koral
