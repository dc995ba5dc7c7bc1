/*
 * Checks _num over JSON types, spellings and bounds, and the lookup of settings that feeds it.
 * Every wanted value is an ordinary number, even for NaN input, so plain equality is enough.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json/json_text.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {
namespace {

using common::Json;

TEST(Num, ReadsClampsAndFallsBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Clamping applies to booleans and infinities as well: false reads as 0 and is raised to 0.5,
  // and "Infinity" comes down to 100. With low 10 and high 5, the value 1 is first raised to 10
  // and then lowered to 5.
  struct {
    Json value;
    double fallback, low, high, want;
  } cases[] = {
      {nullptr, 7, 0, 100, 7},
      {Json::array({1, 2}), 7, 0, 100, 7},
      {Json::object(), 7, 0, 100, 7},
      {"abc", 7, 0, 100, 7},
      {"", 7, 0, 100, 7},
      {" 12.5 ", 7, 0, 100, 12.5},
      {"\t1e1\n", 7, 0, 100, 10},
      {" 12.5 ", 7, 0, 10, 10},
      {true, 7, 0, 100, 1},
      {false, 7, 0.5, 100, 0.5},
      {true, 7, 2, 100, 2},
      {nan, 7, 0, 100, 7},
      {"nan", 7, 0, 100, 7},
      {" NaN ", 7, 0, 100, 7},
      {"-nan", 7, 0, 100, 7},
      {inf, 7, 0, 100, 100},
      {-inf, 7, 0, 100, 0},
      {"Infinity", 7, 0, 100, 100},
      {"-INF", 7, 0, 100, 0},
      {"+inf", 7, 0, 100, 100},
      {-5, 7, 0, 100, 0},
      {250, 7, 0, 100, 100},
      {42.75, 7, 0, 100, 42.75},  // nothing is cut to a whole number
      {nullptr, 500, 0, 100, 500},  // the fallback comes back unclamped
      {"x", -3, 0, 100, -3},
      {50, 7, 10, 5, 5},  // low above high: always high
      {1, 7, 10, 5, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_num(c.value, c.fallback, c.low, c.high), c.want)
        << common::dump(c.value) << " fallback " << c.fallback << " [" << c.low << ", " << c.high << "]";
  }
}

TEST(Num, SettingsLookUpOnlyRecords) {
  const Json settings = common::parse(R"({"a": 3})");
  EXPECT_EQ(detail::setting(settings, "a"), 3);
  EXPECT_TRUE(detail::setting(settings, "b").is_null());
  // An array or null has no keys to search, so the lookup must answer null before it tries to find
  // one.
  EXPECT_TRUE(detail::setting(Json::array({1}), "a").is_null());
  EXPECT_TRUE(detail::setting(nullptr, "a").is_null());
}

}  // namespace
}  // namespace wyndle
