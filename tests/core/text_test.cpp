#include "core/text.h"

#include <gtest/gtest.h>

namespace koral {
namespace {

TEST(FormatFixed, GrowsAndPads) {
  EXPECT_EQ(FormatFixed(12.346, 3, 1), "12.3");
  EXPECT_EQ(FormatFixed(12.346, 8, 2), "   12.35");
}

}  // namespace
}  // namespace koral
