/*
 * Runs whales() on small synthetic tapes and checks the reply's rows and counts. Most cases start
 * from the same background of small orders, which never count as large themselves, and add a few
 * big orders from kT0 on. Expected rows are given as offsets from kT0, so a case shows directly
 * which orders joined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/wyndle/test_support.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {
namespace {

using common::Json;
using wyndle_test::Trades;

constexpr std::int64_t kStart = 1700000000000;  // the small orders' first ms
constexpr std::int64_t kT0 = kStart + 200000;   // after the small orders

// 1200 small orders of 10 each, 100 ms apart: enough for the hour's 99.8 % quantile to
// stay small, so the large threshold is the floor of 25,000.
Trades background() {
  Trades x;
  // Sides alternate and times differ, so no two fills merge and the tape yields 1200 parent
  // orders.
  for (int k = 0; k < 1200; ++k) x.add(kStart + 100 * k, 100.0, 0.1, k % 2 == 0 ? 1 : -1);
  return x;
}

Json run(const Trades& x, const Json& settings = nullptr, std::int64_t from_ms = 0, std::int64_t limit = 1500) {
  // The tape only views these arrays, so they need a name that lives until whales() returns.
  const pellum::TradeArrays arrays = wyndle_test::arrays_of(x);
  return whales(wyndle_test::tape_of(arrays), settings, from_ms, limit);
}

// The bubbles' first ms and order count, in row order.
std::vector<std::vector<std::int64_t>> starts_and_counts(const Json& reply) {
  std::vector<std::vector<std::int64_t>> out;
  for (const Json& row : reply["bubbles"]) out.push_back({row[0].get<std::int64_t>(), row[4].get<std::int64_t>(), row[5].get<std::int64_t>()});
  return out;
}

TEST(Whales, EmptyTapeGivesTheShortReply) {
  EXPECT_EQ(common::dump(run(Trades{})), R"({"bubbles": [], "orders": 0, "fills": 0})");
}

TEST(Whales, TwoCloseOrdersMakeOneCampaign) {
  Trades x = background();
  // Sized to make the second order worth about 30,000, above the 25,000 floor.
  const double q2 = 30000.0 / 100.05;
  x.add(kT0, 100.0, 300.0, 1).add(kT0 + 20000, 100.05, q2, 1);
  const Json reply = run(x);
  const double price2 = (100.05 * q2) / q2;  // the order's own volume-weighted price
  const double pv = 300.0 * 100.0 + price2 * q2;
  const double qty = 300.0 + q2;
  // The orders join because 20 s is within 30 s and 0.05 is within 100 x 0.0008 = 0.08. Their sum
  // of about 60,000 stays under the whale bar of 100,000, hence the 0 after the count of 2.
  const Json want_row = Json::array({kT0, common::round_to(pv / qty, 8), common::round_to(30000.0 + 100.05 * q2, 2),
                                     common::round_to(qty, 8), 1, 2, 0, 100.0, 100.05, kT0 + 20000});
  ASSERT_EQ(reply["bubbles"].size(), 1U);
  EXPECT_EQ(reply["bubbles"][0], want_row);
  EXPECT_EQ(reply["orders"], 1202);
  EXPECT_EQ(reply["fills"], 1202);
  EXPECT_EQ(reply["large"], 2);
  EXPECT_EQ(reply["whales"], 0);
  EXPECT_EQ(reply["largeThr"], 25000.0);
  EXPECT_EQ(reply["whaleThr"], 100000.0);
  EXPECT_EQ(reply["from"], kStart);
  EXPECT_EQ(reply["to"], kT0 + 20000);
}

// Each case lists big orders as offsets from kT0 and the bubbles they should form. In the drift
// case the last price is 0.135 above the first, beyond the 0.08 limit, yet it joins: the average
// of the first three is about 100.06, only 0.075 away. The 31 s case counts from the second order,
// 51,000 - 20,000 ms, not from the start.
TEST(Whales, CampaignRules) {
  struct Order {
    std::int64_t dt;
    double price, usd;
    std::int8_t side;
  };
  struct {
    const char* name;
    std::vector<Order> orders;
    Json settings;
    std::vector<std::vector<std::int64_t>> want;  // per bubble: ms, side, n
  } cases[] = {
      {"a third order 31 s later opens a new bubble",
       {{0, 100.0, 30000, 1}, {20000, 100.05, 30000, 1}, {51000, 100.05, 30000, 1}}, nullptr,
       {{kT0, 1, 2}, {kT0 + 51000, 1, 1}}},
      {"joinPct is a percent: 0.09 % away is too far", {{0, 100.0, 30000, 1}, {1000, 100.09, 30000, 1}}, nullptr,
       {{kT0, 1, 1}, {kT0 + 1000, 1, 1}}},
      {"a sell between two buys breaks nothing",
       {{0, 100.0, 30000, 1}, {10000, 90.0, 30000, -1}, {20000, 100.0, 30000, 1}}, nullptr,
       {{kT0, 1, 2}, {kT0 + 10000, -1, 1}}},
      {"joinSec 0 joins only the same millisecond", {{0, 100.0, 30000, 1}, {1, 100.0, 30000, 1}},
       Json{{"joinSec", 0}}, {{kT0, 1, 1}, {kT0 + 1, 1, 1}}},
      {"joinPct 0 joins only the same price", {{0, 100.0, 30000, 1}, {5, 100.0, 30000, 1}, {9, 100.01, 30000, 1}},
       Json{{"joinPct", 0}}, {{kT0, 1, 2}, {kT0 + 9, 1, 1}}},
      {"a slow drift carries the campaign along",
       {{0, 100.0, 30000, 1}, {1000, 100.07, 30000, 1}, {2000, 100.11, 30000, 1}, {3000, 100.135, 30000, 1}}, nullptr,
       {{kT0, 1, 4}}},
      {"buy before sell in one millisecond", {{0, 90.0, 30000, -1}, {0, 100.0, 30000, 1}}, nullptr,
       {{kT0, 1, 1}, {kT0, -1, 1}}},
  };
  for (const auto& c : cases) {
    Trades x = background();
    // Quantity is derived from the wanted amount, so orders at different prices weigh almost the
    // same in the average.
    for (const Order& o : c.orders) x.add(kT0 + o.dt, o.price, o.usd / o.price, o.side);
    EXPECT_EQ(starts_and_counts(run(x, c.settings)), c.want) << c.name;
  }
}

// Pins the whale bar at its edge: 4.0 x 25,000 is 100,000, which the order meets exactly, while
// 4.01 raises the bar to 100,250. The rolling whale quantile stays lower, near 64,000, so the
// multiple decides.
TEST(Whales, WhaleByMultipleOfTheLargeThreshold) {
  struct {
    double whale_x;
    int want;
  } cases[] = {{4.0, 1}, {4.01, 0}};
  for (const auto& c : cases) {
    Trades x = background();
    x.add(kT0, 100.0, 1000.0, 1);  // 100,000 exactly
    const Json reply = run(x, Json{{"floor", 25000}, {"whaleX", c.whale_x}});
    ASSERT_EQ(reply["bubbles"].size(), 1U) << c.whale_x;
    EXPECT_EQ(reply["bubbles"][0][6], c.want) << c.whale_x;
    EXPECT_EQ(reply["whales"], c.want) << c.whale_x;
  }
}

TEST(Whales, CutByLastOrderThenLimit) {
  Trades x = background();
  // Three campaigns, the first running from kT0 to kT0 + 20 s.
  x.add(kT0, 100.0, 300.0, 1).add(kT0 + 20000, 100.0, 300.0, 1);
  // With the fourth big order the tape has 1204 orders, and the 99.8 % quantile falls at position
  // 1200.6, between two amounts of 30,000. The last threshold is thus 30,000 rather than the
  // floor, and that order counts as large only because equality is enough.
  x.add(kT0 + 100000, 100.0, 300.0, 1).add(kT0 + 200000, 100.0, 300.0, 1);
  // The cut looks at a campaign's last order, the rows show its first. The first campaign ends at
  // kT0 + 20,000, so from_ms = kT0 + 10,000 keeps it and kT0 + 20,001 drops it.
  struct {
    const char* name;
    std::int64_t from_ms, limit;
    std::vector<std::int64_t> want;  // first ms of each row
  } cases[] = {
      {"all", 0, 1500, {kT0, kT0 + 100000, kT0 + 200000}},
      {"limit 1 keeps the latest start", 0, 1, {kT0 + 200000}},
      {"limit 0 keeps every one", 0, 0, {kT0, kT0 + 100000, kT0 + 200000}},
      {"a campaign ending after from_ms comes whole", kT0 + 10000, 1500, {kT0, kT0 + 100000, kT0 + 200000}},
      {"one ending before from_ms is cut", kT0 + 20001, 1500, {kT0 + 100000, kT0 + 200000}},
      {"nothing after from_ms", kT0 + 300000, 1500, {}},
  };
  for (const auto& c : cases) {
    const Json reply = run(x, nullptr, c.from_ms, c.limit);
    std::vector<std::int64_t> got;
    for (const Json& row : reply["bubbles"]) got.push_back(row[0].get<std::int64_t>());
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(reply["large"], 4) << c.name;  // counted over the whole input
  }
}

TEST(Whales, NaNPricesAndQuantitiesDoNotBreakIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Trades x = background();
  // Three of the four added orders have a NaN amount, from the price, the quantity or both; the
  // one at kT0 + 2 is an ordinary 30,000 buy.
  x.add(kT0, nan, 300.0, 1).add(kT0 + 1, 100.0, nan, 1).add(kT0 + 2, 100.0, 300.0, 1).add(kT0 + 3, nan, nan, -1);
  const Json reply = run(x);
  EXPECT_EQ(reply["orders"], 1204);
  // Rows equal large orders only while no two of them join, so this also shows that NaN orders add
  // no bubble.
  EXPECT_EQ(reply["bubbles"].size(), reply["large"].get<std::size_t>());
}

}  // namespace
}  // namespace wyndle
