/*
 * Checks how parent_orders folds a tape of trades into orders: where one order ends and the next
 * begins, what is summed over its fills, and how zero quantities, NaN prices and unequal lists
 * come out. Expected answers are mostly written as JSON and compared through to_json, which also
 * fixes the names of the eight lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "order_flow/wyndle/test_support.hpp"
#include "order_flow/wyndle/wyndle.hpp"
#include "testing/sentences.hpp"

namespace wyndle {
namespace {

using common::Json;
using wyndle_test::Trades;

// An empty tape returns before the order starts are built, as that step writes a first start
// unconditionally.
TEST(ParentOrders, EmptyTapeGivesEightEmptyLists) {
  const Trades none;
  EXPECT_EQ(to_json(parent_orders(wyndle_test::tape_of(wyndle_test::arrays_of(none)))),
            common::parse(R"({"ms": [], "side": [], "qty": [], "usd": [], "price": [], "lo": [], "hi": [],
                              "fills": []})"));
}

TEST(ParentOrders, JoinsFillsByTimeSideAndConsecutiveIds) {
  // Each trade is compared with its direct predecessor, so with times 5, 6, 5 the third does not
  // rejoin the first. From INT64_MIN to INT64_MAX the unsigned gap is 2^64 - 1, not 1, so the
  // order breaks; a signed subtraction would overflow there.
  struct {
    const char* name;
    Trades trades;
    std::vector<std::int64_t> fills;  // per order
  } cases[] = {
      {"one trade", Trades{{10}, {5}, {2.0}, {3.0}, {1}}, {1}},
      {"ids 10 and 11", Trades{{10, 11}, {5, 5}, {2.0, 2.5}, {1.0, 1.0}, {1, 1}}, {2}},
      {"ids 10 and 12", Trades{{10, 12}, {5, 5}, {2.0, 2.5}, {1.0, 1.0}, {1, 1}}, {1, 1}},
      {"sides +1 and -1", Trades{{10, 11}, {5, 5}, {2.0, 2.0}, {1.0, 1.0}, {1, -1}}, {1, 1}},
      {"1 ms apart", Trades{{10, 11}, {5, 6}, {2.0, 2.0}, {1.0, 1.0}, {1, 1}}, {1, 1}},
      {"times 5, 6, 5", Trades{{10, 11, 12}, {5, 6, 5}, {2.0, 2.0, 2.0}, {1.0, 1.0, 1.0}, {1, 1, 1}}, {1, 1, 1}},
      {"id repeats", Trades{{10, 10}, {5, 5}, {2.0, 2.0}, {1.0, 1.0}, {1, 1}}, {1, 1}},
      {"id goes back", Trades{{11, 10}, {5, 5}, {2.0, 2.0}, {1.0, 1.0}, {1, 1}}, {1, 1}},
      {"ids at the 64-bit ends", Trades{{INT64_MIN, INT64_MAX}, {5, 5}, {2.0, 2.0}, {1.0, 1.0}, {1, 1}}, {1, 1}},
      {"three, then a break, then two",
       Trades{{1, 2, 3, 4, 5}, {7, 7, 7, 8, 8}, {1.0, 1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0, 1.0}, {-1, -1, -1, -1, -1}},
       {3, 2}},
  };
  for (const auto& c : cases) {
    const ParentOrders got = parent_orders(wyndle_test::tape_of(wyndle_test::arrays_of(c.trades)));
    EXPECT_EQ(std::vector<std::int64_t>(got.fills.begin(), got.fills.end()), c.fills) << c.name;
    EXPECT_EQ(got.ms.size(), c.fills.size()) << c.name;
  }
}

TEST(ParentOrders, SumsPricesAndRangePerOrder) {
  // The first order has usd 10 * 1 + 12 * 2 + 11 * 1 = 45 over quantity 4, hence price 11.25.
  // These numbers are exact in binary, so the comparison can be exact.
  const Trades trades{{1, 2, 3, 4}, {100, 100, 100, 200}, {10.0, 12.0, 11.0, 5.0}, {1.0, 2.0, 1.0, 4.0}, {1, 1, 1, -1}};
  const ParentOrders got = parent_orders(wyndle_test::tape_of(wyndle_test::arrays_of(trades)));
  EXPECT_EQ(to_json(got), common::parse(R"({"ms": [100, 200], "side": [1, -1], "qty": [4.0, 4.0],
      "usd": [45.0, 20.0], "price": [11.25, 5.0], "lo": [10.0, 5.0], "hi": [12.0, 5.0], "fills": [3, 1]})"));
}

TEST(ParentOrders, ZeroQuantitiesGiveZeroPrice) {
  // With quantity 0 the sum is divided by 1.0 instead, giving 0.0 where 0 / 0 would give NaN. The
  // range still comes from the prices.
  const Trades trades{{1, 2}, {100, 100}, {10.0, 12.0}, {0.0, 0.0}, {1, 1}};
  const ParentOrders got = parent_orders(wyndle_test::tape_of(wyndle_test::arrays_of(trades)));
  EXPECT_EQ(to_json(got), common::parse(R"({"ms": [100], "side": [1], "qty": [0.0], "usd": [0.0], "price": [0.0],
      "lo": [10.0], "hi": [12.0], "fills": [2]})"));
}

TEST(ParentOrders, NaNPriceCarriesIntoTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A leading NaN seeds lo and hi. A later one replaces them because its comparison with 2.0 is
  // false, and the isnan test then keeps it when 3.0 arrives.
  for (const std::vector<double>& prices : {std::vector<double>{nan, 2.0, 3.0}, std::vector<double>{2.0, nan, 3.0}}) {
    const Trades trades{{1, 2, 3}, {5, 5, 5}, prices, {1.0, 1.0, 1.0}, {1, 1, 1}};
    const ParentOrders got = parent_orders(wyndle_test::raw_tape(trades));
    ASSERT_EQ(got.size(), 1U);
    EXPECT_TRUE(std::isnan(got.lo[0]) && std::isnan(got.hi[0]) && std::isnan(got.usd[0]));
  }
}

TEST(ParentOrders, ArraysOfUnequalLengthAreRefused) {
  // Only t is short. The lengths are checked before any element is read, and the sentence reports
  // all five.
  const Trades trades{{1, 2}, {5}, {1.0, 1.0}, {1.0, 1.0}, {1, 1}};
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { parent_orders(wyndle_test::raw_tape(trades)); },
      "The trade arrays differ in length: a 2, t 1, p 2, q 2, s 2."));
}

}  // namespace
}  // namespace wyndle
