/*
 * Checks the history reply end to end against canned chart replies, and candles_of and _round by
 * direct calls. A fixture serves one reply per symbol and fixes the clock, so bar times, request
 * queries and error texts can be compared exactly. Several tests then ask offset_for for the
 * symbol's shift, which shows whether the grid was stored before or after the point of failure.
 * The sample sessions are one in India and one in New York, whose openings fall on a quarter hour
 * and a half hour, so a grid counted from midnight UTC would show up as a wrong hourly bar.
 */
#include <cmath>
#include <exception>
#include <string>
#include <string_view>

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

// A full meta for a session of 22500 seconds, 03:45 to 10:00 UTC. Its opening second 13500 sets
// the intraday grid and its gmtoffset 19800 the daily one.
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

// Leaves out the currency, the short name and the full exchange name and gives the type in lower
// case, so the fallbacks for these are exercised.
Json ny_meta() {
  return {{"exchangeName", "NMS"},
          {"instrumentType", "etf"},
          {"longName", "Invesco QQQ Trust"},
          {"gmtoffset", -18000},
          {"exchangeTimezoneName", "America/New_York"},
          {"currentTradingPeriod", {{"regular", {{"start", kNyOpen}, {"end", kNyOpen + 23400}}}}}};
}

// One row built around a single price: 100 gives open 100, high 101, low 99 and close 100.5. The
// volume is null unless given, and such a candle reads as volume 0.
Row bar(Json t, double p, Json v = nullptr) { return Row{t, p, p + 1, p - 1, p + 0.5, v}; }

// Supplies the canned services and a clock set to 2024-01-11 00:00 UTC. That is after the end of
// both sample sessions, so no lag of an open session enters the replies.
class HallixHistory : public ::testing::Test {
 protected:
  fixtures::Services services;
  testing_support::ScopedFakeClock clock{kDay + 86400.0 * 3};
};

// The second row lies 437 seconds after the opening; 437 mod 300 is 137, so it moves back to
// second 300 and joins the first row. The merged bar keeps the first open, takes the widest high
// and low, and has volume 1500 rather than the sum of 2500. The close 2512.345 is rounded to
// 2512.34.
TEST_F(HallixHistory, NseFiveMinuteReply) {
  // 03:50:00 UTC keeps its time; the forming bar at 03:52:17 UTC folds into it.
  services.chart.serve("RELIANCE.NS",
                       chart_result({Row{kNseOpen + 300, 2500.0, 2510.0, 2495.0, 2505.0, 1000},
                                     Row{kNseOpen + 437, 2505.0, 2520.0, 2490.0, 2512.345, 1500}},
                                    nse_meta()));
  Json reply = history({{"symbol", "reliance.ns"}});
  EXPECT_EQ(services.chart.last_query(), "interval=5m&range=60d&includePrePost=false");
  // The whole reply is compared as text, so the order of the keys and the number formats are fixed
  // too: volume is written as 1500.0 but delay as 0.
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
  // Daily bars are stamped at local midnight. 03:45 UTC is 33300 seconds into the Indian day, and
  // taking those off 13500 leaves -19800, which falls on the previous UTC date.
  EXPECT_EQ(reply["candles"][0]["time"], 1704499200 - 19800);  // 18:30 UTC on 5 January
}

TEST_F(HallixHistory, NewYorkHourlyAndDailyGrids) {
  services.chart.serve("QQQ", chart_result({bar(kDay + 57034, 400, 10)}, ny_meta()));
  Json hourly = history({{"symbol", "QQQ"}, {"interval", "1h"}, {"market", "US"}});
  EXPECT_EQ(services.chart.last_query(), "interval=60m&range=730d&includePrePost=false");
  // The row is 4834 seconds after the 14:30 opening, and 4834 mod 3600 is 1234, so the bar starts
  // at 57034 - 1234 = 55800. A grid counted from midnight UTC would have given 15:00 instead.
  EXPECT_EQ(hourly["candles"][0]["time"], kDay + 55800);  // 15:50:34 -> 15:30:00 UTC
  EXPECT_EQ(hourly["market"], "US");
  // The meta has only the code NMS, which the exchange table turns into NASDAQ.
  EXPECT_EQ(hourly["symbol"], "QQQ \xc2\xb7 NASDAQ");
  EXPECT_EQ(hourly["name"], "Invesco QQQ Trust");
  EXPECT_EQ(hourly["meta"]["kind"], "etf");
  EXPECT_EQ(hourly["meta"]["currency"], "");

  services.chart.serve("SPY", chart_result({bar(kNyOpen, 470), bar(kNyOpen + 86400, 471)}, ny_meta()));
  Json daily = history({{"symbol", "SPY"}, {"interval", "1d"}});
  // The opening at 52200 is 34200 seconds into the New York day at an offset of -18000, and 52200
  // - 34200 is 18000.
  EXPECT_EQ(daily["candles"][0]["time"], kDay + 18000);  // 05:00 UTC, New York's midnight
  EXPECT_EQ(daily["candles"][1]["time"], kDay + 86400 + 18000);
}

