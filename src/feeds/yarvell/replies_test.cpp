/*
 * Runs history and quote from request body to finished reply, with chart replies served over
 * loopback and the clock held at a known time after the open. Each fixture brings its own server
 * and clock, and building the server empties the shared cache, so tests do not see each other's
 * charts. Row times are offsets from kOpen, which lets the expected bar times and ages be worked
 * out by hand. The query string the server received shows which service interval and range were
 * chosen.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "feeds/yarvell/test_fixtures.hpp"
#include "feeds/yarvell/yarvell.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace yarvell {
namespace {

using fixtures::chart_result;
using fixtures::ChartServer;
using fixtures::Row;
using testing_support::ScopedFakeClock;

// 2024-01-08 09:15 IST (03:45 UTC), a Monday.
constexpr std::int64_t kOpen = 1704685500;
// 33300 s, or 9 h 15 min, before kOpen.
constexpr std::int64_t kMidnight = 1704652200;  // 2024-01-08 00:00 IST

constexpr auto error_of = &testing_support::error_of<common::ValueError>;

// `n` one-minute rows from the open, prices rising by 1.
Json minute_rows(int n, Json meta = Json::object(), std::int64_t step = 60) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    const double p = 100.0 + i;
    // Row 0 is 100 / 100.5 / 99.5 / 100.25 and row 2 closes at 102.25; a `step` other than 60
    // spaces the rows further apart.
    rows.push_back(Row{kOpen + step * i, p, p + 0.5, p - 0.5, p + 0.25, nullptr});
  }
  return chart_result(rows, std::move(meta));
}

// gtest builds a new fixture for each test, so each starts with an empty cache, one hour after the
// open.
class YarvellHistory : public ::testing::Test {
 protected:
  ChartServer service;
  ScopedFakeClock clock{kOpen + 3600.0};
};

TEST_F(YarvellHistory, FiveMinuteNseReplyByDefault) {
  // 03:50:00 UTC keeps its time; the forming bar at 03:52:17 UTC folds into it.
  service.serve("^NSEI", chart_result({
                             Row{kOpen, 100.0, 101.0, 99.5, 100.5, nullptr},
                             Row{kOpen + 300, 100.5, 102.0, 100.0, 101.0, nullptr},
                             Row{kOpen + 437, 101.0, 103.0, 99.0, 102.345, nullptr},
                         }));
  // With no interval in the body the "5m" default applies. The bar at +300 keeps its open of
  // 100.5, takes the high 103 and low 99 from the +437 row, and closes at that row's 102.345,
  // shown as 102.34.
  Json reply = history({{"market", "nifty"}});
  EXPECT_EQ(service.last_query(), "interval=5m&range=60d&includePrePost=false");
  // Comparing the dumped text also fixes the key order and the number format, such as 0.0 for a
  // null volume.
  EXPECT_EQ(common::dump(reply),
            "{\"symbol\": \"NIFTY 50 \\u00b7 Public\", \"market\": \"NIFTY\", \"broker\": \"Yahoo\", "
            "\"candles\": [{\"time\": 1704685500, \"open\": 100.0, \"high\": 101.0, \"low\": 99.5, "
            "\"close\": 100.5, \"volume\": 0.0}, {\"time\": 1704685800, \"open\": 100.5, "
            "\"high\": 103.0, \"low\": 99.0, \"close\": 102.34, \"volume\": 0.0}], \"delay\": 0, "
            "\"meta\": {\"source\": \"Yahoo Finance chart\", \"volume\": false}}");
}

// "1d" has no row in SECONDS, so the bar length is 0 and a row stamped at the 09:15 open moves
// back to midnight of the same IST day.
TEST_F(YarvellHistory, DailyBarsAtIstMidnight) {
  service.serve("^BSESN", chart_result({Row{kOpen, 70000.0, 70100.0, 69900.0, 70050.0, nullptr},
                                        Row{kOpen + 86400, 70050.0, 70200.0, 70000.0, 70100.0, nullptr}}));
  Json reply = history({{"symbol", "SENSEX"}, {"interval", "1d"}});
  EXPECT_EQ(service.last_query(), "interval=1d&range=10y&includePrePost=false");
  EXPECT_EQ(reply["symbol"], "SENSEX \xc2\xb7 Public");
  EXPECT_EQ(reply["delay"], 900);
  ASSERT_EQ(reply["candles"].size(), 2u);
  EXPECT_EQ(reply["candles"][0]["time"], kMidnight);
  EXPECT_EQ(reply["candles"][1]["time"], kMidnight + 86400);
}

TEST_F(YarvellHistory, HourlyBarsOnTheOpenGrid) {
  service.serve("^NSEBANK", minute_rows(3, Json::object(), 1800));
  Json reply = history({{"market", "BANKNIFTY"}, {"interval", "1h"}});
  EXPECT_EQ(service.last_query(), "interval=60m&range=730d&includePrePost=false");
  EXPECT_EQ(reply["symbol"], "BANK NIFTY \xc2\xb7 Public");
  EXPECT_EQ(reply["delay"], 0);
  // The rows lie at +0, +1800 and +3600. The first two share the hour that starts at 09:15, so
  // three rows give two bars, and the bars do not begin on whole clock hours.
  ASSERT_EQ(reply["candles"].size(), 2u);
  EXPECT_EQ(reply["candles"][0]["time"], kOpen);
  EXPECT_EQ(reply["candles"][1]["time"], kOpen + 3600);
}

TEST_F(YarvellHistory, UnknownIntervalIsRefusedBeforeAnyRequest) {
  EXPECT_EQ(error_of([] { history({{"market", "NIFTY"}, {"interval", "4h"}}); }),
            "The 4h timeframe is not in the public feed.");
  EXPECT_EQ(error_of([] { history({{"market", "NIFTY"}, {"interval", 5}}); }),
            "The 5 timeframe is not in the public feed.");
  // An empty request list shows that the interval was refused before the service was asked.
  EXPECT_TRUE(service.server.requests().empty());
}

TEST_F(YarvellHistory, EmptyChartAndServiceFailures) {
  // The chart result itself is present, so chart accepts it; the row has no prices and no candle
  // comes of it, which makes history refuse.
  service.serve("^NSEI", chart_result({Row{kOpen, nullptr, nullptr, nullptr, nullptr, nullptr}}));
  EXPECT_EQ(error_of([] { history({{"market", "NIFTY"}}); }),
            "The public data for NIFTY came back empty.");
  // Each failure uses another market and so another ticker, which keeps the cached NIFTY chart out
  // of the way.
  service.serve_raw("^NSEBANK", testing_support::text_reply("oops"));
  EXPECT_EQ(error_of([] { history({{"market", "BANKNIFTY"}}); }),
            "Could not reach the public data. Check the internet.");
  service.serve_raw("^BSESN", testing_support::json_reply("{}", 404));
  EXPECT_EQ(error_of([] { history({{"market", "SENSEX"}}); }),
            "Public data is not available right now (HTTP 404). It will come back shortly.");
  EXPECT_EQ(error_of([] { history(Json::object()); }),
            "This market is not in the public feed (NIFTY, BANKNIFTY, SENSEX).");
}

TEST_F(YarvellHistory, CountIsClampedAndTruncated) {
  // More rows than the 50000 cap, so the count of 100000 is shown to be cut by the clamp and not
  // by a lack of data.
  service.serve("^NSEI", minute_rows(50100));
  struct {
    Json count;
    std::size_t want;
  } cases[] = {{nullptr, 5000}, {0, 5000}, {10, 50}, {123.9, 123}, {"200", 200},
               {100000, 50000}, {"lots", 5000}, {-5, 50}};
  for (const auto& c : cases) {
    Json body = {{"market", "NIFTY"}, {"interval", "1m"}};
    // A null in the table stands for a body without the key; the other values are sent as they
    // are.
    if (!c.count.is_null()) body["count"] = c.count;
    Json reply = history(body);
    EXPECT_EQ(reply["candles"].size(), c.want) << c.count.dump();
    // The newest row must survive whatever the count is: shortening drops candles from the old
    // end.
    EXPECT_EQ(reply["candles"].back()["time"], kOpen + 60 * 50099) << c.count.dump();
  }
  EXPECT_EQ(service.count("^NSEI"), 1u);  // one fetch, then the 20 s cache
}

// The clock stands half a second past a whole second, so these tests also show that fractions of
// time and age are dropped.
class YarvellQuote : public ::testing::Test {
 protected:
  ChartServer service;
  ScopedFakeClock clock{kOpen + 600.5};
};

// The age is 600.5 - 590 = 10.5, reported as 10, and the price 23456.789 is rounded to 23456.79.
TEST_F(YarvellQuote, MetaPriceAndTime) {
  service.serve("^NSEI", minute_rows(3, {{"regularMarketPrice", 23456.789},
                                         {"regularMarketTime", kOpen + 590}}));
  Json reply = quote({{"market", "NIFTY"}});
  EXPECT_EQ(service.last_query(), "interval=1m&range=1d&includePrePost=false");
  EXPECT_EQ(common::dump(reply),
            "{\"symbol\": \"NIFTY\", \"exchange\": \"PUBLIC\", \"price\": 23456.79, "
            "\"time\": 1704686090, \"volume\": 0, \"delay\": 0, \"age\": 10}");
}

TEST_F(YarvellQuote, PriceWithoutTimeIsNow) {
  service.serve("^BSESN", minute_rows(3, {{"regularMarketPrice", 70000}}));
  Json reply = quote({{"market", "SENSEX"}});
  EXPECT_EQ(reply["time"], kOpen + 600);
  EXPECT_EQ(reply["age"], 0);
  EXPECT_EQ(reply["delay"], 900);
  // The service sent the integer 70000; rounding turns it into a float, so the reply's number type
  // does not depend on the source.
  EXPECT_TRUE(reply["price"].is_number_float());
}

TEST_F(YarvellQuote, FallsBackToTheLastMinuteCandle) {
  // The meta time is not kept once the price comes from a candle.
  service.serve("^NSEI", minute_rows(3, {{"regularMarketPrice", 0}, {"regularMarketTime", kOpen + 5}}));
  Json reply = quote({{"market", "NIFTY"}});
  // Row 2 supplies both values: close 102 + 0.25 at +120 s, which is 480.5 s before the clock and
  // gives age 480.
  EXPECT_EQ(reply["price"], 102.25);
  EXPECT_EQ(reply["time"], kOpen + 120);
  EXPECT_EQ(reply["age"], 480);
}

// A row with only a close makes no candle, so the 5.0 must not turn up as a price.
TEST_F(YarvellQuote, NoPriceAtAll) {
  service.serve("^NSEI", chart_result({Row{kOpen, nullptr, nullptr, nullptr, 5.0, nullptr}}));
  EXPECT_EQ(error_of([] { quote({{"market", "NIFTY"}}); }), "No public price for NIFTY.");
}

TEST_F(YarvellQuote, TimeAheadOfTheClockGivesAgeZero) {
  service.serve("^NSEI", minute_rows(1, {{"regularMarketPrice", 1.0}, {"regularMarketTime", kOpen + 9999}}));
  // 600.5 - 9999 is negative, and the reply shows 0 instead.
  EXPECT_EQ(quote({{"market", "NIFTY"}})["age"], 0);
}

// Both ask for "1m", but quote uses the range "1d" and history "7d", so they are cached apart. The
// second quote reuses the first one's copy because the clock has not moved, giving two requests
// for three calls.
TEST_F(YarvellQuote, QuoteAndMinuteHistoryUseDifferentEntries) {
  service.serve("^NSEI", minute_rows(60, {{"regularMarketPrice", 100.0}}));
  quote({{"market", "NIFTY"}});
  history({{"market", "NIFTY"}, {"interval", "1m"}});
  quote({{"market", "NIFTY"}});
  EXPECT_EQ(service.count("^NSEI"), 2u);
}

}  // namespace
}  // namespace yarvell
