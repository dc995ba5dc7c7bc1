/*
 * Checks the readers on bools, padded text, fractions, null, NaN and values past the int64 range.
 */
#include "common/tolerant.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Tolerant, FloatAndIntReaders) {
  EXPECT_EQ(py_float(Json(true)), 1.0);
  EXPECT_EQ(py_float(Json(" 2.5 ")), 2.5);
  EXPECT_EQ(py_float(Json("x")), std::nullopt);
  EXPECT_EQ(py_float(Json::array()), std::nullopt);
  EXPECT_EQ(finite_float(Json(NAN)), std::nullopt);
  EXPECT_EQ(num_or(Json(nullptr), 7.0), 7.0);
  EXPECT_EQ(clamp_num(Json(50), 5, 1, 10), 10.0);
  EXPECT_EQ(clamp_count(Json(3.9), 5, 1, 10), 3);
  // The text "inf" is not finite, so the default 5 comes back and not the upper bound 10.
  EXPECT_EQ(clamp_count(Json("inf"), 5, 1, 10), 5);

  struct {
    Json v;
    std::optional<std::int64_t> want;
  } ints[] = {
      {Json(true), 1},        {Json(-7), -7},          {Json(2.9), 2},           {Json(-2.9), -2},
      {Json(" 12 "), 12},     {Json("12.5"), std::nullopt}, {Json(NAN), std::nullopt}, {Json(1e30), std::nullopt},
      {Json(nullptr), std::nullopt}, {Json(18446744073709551615ull), std::nullopt},
  };
  for (const auto& c : ints) EXPECT_EQ(py_int(c.v), c.want) << c.v.dump();
}

}  // namespace
}  // namespace common
