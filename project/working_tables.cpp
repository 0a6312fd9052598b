#include "project/working_tables.h"

#include "vectors/vector_file.h"

namespace koral {

namespace {

FieldDef Text(const char* name, std::size_t size) {
  return {name, FieldType::Text, size, "", 0};
}
FieldDef Float(const char* name, const char* pattern = "", int significant = 0) {
  return {name, FieldType::Float, 0, pattern, significant};
}
FieldDef Integer(const char* name) {
  return {name, FieldType::Integer, 0, "", 0};
}

GridColumn Column(const char* field) {
  return {field, field, false, false, {}};
}
GridColumn Centred(const char* field) {
  return {field, field, false, true, {}};
}
GridColumn Titled(const char* field, const char* title) {
  return {field, title, false, false, {}};
}
GridColumn Hidden(const char* field) {
  return {field, field, true, false, {}};
}
GridColumn Picked(const char* field, std::vector<std::string> pickList) {
  return {field, field, false, false, std::move(pickList)};
}

constexpr std::size_t kName = kPointNameBytes;

TableSchema Vector() {
  TableSchema t{
      "ADOvector",
      {Text("起点", kName), Text("终点", kName), Float("DX"), Float("DY"), Float("DZ"),
       Text("观测时段", kSessionBytes), Text("数据状态", kStatusBytes), Float("Vdx", "###.#####"),
       Float("Vdy", "###.#####"), Float("Vdz", "###.#####"), Float("Dxx"), Float("Dyy"),
       Float("Dzz"), Float("Dxy"), Float("Dxz"), Float("Dyz")},
      {}};
  for (const FieldDef& f : t.fields) {
    GridColumn c = Centred(f.name.c_str());
    if (f.name == "数据状态") c.title = "删除状态";
    t.columns.push_back(c);
  }
  return t;
}

TableSchema Wgs84() {
  return {"ADOwgs84",
          {Text("点名", kName), Float("X"), Float("Y"), Float("Z")},
          {Column("点名"), Column("X"), Column("Y"), Column("Z")}};
}

TableSchema Blh() {
  return {"ADOblh",
          {Text("点名", kName), Text("B", 15), Text("L", 15), Float("h")},
          {Column("点名"), Column("B"), Column("L"), Column("h")}};
}

TableSchema GaussCoor() {
  return {
      "ADOgauscoor",
      {Text("点名", kName), Text("点类型", kName), Float("x", "##########.####"),
       Float("y", "##########.####"), Float("Mx", "", 6), Float("My", "", 6), Text("备注", kName)},
      {Column("点名"), Column("x"), Centred("Mx"), Centred("My"), Column("y"), Column("点类型"),
       Column("备注")}};
}

std::vector<FieldDef> SideFields(bool numbered) {
  std::vector<FieldDef> f;
  if (numbered) f.push_back(Integer("序号"));
  for (FieldDef d : {Text("起点", kName), Text("终点", kName), Float("距离"),
                     Float("距离误差", "", 5), Text("方位", kName), Float("方位误差", "", 5)}) {
    f.push_back(std::move(d));
  }
  return f;
}

std::vector<GridColumn> SideColumns(bool numbered) {
  std::vector<GridColumn> c;
  if (numbered) c.push_back(Hidden("序号"));
  for (const char* name : {"起点", "终点", "距离", "距离误差", "方位", "方位误差"}) {
    c.push_back(Column(name));
  }
  return c;
}

TableSchema GaussDa() {
  return {"ADOgausda", SideFields(false), SideColumns(false)};
}

TableSchema ConstructCoor() {
  return {"ADOconstructcoor",
          {Integer("序号"), Text("点名", kName), Text("点类型", kName), Float("x"), Float("y"),
           Float("Mx", "", 6), Float("My", "", 6), Float("Mp"), Text("备注", kName)},
          {Hidden("序号"), Column("点名"), Column("x"), Centred("Mx"), Column("y"), Centred("My"),
           Centred("Mp"), Picked("点类型", {"木桩", "砼铁心", "砼桩", "刻十", "刻石"}),
           Picked("备注", {"公路边", "山坡上", "山脊上", "小路边", "公路上"})}};
}

TableSchema ConstructDa() {
  return {"ADOconstructda", SideFields(true), SideColumns(true)};
}

TableSchema DistAzim() {
  return {"ADODistazim",
          {Text("backsight", kName), Text("station", kName), Text("foresight", kName),
           Float("distance", "#######.####"), Text("angle", 15)},
          {Titled("backsight", "后视"), Titled("station", "测站"), Titled("foresight", "前视"),
           Titled("distance", "距离"), Titled("angle", "角度")}};
}

}  // namespace

const TableSchema& SchemaOf(TableId id) {
  static const std::array<TableSchema, 8> schemas{
      Vector(), Wgs84(), Blh(), GaussCoor(), GaussDa(), ConstructCoor(), ConstructDa(), DistAzim()};
  return schemas[static_cast<std::size_t>(id)];
}

}  // namespace koral
