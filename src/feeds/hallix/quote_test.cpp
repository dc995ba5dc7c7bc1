/*
 * Checks quote() against a local chart server under a fixed clock, with New York metadata and
 * one-minute rows built by the helpers below. A test serves a chart, asks for a quote and compares
 * the reply, the query sent or the error sentence. State left behind by quote() matters too: the
 * grid it stores is read back through offset_for, and charts are cached between calls.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/test_fixtures.hpp"
#include "testing/fake_clock.hpp"

namespace hallix {
namespace {

using fixtures::chart_result;
using fixtures::error_of;
using fixtures::Row;

constexpr std::int64_t kDay = 1704672000;      // 2024-01-08 00:00 UTC
constexpr std::int64_t kNyOpen = kDay + 52200;  // 14:30 UTC

// A null price or time leaves its key out, while 0 stays in as a value. quote() treats both as
// missing, and the tests use both forms.
Json ny_meta(Json price, Json time) {
  Json meta = {{"exchangeName", "NMS"},
               {"gmtoffset", -18000},
               {"exchangeTimezoneName", "America/New_York"},
               {"currentTradingPeriod", {{"regular", {{"start", kNyOpen}, {"end", kNyOpen + 23400}}}}}};
  if (!price.is_null()) meta["regularMarketPrice"] = price;
  if (!time.is_null()) meta["regularMarketTime"] = time;
  return meta;
}

// One-minute rows from the open, volume 10 * (i + 1).
Json minutes(int n, Json meta) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    // Bar i closes at 187.25 + i, so the last of three bars closes at 189.25.
    const double p = 187.0 + i;
    rows.push_back(Row{kNyOpen + 60 * i, p, p + 0.5, p - 0.5, p + 0.25, 10 * (i + 1)});
  }
  return chart_result(rows, std::move(meta));
}

class HallixQuote : public ::testing::Test {
 protected:
  fixtures::Services services;
  // The quarter second shows that ages are cut to whole seconds: 300.25 - 290 is reported as 10.
  testing_support::ScopedFakeClock clock{kNyOpen + 300.25};
};

TEST_F(HallixQuote, OneMinuteByDefault) {
  services.chart.serve("AAPL", minutes(5, ny_meta(187.456, kNyOpen + 290)));
  Json reply = quote({{"symbol", "aapl"}});
  EXPECT_EQ(services.chart.last_query(), "interval=1m&range=1d&includePrePost=false");
  EXPECT_EQ(common::dump(reply),
            "{\"symbol\": \"AAPL\", \"exchange\": \"WORLD\", \"price\": 187.46, \"time\": 1704724490, "
            "\"volume\": 50.0, \"delay\": 0, \"age\": 10, \"session\": {\"start\": 1704724200, "
            "\"end\": 1704747600, \"tz\": \"America/New_York\", \"gmtoffset\": -18000}}");
  // Below one day the offset is minus the opening's second of the day, -52200 here. It is known
  // only because quote() stored the grid.
  EXPECT_EQ(offset_for({{"symbol", "AAPL"}})(300), -(kNyOpen % 86400));
}

// 4h has no native chart: 1m bars are read for the price, and the volume is 0 because a single
// minute would not stand for four hours.
TEST_F(HallixQuote, ChartByInterval) {
  struct {
    const char* interval;
    const char* query;
    double volume;
  } cases[] = {
      {"1h", "interval=60m&range=5d&includePrePost=false", 50.0},  // one hourly bar: the max
      {"1d", "interval=1d&range=5d&includePrePost=false", 50.0},
      {"5m", "interval=5m&range=1d&includePrePost=false", 50.0},
      {"4h", "interval=1m&range=1d&includePrePost=false", 0.0},
  };
  for (const auto& c : cases) {
    services.chart.serve("MSFT", minutes(5, ny_meta(400.0, kNyOpen + 240)));
    Json reply = quote({{"symbol", "MSFT"}, {"interval", c.interval}});
    EXPECT_EQ(services.chart.last_query(), c.query) << c.interval;
    EXPECT_EQ(reply["volume"], c.volume) << c.interval;
    // Empties the chart cache so that the next case sends a query of its own for last_query to
    // see.
    yarvell::detail::clear_chart_cache();
  }
}

// The 0 counts as no price, so the last candle gives both values: 187 + 2 + 0.25 = 189.25 at the
// open + 120. The meta's own time, open + 5, is dropped, and the age is 300.25 - 120 cut to 180.
TEST_F(HallixQuote, PriceFromTheLastCandle) {
  services.chart.serve("AAPL", minutes(3, ny_meta(0, kNyOpen + 5)));
  Json reply = quote({{"symbol", "AAPL"}});
  EXPECT_EQ(reply["price"], 189.25);
  EXPECT_EQ(reply["time"], kNyOpen + 120);
  EXPECT_EQ(reply["age"], 180);
}

TEST_F(HallixQuote, NoPriceAtAll) {
  services.chart.serve("AAPL", chart_result({}, ny_meta(nullptr, nullptr)));
  EXPECT_EQ(error_of([] { quote({{"symbol", "AAPL"}}); }), "No price for AAPL.");
  // The grid was stored before the failure.
  EXPECT_EQ(offset_for({{"symbol", "AAPL"}})(86400), -18000);
}

// PENNY has a price but no time, so the clock's 300.25 is cut to open + 300 and the age is 0.
// AHEAD is stamped later than the clock, and its negative age becomes 0.
TEST_F(HallixQuote, SmallPricesAndTimes) {
  services.chart.serve("PENNY", minutes(1, ny_meta(0.0123456, nullptr)));
  Json reply = quote({{"symbol", "PENNY"}});
  // Kept to six decimals, where 187.456 above was rounded to two: the rounding depends on the size
  // of the price.
  EXPECT_EQ(reply["price"], 0.012346);
  EXPECT_EQ(reply["time"], kNyOpen + 300);
  EXPECT_EQ(reply["age"], 0);
  services.chart.serve("AHEAD", minutes(1, ny_meta(5.0, kNyOpen + 9999)));
  EXPECT_EQ(quote({{"symbol", "AHEAD"}})["age"], 0);
}

// Each case spoils one value and leaves the others good. quote() reads the grid first, then the
// candles, then the price time, so the three cases fail at three different steps.
TEST_F(HallixQuote, ARepliedPartOfTheWrongShapeIsRefused) {
  Json odd_offset = ny_meta(187.0, kNyOpen + 290);
  odd_offset["gmtoffset"] = "abc";
  Json odd_time = ny_meta(187.0, "x");
  Json odd_volume = minutes(2, ny_meta(187.0, kNyOpen + 290));
  // The second row; the message counts positions from 0.
  odd_volume["indicators"]["quote"][0]["volume"][1] = "many";
  struct {
    const char* symbol;
    Json result;
    const char* want;
  } cases[] = {
      {"GMT", minutes(2, odd_offset), "The chart reply's \"gmtoffset\" is not a whole number: 'abc'."},
      {"LAST", minutes(2, odd_time), "The chart reply's \"regularMarketTime\" is not a whole number: 'x'."},
      {"VOL", odd_volume, "The chart reply's \"volume\" at position 1 is not a number: 'many'."},
  };
  // Each case has its own symbol, so none is answered from a chart cached for another.
  for (const auto& c : cases) {
    services.chart.serve(c.symbol, c.result);
    EXPECT_EQ(error_of([&] { quote({{"symbol", c.symbol}}); }), c.want) << c.symbol;
  }
}

TEST_F(HallixQuote, UnknownTicker) {
  services.chart.server.reply(yarvell::fixtures::chart_path("ZZZZ9"),
                              testing_support::json_reply("{}", 404));
  EXPECT_EQ(error_of([] { quote({{"symbol", "ZZZZ9"}}); }),
            "No stock / index named ZZZZ9. Pick one in symbol search (e.g. AAPL, RELIANCE.NS).");
  // symbol_of runs first in quote(), so a body without a symbol is refused before a chart is asked
  // for, with '?' in the symbol's place.
  EXPECT_EQ(error_of([] { quote(Json::object()); }),
            "'?' does not look like a stock symbol (e.g. AAPL, RELIANCE.NS, ^NSEI).");
}

}  // namespace
}  // namespace hallix