// Without a meta the opening and the offset both read as 0, so hourly bars start on the UTC hour
// and daily bars at 00:00 UTC. Second 3725 becomes 3600 for one and 0 for the other.
TEST_F(HallixHistory, NoSessionInTheReply) {
  services.chart.serve("ABC", chart_result({bar(kDay + 3725, 10)}));
  EXPECT_EQ(history({{"symbol", "ABC"}, {"interval", "1h"}})["candles"][0]["time"], kDay + 3600);
  EXPECT_EQ(history({{"symbol", "ABC"}, {"interval", "1d"}})["candles"][0]["time"], kDay);
  Json reply = history({{"symbol", "ABC"}});
  // The separator stays even when the exchange name is empty, so the title ends in a space.
  EXPECT_EQ(reply["symbol"], "ABC \xc2\xb7 ");
  EXPECT_EQ(reply["meta"]["exchange"], "");
  EXPECT_EQ(reply["name"], "ABC");
  EXPECT_EQ(reply["meta"]["kind"], "stock");
  EXPECT_EQ(reply["meta"]["volume"], false);
}

TEST_F(HallixHistory, VolumeFlagReadsTheLastFiftyCandles) {
  std::vector<Row> rows;
  // Only rows 0 to 9 carry volume. The 50 newest of the 60 are rows 10 to 59, so the flag is false
  // although the series does hold some volume.
  for (int i = 0; i < 60; ++i) rows.push_back(bar(kNseOpen + 300 * i, 100, i < 10 ? 5 : 0));
  services.chart.serve("OLD", chart_result(rows, nse_meta()));
  EXPECT_EQ(history({{"symbol", "OLD"}, {"count", 50}})["meta"]["volume"], false);
  // Row 10 is the oldest one inside the window, so this one change turns the flag to true and pins
  // the boundary exactly.
  rows[10].volume = 7;
  services.chart.serve("NEW", chart_result(rows, nse_meta()));
  EXPECT_EQ(history({{"symbol", "NEW"}})["meta"]["volume"], true);
}

TEST_F(HallixHistory, CountAndInterval) {
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) rows.push_back(bar(kNseOpen + 300 * i, 100));
  services.chart.serve("INFY.NS", chart_result(rows, nse_meta()));
  // A count of 10 is raised to 50, 123.9 is cut to 123, and the text "300" is read as a number. A
  // count above the 400 rows served returns them all, as does leaving the count out.
  struct {
    Json count;
    std::size_t want;
  } cases[] = {{nullptr, 400}, {10, 50}, {123.9, 123}, {"300", 300}, {10000000, 400}};
  for (const auto& c : cases) {
    Json body = {{"symbol", "INFY.NS"}};
    if (!c.count.is_null()) body["count"] = c.count;
    EXPECT_EQ(history(body)["candles"].size(), c.want) << c.count.dump();
  }
  // The interval is refused before a chart is requested, so this case does not depend on the
  // served rows.
  EXPECT_EQ(error_of([] { history({{"symbol", "INFY.NS"}, {"interval", "4h"}}); }),
            "The 4h timeframe is not available directly for stock data.");
}

TEST_F(HallixHistory, ACountThatIsNoNumberIsRefused) {
  std::vector<Row> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(bar(kNseOpen + 300 * i, 100));
  services.chart.serve("INFY.NS", chart_result(rows, nse_meta()));
  // The text "1,234" shows that thousands separators are not accepted, and "nan" that a value
  // which parses as a float can still be refused. The list and the record show how such values are
  // written in the message.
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
  // The shift is minus the opening second. A bar at second 13937 gives (13937 - 13500) mod 300 =
  // 137 and so starts at 13800.
  EXPECT_EQ(offset_for({{"symbol", "TCS.NS"}})(300), -13500);
}

