#include "vectors/vector_file.h"

#include <gtest/gtest.h>

namespace koral {
namespace {

TEST(ReadVectorLines, TwelveFields) {
  auto r = ReadVectorLines({"A1  B2 0.1 0.2 0.3 1E-6 1E-6 1E-6 0 0 0 1"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].vector.from, "A1");
}

}  // namespace
}  // namespace koral
