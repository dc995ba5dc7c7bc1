/*
 * Calls the registered entries by name with JSON arguments, the way a host does, against canned
 * replies on the test server. Each test gets a fresh fixture whose constructor fills its own
 * registry; call looks an entry up and runs it, and refusal returns the sentence of the exception
 * that run throws. The tests look at what the entries add to the functions beneath them: converted
 * results, checked or cleaned arguments and default values.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/entries/registry.hpp"
#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
// Declared by hand, so its parameter must match the definition in host_entries.cpp, or the test
// does not link.
void register_host_entries(common::Registry& r);

namespace {

using testing_support::json_reply;

class Entries : public VenueTest {
 protected:
  Entries() { register_host_entries(registry_); }
  Json call(const std::string& name, const char* args) {
    return (*registry_.find("zephrin." + name))(Json::parse(args));
  }
  std::string refusal(const std::string& name, const char* args) {
    return testing_support::error_of<common::ValueError>([&] { call(name, args); });
  }
  common::Registry registry_;
};

TEST_F(Entries, ValueEntries) {
  // The quote currency is stripped and the rest put in capitals; no argument gives null rather
  // than a default coin.
  EXPECT_EQ(call("coin_of", R"(["ethusdt"])"), "ETH");
  EXPECT_EQ(call("coin_of", "[]"), nullptr);
  EXPECT_EQ(call("buildup", "[2.5, -1]"), "Short covering");
  EXPECT_EQ(call("binance_down", "[]"), false);
  EXPECT_EQ(refusal("buildup", R"(["up", 1])"), "The argument \"price_change\" must be a number.");
}

TEST_F(Entries, MarketEntriesOnTheLoopbackServer) {
  // ETH comes with a turnover and nothing else, so its other four fields must go out as null, yet
  // it still ranks first with 60 against 50.
  server_.reply("/fapi/v1/ticker/24hr", json_reply(R"([
    {"symbol": "BTCUSDT", "lastPrice": "100", "priceChangePercent": "1", "quoteVolume": "50",
     "highPrice": "101", "lowPrice": "99"}, {"symbol": "ETHUSDT", "quoteVolume": "60"}])"));
  server_.reply("/fapi/v1/premiumIndex", json_reply(R"([{"symbol": "BTCUSDT", "markPrice": "100.1"}])"));
  server_.reply("/fapi/v1/fundingInfo", json_reply(R"([{"symbol": "BTCUSDT", "fundingIntervalHours": 4}])"));
  // The bar's fifth value is taken from position 7 (counted from 0), the 30, not from position 5,
  // the 9. The opening time loses its milliseconds and becomes the key 1700000000.
  server_.reply("/fapi/v1/klines", json_reply(R"([[1700000000000, "1", "2", "0.5", "1.5", "9", 0, "30", 1, "2", "3", "0"]])"));
  EXPECT_EQ(call("tickers", "[]"), Json::parse(R"({
    "BTC": {"price": 100.0, "chg": 1.0, "vol": 50.0, "high": 101.0, "low": 99.0},
    "ETH": {"price": null, "chg": null, "vol": 60.0, "high": null, "low": null}})"));
  EXPECT_EQ(call("top_coins", "[1]"), Json::parse(R"(["ETH"])"));
  EXPECT_EQ(call("top_coins", "[]"), Json::parse(R"(["ETH", "BTC"])"));
  EXPECT_EQ(call("premium_index", "[]"), Json::parse(R"([{"symbol": "BTCUSDT", "markPrice": "100.1"}])"));
  EXPECT_EQ(call("mark_index", "[]"), Json::parse(R"([[{"symbol": "BTCUSDT", "markPrice": "100.1"}], "Binance"])"));
  EXPECT_EQ(call("binance_intervals", "[]"), Json::parse(R"({"BTCUSDT": 4.0})"));
  EXPECT_EQ(call("klines", R"(["BTC", "1h", 5])"), Json::parse(R"({"1700000000": [1.0, 2.0, 0.5, 1.5, 30.0]})"));
  EXPECT_EQ(refusal("klines", R"(["BTC", "1h"])"), "The argument \"limit\" must be a whole number.");
  EXPECT_EQ(refusal("top_coins", "[-1]"), "The argument \"n\" must be 0 or more.");
}

TEST_F(Entries, FundingAndLongShortCleanTheirCoinAndPeriod) {
  server_.reply("/fapi/v1/fundingRate", json_reply(R"([{"fundingTime": 1800000000000, "fundingRate": "0.0001"}])"));
  server_.reply("/futures/data/globalLongShortAccountRatio",
                json_reply(R"([{"longShortRatio": "1.5", "timestamp": 1800000000000}])"));
  // A null coin becomes BTC. For " eth-usdt " the blanks and the dash go but USDT stays, so the
  // symbol gets it twice: ETHUSDTUSDT. A number or a list is read as text, 7 and X, and the
  // periods 3h and 4 turn into 1h while 4h is kept.
  const struct {
    const char* name;
    const char* args;
    const char* want_query;
  } cases[] = {
      {"funding_history", "[null]", "symbol=BTCUSDT&limit=200"},
      {"funding_history", R"([" eth-usdt "])", "symbol=ETHUSDTUSDT&limit=200"},
      {"funding_history", "[7]", "symbol=7USDT&limit=200"},
      {"longshort", R"(["sol", "3h"])", "symbol=SOLUSDT&period=1h&limit=200"},
      {"longshort", R"([["x"], 4])", "symbol=XUSDT&period=1h&limit=200"},
      {"longshort", R"(["btc", "4h"])", "symbol=BTCUSDT&period=4h&limit=200"},
  };
  for (const auto& c : cases) {
    // Cleared so that request 0 belongs to this case. The queries all differ, which keeps an
    // answer cached by an earlier case from standing in for a request.
    server_.clear_requests();
    const Json got = call(c.name, c.args);
    ASSERT_FALSE(server_.requests().empty()) << c.name << c.args;
    EXPECT_EQ(server_.requests().at(0).query, c.want_query) << c.name << c.args;
    EXPECT_EQ(got.at("source"), "Binance") << c.name << c.args;
  }
}

TEST_F(Entries, FundingTableEntry) {
  server_.reply("/fapi/v1/ticker/24hr", json_reply(R"([{"symbol": "BTCUSDT", "quoteVolume": "50"}])"));
  server_.reply("/fapi/v1/premiumIndex", json_reply(R"([{"symbol": "BTCUSDT", "lastFundingRate": "0.0001"}])"));
  const Json got = call("funding_table", "[]");
  EXPECT_EQ(got.at("rows").at(0).at("binance").dump(), R"({"rate":0.01,"hours":8.0,"ann":10.95,"next":null})");
  EXPECT_EQ(got.at("errors").back(), "OKX: no funding rates came back.");
}

TEST_F(Entries, VenueFailureIsTheSentence) {
  server_.reply("/fapi/v1/ticker/24hr", json_reply("[]"));
  EXPECT_EQ(refusal("tickers", "[]"), "Binance futures sent no prices.");
}

TEST_F(Entries, OpenInterestAndBasisEntries) {
  server_.reply("/futures/data/openInterestHist", json_reply("[]"));
  server_.reply("/futures/data/basis", json_reply("[]"));
  server_.reply("/fapi/v1/openInterest", json_reply("{}", 500));
  server_.reply("/v5/market/tickers", json_reply(R"({"retCode": 0, "result": {"list": []}})"));
  server_.reply("/api/v5/public/open-interest", json_reply(R"({"code": "0", "data": []})"));
  EXPECT_EQ(call("oi_now", R"(["BTC"])")["venues"], Json::parse(R"({"bybit": null, "okx": null})"));
  EXPECT_EQ(call("basis_history", R"(["ETH", "1d"])")["NEXT_QUARTER"], Json::parse(R"({"t": [], "ann": [], "basis": []})"));
  EXPECT_EQ(refusal("oi_history", R"(["BTC", "1h"])"), "Binance has no open-interest history for BTC.");
  // The call gave no limit, so the query shows the entry's default of 200.
  EXPECT_EQ(server_.requests().back().query, "symbol=BTCUSDT&period=1h&limit=200");
  EXPECT_EQ(refusal("oi_movers", "[]"), "Neither Binance nor Bybit futures sent prices.");
  server_.clear_requests();
  // A period that is absent and one that is null get the same sentence, and the text 200 is not
  // converted to a number.
  struct {
    const char* name;
    const char* args;
    const char* want;
  } refused[] = {
      {"oi_now", "[7]", "The argument \"coin\" must be a text."},
      {"oi_history", R"([["BTC"], "1h"])", "The argument \"coin\" must be a text."},
      {"oi_history", R"(["BTC", null])", "The argument \"period\" must be a text."},
      {"oi_history", R"(["BTC", "1h", 0])", "The argument \"limit\" must be a positive whole number."},
      {"oi_history", R"(["BTC", "1h", 2.5])", "The argument \"limit\" must be a whole number."},
      {"oi_history", R"(["BTC", "1h", "200"])", "The argument \"limit\" must be a whole number."},
      {"basis_history", R"(["BTC"])", "The argument \"period\" must be a text."},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal(c.name, c.args), c.want) << c.name << " " << c.args;
  // No request went out, so the arguments are refused before a venue is asked.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace zephrin
