/*
 * Checks both roads for daily candles and the hour-long caches above them, with a scripted chart
 * server, a scripted broker and a movable clock. The public road is used until a test connects the
 * broker. Three caches are in play: previous closes, candles and the chart service's replies. A
 * test that changes the chart reply and wants it seen must therefore also clear the chart cache or
 * let time pass.
 */
#include "option_data/sources/closes.hpp"

#include <gtest/gtest.h>

#include "common/text/text.hpp"
#include "option_data/sources/sources_fixture.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

// A chart reply of daily bars at the given stamps.
Json chart_reply(const Json& stamps, const Json& closes, const Json& opens = Json::array()) {
  Json quote = {{"close", closes}};
  // Without opens the member is left out altogether, which is the case where candles take the
  // close instead.
  if (!opens.empty()) quote["open"] = opens;
  return {{"chart", {{"result", {{{"meta", Json::object()}, {"timestamp", stamps}, {"indicators", {{"quote", {quote}}}}}}}}}};
}

class Closes : public fixtures::SourcesTest {
 protected:
  // The ticker as it travels in the path.
  static std::string sent(const std::string& ticker) { return "/v8/finance/chart/" + common::percent_encode(ticker, "/"); }
  // A later call for the same ticker replaces the reply the server gives.
  void chart(const std::string& ticker, const Json& body, int status = 200) {
    server_.reply(sent(ticker), testing_support::json_reply(body.dump(), status));
  }
  std::size_t chart_count(const std::string& ticker) const { return server_.count(sent(ticker)); }
};

TEST_F(Closes, PublicRoadCandles) {
  // The second day has no close and disappears; the third has no open and takes 102.5. Highs and
  // lows are missing throughout and take each day's close.
  chart("^NSEI", chart_reply({1736135100, 1736221500.7, 1736307900, 1736394300}, {100, nullptr, 102.5, 103},
                             {99, 98, nullptr, 101}));
  const Json got = *daily_closes("NIFTY");
  EXPECT_EQ(got.dump(), R"([{"time":1736135100,"open":99,"high":100,"low":100,"close":100.0},)"
                        R"({"time":1736307900,"open":102.5,"high":102.5,"low":102.5,"close":102.5},)"
                        R"({"time":1736394300,"open":101,"high":103,"low":103,"close":103.0}])");
  // Two of the three candles remain when the list is cut.
  EXPECT_EQ(public_daily_closes("NIFTY", 2).size(), 2u);
  EXPECT_EQ(server_.requests().front().query, "interval=1d&range=2y&includePrePost=false");
}

// Neither name is in the table, and lower-case "indiavix" is not taken for INDIAVIX. An empty
// chart is an empty list, not an error.
TEST_F(Closes, TickersOutsideTheTable) {
  chart("RELIANCE.NS", chart_reply(Json::array(), Json::array()));
  chart("indiavix.NS", chart_reply(Json::array(), Json::array()));
  EXPECT_TRUE(daily_closes("RELIANCE")->empty());
  EXPECT_TRUE(daily_closes("indiavix", 400)->empty());
  EXPECT_EQ(chart_count("RELIANCE.NS"), 1u);
  EXPECT_EQ(chart_count("indiavix.NS"), 1u);
}

TEST_F(Closes, ShortPriceListIsAClearDataError) {
  // Three stamps but two closes: the third day has no element to read.
  chart("^NSEI", chart_reply({1736135100, 1736221500, 1736307900}, {100, 101}));
  try {
    daily_closes("NIFTY");
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "The public chart data for ^NSEI came incomplete (fewer prices than days). It will come "
                           "again in a little while.");
  }
  // Now the closes are complete and the opens are short, so the second day fails while its candle
  // is being built.
  chart("^NSEI", chart_reply({1736135100, 1736221500}, {100, 101}, {99}));
  yarvell::detail::clear_chart_cache();
  EXPECT_TRUE(testing_support::throws_sentence<common::DataError>(
      [&] { daily_closes("NIFTY"); },
      "The public chart data for ^NSEI came incomplete (fewer prices than days). "
      "It will come again in a little while."));
}

TEST_F(Closes, ChartFailureIsDataErrorAndNotCached) {
  chart("^NSEI", Json::object(), 500);
  EXPECT_TRUE(testing_support::throws_sentence<common::DataError>(
      [&] { daily_closes("NIFTY", 30); },
      "Public data is not available right now (HTTP 500). It will come back shortly."));
  // Only the chart cache needs clearing, because a failed daily_closes stores nothing itself.
  chart("^NSEI", chart_reply({1736135100}, {100}));
  yarvell::detail::clear_chart_cache();
  EXPECT_EQ(daily_closes("NIFTY", 30)->size(), 1u);
}

