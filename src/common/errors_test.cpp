/*
 * Checks that a derived error reports its own kind, not its base's, and a standard exception its
 * qualified name.
 */
#include "common/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ErrorTypeName, OurKindsByKindOthersByDemangledType) {
  EXPECT_EQ(common::error_type_name(common::ValueError("")), "ValueError");
  EXPECT_EQ(common::error_type_name(common::DataError("")), "DataError");
  EXPECT_EQ(common::error_type_name(std::out_of_range("")), "std::out_of_range");
}

}  // namespace
