/*
 * Drives run() with whole request bodies and checks how tool, coin, period and window are
 * normalised, which tool answers, and that "meta" closes the reply. Venue answers come from a
 * local server, and the requests it recorded show what was asked or that nothing was. Two kinds of
 * refusal are kept apart: ValueError for a malformed request and DataError for an unknown tool or
 * a venue failure. The options tool has its own fixture because its data comes from Deribit.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/entries/registry.hpp"
#include "crypto/options/test_deribit.hpp"
#include "crypto/test_workbench.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
// Declared outside the unnamed namespace, since inside it this would name a different function
// with no definition.
void register_host_entries(common::Registry& r);

namespace {

using testing_support::error_of;
using testing_support::json_reply;
using testing_support::keys_of;

const char* const kTickers = "/fapi/v1/ticker/24hr";
const char* const kPremium = "/fapi/v1/premiumIndex";
const char* const kLongShort = "/futures/data/globalLongShortAccountRatio";

// Returns the query of the first request to the path, so tests that ask the same path twice clear
// the requests in between. The fallback text tells a path never asked from one asked with an empty
// query.
std::string query_of(const std::vector<testing_support::Received>& requests, const std::string& path) {
  for (const auto& r : requests) {
    if (r.path == path) return r.query;
  }
  return "(not asked)";
}

class Run : public WorkbenchTest {
 protected:
  // The smallest market the price-based tools accept, with BTC alone. It is called by each test
  // that needs it, so the others can set their own replies or show that no request is made.
  void prices() {
    server_.reply(kTickers, json_reply(R"([{"symbol": "BTCUSDT", "lastPrice": "100", "priceChangePercent": "1",
                                            "quoteVolume": "50"}])"));
    server_.reply(kPremium, json_reply(R"([{"symbol": "BTCUSDT", "markPrice": "100", "lastFundingRate": "0.0001"}])"));
  }
  // Catches the ValueError kind only; the DataError sentences are checked with error_of directly.
  static std::string refusal(const Json& body) { return error_of<common::ValueError>([&] { run(body); }); }
};

TEST_F(Run, EmptyBodyIsTheOverviewWithMeta) {
  prices();
  // Puts a fraction on the clock, which must not show in ts.
  advance(0.75);
  const Json got = run(Json::object());
  EXPECT_EQ(keys_of(got),
            (std::vector<std::string>{"heat", "cards", "breadth", "liq", "liqSince", "errors", "source", "meta"}));
  EXPECT_EQ(got["meta"].dump(), R"({"tool":"overview","coin":"BTC","period":"1h","ts":1800000000})");
  EXPECT_TRUE(got["meta"]["ts"].is_number_integer());
  // Null, 0 and false all count as not given, so each field falls back to its default.
  EXPECT_EQ(run(Json::parse(R"({"tool": null, "coin": 0, "period": false})"))["meta"], got["meta"]);
  EXPECT_EQ(run(nullptr)["meta"], got["meta"]);
}

TEST_F(Run, UnknownToolAsksNothing) {
  // Case and a trailing space matter, and "meta" is a key of the reply, not a tool.
  for (const char* tool : {"Funding", "overview ", "meta"}) {
    EXPECT_EQ(error_of<DataError>([&] { run(Json{{"tool", tool}}); }), "Unknown Zephrin tool.") << tool;
  }
  EXPECT_EQ(refusal(Json::array({"overview"})), "The workbench request must be a JSON object.");
  // Covers the refusals above together: none of them reached a venue.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Run, CoinAndPeriodAreNormalised) {
  server_.reply(kLongShort, json_reply(R"([{"longShortRatio": "1.5", "timestamp": 1800000000000}])"));
  // A coin is stripped of punctuation, put in upper case and cut to 12 characters; if nothing
  // remains it is BTC. A period must match exactly, so "4H" falls back to 1h while "4h" is kept.
  struct {
    Json coin, period;
    const char* want_coin;
    const char* want_period;
  } cases[] = {
      {" eth-usdt ", "1h", "ETHUSDT", "1h"},
      {"-.!?", "1h", "BTC", "1h"},
      {"abcdefghijklmnop", "1h", "ABCDEFGHIJKL", "1h"},
      {"sol", "4H", "SOL", "1h"},
      {"sol", "4h", "SOL", "4h"},
      {nullptr, nullptr, "BTC", "1h"},
  };
  for (const auto& c : cases) {
    // Two of the cases come out as BTC at 1h and so share one URL; a cached answer would leave the
    // later one without a request to inspect.
    detail::reset_state();
    server_.clear_requests();
    const Json got = run(Json{{"tool", "longshort"}, {"coin", c.coin}, {"period", c.period}});
    EXPECT_EQ(got["meta"]["coin"], c.want_coin) << c.coin;
    EXPECT_EQ(got["meta"]["period"], c.want_period) << c.period;
    EXPECT_EQ(query_of(server_.requests(), kLongShort),
              std::string("symbol=") + c.want_coin + "USDT&period=" + c.want_period + "&limit=200")
        << c.coin;
    EXPECT_EQ(keys_of(got).back(), "meta");
    EXPECT_EQ(got["source"], "Binance");
  }
}

TEST_F(Run, WindowIsWholeSecondsClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  // Empty values take the default of 3600 and everything else is clamped to 600 through 86400. So
  // -7200.9 is cut to -7200 and raised to 600, and the last text, one more than a signed 64-bit
  // integer holds, is placed by its sign.
  struct {
    Json window;
    std::int64_t want;
  } cases[] = {
      {nullptr, 3600},  {0, 3600},       {"", 3600},          {60, 600},      {100000, 86400}, {7200.9, 7200},
      {"1800", 1800},   {" 1800 ", 1800}, {-7200.9, 600},     {"0", 600},     {true, 600},     {1e300, 86400},
      {-1e300, 600},    {Json(18446744073709551615ull), 86400},
      {"99999999999999999999", 86400},  {" -99999999999999999999 ", 600},  {"+9223372036854775808", 86400},
  };
  for (const auto& c : cases) EXPECT_EQ(_window(c.window), c.want) << c.window.dump();
  const std::string sentence = "The window must be a whole number of seconds.";
  // The fraction is refused in text at any size, and too many digits do not excuse it.
  for (const Json& bad : {Json("7200.9"), Json("1h"), Json("99999999999999999999.5"), Json("--5"), Json(std::nan("")), Json(inf), Json(-inf), Json::array({1}),
                          Json{{"s", 1}}}) {
    EXPECT_EQ(error_of<common::ValueError>([&] { _window(bad); }), sentence) << bad.dump();
  }
}

TEST_F(Run, LiquidationsReportWithMeta) {
  // One event is older than the 600 s window and one is inside it, so the report has something to
  // leave out.
  LIQ().add("okx", std::string("ETH"), "short", 500, 2000, now() - 900);
  LIQ().add("okx", std::string("ETH"), "short", 700, 2000, now() - 100);
  const Json got = run(Json::parse(R"({"tool": "liquidations", "window": "600", "coin": "eth"})"));
  EXPECT_EQ(keys_of(got),
            (std::vector<std::string>{"since", "state", "totals", "byCoin", "byVenue", "recent", "series", "meta"}));
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(got["recent"].empty());
  for (const Json& row : got["recent"]) EXPECT_GE(row["t"].get<double>(), now() - 600) << row.dump();
  EXPECT_EQ(got["meta"]["coin"], "ETH");
  EXPECT_EQ(refusal(Json::parse(R"({"tool": "liquidations", "window": "soon"})")),
            "The window must be a whole number of seconds.");
  // Other tools never read the window.
  server_.reply(kLongShort, json_reply(R"([{"longShortRatio": "1.5", "timestamp": 1800000000000}])"));
  EXPECT_EQ(run(Json::parse(R"({"tool": "longshort", "window": "soon"})"))["meta"]["tool"], "longshort");
}

TEST_F(Run, BasisShowsBtcHistoryForOtherCoins) {
  prices();
  server_.reply("/futures/data/basis", json_reply("[]"));
  const Json got = run(Json::parse(R"({"tool": "basis", "coin": "SOL", "period": "1d"})"));
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"perps", "dated", "source", "history", "meta"}));
  EXPECT_EQ(keys_of(got["history"]), (std::vector<std::string>{"CURRENT_QUARTER", "NEXT_QUARTER"}));
  // The first of the quarterly requests; BTC stands in for SOL here, yet meta still names SOL.
  EXPECT_EQ(query_of(server_.requests(), "/futures/data/basis"),
            "pair=BTCUSDT&contractType=CURRENT_QUARTER&period=1d&limit=200");
  EXPECT_EQ(got["meta"]["coin"], "SOL");
  // query_of returns the first match, which would otherwise still be the BTC request.
  server_.clear_requests();
  run(Json::parse(R"({"tool": "basis", "coin": "eth"})"));
  EXPECT_EQ(query_of(server_.requests(), "/futures/data/basis"),
            "pair=ETHUSDT&contractType=CURRENT_QUARTER&period=1h&limit=200");
}

TEST_F(Run, FundingWhoseHistoryFails) {
  prices();
  // Both sources of the history fail: Binance refuses with a 400, and Bybit answers with a code
  // other than 0.
  server_.reply("/fapi/v1/fundingRate", json_reply(R"({"code": -1121, "msg": "Invalid symbol."})", 400));
  server_.reply("/v5/market/funding/history", json_reply(R"({"retCode": 10001, "retMsg": "params error"})"));
  const Json got = run(Json::parse(R"({"tool": "funding"})"));
  // No "history" key at all, rather than one holding null.
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"rows", "errors", "meta"}));
  // The history's sentence is added after those the table already carried, so it is the last.
  EXPECT_EQ(got["errors"].back(), "Bybit: params error");
  EXPECT_GE(got["errors"].size(), 2u);  // the venues' own failures come first
}

TEST_F(Run, FundingWithItsHistory) {
  prices();
  server_.reply("/fapi/v1/fundingRate", json_reply(R"([{"fundingTime": 1800000000000, "fundingRate": "0.0001"}])"));
  const Json got = run(Json::parse(R"({"tool": "funding", "coin": "btc"})"));
  // With the history at hand it follows the table's own keys, and meta still comes last.
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"rows", "errors", "history", "meta"}));
  EXPECT_EQ(got["history"]["source"], "Binance");
}

TEST_F(Run, OiWhoseMoversFail) {
  server_.reply("/futures/data/openInterestHist",
                json_reply(R"([{"timestamp": 1700000000000, "sumOpenInterest": "5", "sumOpenInterestValue": "500"}])"));
  server_.reply("/fapi/v1/klines", json_reply("[]"));
  server_.reply(kTickers, json_reply("[]"));  // the movers need prices
  const Json got = run(Json::parse(R"({"tool": "oi", "period": "4h"})"));
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"history", "now", "movers", "meta"}));
  EXPECT_EQ(got["movers"], Json::array());
  // The reply has no errors list of its own, so the movers' failure is reported inside "now".
  EXPECT_EQ(got["now"]["errors"].back(), "Binance futures sent no prices.");
  // The venue's milliseconds are given back as seconds.
  EXPECT_EQ(got["history"]["t"], Json::array({1700000000}));
}

// The history of the oi tool and the table of the funding tool are called outside any try, so
// their failures end the request.
TEST_F(Run, FailuresOutsideTheTwoCaughtReachTheCaller) {
  server_.reply("/futures/data/openInterestHist", json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { run(Json{{"tool", "oi"}}); }), "Binance has no open-interest history for BTC.");
  EXPECT_EQ(server_.count("/fapi/v1/openInterest"), 0u);  // no open interest asked after the failure
  server_.reply(kTickers, json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { run(Json{{"tool", "funding"}}); }), "Binance futures sent no prices.");
}

TEST_F(Run, HostEntries) {
  common::Registry registry;
  register_host_entries(registry);
  // The entry takes its arguments as an array with the request body first, and the DataError comes
  // through with its sentence unchanged.
  EXPECT_EQ(error_of<DataError>([&] { testing_support::call_entry(registry, "zephrin.run", Json::parse(R"([{"tool": "x"}])")); }),
            "Unknown Zephrin tool.");
  prices();
  // With no argument the entry acts like an empty request and gives the overview.
  EXPECT_EQ(testing_support::call_entry(registry, "zephrin.run", Json::array())["meta"]["tool"], "overview");
  EXPECT_EQ(testing_support::call_entry(registry, "zephrin.overview", Json::array())["source"], "Binance");
}

class RunOptions : public DeribitTest {};

TEST_F(RunOptions, ExpiryPassedAsGivenOrEmpty) {
  // Serves ETH options at two expiries, so there is a choice for the expiry to make.
  serve(Json::array({row(name(9, 3000, "C", "ETH"), 3000, 50, 1, 1), row(name(30, 3100, "C", "ETH"), 3010, 55, 10, 2)}),
        3000);
  const std::string later = label_in(30);
  struct {
    // Null and "" must both reach options() as the empty text, and a label must arrive as it was
    // given.
    Json expiry;
    std::string pick;
  } cases[] = {{nullptr, ""}, {"", ""}, {later, later}};
  for (const auto& c : cases) {
    Json got = run(Json{{"tool", "options"}, {"coin", "eth"}, {"expiry", c.expiry}});
    EXPECT_EQ(got["meta"]["coin"], "ETH");
    // options() itself adds no meta, so it is removed before the two results are compared.
    got.erase("meta");
    EXPECT_EQ(got, options("ETH", c.pick)) << c.expiry.dump();
  }
  EXPECT_EQ(error_of<DataError>([] { run(Json{{"tool", "options"}, {"coin", "sol"}}); }),
            "Options are listed for BTC and ETH only (Deribit).");
}

}  // namespace
}  // namespace zephrin