TEST_F(Closes, BrokerRoadWindowAndVix) {
  broker_->connect();
  broker_->set_candles(Json::array({{{"time", 1736221800}, {"close", 15}}}));
  daily_closes("INDIAVIX", 400);
  const auto calls = broker_->calls();
  const auto fetch = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "fetch"; });
  ASSERT_NE(fetch, calls.end());
  // The window ends at the current time and starts 400 × 86400 = 34,560,000 seconds earlier. The
  // last argument is the IST offset in seconds.
  EXPECT_EQ(fetch->args, (std::vector<std::string>{"IDX_I", "21", "INDEX", "1d", "1701750600", "1736310600",
                                                   "19800"}));
  broker_->fail("fetch", "Dhan login has ended.", "AUTH", 1);
  try {
    daily_closes("NIFTY", 30);
    FAIL();
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "Dhan login has ended.");
  }
  EXPECT_EQ(daily_closes("NIFTY", 30)->size(), 1u);  // nothing was cached: asked again
  // One fetch for the index, one that failed and one that asked again.
  EXPECT_EQ(broker_->count("fetch"), 3u);
}

TEST_F(Closes, CachesHoldAnHourPerSymbolAndDays) {
  chart("^NSEI", chart_reply({1736135100}, {100}));
  for (int days : {12, 30, 420}) daily_closes("NIFTY", days);
  EXPECT_EQ(chart_count("^NSEI"), 1u);  // the chart cache serves the three entries
  broker_->connect();
  advance(3599.0);
  daily_closes("NIFTY", 30);  // stored while no session: still served
  EXPECT_EQ(broker_->count("fetch"), 0u);
  // The entry is now 3600 s old and expires; with a session open, the new candles come from the
  // broker.
  advance(1.0);
  daily_closes("NIFTY", 30);
  EXPECT_EQ(broker_->count("fetch"), 1u);
}

TEST_F(Closes, PreviousCloseSkipsToday) {
  // Tuesday 2025-01-07 and the forming bar of Wednesday 2025-01-08 (IST midnights).
  chart("^NSEI", chart_reply({1736188200, 1736274600}, {23700.5, 23800}));
  EXPECT_EQ(previous_close("NIFTY"), 23700.5);
  // The jump of three days also expires the stored close, so a new look-up is made and Wednesday's
  // bar now lies before today.
  set_time(fixtures::kWed10 + 3 * 86400.0);  // Saturday: the last bar before it
  EXPECT_EQ(previous_close("NIFTY"), 23800.0);
}

TEST_F(Closes, FailedPreviousCloseIsKeptForTheHour) {
  chart("^NSEI", Json::object(), 503);
  EXPECT_EQ(previous_close("NIFTY"), std::nullopt);
  chart("^NSEI", chart_reply({1736188200}, {23700.5}));
  yarvell::detail::clear_chart_cache();
  // Times are set from the start, so they do not add up: the last one is 3599 s after the failed
  // look-up, just inside the hour.
  for (double at : {1.0, 59.0, 60.0, 3599.0}) {
    set_time(fixtures::kWed10 + at);
    EXPECT_EQ(previous_close("NIFTY"), std::nullopt) << at << " s: the service is back, the null stays";
  }
  EXPECT_EQ(chart_count("^NSEI"), 1u) << "no second look-up within the hour";
  set_time(fixtures::kWed10 + 3600.0);
  EXPECT_EQ(previous_close("NIFTY"), 23700.5);
  // The hour began anew with the successful look-up, so the close is still served although the
  // service fails again.
  advance(3599.0);
  chart("^NSEI", Json::object(), 503);
  EXPECT_EQ(previous_close("NIFTY"), 23700.5);
}

TEST_F(Closes, PreviousCloseAfterABrokerErrorIsNullForTheHour) {
  broker_->connect();
  broker_->set_candles(Json::array({{{"time", 1736188200}, {"close", 23700.5}}}));
  broker_->fail("fetch", "Dhan is offline.", "OFFLINE", 1);
  EXPECT_EQ(previous_close("NIFTY"), std::nullopt);
  // Uses the same 12 days as the look-up inside previous_close, so a stored candle list would have
  // shown up as a hit here.
  EXPECT_EQ(daily_closes("NIFTY", 12)->size(), 1u) << "daily closes stored nothing and ask again";
  advance(1800.0);
  EXPECT_EQ(previous_close("NIFTY"), std::nullopt) << "the broker recovered sooner; the null stays";
  // Together with the first step this makes 3600 s, when the stored null expires.
  advance(1800.0);
  EXPECT_EQ(previous_close("NIFTY"), 23700.5);
}

}  // namespace
}  // namespace quendal
