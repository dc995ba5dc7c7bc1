/*
 * Pins down how count_arg and number_list_arg treat each kind of value, the exact sentence of
 * their errors included. Values are first given as ready-made Json, then whole numbers are read
 * from request text, to show that no digit is lost on that path either.
 */
#include "common/entries/entry_args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"

namespace common {
namespace {

// The edges matter most. 9007199254740993 is 2^53 + 1, which a double would round to 2^53. The
// double 9223372036854775808.0 is 2^63, one past the largest 64-bit integer, and is refused even
// when fractions may be cut, while -2^63 is exactly the smallest and is taken.
TEST(CountArg, FractionsRefusedOrCutAsAsked) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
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
      // Whole numbers are read from their integer kinds, never through a double.
      {Json(std::int64_t{9007199254740993}), Fraction::kRefuse, 9007199254740993},
      {Json(std::uint64_t{9007199254740993}), Fraction::kRefuse, 9007199254740993},
      {Json(kMax), Fraction::kRefuse, kMax},
      {Json(static_cast<std::uint64_t>(kMax)), Fraction::kRefuse, kMax},
      {Json(static_cast<std::uint64_t>(kMax) + 1), Fraction::kCut, std::nullopt},
      {Json(kMin), Fraction::kRefuse, kMin},
      {Json(-3), Fraction::kRefuse, -3},
      {Json(5.0), Fraction::kRefuse, 5},
      {Json(5.5), Fraction::kRefuse, std::nullopt},
      {Json(-5.0), Fraction::kRefuse, -5},
      {Json(-5.5), Fraction::kRefuse, std::nullopt},
      {Json(9223372036854775808.0), Fraction::kCut, std::nullopt},
      {Json(-9223372036854775808.0), Fraction::kRefuse, kMin},
      {Json(std::nan("")), Fraction::kCut, std::nullopt},
      {Json("5"), Fraction::kRefuse, std::nullopt},
      {Json(false), Fraction::kCut, std::nullopt},
      {Json::array({5}), Fraction::kRefuse, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json args = Json::array({c.value});
    if (c.want) {
      // The default of 7 should come back for the null case only; no other row expects a 7, so a
      // default returned by mistake would show.
      EXPECT_EQ(count_arg(args, 0, "n", 7, c.fraction), *c.want) << c.value;
      continue;
    }
    try {
      count_arg(args, 0, "n", 7, c.fraction);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "The argument \"n\" must be a whole number.") << c.value;
    }
  }
}

// The host hands entries the request text as read: its large whole numbers keep every digit.
TEST(CountArg, WholeNumbersOfARequestTextKeepEveryDigit) {
  // The 5.0 is read as a float and still counts as whole, since it has no fraction to lose.
  const Json args = parse("[9007199254740993, 9223372036854775807, -9223372036854775808, 5.0]");
  EXPECT_EQ(count_arg(args, 0, "n", 7), 9007199254740993);
  EXPECT_EQ(count_arg(args, 1, "n", 7), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(count_arg(args, 2, "n", 7), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(count_arg(args, 3, "n", 7), 5);
}

TEST(NumberListArg, NullsAreNanOtherValuesRefused) {
  const std::vector<double> got = number_list_arg(Json::array({Json::array({1, 2.5, nullptr})}), 0, "xs");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 1.0);
  EXPECT_EQ(got[1], 2.5);
  EXPECT_TRUE(std::isnan(got[2]));
  // The first two are no lists at all, the last two are lists with one bad element. A null in
  // place of the list is refused, although a null inside it is read as NaN.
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
