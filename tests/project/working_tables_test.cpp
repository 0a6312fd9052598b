#include "project/working_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vectors/vector_file.h"

namespace koral {
namespace {

template <class Id>
std::vector<std::string> Resolved(TableId table, std::size_t count) {
  const Table t(SchemaOf(table));
  const FieldMap<Id> map(t);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    const Id id = static_cast<Id>(i);
    if (map.Has(id)) names.push_back(t.Fields()[map[id]].name);
  }
  return names;
}

std::vector<std::string> FieldsOf(TableId table) {
  std::vector<std::string> names;
  for (const FieldDef& f : SchemaOf(table).fields) names.push_back(f.name);
  return names;
}

// Every field of every table has an id, and the ids of a shared enum find
// exactly the fields their table has, in the table's order.
TEST(WorkingTables, EveryFieldHasItsTypedId) {
  EXPECT_EQ(Resolved<VectorField>(TableId::ADOvector, 16), FieldsOf(TableId::ADOvector));
  EXPECT_EQ(Resolved<Wgs84Field>(TableId::ADOwgs84, 4), FieldsOf(TableId::ADOwgs84));
  EXPECT_EQ(Resolved<BlhField>(TableId::ADOblh, 4), FieldsOf(TableId::ADOblh));
  EXPECT_EQ(Resolved<AngleField>(TableId::ADODistazim, 5), FieldsOf(TableId::ADODistazim));
  EXPECT_EQ(Resolved<SideField>(TableId::ADOconstructda, 7), FieldsOf(TableId::ADOconstructda));
  EXPECT_EQ(Resolved<PlaneField>(TableId::ADOconstructcoor, 9),
            FieldsOf(TableId::ADOconstructcoor));

  // The Gauss tables lack the number (and the coordinates Mp); their fields
  // come in another order, which the map follows.
  const Table gauss(SchemaOf(TableId::ADOgauscoor));
  const FieldMap<PlaneField> map(gauss);
  EXPECT_FALSE(map.Has(PlaneField::Number));
  EXPECT_FALSE(map.Has(PlaneField::Mp));
  EXPECT_THROW(map[PlaneField::Mp], KoralError);
  EXPECT_EQ(gauss.Fields()[map[PlaneField::Remark]].name, "备注");
  EXPECT_FALSE(FieldMap<SideField>(Table(SchemaOf(TableId::ADOgausda))).Has(SideField::Number));
}

TEST(WorkingTables, VectorFileColumnsAreTheFileOrder) {
  ASSERT_EQ(kVectorFileColumns.size(), kVectorFieldNames.size());
  for (std::size_t i = 0; i < kVectorFileColumns.size(); ++i) {
    EXPECT_STREQ(FieldName(kVectorFileColumns[i]), kVectorFieldNames[i]) << i;
  }
}

}  // namespace
}  // namespace koral
