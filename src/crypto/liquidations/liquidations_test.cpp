/*
 * Exercises the liquidation store end to end: rows go in through add, and the result is read
 * either from rows() or from the JSON that report(window) builds. The fixture holds the clock at
 * kNow, so each row's age is known exactly and bucket starts can be written as offsets from kNow.
 * Much of the report is compared as dumped text, which pins key order, rounding and number form
 * along with the values. A few tests make their own Liquidations where rows already in the
 * fixture's store would blur the result.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

// A multiple of 60, 300 and 3600, so minute and five-minute buckets end exactly on it.
constexpr double kNow = 1'800'000'000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Store : public ::testing::Test {
 protected:
  // The argument order differs from Liquidations::add: the time comes before the venue and the
  // price here. A null coin is turned into an empty optional, because a std::string cannot be
  // built from a null pointer.
  void add(const char* coin, const char* side, double usd, double ts, const char* venue = "binance",
           double price = 100) {
    liq_.add(venue, coin ? std::optional<std::string>(coin) : std::nullopt, side, usd, price, ts);
  }
  // Declared before liq_, so the fake time is in force when the store is built and until after it
  // is destroyed.
  testing_support::ScopedFakeClock clock_{kNow};
  Liquidations liq_;
};

// A row is kept only with a coin that is present and not empty, a side spelt exactly "long" or
// "short", a finite amount above zero and a time that is a number.
TEST_F(Store, AddDropsRowsTheStoreCannotHold) {
  struct {
    const char* coin;
    const char* side;
    double usd, price, ts;
    bool kept;
  } cases[] = {
      {"BTC", "long", 10, 1, kNow, true},      {"BTC", "short", 10, 1, kNow, true},
      {nullptr, "long", 10, 1, kNow, false},   {"", "long", 10, 1, kNow, false},
      {"BTC", "buy", 10, 1, kNow, false},      {"BTC", "Long", 10, 1, kNow, false},
      {"BTC", "long", 0, 1, kNow, false},      {"BTC", "long", -5, 1, kNow, false},
      {"BTC", "long", kNaN, 1, kNow, false},   {"BTC", "long", kInf, 1, kNow, false},
      {"BTC", "long", 10, kNaN, kNow, true},   // the price is not checked
      {"BTC", "long", 10, 1, kNaN, false},     // a time that is no number would block pruning
  };
  for (const auto& c : cases) {
    // A fresh store for each case, so the size is 1 or 0 by that row alone.
    Liquidations liq;
    liq.add("binance", c.coin ? std::optional<std::string>(c.coin) : std::nullopt, c.side, c.usd, c.price, c.ts);
    EXPECT_EQ(liq.rows().size(), c.kept ? 1u : 0u) << (c.coin ? c.coin : "null") << " " << c.side << " " << c.usd;
  }
}

// Rows are kept in the order they were added, not sorted by time, and removal stops at the first
// front row still inside the day. An old row can therefore outlive its day until the rows before
// it expire.
TEST_F(Store, PruningLooksAtTheFrontOnly) {
  add("BTC", "long", 1, kNow - 25 * 3600);
  EXPECT_TRUE(liq_.rows().empty());  // appended and removed in one call
  add("BTC", "long", 1, kNow - 60);
  add("ETH", "long", 1, kNow - 25 * 3600);  // stays behind a newer front row
  EXPECT_EQ(liq_.rows().size(), 2u);
  // A day later the BTC row is 86460 s old and goes, which brings the older ETH row to the front,
  // and it goes in the same call.
  clock_.clock().advance(86400);
  add("SOL", "short", 1, kNow + 86400);
  ASSERT_EQ(liq_.rows().size(), 1u);
  EXPECT_EQ(liq_.rows()[0].coin, "SOL");
}

// With no rows the report still has its full shape: all three venues under state and zeros under
// each total, while byCoin is an empty list and byVenue an empty object.
TEST_F(Store, EmptyReport) {
  const Json r = liq_.report(3600);
  EXPECT_EQ(common::dump(r["since"]), "{}");
  EXPECT_EQ(common::dump(r["state"]), R"({"binance": {"connected": false, "error": ""}, )"
                                      R"("bybit": {"connected": false, "error": ""}, "okx": {"connected": false, "error": ""}})");
  EXPECT_EQ(common::dump(r["totals"]), R"({"h1": {"long": 0, "short": 0, "count": 0}, )"
                                       R"("h4": {"long": 0, "short": 0, "count": 0}, "h24": {"long": 0, "short": 0, "count": 0}})");
  EXPECT_EQ(r["byCoin"], Json::array());
  EXPECT_EQ(r["byVenue"], Json::object());
  EXPECT_EQ(r["recent"], Json::array());
  // Compared as a list because the order of the keys matters here, and it is not alphabetical.
  std::vector<std::string> keys;
  for (const auto& item : r.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"since", "state", "totals", "byCoin", "byVenue", "recent", "series"}));
}

// Steps are 60 s up to a window of 14400 s and 300 s beyond. The first bucket is the window's
// start rounded down to a step, and the one starting at kNow is included: for 14401 the start
// falls to kNow - 14700, and 14700 / 300 + 1 gives 50 buckets.
TEST_F(Store, SeriesBuckets) {
  struct {
    std::int64_t window;
    std::size_t buckets;
    std::int64_t step;
    double first;
  } cases[] = {{3600, 61, 60, kNow - 3600}, {14400, 241, 60, kNow - 14400}, {14401, 50, 300, kNow - 14700},
               {86400, 289, 300, kNow - 86400}, {600, 11, 60, kNow - 600}};
  for (const auto& c : cases) {
    const Json s = liq_.report(c.window)["series"];
    EXPECT_EQ(s["t"].size(), c.buckets) << c.window;
    EXPECT_EQ(s["long"].size(), c.buckets) << c.window;
    EXPECT_EQ(s["short"], Json(std::vector<int>(c.buckets, 0))) << c.window;
    EXPECT_EQ(s["step"], c.step) << c.window;
    EXPECT_EQ(s["t"][0], static_cast<std::int64_t>(c.first)) << c.window;
    EXPECT_EQ(s["t"][1].get<std::int64_t>() - s["t"][0].get<std::int64_t>(), c.step) << c.window;
  }
}

// 86401 is the first window too long; SeriesBuckets shows that 86400 is accepted.
TEST_F(Store, WindowOutsideTheKeptDay) {
  for (std::int64_t w : {0, -60, 86401}) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { liq_.report(w); }),
              "The window must be from 1 to 86400 seconds.")
        << w;
  }
}

// Amounts halfway between two dollars go to the even one, so 2.5 becomes 2 and 3.5 becomes 4. The
// time 1799999899.26 is shown as 1799999899.3, and the price keeps all its digits.
TEST_F(Store, WholeDollarsHalfToEvenAndTenthsOfASecond) {
  add("BTC", "long", 2.5, kNow - 100.74, "bybit", 123.456789);
  add("ETH", "short", 3.5, kNow - 30);
  const Json r = liq_.report(3600);
  EXPECT_EQ(common::dump(r["totals"]["h1"]), R"({"long": 2, "short": 4, "count": 2})");
  // Coins are listed by their sum, so ETH with 4 leads. In byVenue bybit, whose row was added
  // first, stays ahead of binance despite the smaller sum.
  EXPECT_EQ(common::dump(r["byCoin"]), R"([{"coin": "ETH", "long": 0, "short": 4}, {"coin": "BTC", "long": 2, "short": 0}])");
  EXPECT_EQ(common::dump(r["byVenue"]), R"({"bybit": {"long": 2, "short": 0}, "binance": {"long": 0, "short": 4}})");
  EXPECT_EQ(common::dump(r["recent"][1]),
            R"({"t": 1799999899.3, "venue": "bybit", "coin": "BTC", "side": "long", "usd": 2, "price": 123.456789})");
  const Json s = r["series"];
  EXPECT_EQ(s["long"][58], 2);  // kNow - 100.74 falls in the bucket from kNow - 120
  // Bucket 59 starts at kNow - 60; bucket 60 starts at kNow itself.
  EXPECT_EQ(s["short"][59], 4);
}

// A row exactly 3600 s old counts in h1, one of 3601 s first counts in h4, and the row from 25
// hours ago counts nowhere though it is still stored. The future row counts in the totals: h1
// short is 5 + 2 = 7.
TEST_F(Store, WindowEdgesAndRowsOutsideTheDay) {
  add("BTC", "long", 10, kNow - 60);
  add("BTC", "long", 7, kNow - 25 * 3600);  // still stored behind the newer row
  add("ETH", "short", 5, kNow - 3600);      // exactly at the edge of h1
  add("SOL", "long", 3, kNow - 3601);
  add("XRP", "short", 2, kNow + 5000);      // a clock ahead: past the last bucket
  const Json r = liq_.report(3600);
  EXPECT_EQ(common::dump(r["totals"]), R"({"h1": {"long": 10, "short": 7, "count": 3}, )"
                                       R"("h4": {"long": 13, "short": 7, "count": 4}, "h24": {"long": 13, "short": 7, "count": 4}})");
  // The lists follow the asked window: BTC, ETH and XRP are in it, SOL is one second too old.
  EXPECT_EQ(r["recent"].size(), 3u);
  EXPECT_EQ(r["byCoin"].size(), 3u);
  int series_short = 0;
  for (const Json& v : r["series"]["short"]) series_short += v.get<int>();
  // Only ETH's 5, in the first bucket; XRP's 2 has no bucket to fall in.
  EXPECT_EQ(series_short, 5);
}

// T1 and T0 take the first two places, leaving 18 for C24 (124 dollars) down to C7 (107). T1 stays
// ahead of T0 because it was met first, not by name.
TEST_F(Store, TwentyBiggestCoinsStableOnTies) {
  for (int k = 0; k < 25; ++k) add(("C" + std::to_string(k)).c_str(), "long", 100 + k, kNow - 10);
  add("T1", "long", 500, kNow - 5);
  add("T0", "short", 500, kNow - 5);  // the same sum, met later
  const Json coins = liq_.report(3600)["byCoin"];
  ASSERT_EQ(coins.size(), 20u);
  EXPECT_EQ(coins[0]["coin"], "T1");
  EXPECT_EQ(coins[1]["coin"], "T0");
  EXPECT_EQ(coins[2]["coin"], "C24");
  EXPECT_EQ(coins[19]["coin"], "C7");
}

// Amounts too large for an int64 are written as floating-point numbers. Coins must also be ranked
// without adding the sides as integers: WIDE's 1.2e19 would overflow and could land below BTC.
TEST_F(Store, SumsPastTheIntegerRangeAreNeverShownAsZero) {
  add("BTC", "long", 10, kNow - 10);
  add("BIG", "long", 1e300, kNow - 10);
  add("WIDE", "long", 6e18, kNow - 10);  // each side fits an int64, their sum would not
  add("WIDE", "short", 6e18, kNow - 10);
  const Json r = liq_.report(3600);
  EXPECT_EQ(common::dump(r["byCoin"]), R"([{"coin": "BIG", "long": 1e+300, "short": 0}, )"
                                       R"({"coin": "WIDE", "long": 6000000000000000000, "short": 6000000000000000000}, )"
                                       R"({"coin": "BTC", "long": 10, "short": 0}])");
  // At the size of 1e300 the other long amounts are too small to change the sum.
  EXPECT_EQ(common::dump(r["totals"]["h1"]), R"({"long": 1e+300, "short": 6000000000000000000, "count": 4})");
  EXPECT_EQ(common::dump(r["recent"][2]["usd"]), "1e+300");

  Liquidations liq;
  // Each amount is finite, so add accepts it, but two of them exceed the largest double. The
  // infinite sum is reported as null, and the count stays 2.
  liq.add("okx", "BTC", "long", 1.7e308, 1, kNow - 10);
  liq.add("okx", "BTC", "long", 1.7e308, 1, kNow - 10);  // the sum overflows
  const Json o = liq.report(3600);
  EXPECT_EQ(common::dump(o["totals"]["h1"]), R"({"long": null, "short": 0, "count": 2})");
  EXPECT_EQ(common::dump(o["byVenue"]), R"({"okx": {"long": null, "short": 0}})");
}

// The amounts run from 1 to 301 in order of time, and all rows lie within the hour. The cap of 300
// drops the oldest, so the list runs from 301 down to 2.
TEST_F(Store, RecentHoldsTheLast300LastFirst) {
  for (int k = 0; k < 301; ++k) add("BTC", k % 2 ? "long" : "short", 1 + k, kNow - 1000 + k);
  const Json recent = liq_.report(3600)["recent"];
  ASSERT_EQ(recent.size(), 300u);
  EXPECT_EQ(recent[0]["usd"], 301);
  EXPECT_EQ(recent[299]["usd"], 2);
}

}  // namespace
}  // namespace zephrin