// Covers three failures: a 404 that is reworded, another status that passes through unchanged, and
// a valid reply without a usable candle.
TEST_F(HallixHistory, UnknownTickerAndEmptyReply) {
  services.chart.server.reply(yarvell::fixtures::chart_path("ZZZZ9"),
                                    testing_support::json_reply("{}", 404));
  // Caught by hand because the nested cause can only be reached from the exception object itself.
  // The symbol is sent in lower case, while the path served and the message have it in upper case.
  try {
    history({{"symbol", "zzzz9"}});
    ADD_FAILURE() << "no error";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "No stock / index named ZZZZ9. Pick one in symbol search (e.g. AAPL, RELIANCE.NS).");
    try {
      // Throws when a cause is attached, so the next line is reached only if the cause was lost.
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

// A one-row NSE reply at 03:50 UTC, with one part replaced.
Json nse_reply(std::string_view part, Json value) {
  Json r = chart_result({Row{kNseOpen + 300, 100.0, 101.0, 99.0, 100.5, 10}}, nse_meta());
  Json& quote = r["indicators"]["quote"][0];
  if (quote.contains(part)) {
    quote[std::string(part)] = std::move(value);
  } else if (r.contains(part)) {
    r[std::string(part)] = std::move(value);
  } else {
    r["meta"][std::string(part)] = std::move(value);
  }
  return r;
}

// Calls candles_of directly, so no fixture is needed. The cases go from the outside inwards: the
// reply, its meta, the time list, the nesting around the prices, then single values with their
// position.
TEST(HallixCandles, RefusesPartsOfTheWrongShape) {
  Json second_close = chart_result({bar(kNseOpen, 100), bar(kNseOpen + 300, 100)}, nse_meta());
  // Spoils the second row only, which proves that the position in the message is the row's index
  // and not a fixed 0.
  second_close["indicators"]["quote"][0]["close"][1] = "x";
  struct {
    Json result;
    const char* want;
  } cases[] = {
      {5, "The chart reply is not a record: 5."},
      {nse_reply("meta", Json::array({1})), "The chart reply's \"meta\" is not a record: [1]."},
      {nse_reply("gmtoffset", "abc"), "The chart reply's \"gmtoffset\" is not a whole number: 'abc'."},
      {nse_reply("timestamp", "x"), "The chart reply's \"timestamp\" is not a list: 'x'."},
      {nse_reply("timestamp", Json::array({"x"})),
       "The chart reply's \"timestamp\" at position 0 is not a whole number: 'x'."},
      {nse_reply("timestamp", Json::array({nullptr})),
       "The chart reply's \"timestamp\" at position 0 is not a whole number: None."},
      {nse_reply("timestamp", Json::array({1e300})),
       "The chart reply's \"timestamp\" at position 0 is out of range: 1e+300."},
      {nse_reply("indicators", Json::array({1})), "The chart reply's \"indicators\" is not a record: [1]."},
      {nse_reply("indicators", {{"quote", "x"}}), "The chart reply's \"quote\" is not a list: 'x'."},
      {nse_reply("indicators", {{"quote", Json::array({5})}}),
       "The chart reply's first \"quote\" is not a record: 5."},
      {nse_reply("open", 5), "The chart reply's \"open\" is not a list: 5."},
      {nse_reply("high", {{"0", 101}}), "The chart reply's \"high\" is not a list: {'0': 101}."},
      {nse_reply("low", Json::array({"99"})), "The chart reply's \"low\" at position 0 is not a number: '99'."},
      {second_close, "The chart reply's \"close\" at position 1 is not a number: 'x'."},
      {nse_reply("volume", 7), "The chart reply's \"volume\" is not a list: 7."},
      {nse_reply("volume", Json::array({"many"})),
       "The chart reply's \"volume\" at position 0 is not a number: 'many'."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { candles_of(c.result, 300); }), c.want) << c.result.dump();
  }
}

// The counterpart of the refusals: missing or empty parts give fewer candles or a volume of 0
// instead of an error. An empty list passes as a missing meta, whereas a list holding a value is
// refused.
TEST(HallixCandles, MissingPartsAndSkippedRowsStillRead) {
  const std::int64_t t = kNseOpen + 300;  // 03:50 UTC, on the NSE grid
  // Each of the next three replies hides an unreadable value where the walk must not look: after a
  // null price in the same row, in a row whose open is 0, and past the end of the shortest price
  // list.
  Json null_then_text = chart_result({Row{t, nullptr, "x", 99.0, 100.0, 1}, bar(t + 300, 100)}, nse_meta());
  Json unpriced_bad_time = chart_result({Row{"x", 0.0, 1.0, 1.0, 1.0, "many"}, bar(t + 300, 100)}, nse_meta());
  Json beyond_shortest = chart_result({bar(t, 100), bar(t + 300, 100), bar("x", 100)}, nse_meta());
  // Leaves two closes against three stamps, so the walk ends before the text stamp in the third
  // row.
  beyond_shortest["indicators"]["quote"][0]["close"].erase(2);
  Json no_opens = nse_reply("timestamp", Json::array({"x"}));
  no_opens["indicators"]["quote"][0]["open"] = Json::array();
  struct {
    Json result;
    std::size_t candles;
    std::int64_t first_time;
    double first_volume;
  } cases[] = {
      {Json::object(), 0, 0, 0.0},
      {nullptr, 0, 0, 0.0},
      {nse_reply("indicators", Json::object()), 0, 0, 0.0},
      {nse_reply("indicators", {{"quote", Json::array()}}), 0, 0, 0.0},
      {nse_reply("indicators", {{"quote", Json::array({Json::object()})}}), 0, 0, 0.0},
      // The walk ends at once on an empty price list, so a text stamp is never read.
      {no_opens, 0, 0, 0.0},
      // Without a meta the grid counts from 00:00 UTC: 03:50 stays 03:50.
      {nse_reply("meta", Json::array()), 1, t, 10.0},
      {nse_reply("meta", nullptr), 1, t, 10.0},
      {nse_reply("timestamp", Json::array({std::to_string(t + 137)})), 1, t, 10.0},
      {nse_reply("volume", Json::array({nullptr})), 1, t, 0.0},
      {nse_reply("volume", Json::array({""})), 1, t, 0.0},
      {nse_reply("volume", Json::array({"12"})), 1, t, 12.0},
      {nse_reply("volume", Json::array({std::nan("")})), 1, t, 0.0},
      {nse_reply("volume", Json::array()), 1, t, 0.0},
      {nse_reply("open", Json::array({std::nan("")})), 0, 0, 0.0},
      // A null skips its row before the other prices are read.
      {null_then_text, 1, t + 300, 0.0},
      // An open of 0 skips the row before its time and volume are read.
      {unpriced_bad_time, 1, t + 300, 0.0},
      {beyond_shortest, 2, t, 0.0},
  };
  for (const auto& c : cases) {
    yarvell::CandleSeries got;
    EXPECT_EQ(error_of([&] { got = candles_of(c.result, 300); }), "(no error)") << c.result.dump();
    // Must stop the test on a mismatch, because the checks below index the first candle.
    ASSERT_EQ(got.size(), c.candles) << c.result.dump();
    if (got.empty()) continue;
    EXPECT_EQ(got[0].time, c.first_time) << c.result.dump();
    EXPECT_EQ(got[0].volume, c.first_volume) << c.result.dump();
  }
}

TEST_F(HallixHistory, RefusesARepliedPartOfTheWrongShape) {
  // The meta is read when the grid is stored, so a misfit there stores nothing.
  _remember("META.NS", nse_meta());
  services.chart.serve("META.NS", nse_reply("meta", Json::array({1})));
  EXPECT_EQ(error_of([] { history({{"symbol", "META.NS"}}); }), "The chart reply's \"meta\" is not a record: [1].");
  EXPECT_EQ(offset_for({{"symbol", "META.NS"}})(300), -13500);
  services.chart.serve("GMT.NS", nse_reply("gmtoffset", "abc"));
  EXPECT_EQ(error_of([] { history({{"symbol", "GMT.NS"}}); }),
            "The chart reply's \"gmtoffset\" is not a whole number: 'abc'.");
  // Daily length is used because a stored NSE grid would answer 19800 here; 0 means nothing was
  // stored.
  EXPECT_EQ(offset_for({{"symbol", "GMT.NS"}})(86400), 0);

  // A misfit among the rows comes after the grid is stored.
  services.chart.serve("OPEN.NS", nse_reply("open", 5));
  EXPECT_EQ(error_of([] { history({{"symbol", "OPEN.NS"}}); }), "The chart reply's \"open\" is not a list: 5.");
  EXPECT_EQ(offset_for({{"symbol", "OPEN.NS"}})(300), -13500);
  services.chart.serve("TIME.NS", nse_reply("timestamp", Json::array({"x"})));
  EXPECT_EQ(error_of([] { history({{"symbol", "TIME.NS"}}); }),
            "The chart reply's \"timestamp\" at position 0 is not a whole number: 'x'.");
  // Here 19800 is the answer, since the meta was sound and was stored before the bad time stopped
  // the request.
  EXPECT_EQ(offset_for({{"symbol", "TIME.NS"}})(86400), 19800);

  // The delay reads the last price's time, also where no delay is measured.
  services.chart.serve("LAST.NS", nse_reply("regularMarketTime", "x"));
  EXPECT_EQ(error_of([] { history({{"symbol", "LAST.NS"}}); }),
            "The chart reply's \"regularMarketTime\" is not a whole number: 'x'.");
}

// 1.125 is an exact tie in binary and goes to the even digit, 1.12, while 2.675 is stored slightly
// below its written value and gives 2.67. 0.99999999 is below 1, so it is rounded to six places
// and becomes 1.0.
TEST(HallixRound, TwoOrSixPlaces) {
  struct {
    double value, want;
  } cases[] = {{123.456, 123.46}, {0.0123456789, 0.012346}, {100, 100.0}, {0.99999999, 1.0},
               {1.125, 1.12},     {2.675, 2.67},            {-187.456, -187.46}};
  for (const auto& c : cases) EXPECT_EQ(_round(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace hallix
