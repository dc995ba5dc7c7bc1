#include <exception>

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

constexpr std::int64_t kDay = 1704672000;       // 2024-01-08 00:00 UTC
constexpr std::int64_t kNseOpen = kDay + 13500;  // 03:45 UTC, 09:15 IST
constexpr std::int64_t kNyOpen = kDay + 52200;   // 14:30 UTC

Json nse_meta() {
  return {{"exchangeName", "NSI"},
          {"fullExchangeName", "NSE"},
          {"currency", "INR"},
          {"instrumentType", "EQUITY"},
          {"shortName", "RELIANCE INDUSTRIES"},
          {"gmtoffset", 19800},
          {"exchangeTimezoneName", "Asia/Kolkata"},
          {"currentTradingPeriod", {{"regular", {{"start", kNseOpen}, {"end", kNseOpen + 22500}}}}}};
}

Json ny_meta() {
  return {{"exchangeName", "NMS"},
          {"instrumentType", "etf"},
          {"longName", "Invesco QQQ Trust"},
          {"gmtoffset", -18000},
          {"exchangeTimezoneName", "America/New_York"},
          {"currentTradingPeriod", {{"regular", {{"start", kNyOpen}, {"end", kNyOpen + 23400}}}}}};
}

Row bar(Json t, double p, Json v = nullptr) { return Row{t, p, p + 1, p - 1, p + 0.5, v}; }

class HallixHistory : public ::testing::Test {
 protected:
  fixtures::Services services;
  testing_support::ScopedFakeClock clock{kDay + 86400.0 * 3};
};

TEST_F(HallixHistory, NseFiveMinuteReply) {
  // 03:50:00 UTC keeps its time; the forming bar at 03:52:17 UTC folds into it.
  services.chart.serve("RELIANCE.NS",
                       chart_result({Row{kNseOpen + 300, 2500.0, 2510.0, 2495.0, 2505.0, 1000},
                                     Row{kNseOpen + 437, 2505.0, 2520.0, 2490.0, 2512.345, 1500}},
                                    nse_meta()));
  Json reply = history({{"symbol", "reliance.ns"}});
  EXPECT_EQ(services.chart.last_query(), "interval=5m&range=60d&includePrePost=false");
  EXPECT_EQ(common::dump(reply),
            "{\"symbol\": \"RELIANCE \\u00b7 NSE\", \"market\": \"RELIANCE.NS\", \"broker\": \"Yahoo\", "
            "\"candles\": [{\"time\": 1704685800, \"open\": 2500.0, \"high\": 2520.0, \"low\": 2490.0, "
            "\"close\": 2512.34, \"volume\": 1500.0}], \"delay\": 0, \"session\": {\"start\": 1704685500, "
            "\"end\": 1704708000, \"tz\": \"Asia/Kolkata\", \"gmtoffset\": 19800}, \"name\": "
            "\"RELIANCE INDUSTRIES\", \"meta\": {\"source\": \"Yahoo Finance chart\", \"volume\": true, "
            "\"currency\": \"INR\", \"exchange\": \"NSE\", \"kind\": \"stock\"}}");
}

TEST_F(HallixHistory, NseDailyBarsAtIstMidnight) {
  const std::int64_t jan6 = 1704499200 + 13500;  // 2024-01-06 03:45 UTC
  services.chart.serve("TCS.NS", chart_result({bar(jan6, 3700)}, nse_meta()));
  Json reply = history({{"symbol", "TCS.NS"}, {"interval", "1d"}});
  EXPECT_EQ(services.chart.last_query(), "interval=1d&range=10y&includePrePost=false");
  EXPECT_EQ(reply["candles"][0]["time"], 1704499200 - 19800);  // 18:30 UTC on 5 January
}

TEST_F(HallixHistory, NewYorkHourlyAndDailyGrids) {
  services.chart.serve("QQQ", chart_result({bar(kDay + 57034, 400, 10)}, ny_meta()));
  Json hourly = history({{"symbol", "QQQ"}, {"interval", "1h"}, {"market", "US"}});
  EXPECT_EQ(services.chart.last_query(), "interval=60m&range=730d&includePrePost=false");
  EXPECT_EQ(hourly["candles"][0]["time"], kDay + 55800);  // 15:50:34 -> 15:30:00 UTC
  EXPECT_EQ(hourly["market"], "US");
  EXPECT_EQ(hourly["symbol"], "QQQ \xc2\xb7 NASDAQ");
  EXPECT_EQ(hourly["name"], "Invesco QQQ Trust");
  EXPECT_EQ(hourly["meta"]["kind"], "etf");
  EXPECT_EQ(hourly["meta"]["currency"], "");

  services.chart.serve("SPY", chart_result({bar(kNyOpen, 470), bar(kNyOpen + 86400, 471)}, ny_meta()));
  Json daily = history({{"symbol", "SPY"}, {"interval", "1d"}});
  EXPECT_EQ(daily["candles"][0]["time"], kDay + 18000);  // 05:00 UTC, New York's midnight
  EXPECT_EQ(daily["candles"][1]["time"], kDay + 86400 + 18000);
}

