/*
 * Defines the fixed layout of the workbook's working tables: for each one a table name, its stored
 * fields and its grid columns. Small helpers build single field and column definitions, one
 * function per table combines them, and SchemaOf hands out the result by TableId. Field names come
 * from the FieldName overloads rather than literals, so the field list and the column list of a
 * table refer to the same text. The schemas are built together on the first call of SchemaOf and
 * are read-only from then on.
 */
#include "project/working_tables.h"

#include "vectors/vector_file.h"

namespace koral {

namespace {

// Only text fields carry a size; the float and integer helpers leave it 0.
FieldDef Text(const char* name, std::size_t size) {
  return {name, FieldType::Text, size, "", 0};
}
// The two options are independent, but the pattern comes first, so a field that needs only
// significant digits passes an empty one: Float(name, "", 6). No field here sets both.
FieldDef Float(const char* name, const char* pattern = "", int significant = 0) {
  return {name, FieldType::Float, 0, pattern, significant};
}
FieldDef Integer(const char* name) {
  return {name, FieldType::Integer, 0, "", 0};
}

// The column helpers take the field name as the title too; only Titled, and Vector for its status
// column, give a different heading. Columns refer to fields by name, so a grid may show them in
// another order than the table stores them.
GridColumn Column(const char* field) {
  return {field, field, false, false, {}};
}
GridColumn Centred(const char* field) {
  return {field, field, false, true, {}};
}
GridColumn Titled(const char* field, const char* title) {
  return {field, title, false, false, {}};
}
// The field stays in the table and in the column list, but its column is flagged as hidden.
GridColumn Hidden(const char* field) {
  return {field, field, true, false, {}};
}
GridColumn Picked(const char* field, std::vector<std::string> pickList) {
  return {field, field, false, false, std::move(pickList)};
}

constexpr std::size_t kName = kPointNameBytes;

using V = VectorField;
using P = PlaneField;
using D = SideField;
using A = AngleField;

TableSchema Vector() {
  TableSchema t{
      "ADOvector",
      {Text(FieldName(V::From), kName), Text(FieldName(V::To), kName), Float(FieldName(V::DX)),
       Float(FieldName(V::DY)), Float(FieldName(V::DZ)), Text(FieldName(V::Session), kSessionBytes),
       Text(FieldName(V::Status), kStatusBytes), Float(FieldName(V::Vdx), "###.#####"),
       Float(FieldName(V::Vdy), "###.#####"), Float(FieldName(V::Vdz), "###.#####"),
       Float(FieldName(V::Dxx)), Float(FieldName(V::Dyy)), Float(FieldName(V::Dzz)),
       Float(FieldName(V::Dxy)), Float(FieldName(V::Dxz)), Float(FieldName(V::Dyz))},
      {}};
  // The grid is derived from the field list, so a field added above gets a centred column in the
  // same place without further work.
  for (const FieldDef& f : t.fields) {
    GridColumn c = Centred(f.name.c_str());
    // Only the heading changes; the column still refers to the field by its own name.
    if (f.name == FieldName(V::Status)) c.title = "删除状态";
    t.columns.push_back(c);
  }
  return t;
}

TableSchema Wgs84() {
  using W = Wgs84Field;
  return {"ADOwgs84",
          {Text(FieldName(W::Name), kName), Float(FieldName(W::X)), Float(FieldName(W::Y)),
           Float(FieldName(W::Z))},
          {Column(FieldName(W::Name)), Column(FieldName(W::X)), Column(FieldName(W::Y)),
           Column(FieldName(W::Z))}};
}

TableSchema Blh() {
  using B = BlhField;
  return {"ADOblh",
          {Text(FieldName(B::Name), kName), Text(FieldName(B::B), 15), Text(FieldName(B::L), 15),
           Float(FieldName(B::H))},
          {Column(FieldName(B::Name)), Column(FieldName(B::B)), Column(FieldName(B::L)),
           Column(FieldName(B::H))}};
}

TableSchema GaussCoor() {
  return {"ADOgauscoor",
          {Text(FieldName(P::Name), kName), Text(FieldName(P::PointType), kName),
           Float(FieldName(P::X), "##########.####"), Float(FieldName(P::Y), "##########.####"),
           Float(FieldName(P::Mx), "", 6), Float(FieldName(P::My), "", 6),
           Text(FieldName(P::Remark), kName)},
          {Column(FieldName(P::Name)), Column(FieldName(P::X)), Centred(FieldName(P::Mx)),
           Centred(FieldName(P::My)), Column(FieldName(P::Y)), Column(FieldName(P::PointType)),
           Column(FieldName(P::Remark))}};
}

// Shared by ADOgausda (without the number) and ADOconstructda (with it), so a change here alters
// both tables. SideColumns must be kept in step, as it lists the same fields separately.
std::vector<FieldDef> SideFields(bool numbered) {
  std::vector<FieldDef> f;
  if (numbered) f.push_back(Integer(FieldName(D::Number)));
  // The elements of a braced list are const, so the loop takes each one by value; moving from that
  // copy is then possible.
  for (FieldDef d :
       {Text(FieldName(D::From), kName), Text(FieldName(D::To), kName),
        Float(FieldName(D::Distance)), Float(FieldName(D::DistanceError), "", 5),
        Text(FieldName(D::Azimuth), kName), Float(FieldName(D::AzimuthError), "", 5)}) {
    f.push_back(std::move(d));
  }
  return f;
}

// Takes the same flag as SideFields. A caller must pass both the same value, or the hidden number
// column would refer to a field the table lacks, or the field would have no column.
std::vector<GridColumn> SideColumns(bool numbered) {
  std::vector<GridColumn> c;
  if (numbered) c.push_back(Hidden(FieldName(D::Number)));
  for (D id : {D::From, D::To, D::Distance, D::DistanceError, D::Azimuth, D::AzimuthError}) {
    c.push_back(Column(FieldName(id)));
  }
  return c;
}

TableSchema GaussDa() {
  return {"ADOgausda", SideFields(false), SideColumns(false)};
}

TableSchema ConstructCoor() {
  // Fields and columns are ordered separately here: the point type is stored third but shown next
  // to last, beside the remark, where both offer a pick list.
  return {"ADOconstructcoor",
          {Integer(FieldName(P::Number)), Text(FieldName(P::Name), kName),
           Text(FieldName(P::PointType), kName), Float(FieldName(P::X)), Float(FieldName(P::Y)),
           Float(FieldName(P::Mx), "", 6), Float(FieldName(P::My), "", 6), Float(FieldName(P::Mp)),
           Text(FieldName(P::Remark), kName)},
          {Hidden(FieldName(P::Number)), Column(FieldName(P::Name)), Column(FieldName(P::X)),
           Centred(FieldName(P::Mx)), Column(FieldName(P::Y)), Centred(FieldName(P::My)),
           Centred(FieldName(P::Mp)),
           Picked(FieldName(P::PointType), {"木桩", "砼铁心", "砼桩", "刻十", "刻石"}),
           Picked(FieldName(P::Remark), {"公路边", "山坡上", "山脊上", "小路边", "公路上"})}};
}

TableSchema ConstructDa() {
  return {"ADOconstructda", SideFields(true), SideColumns(true)};
}

TableSchema DistAzim() {
  return {"ADODistazim",
          {Text(FieldName(A::Backsight), kName), Text(FieldName(A::Station), kName),
           Text(FieldName(A::Foresight), kName), Float(FieldName(A::Distance), "#######.####"),
           Text(FieldName(A::Angle), 15)},
          {Titled(FieldName(A::Backsight), "后视"), Titled(FieldName(A::Station), "测站"),
           Titled(FieldName(A::Foresight), "前视"), Titled(FieldName(A::Distance), "距离"),
           Titled(FieldName(A::Angle), "角度")}};
}

// The constrained plane coordinates, in metres as ADOgauscoor keeps them;
// 点类型 tells held, weighted and new points apart.
TableSchema PlaneCoor() {
  // Each coordinate is followed directly by its error, in the fields and in the grid alike.
  return {"ADOplanecoor",
          {Text(FieldName(P::Name), kName), Float(FieldName(P::X), "##########.####"),
           Float(FieldName(P::Mx), "", 6), Float(FieldName(P::Y), "##########.####"),
           Float(FieldName(P::My), "", 6), Float(FieldName(P::Mp), "", 6),
           Text(FieldName(P::PointType), kName)},
          {Column(FieldName(P::Name)), Column(FieldName(P::X)), Centred(FieldName(P::Mx)),
           Column(FieldName(P::Y)), Centred(FieldName(P::My)), Centred(FieldName(P::Mp)),
           Column(FieldName(P::PointType))}};
}

TableSchema PlaneDa() {
  std::vector<FieldDef> f;
  std::vector<GridColumn> c;
  // One pass fills both lists, so fields and columns keep the same order.
  for (D id : {D::From, D::To, D::Distance, D::DistanceError, D::RelativePrecision, D::Azimuth,
               D::AzimuthError}) {
    const char* name = FieldName(id);
    switch (id) {
      case D::From:
      case D::To:
      case D::Azimuth:
        f.push_back(Text(name, kName));
        break;
      case D::RelativePrecision:
        f.push_back(Text(name, 16));
        break;
      case D::DistanceError:
      case D::AzimuthError:
        f.push_back(Float(name, "", 5));
        break;
      // Distance is the only listed field that arrives here. A field added to the loop without a
      // case of its own becomes a plain float, which would be wrong for text.
      default:
        f.push_back(Float(name));
    }
    c.push_back(Column(name));
  }
  return {"ADOplaneda", std::move(f), std::move(c)};
}

TableSchema Height() {
  using H = HeightField;
  TableSchema t{"ADOheight",
                {Text(FieldName(H::Name), kName), Float(FieldName(H::EllipsoidalHeight)),
                 Float(FieldName(H::Undulation)), Float(FieldName(H::Anomaly)),
                 Float(FieldName(H::NormalHeight)), Text(FieldName(H::Kind), kName),
                 Float(FieldName(H::Residual)), Float(FieldName(H::Limit))},
                {}};
  for (const FieldDef& f : t.fields) {
    // The name is compared by content, since f.name is a string object; the kind is the one
    // centred column.
    t.columns.push_back(f.name == FieldName(H::Kind) ? Centred(f.name.c_str())
                                                     : Column(f.name.c_str()));
  }
  return t;
}

// Metres throughout, the errors as well: the table is for machines as much
// as for the grid.
TableSchema LocalXyz() {
  using L = LocalXyzField;
  // The name is the only text field; the loop appends six plain floats, and the columns are then
  // taken from all seven fields in order.
  TableSchema t{"ADOlocalxyz", {Text(FieldName(L::Name), kName)}, {}};
  for (L id : {L::X, L::Y, L::Z, L::MX, L::MY, L::MZ}) t.fields.push_back(Float(FieldName(id)));
  for (const FieldDef& f : t.fields) t.columns.push_back(Column(f.name.c_str()));
  return t;
}

}  // namespace

const TableSchema& SchemaOf(TableId id) {
  // The position in this list is the table's id: the entries must stand in the order of the
  // TableId values, and the compiler does not notice two that are swapped. A new table needs its
  // entry at the matching place. Being a function-local static, the array is built once, even when
  // threads make the first call together, and the returned references stay valid until the program
  // ends.
  static const std::array<TableSchema, kTableCount> schemas{
      Vector(), Wgs84(), Blh(), GaussCoor(), GaussDa(), ConstructCoor(), ConstructDa(), DistAzim(),
      PlaneCoor(), PlaneDa(), Height(), LocalXyz()};
  // The index is not range-checked, so id must be a real table id below kTableCount.
  return schemas[static_cast<std::size_t>(id)];
}

}  // namespace koral
