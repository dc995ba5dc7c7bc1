/*
 * Runs overview() against canned venue replies and compares the JSON it returns, mostly as exact
 * text, so key order, rounding and number format are all checked. The fixture sets a default reply
 * for every endpoint these tests name, and a test then replaces just the path it is about before
 * calling overview(). Replies are matched by path, while answers may be held in the URL cache, so
 * a test that calls overview() again after changing a reply first calls detail::reset_state().
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/test_workbench.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;
using testing_support::keys_of;
using testing_support::Received;
using testing_support::Reply;

// The fixture's defaults and the tests' overrides share these paths, so an override lands on the
// very path the default was set for.
const char* const kTickers = "/fapi/v1/ticker/24hr";
const char* const kPremium = "/fapi/v1/premiumIndex";
const char* const kBybitTickers = "/v5/market/tickers";
const char* const kOkxOi = "/api/v5/public/open-interest";
const char* const kLongShort = "/futures/data/globalLongShortAccountRatio";

// A coin with an underscore is taken as a complete symbol, anything else gets USDT appended: "BTC"
// gives BTCUSDT, while "BTCUSDT_261225" stays as it is. The numbers are sent as JSON strings and
// nothing is escaped, so a test can pass text such as "x" or "" for a value that does not parse.
std::string ticker(const std::string& coin, const std::string& price, const std::string& chg, const std::string& vol) {
  const std::string symbol = coin.find('_') == std::string::npos ? coin + "USDT" : coin;
  return R"({"symbol": ")" + symbol + R"(", "lastPrice": ")" + price + R"(", "priceChangePercent": ")" + chg +
         R"(", "quoteVolume": ")" + vol + R"("})";
}

std::string list_of(const std::vector<std::string>& rows) {
  std::string out = "[";
  // The opening bracket makes the size 1 before the first row, so only later rows get a comma; no
  // rows gives "[]".
  for (const std::string& r : rows) out += (out.size() > 1 ? "," : "") + r;
  return out + "]";
}

class Overview : public WorkbenchTest {
 protected:
  // The USDC row and the BTCUSDT_261225 row are there to be left out. USDC's turnover of 5000
  // would put it first in the heat list if it were kept.
  Overview() {
    server_.reply(kTickers, json_reply(list_of({ticker("BTC", "43210.123", "1.234", "1000"),
                                                ticker("ETH", "2345.6789", "-0.5", "900"),
                                                ticker("PEPE", "0.0000123456789", "0", "800"),
                                                ticker("USDC", "1", "0", "5000"), ticker("BTCUSDT_261225", "1", "1", "9")})));
    // PEPE has no row here, which is why its funding is expected to be null. Rates become
    // percentages: 0.0001 is shown as 0.01.
    server_.reply(kPremium, json_reply(R"([
      {"symbol": "BTCUSDT", "markPrice": "40000", "lastFundingRate": "0.0001"},
      {"symbol": "ETHUSDT", "markPrice": "2000", "lastFundingRate": "-0.00005"}])"));
    // Every symbol gets the same 10 contracts, so the mark price makes the difference: 10 x 40000
    // = 400000 for BTC and 10 x 2000 = 20000 for ETH.
    server_.reply("/fapi/v1/openInterest", json_reply(R"({"openInterest": "10"})"));
    // The reply does not depend on the symbol asked for, so the ETH card also shows Bybit's 300000
    // although the row names BTCUSDT.
    server_.reply(kBybitTickers,
                  json_reply(R"({"retCode": 0, "result": {"list": [{"symbol": "BTCUSDT", "openInterestValue": "300000.4",
                                 "fundingRate": "0.0002"}]}})"));
    server_.reply(kOkxOi, json_reply(R"({"code": "0", "data": [{"oiUsd": "400000.6"}]})"));
    // BTC gets two rows to show that the last one counts: 0.6512 becomes 65.1, not 40.0.
    server_.on(kLongShort, [](const Received& r) {
      if (r.query.find("symbol=BTCUSDT") == 0) {
        return json_reply(R"([{"longAccount": "0.4"}, {"longAccount": "0.6512"}])");
      }
      return json_reply(R"([{"longAccount": "0.55"}])");
    });
  }
};

TEST_F(Overview, HeatCardsBreadthAndTotals) {
  // LIQ() outlives a single test and may already hold events, so the total is read first and only
  // the growth of 1234 is checked.
  const Json before = LIQ().report(3600)["totals"]["h1"];
  LIQ().add("bybit", std::string("BTC"), "long", 1234, 40000, now() - 10);
  const Json got = overview();
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"heat", "cards", "breadth", "liq", "liqSince", "errors", "source"}));
  // Heat prices keep more digits than the cards do: BTC is 43210.123 here and 43210.12 there, and
  // PEPE's tiny price is cut to four significant digits instead of vanishing to zero.
  EXPECT_EQ(got["heat"].dump(),
            R"([{"coin":"BTC","price":43210.123,"chg":1.23,"vol":1000.0,"funding":0.01},)"
            R"({"coin":"ETH","price":2345.6789,"chg":-0.5,"vol":900.0,"funding":-0.005},)"
            R"({"coin":"PEPE","price":1.235e-05,"chg":0.0,"vol":800.0,"funding":null}])");
  // The oi total is the sum over the venues: 400000 + 300000 + 400001 = 1100001 for BTC, and 20000
  // + 300000 + 400001 = 720001 for ETH.
  EXPECT_EQ(got["cards"].dump(),
            R"({"BTC":{"price":43210.12,"chg":1.23,"vol":1000.0,"funding":0.01,"oi":1100001.0,)"
            R"("oiVenues":{"binance":400000.0,"bybit":300000.0,"okx":400001.0},"longPct":65.1},)"
            R"("ETH":{"price":2345.68,"chg":-0.5,"vol":900.0,"funding":-0.005,"oi":720001.0,)"
            R"("oiVenues":{"binance":20000.0,"bybit":300000.0,"okx":400001.0},"longPct":55.0}})");
  // BTC is the one riser; PEPE's zero change counts as down together with ETH's fall.
  EXPECT_EQ(got["breadth"].dump(), R"({"up":1,"down":2})");
  EXPECT_EQ(keys_of(got["liq"]), (std::vector<std::string>{"h1", "h4", "h24"}));
  EXPECT_EQ(got["liq"]["h1"]["long"], before["long"].get<std::int64_t>() + 1234);
  Json since = Json::object();  // with their fractions, unlike the report's own "since"
  for (const auto& [venue, t] : LIQ().since()) since[venue] = t;
  EXPECT_EQ(got["liqSince"].dump(), since.dump());
  EXPECT_EQ(got["errors"], Json::array());
  EXPECT_EQ(got["source"], "Binance");
  EXPECT_EQ(server_.requests().at(0).path, kTickers);
}

TEST_F(Overview, HeatSetOrderAndBreadth) {
  // Each case gives the tickers in venue order, the coins in the order the heat list must have,
  // and how many count as up; the rest must count as down.
  struct {
    const char* name;
    std::vector<std::string> tickers;
    std::vector<std::string> want_coins;
    int up;
  } cases[] = {
      {"fewer than 60 coins", {ticker("AAA", "1", "1", "5"), ticker("BBB", "1", "2", "7")}, {"BBB", "AAA"}, 2},
      {"no turnover sorts last, ties keep their order",
       {ticker("NAN", "1", "1", "x"), ticker("TIE1", "1", "1", "3"), ticker("BIG", "1", "1", "9"),
        ticker("TIE2", "1", "1", "3")},
       {"BIG", "TIE1", "TIE2", "NAN"},
       4},
      {"no change and zero change count down",
       {ticker("UP", "1", "0.01", "3"), ticker("FLAT", "1", "0", "2"), ticker("NONE", "1", "", "1")},
       {"UP", "FLAT", "NONE"},
       1},
  };
  for (const auto& c : cases) {
    // The ticker URL is the same for each case, so an answer cached for the previous one has to go
    // first.
    detail::reset_state();
    server_.reply(kTickers, json_reply(list_of(c.tickers)));
    const Json got = overview();
    std::vector<std::string> coins;
    for (const Json& row : got["heat"]) coins.push_back(row["coin"]);
    EXPECT_EQ(coins, c.want_coins) << c.name;
    EXPECT_EQ(got["breadth"]["up"], c.up) << c.name;
    EXPECT_EQ(got["breadth"]["down"], c.want_coins.size() - c.up) << c.name;
  }
}

TEST_F(Overview, KeepsTheSixtyLargest) {
  std::vector<std::string> rows;
  // The turnover equals k, so C65 is the largest and the five smallest, C1 to C5, fall off.
  for (int k = 1; k <= 65; ++k) rows.push_back(ticker("C" + std::to_string(k), "1", "1", std::to_string(k)));
  server_.reply(kTickers, json_reply(list_of(rows)));
  const Json got = overview();
  ASSERT_EQ(got["heat"].size(), 60u);
  EXPECT_EQ(got["heat"].front()["coin"], "C65");
  EXPECT_EQ(got["heat"].back()["coin"], "C6");
  // Breadth counts the 60 coins kept, not the 65 received.
  EXPECT_EQ(got["breadth"].dump(), R"({"up":60,"down":0})");
}

// The card stays when its ticker is gone: only price, chg and vol turn null. Binance's open
// interest is still 400000 because the mark price comes from the premium index.
TEST_F(Overview, BtcMissingFromTheTickers) {
  server_.reply(kTickers, json_reply(list_of({ticker("ETH", "2000", "1", "5")})));
  const Json btc = overview()["cards"]["BTC"];
  EXPECT_EQ(btc.dump(), R"({"price":null,"chg":null,"vol":null,"funding":0.01,"oi":1100001.0,)"
                        R"("oiVenues":{"binance":400000.0,"bybit":300000.0,"okx":400001.0},"longPct":65.1})");
}

TEST_F(Overview, LongShareNullWhenEmptyAbsentWhenRefused) {
  server_.reply(kLongShort, json_reply("[]"));
  EXPECT_EQ(overview()["cards"]["ETH"]["longPct"], nullptr);
  detail::reset_state();
  server_.reply(kLongShort, json_reply("{}", 500));
  const Json got = overview();
  // A null value would still count as present, so contains is what shows that the key was left
  // out.
  EXPECT_FALSE(got["cards"]["BTC"].contains("longPct"));
  EXPECT_FALSE(got["cards"]["ETH"].contains("longPct"));
  EXPECT_EQ(got["errors"], Json::array());
}

TEST_F(Overview, FailingOkxVenueStaysInsideTheCard) {
  // A code other than "0" makes _okx throw a DataError even though the HTTP status is fine.
  server_.reply(kOkxOi, json_reply(R"({"code": "51001", "msg": "Instrument ID does not exist"})"));
  const Json got = overview();
  EXPECT_EQ(got["cards"]["BTC"]["oiVenues"].dump(), R"({"binance":400000.0,"bybit":300000.0})");
  // The sum covers the venues that answered: 400000 + 300000.
  EXPECT_EQ(got["cards"]["BTC"]["oi"], 700000.0);
  EXPECT_EQ(got["errors"], Json::array());
}

TEST_F(Overview, BybitFundingWhenThePremiumIndexIsEmpty) {
  server_.reply(kPremium, json_reply("[]"));
  const Json got = overview();
  EXPECT_EQ(got["source"], "Bybit");
  // Bybit's 0.0002 as a percentage; Binance's rate would have given 0.01.
  EXPECT_EQ(got["heat"][0]["funding"], 0.02);
  EXPECT_EQ(got["heat"][1]["funding"], nullptr);  // ETH has no Bybit row
  EXPECT_EQ(got["cards"]["BTC"]["funding"], 0.02);
}

TEST_F(Overview, NoPricesNoReplyAndNothingElseAsked) {
  server_.reply(kTickers, json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { overview(); }), "Binance futures sent no prices.");
  // The single request is the ticker list, so the failure ends the overview before any other
  // endpoint is asked.
  ASSERT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace zephrin