TEST_F(HallixHistory, NoSessionInTheReply) {
  services.chart.serve("ABC", chart_result({bar(kDay + 3725, 10)}));
  EXPECT_EQ(history({{"symbol", "ABC"}, {"interval", "1h"}})["candles"][0]["time"], kDay + 3600);
  EXPECT_EQ(history({{"symbol", "ABC"}, {"interval", "1d"}})["candles"][0]["time"], kDay);
  Json reply = history({{"symbol", "ABC"}});
  EXPECT_EQ(reply["symbol"], "ABC \xc2\xb7 ");
  EXPECT_EQ(reply["meta"]["exchange"], "");
  EXPECT_EQ(reply["name"], "ABC");
  EXPECT_EQ(reply["meta"]["kind"], "stock");
  EXPECT_EQ(reply["meta"]["volume"], false);
}

TEST_F(HallixHistory, VolumeFlagReadsTheLastFiftyCandles) {
  std::vector<Row> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(bar(kNseOpen + 300 * i, 100, i < 10 ? 5 : 0));
  services.chart.serve("OLD", chart_result(rows, nse_meta()));
  EXPECT_EQ(history({{"symbol", "OLD"}, {"count", 50}})["meta"]["volume"], false);
  rows[10].volume = 7;
  services.chart.serve("NEW", chart_result(rows, nse_meta()));
  EXPECT_EQ(history({{"symbol", "NEW"}})["meta"]["volume"], true);
}

TEST_F(HallixHistory, CountAndInterval) {
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) rows.push_back(bar(kNseOpen + 300 * i, 100));
  services.chart.serve("INFY.NS", chart_result(rows, nse_meta()));
  struct {
    Json count;
    std::size_t want;
  } cases[] = {{nullptr, 400}, {10, 50}, {123.9, 123}, {"300", 300}, {10000000, 400}};
  for (const auto& c : cases) {
    Json body = {{"symbol", "INFY.NS"}};
    if (!c.count.is_null()) body["count"] = c.count;
    EXPECT_EQ(history(body)["candles"].size(), c.want) << c.count.dump();
  }
  EXPECT_EQ(error_of([] { history({{"symbol", "INFY.NS"}, {"interval", "4h"}}); }),
            "The 4h timeframe is not available directly for stock data.");
}

TEST_F(HallixHistory, ACountThatIsNoNumberIsRefused) {
  std::vector<Row> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(bar(kNseOpen + 300 * i, 100));
  services.chart.serve("INFY.NS", chart_result(rows, nse_meta()));
  struct {
    Json count;
    const char* want;
  } cases[] = {{"abc", "The count 'abc' is not a number."},
               {"1,234", "The count '1,234' is not a number."},
               {"nan", "The count 'nan' is not a number."},
               {Json::array({100}), "The count [100] is not a number."},
               {Json{{"n", 1}}, "The count {'n': 1} is not a number."}};
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { history({{"symbol", "INFY.NS"}, {"count", c.count}}); }), c.want) << c.count.dump();
  }
  // Empty values still take the default; the refusal comes after the fetch, so the grid is kept.
  for (const Json& empty : {Json(""), Json(0), Json(false), Json::array()}) {
    EXPECT_EQ(history({{"symbol", "INFY.NS"}, {"count", empty}})["candles"].size(), 60u) << empty.dump();
  }
  services.chart.serve("TCS.NS", chart_result(rows, nse_meta()));
  EXPECT_EQ(error_of([] { history({{"symbol", "TCS.NS"}, {"count", "all"}}); }), "The count 'all' is not a number.");
  EXPECT_EQ(offset_for({{"symbol", "TCS.NS"}})(300), -13500);
}

TEST_F(HallixHistory, UnknownTickerAndEmptyReply) {
  services.chart.server.reply(yarvell::fixtures::chart_path("ZZZZ9"),
                                    testing_support::json_reply("{}", 404));
  try {
    history({{"symbol", "zzzz9"}});
    ADD_FAILURE() << "no error";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "No stock / index named ZZZZ9. Pick one in symbol search (e.g. AAPL, RELIANCE.NS).");
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no cause kept";
    } catch (const common::ValueError& cause) {
      EXPECT_STREQ(cause.what(), "Public data is not available right now (HTTP 404). It will come back shortly.");
    }
  }
  services.chart.server.reply(yarvell::fixtures::chart_path("BAD"),
                                    testing_support::json_reply("{}", 500));
  EXPECT_EQ(error_of([] { history({{"symbol", "BAD"}}); }),
            "Public data is not available right now (HTTP 500). It will come back shortly.");

  // No usable row: the grid is still stored for the host's live bars.
  services.chart.serve("NULLS.NS", chart_result({Row{kNseOpen, nullptr, nullptr, nullptr, nullptr, nullptr}},
                                                nse_meta()));
  EXPECT_EQ(error_of([] { history({{"symbol", "NULLS.NS"}}); }),
            "No data for NULLS.NS (wrong symbol, or no data on this timeframe).");
  EXPECT_EQ(offset_for({{"symbol", "NULLS.NS"}})(300), -13500);
}

TEST(HallixRound, TwoOrSixPlaces) {
  struct {
    double value, want;
  } cases[] = {{123.456, 123.46}, {0.0123456789, 0.012346}, {100, 100.0}, {0.99999999, 1.0},
               {1.125, 1.12},     {2.675, 2.67},            {-187.456, -187.46}};
  for (const auto& c : cases) EXPECT_EQ(_round(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace hallix
