/*
 * Checks tick_of on price lists and deep_lite on small hand-built tapes. Orders are written as
 * millisecond offsets from kT0, and run turns them into trade arrays and a tape before calling
 * deep_lite. The expected replies or marks are written as JSON text, so a table row shows input
 * and outcome together. Later tests cover the derived big size and step, the ten-minute lead-in
 * and NaN input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/json/json_text.hpp"
#include "order_flow/wyndle/test_support.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {
namespace {

using common::Json;
using wyndle_test::Trades;

constexpr std::int64_t kT0 = 1700000000000;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TickOf, SmallestCommonGap) {
  // The first 10000 prices are 0.001 apart and the last 20000 are 0.5 apart, so a result of 0.5
  // shows that the early part was not read.
  std::vector<double> long_tape;
  for (int k = 0; k < 10000; ++k) long_tape.push_back(k % 2 == 0 ? 1.0 : 1.001);
  for (int k = 0; k < 20000; ++k) long_tape.push_back(k % 2 == 0 ? 5.0 : 5.5);
  // For 100.00, 100.01 and 100.03 the gaps are 0.01 and 0.02, and 5 % of the way between them is
  // 0.01 + 0.05 * 0.01 = 0.0105.
  struct {
    const char* name;
    std::vector<double> p;
    double want;
  } cases[] = {
      {"5 % between gaps 0.01 and 0.02", {100.00, 100.01, 100.03}, 0.0105},
      {"all equal", {7.0, 7.0, 7.0}, 0.0},
      {"one price", {7.0}, 0.0},
      {"none", {}, 0.0},
      {"order does not matter", {100.03, 100.00, 100.01, 100.00}, 0.0105},
      {"NaN prices give no gap", {kNaN, 100.0, kNaN, 100.5}, 0.5},
      {"only NaN", {kNaN, kNaN}, 0.0},
      {"only the last 20000 prices", long_tape, 0.5},
      // Scaled rounding, not the exact decimal one: 100.000000015 becomes 100.00000002.
      {"prices rounded at the scale", {100.0, 100.000000015}, 200.0 / 1e10},
  };
  for (const auto& c : cases) EXPECT_EQ(tick_of(c.p), c.want) << c.name;
}

struct Order {
  std::int64_t dt;
  double price, qty;
  std::int8_t side;
};

Trades tape_of_orders(const std::vector<Order>& orders) {
  Trades x;
  for (const Order& o : orders) x.add(kT0 + o.dt, o.price, o.qty, o.side);
  return x;
}

// The default from_ms of 0 lies far before kT0, so by default no order is cut off by time.
Json run(const std::vector<Order>& orders, const Json& settings, std::int64_t from_ms = 0, std::int64_t limit = 2000) {
  // The arrays are kept in a local during the call because a Tape views its lists and does not own
  // them.
  const pellum::TradeArrays arrays = wyndle_test::arrays_of(tape_of_orders(orders));
  return deep_lite(wyndle_test::tape_of(arrays), settings, from_ms, limit);
}

TEST(DeepLite, EmptyTapeGivesTheShortReply) {
  // Comparing the text pins the key order too, and shows that this reply has no tick, fills, from
  // or to.
  EXPECT_EQ(common::dump(run({}, nullptr)), R"({"marks": [], "big": 0, "events": 0, "kinds": {"filled": 0, "hollow": 0}})");
}

TEST(DeepLite, HollowBurstOfThree) {
  // The three quantities of 1 add up to 3, past the big size of 2.5. The mark takes the time of
  // the first order and the average price (100.00 + 100.01 + 100.02) / 3 = 100.01.
  const Json reply = run({{0, 100.00, 1, 1}, {300, 100.01, 1, 1}, {600, 100.02, 1, 1}}, Json{{"big", 2.5}, {"tick", 0.01}});
  EXPECT_EQ(reply, common::parse(R"({"marks": [[1700000000000, 100.01, 3.0, 1, "hollow", 3]], "big": 2.5,
      "tick": 0.01, "events": 3, "fills": 3, "from": 1700000000000, "to": 1700000000600,
      "kinds": {"filled": 0, "hollow": 1}})"));
}

TEST(DeepLite, MarkRules) {
  // burstMs and burstTicks stay at their defaults, so an order joins up to 1000 ms after the
  // latest one and up to 2 * 0.01 = 0.02 from the burst's price.
  const Json burst = Json{{"big", 2.5}, {"tick", 0.01}};
  // In the price case the orders are 0.03 apart, more than 0.02. In the case with the sides apart,
  // the two buys do join across the sell between them, but their total of 2 stays below 2.5.
  struct {
    const char* name;
    std::vector<Order> orders;
    Json settings;
    std::int64_t from_ms, limit;
    const char* want;  // the marks
  } cases[] = {
      {"1001 ms apart: three one-order bursts", {{0, 100.00, 1, 1}, {1001, 100.01, 1, 1}, {2002, 100.02, 1, 1}}, burst,
       0, 2000, "[]"},
      {"a big order inside a burst breaks nothing",
       {{0, 100.00, 1, 1}, {100, 100.005, 10, 1}, {300, 100.01, 1, 1}, {600, 100.02, 1, 1}}, burst, 0, 2000,
       R"([[1700000000000, 100.01, 3.0, 1, "hollow", 3], [1700000000100, 100.005, 10.0, 1, "filled", 1]])"},
      {"too far in price", {{0, 100.00, 1, 1}, {300, 100.03, 1, 1}, {600, 100.06, 1, 1}}, burst, 0, 2000, "[]"},
      {"sides apart", {{0, 100.00, 1, 1}, {300, 100.00, 1, -1}, {600, 100.00, 1, 1}}, burst, 0, 2000, "[]"},
      {"big 5: every order of 5 or more is filled", {{0, 100.0, 5, 1}, {10, 100.0, 4.99, -1}, {20, 100.0, 7, -1}},
       Json{{"big", 5}}, 0, 2000,
       R"([[1700000000000, 100.0, 5.0, 1, "filled", 1], [1700000000020, 100.0, 7.0, -1, "filled", 1]])"},
      {"filled before hollow in one ms", {{0, 99.0, 9, -1}, {0, 100.0, 2, 1}, {100, 100.0, 2, 1}}, burst, 0, 2000,
       R"([[1700000000000, 99.0, 9.0, -1, "filled", 1], [1700000000000, 100.0, 4.0, 1, "hollow", 2]])"},
      {"buy bursts before sell bursts in one ms", {{0, 99.0, 2, -1}, {0, 100.0, 2, 1}, {5, 99.0, 2, -1}, {5, 100.0, 2, 1}},
       burst, 0, 2000,
       R"([[1700000000000, 100.0, 4.0, 1, "hollow", 2], [1700000000000, 99.0, 4.0, -1, "hollow", 2]])"},
      {"a burst starting before from_ms is cut; a filled order at from_ms is kept",
       {{0, 100.0, 2, 1}, {500, 100.0, 2, 1}, {500, 90.0, 3, -1}}, burst, kT0 + 500, 2000,
       R"([[1700000000500, 90.0, 3.0, -1, "filled", 1]])"},
      {"limit 1 keeps the newest", {{0, 100.0, 3, 1}, {10, 100.0, 3, -1}}, burst, 0, 1,
       R"([[1700000000010, 100.0, 3.0, -1, "filled", 1]])"},
      {"limit 0 keeps every one", {{0, 100.0, 3, 1}, {10, 100.0, 3, -1}}, burst, 0, 0,
       R"([[1700000000000, 100.0, 3.0, 1, "filled", 1], [1700000000010, 100.0, 3.0, -1, "filled", 1]])"},
      {"rows round exactly, not at the scale", {{0, 100.000000015, 3, 1}}, burst, 0, 2000,
       R"([[1700000000000, 100.00000001, 3.0, 1, "filled", 1]])"},
      {"one price: the step is 0 and a burst takes that price only",
       {{0, 100.0, 2, 1}, {100, 100.0, 2, 1}}, Json{{"big", 2.5}}, 0, 2000,
       R"([[1700000000000, 100.0, 4.0, 1, "hollow", 2]])"},
  };
  for (const auto& c : cases) {
    const Json reply = run(c.orders, c.settings, c.from_ms, c.limit);
    EXPECT_EQ(reply["marks"], common::parse(c.want)) << c.name;
    std::int64_t filled = 0, hollow = 0;
    // The kinds are recounted from the returned rows, so the case with limit 1 expects one filled
    // mark although two orders qualify.
    for (const Json& row : reply["marks"]) (row[4] == "filled" ? filled : hollow) += 1;
    EXPECT_EQ(reply["kinds"], (Json{{"filled", filled}, {"hollow", hollow}})) << c.name;
  }
}

TEST(DeepLite, BigSizeStepAndWindow) {
  std::vector<Order> orders;
  // The gap of 1001 ms is one more than the default burstMs. The quantities are all different, and
  // the prices cycle through three levels 0.01 apart.
  for (int k = 0; k < 100; ++k) orders.push_back({k * 1001, 100.0 + 0.01 * (k % 3), static_cast<double>(k + 1), 1});
  // 1001 ms apart, so no burst forms. bigPct 99 of quantities 1..100: 99 * 0.99 = 98.01 places it at 99.01; the step from the prices.
  const Json all = run(orders, nullptr);
  // The expected value is spelled out as an interpolation between the quantities 99 and 100 at
  // rank 98.01.
  EXPECT_DOUBLE_EQ(all["big"].get<double>(), 99.0 + (100.0 - 99.0) * (99 * 0.99 - 98));
  EXPECT_DOUBLE_EQ(all["tick"].get<double>(), 0.01);
  EXPECT_EQ(all["events"], 100);
  // Only the order of quantity 100 reaches 99.01.
  EXPECT_EQ(all["marks"].size(), 1U);
  // The window starts 10 minutes before from_ms: here 40 orders of the lead-in and after.
  const Json late = run(orders, nullptr, kT0 + 660000);
  // The window begins at kT0 + 660000 - 600000 = kT0 + 60000. Order 59 comes at 59059 and is out,
  // order 60 at 60060 is in, which leaves orders 60 to 99.
  EXPECT_EQ(late["events"], 40);
  // Nothing within 10 minutes: the big size is 1.0 and nothing is marked.
  const Json empty = run(orders, nullptr, kT0 + 99 * 1001 + 600001);
  // This from_ms puts the start of the window 1 ms after the last order, the nearest case that
  // leaves it empty.
  EXPECT_EQ(empty["big"], 1.0);
  EXPECT_EQ(empty["events"], 0);
  EXPECT_EQ(empty["marks"], Json::array());
  // The tape itself is not cut by the window, so its trades are still all counted.
  EXPECT_EQ(empty["fills"], 100);
}

TEST(DeepLite, NaNQuantitiesDoNotBreakIt) {
  // A NaN quantity is neither at least the big size nor below it, so it gives no mark and joins no
  // burst, yet it counts as an event.
  const Json reply = run({{0, 100.0, kNaN, 1}, {10, kNaN, 3, 1}, {20, 100.0, 3, -1}}, Json{{"big", 2.5}});
  EXPECT_EQ(reply["events"], 3);
  const Json by_percentile = run({{0, 100.0, kNaN, 1}, {10, 100.0, 3, 1}}, nullptr);
  // One NaN among the quantities makes the percentile NaN. Comparisons with it are false, so even
  // the order of quantity 3 is left unmarked.
  EXPECT_TRUE(std::isnan(by_percentile["big"].get<double>()));
  EXPECT_EQ(by_percentile["marks"], Json::array());
}

}  // namespace
}  // namespace wyndle
