/*
 * Checks how count_arg and number_list_arg convert JSON arguments, and the exact sentence of the
 * ValueError each throws on a value it refuses.
 */
#include "common/entry_args.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.hpp"

namespace common {
namespace {

// The default passed is 7, so the null case must give 7. Cutting goes toward zero, so -2.5 gives
// -2, while 1e30 is refused even then because it does not fit 64 bits.
TEST(CountArg, FractionsRefusedOrCutAsAsked) {
  struct {
    Json value;
    Fraction fraction;
    std::optional<std::int64_t> want;  // none: ValueError
  } cases[] = {
      {Json(nullptr), Fraction::kRefuse, 7}, {Json(3), Fraction::kRefuse, 3},
      {Json(3.0), Fraction::kRefuse, 3},     {Json(2.5), Fraction::kRefuse, std::nullopt},
      {Json(2.5), Fraction::kCut, 2},        {Json(-2.5), Fraction::kCut, -2},
      {Json(1e30), Fraction::kCut, std::nullopt}, {Json("3"), Fraction::kCut, std::nullopt},
      {Json(true), Fraction::kRefuse, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json args = Json::array({c.value});
    if (c.want) {
      EXPECT_EQ(count_arg(args, 0, "n", 7, c.fraction), *c.want) << c.value;
      continue;
    }
    try {
      count_arg(args, 0, "n", 7, c.fraction);
      // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "The argument \"n\" must be a whole number.") << c.value;
    }
  }
}

TEST(NumberListArg, NullsAreNanOtherValuesRefused) {
  const std::vector<double> got = number_list_arg(Json::array({Json::array({1, 2.5, nullptr})}), 0, "xs");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 1.0);
  EXPECT_EQ(got[1], 2.5);
  // NaN equals nothing, itself included, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(got[2]));
  // A null is accepted as an element but not in place of the list.
  for (const Json& bad : {Json(nullptr), Json(3), Json::array({"1"}), Json::array({true})}) {
    try {
      number_list_arg(Json::array({bad}), 0, "xs");
      ADD_FAILURE() << bad << " was accepted";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "The argument \"xs\" must be a list of numbers.") << bad;
    }
  }
}

}  // namespace
}  // namespace common
