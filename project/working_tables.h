#pragma once
// The working tables of a workbook: the baseline vectors and every result, with their fields,
// sizes, display forms and grid columns.

#include <array>
#include <cstddef>
#include <limits>

#include "project/table.h"

namespace koral {

enum class TableId {
  ADOvector,         // baseline vectors and their residuals
  ADOwgs84,          // adjusted geocentric coordinates
  ADOblh,            // geodetic coordinates
  ADOgauscoor,       // Gauss plane coordinates
  ADOgausda,         // Gauss distances and azimuths
  ADOconstructcoor,  // independent plane coordinates
  ADOconstructda,    // independent distances and azimuths
  ADODistazim,       // station angles and distances
  ADOplanecoor,      // coordinates of the two-dimensional constrained adjustment
  ADOplaneda,        // its distances and azimuths
  ADOheight,         // fitted normal heights (heights/)
  ADOlocalxyz,       // local Cartesian coordinates of the 3-D constrained adjustment
};

// Every table in id order: a table added to the ids is added here, and
// everything sized by the tables follows kTableCount.
inline constexpr auto kAllTables = std::to_array<TableId>(
    {TableId::ADOvector, TableId::ADOwgs84, TableId::ADOblh, TableId::ADOgauscoor,
     TableId::ADOgausda, TableId::ADOconstructcoor, TableId::ADOconstructda, TableId::ADODistazim,
     TableId::ADOplanecoor, TableId::ADOplaneda, TableId::ADOheight, TableId::ADOlocalxyz});
inline constexpr std::size_t kTableCount = kAllTables.size();
static_assert(
    [] {
      for (std::size_t k = 0; k < kTableCount; ++k) {
        if (static_cast<std::size_t>(kAllTables[k]) != k) return false;
      }
      return true;
    }(),
    "kAllTables lists the table ids in their order");

// Lives as long as the program.
const TableSchema& SchemaOf(TableId id);

// Field ids of the working tables, so that a misspelt field does not
// compile. Each id is mapped once, in FieldNames below, to its Chinese field
// name, which is the field's name in the table and its grid title; the
// schemas are built from the same names. The two coordinate tables share
// PlaneField and the two side tables SideField, so one fill serves both; a
// table lacks the ids its schema does not name (ADOgauscoor has no 序号).
enum class VectorField {  // ADOvector
  From,
  To,
  DX,
  DY,
  DZ,
  Session,
  Status,
  Vdx,
  Vdy,
  Vdz,
  Dxx,
  Dyy,
  Dzz,
  Dxy,
  Dxz,
  Dyz
};
enum class Wgs84Field { Name, X, Y, Z };  // ADOwgs84
enum class BlhField { Name, B, L, H };    // ADOblh
enum class PlaneField {                   // ADOgauscoor, ADOconstructcoor, ADOplanecoor
  Number,
  Name,
  PointType,
  X,
  Y,
  Mx,
  My,
  Mp,
  Remark
};
enum class SideField {  // ADOgausda, ADOconstructda, ADOplaneda
  Number,
  From,
  To,
  Distance,
  DistanceError,
  Azimuth,
  AzimuthError,
  RelativePrecision  // ADOplaneda alone
};
enum class AngleField { Backsight, Station, Foresight, Distance, Angle };  // ADODistazim
enum class HeightField {                                                   // ADOheight
  Name,
  EllipsoidalHeight,  // h, m
  Undulation,         // N of the geoid model, m (0 without one)
  Anomaly,            // the fitted height anomaly zeta, m
  NormalHeight,       // H = h - N - zeta, m
  Kind,               // 拟合点, 检核点 or 待定点
  Residual,           // given minus fitted H, m: a fitting point's residual, a check point's discrepancy
  Limit,              // a check point's limit 30 sqrt(D) mm, in m
};
enum class LocalXyzField { Name, X, Y, Z, MX, MY, MZ };                    // ADOlocalxyz

template <class Id>
struct FieldNames;
template <>
struct FieldNames<VectorField> {
  static constexpr std::array<const char*, 16> names{
      "起点", "终点", "DX",  "DY",  "DZ",  "观测时段", "数据状态", "Vdx",
      "Vdy",  "Vdz",  "Dxx", "Dyy", "Dzz", "Dxy",      "Dxz",      "Dyz"};
};
template <>
struct FieldNames<Wgs84Field> {
  static constexpr std::array<const char*, 4> names{"点名", "X", "Y", "Z"};
};
template <>
struct FieldNames<BlhField> {
  static constexpr std::array<const char*, 4> names{"点名", "B", "L", "h"};
};
template <>
struct FieldNames<PlaneField> {
  static constexpr std::array<const char*, 9> names{"序号", "点名", "点类型", "x",   "y",
                                                    "Mx",   "My",   "Mp",     "备注"};
};
template <>
struct FieldNames<SideField> {
  static constexpr std::array<const char*, 8> names{"序号",     "起点", "终点",     "距离",
                                                    "距离误差", "方位", "方位误差", "相对精度"};
};
template <>
struct FieldNames<AngleField> {
  static constexpr std::array<const char*, 5> names{"backsight", "station", "foresight", "distance",
                                                    "angle"};
};

template <>
struct FieldNames<LocalXyzField> {
  static constexpr std::array<const char*, 7> names{"点名", "X", "Y", "Z", "MX", "MY", "MZ"};
};

// The columns of a line of the vector file, in file order.
inline constexpr std::array<VectorField, 13> kVectorFileColumns{
    VectorField::From, VectorField::To,      VectorField::DX,    VectorField::DY,  VectorField::DZ,
    VectorField::Dxx,  VectorField::Dyy,     VectorField::Dzz,   VectorField::Dxy, VectorField::Dxz,
    VectorField::Dyz,  VectorField::Session, VectorField::Status};

template <>
struct FieldNames<HeightField> {
  static constexpr std::array<const char*, 8> names{
      "点名", "大地高", "大地水准面差距", "高程异常", "正常高", "类型", "残差", "限差"};
};

template <class Id>
constexpr const char* FieldName(Id id) {
  return FieldNames<Id>::names[static_cast<std::size_t>(id)];
}

// The field positions of one table by id, resolved once before a loop over
// its rows. Resolving raises KoralError when the table lacks a field that is
// then asked for; Has tells beforehand.
template <class Id>
class FieldMap {
 public:
  static constexpr std::size_t kMissing = std::numeric_limits<std::size_t>::max();

  explicit FieldMap(const Table& table) {
    for (std::size_t i = 0; i < index_.size(); ++i) {
      index_[i] = table.FindField(FieldNames<Id>::names[i]).value_or(kMissing);
    }
    table_ = table.Name();
  }
  bool Has(Id id) const { return index_[static_cast<std::size_t>(id)] != kMissing; }
  std::size_t operator[](Id id) const {
    const std::size_t i = index_[static_cast<std::size_t>(id)];
    if (i == kMissing) {
      throw KoralError("internal: table " + table_ + " has no field " + FieldName(id));
    }
    return i;
  }

 private:
  std::array<std::size_t, FieldNames<Id>::names.size()> index_{};
  std::string table_;
};

}  // namespace koral
