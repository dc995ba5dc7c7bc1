#include "common/entry_args.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"

namespace common {
namespace {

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
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "The argument \"n\" must be a whole number.") << c.value;
    }
  }
}

}  // namespace
}  // namespace common
