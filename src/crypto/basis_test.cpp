#include <string>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

constexpr double kSettle = 1806048000.0;  // 2027-03-26 08:00 UTC, what "_270326" names

// The refused symbols each fail at a different step: no "_" at all, month 13, 30 February, a
// missing day group, nothing after the "_", letters for the year, and ".2" as the month.
TEST(ExpiryOf, Cases) {
  struct {
    const char* symbol;
    std::optional<double> want;
  } cases[] = {
      {"BTCUSDT_261225", 1798185600.0},
      {"BTCUSDT_261225XYZ", 1798185600.0},  // past the sixth character: ignored
      {"ETHUSDT_261225_ALT", 1798185600.0},
      {"BTCUSDT_26122", 1796198400.0},  // a one-digit day group still reads: 2 December
      {"BTCUSDT", std::nullopt},
      {"BTCUSDT_261325", std::nullopt},
      {"BTCUSDT_260230", std::nullopt},
      {"BTCUSDT_2612", std::nullopt},
      {"BTCUSDT_", std::nullopt},
      {"BTCUSDT_ab1225", std::nullopt},
      {"BTCUSDT_26.225", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_expiry_of(c.symbol), c.want) << c.symbol;
}

// Holds the two Binance replies a table is built from: the 24-hour tickers that rank the coins and
// the premium index that carries the prices.
class BasisTable : public VenueTest {
 protected:
  // BTC and ETH are the top coins.
  void top(const char* coins_json = R"([{"symbol": "BTCUSDT", "quoteVolume": "9"},
                                        {"symbol": "ETHUSDT", "quoteVolume": "8"}])") {
    server_.reply("/fapi/v1/ticker/24hr", json_reply(coins_json));
  }
  void premium(const std::string& rows) { server_.reply("/fapi/v1/premiumIndex", json_reply(rows)); }
};

// Only the first two rows survive. SOL is not a top coin, the next three ETH rows lack a readable
// mark or a positive index, and BTCUSDC is not a USDT contract. BTC shows (101 / 100 - 1) * 100 =
// 1.0 with funding 0.0001 * 100 = 0.01; ETH has no funding rate, so its cell is null.
TEST_F(BasisTable, PerpetualRows) {
  top();
  premium(R"([{"symbol": "BTCUSDT", "markPrice": "101", "indexPrice": "100", "lastFundingRate": "0.0001"},
              {"symbol": "ETHUSDT", "markPrice": "99.5", "indexPrice": "100"},
              {"symbol": "SOLUSDT", "markPrice": "150", "indexPrice": "100", "lastFundingRate": "0.01"},
              {"symbol": "ETHUSDT", "markPrice": "x", "indexPrice": "100"},
              {"symbol": "ETHUSDT", "markPrice": "101", "indexPrice": "0"},
              {"symbol": "ETHUSDT", "markPrice": "101"},
              {"symbol": "BTCUSDC", "markPrice": "1", "indexPrice": "1"}])");
  const Json got = basis_table();
  EXPECT_EQ(got.dump(),
            R"({"perps":[{"coin":"BTC","mark":101.0,"index":100.0,"premium":1.0,"funding":0.01},)"
            R"({"coin":"ETH","mark":99.5,"index":100.0,"premium":-0.5,"funding":null}],"dated":[],"source":"Binance"})");
}

// A at -0.5 and C at 0.5 percent are equally far from the index, so they stay in row order, and B
// at 0.3 comes last. The tie holds because the keys are rounded to four places, which removes the
// tiny floating-point difference between the two.
TEST_F(BasisTable, PremiumSortKeepsRowOrderOnTies) {
  top(R"([{"symbol": "AUSDT", "quoteVolume": "3"}, {"symbol": "BUSDT", "quoteVolume": "2"},
          {"symbol": "CUSDT", "quoteVolume": "1"}])");
  premium(R"([{"symbol": "AUSDT", "markPrice": 99.5, "indexPrice": 100},
              {"symbol": "BUSDT", "markPrice": 100.3, "indexPrice": 100},
              {"symbol": "CUSDT", "markPrice": 100.5, "indexPrice": 100}])");
  const Json perps = basis_table()["perps"];
  ASSERT_EQ(perps.size(), 3u);
  EXPECT_EQ(perps[0]["coin"], "A");
  EXPECT_EQ(perps[1]["coin"], "C");
  EXPECT_EQ(perps[2]["coin"], "B");
}

// SOL is listed although it is not a top coin. "27AB26" counts as dated but names no day, and
// BTCUSD_270326 lacks the USDT ending, so both vanish from the table.
TEST_F(BasisTable, DatedRows) {
  top();
  premium(R"([{"symbol": "BTCUSDT_270326", "markPrice": "100.3", "indexPrice": "100", "lastFundingRate": ""},
              {"symbol": "SOLUSDT_270326", "markPrice": "101", "indexPrice": "100"},
              {"symbol": "BTCUSDT_27AB26", "markPrice": "101", "indexPrice": "100"},
              {"symbol": "BTCUSD_270326", "markPrice": "101", "indexPrice": "100"}])");
  // At 36 hours 1.5 days remain, so SOL's yearly figure is 1.0 * 365 / 1.5 = 243.33. At 9 hours
  // the 0.375 days show as 0.4 and fall under the half-day limit, so the yearly figure is null. At
  // settlement and after it the list is empty.
  struct {
    double hours_before;
    const char* want;
  } cases[] = {
      {36, R"([{"symbol":"BTCUSDT_270326","coin":"BTC","expiry":"2027-03-26","days":1.5,"price":100.3,"index":100.0,)"
           R"("basis":0.3,"ann":73.0},{"symbol":"SOLUSDT_270326","coin":"SOL","expiry":"2027-03-26","days":1.5,)"
           R"("price":101.0,"index":100.0,"basis":1.0,"ann":243.33}])"},
      {9, R"([{"symbol":"BTCUSDT_270326","coin":"BTC","expiry":"2027-03-26","days":0.4,"price":100.3,"index":100.0,)"
          R"("basis":0.3,"ann":null},{"symbol":"SOLUSDT_270326","coin":"SOL","expiry":"2027-03-26","days":0.4,)"
          R"("price":101.0,"index":100.0,"basis":1.0,"ann":null}])"},
      {0, "[]"},
      {-1, "[]"},
  };
  for (const auto& c : cases) {
    // The replies stay the same for all cases; the clock alone changes the outcome.
    clock_.clock().set(kSettle - c.hours_before * 3600);
    const Json got = basis_table();
    EXPECT_EQ(got["dated"].dump(), c.want) << c.hours_before << " hours before settlement";
    EXPECT_TRUE(got["perps"].empty());  // neither a dated symbol nor a bad one falls back
  }
}

// Coin outranks days: ETH comes first in the reply and has just 30 days left, yet it follows the
// BTC contract with 120.
TEST_F(BasisTable, DatedSortByCoinThenDays) {
  top();
  clock_.clock().set(kSettle - 30 * 86400.0);
  // Settlement 30 days off is "_270326"; 120 days off is 2027-06-24.
  premium(R"([{"symbol": "ETHUSDT_270326", "markPrice": "101", "indexPrice": "100"},
              {"symbol": "BTCUSDT_270624", "markPrice": "101", "indexPrice": "100"},
              {"symbol": "BTCUSDT_270326", "markPrice": "101", "indexPrice": "100"}])");
  const Json dated = basis_table()["dated"];
  ASSERT_EQ(dated.size(), 3u);
  EXPECT_EQ(dated[0]["symbol"], "BTCUSDT_270326");
  EXPECT_EQ(dated[0]["days"], 30.0);
  EXPECT_EQ(dated[1]["symbol"], "BTCUSDT_270624");
  EXPECT_EQ(dated[1]["days"], 120.0);
  EXPECT_EQ(dated[2]["symbol"], "ETHUSDT_270326");
}

TEST_F(BasisTable, BybitRows) {
  clock_.clock().set(kSettle - 30 * 86400.0);
  // Marking Binance as down for the next minute sends the price read to Bybit.
  detail::binance_state().down_until.store(now() + 60);
  // This one reply supplies both the prices and the coin ranking, as no Binance reply is
  // registered. BTC-27MAR27 has no "_" and so is not read as dated, and it gives no perpetual row
  // either.
  server_.reply("/v5/market/tickers", json_reply(R"({"retCode": 0, "result": {"list": [
    {"symbol": "BTCUSDT", "markPrice": "101", "indexPrice": "100", "fundingRate": "0.0001", "turnover24h": "9"},
    {"symbol": "BTC-27MAR27", "markPrice": "101", "indexPrice": "100"},
    {"symbol": "BTCUSDT_270326", "markPrice": "101", "indexPrice": "100"}]}})"));
  const Json got = basis_table();
  EXPECT_EQ(got["source"], "Bybit");
  EXPECT_EQ(got["perps"].dump(), R"([{"coin":"BTC","mark":101.0,"index":100.0,"premium":1.0,"funding":0.01}])");
  ASSERT_EQ(got["dated"].size(), 1u);
  EXPECT_EQ(got["dated"][0]["symbol"], "BTCUSDT_270326");
}

// An empty Binance price list makes the read turn to Bybit, whose own error is then the one
// reported.
TEST_F(BasisTable, VenueFailuresReachTheCaller) {
  premium("[]");
  server_.reply("/v5/market/tickers", json_reply(R"({"retCode": 10016, "retMsg": "Server error"})"));
  EXPECT_EQ(error_of<DataError>([] { basis_table(); }), "Bybit: Server error");
  // The prices are read first, so their failure ends the call before the ranking is requested.
  EXPECT_EQ(server_.count("/fapi/v1/ticker/24hr"), 0u);

  // Clears the state left by the first half, so the prices now come from Binance and the empty
  // ranking is what fails.
  detail::reset_state();
  premium(R"([{"symbol": "BTCUSDT", "markPrice": "1", "indexPrice": "1"}])");
  server_.reply("/fapi/v1/ticker/24hr", json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { basis_table(); }), "Binance futures sent no prices.");
}

class BasisHistory : public VenueTest {};

TEST_F(BasisHistory, BothQuarters) {
  // Both quarters use the same path, so the handler tells them apart by the query.
  server_.on("/futures/data/basis", [](const testing_support::Received& r) {
    if (r.query.find("NEXT_QUARTER") != std::string::npos) return json_reply("[]");
    // The first time loses its 123 milliseconds. The row timed "later" is dropped along with its
    // rate, while the last row's time is read from text and its blank and null rates stay in the
    // lists as null.
    return json_reply(R"([{"pair": "BTCUSDT", "timestamp": 1700000000123, "basisRate": "0.0012",
                            "annualizedBasisRate": "0.0456"},
                           {"timestamp": "later", "basisRate": "0.1"},
                           {"timestamp": "1700000300000", "basisRate": "", "annualizedBasisRate": null}])");
  });
  const Json got = basis_history("BTC", "1h");
  EXPECT_EQ(got.dump(), R"({"CURRENT_QUARTER":{"t":[1700000000,1700000300],"ann":[4.56,null],"basis":[0.12,null]},)"
                        R"("NEXT_QUARTER":{"t":[],"ann":[],"basis":[]}})");
  const auto asked = server_.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].query, "pair=BTCUSDT&contractType=CURRENT_QUARTER&period=1h&limit=200");
  EXPECT_EQ(asked[1].query, "pair=BTCUSDT&contractType=NEXT_QUARTER&period=1h&limit=200");
  basis_history("BTC", "1h");
  EXPECT_EQ(server_.requests().size(), 2u);  // within 120 s, from the cache
}

TEST_F(BasisHistory, FailedReadsGiveEmptySeries) {
  const char* const empty = R"({"CURRENT_QUARTER":{"t":[],"ann":[],"basis":[]},"NEXT_QUARTER":{"t":[],"ann":[],"basis":[]}})";
  // While Binance is marked as down the history sends nothing, and unlike the table it has no
  // other venue to turn to.
  detail::binance_state().down_until.store(now() + 60);
  EXPECT_EQ(basis_history("BTC", "1h").dump(), empty);
  EXPECT_TRUE(server_.requests().empty());

  detail::reset_state();
  server_.reply("/futures/data/basis", json_reply("{}", 400));
  EXPECT_EQ(basis_history("ETH", "4h").dump(), empty);
  // Two requests show that the first quarter's error did not stop the second from being tried.
  EXPECT_EQ(server_.requests().size(), 2u);
}

// Left as they are, "&" would start a second limit parameter and "#" would end the query early.
// The "USDT" ending is joined on after the encoding.
TEST_F(BasisHistory, PathTextsAreEncoded) {
  server_.reply("/futures/data/basis", json_reply("[]"));
  basis_history("B&limit=1", "1h#");
  EXPECT_EQ(server_.requests().at(0).query,
            "pair=B%26limit%3D1USDT&contractType=CURRENT_QUARTER&period=1h%23&limit=200");
}

// A record with content is neither empty nor a list, so it raises a ValueError, whereas a failed
// read would give empty series.
TEST_F(BasisHistory, ARecordAnswerIsAClearSentence) {
  server_.reply("/futures/data/basis", json_reply(R"({"code": -1})"));
  EXPECT_EQ(error_of<common::ValueError>([] { basis_history("BTC", "1h"); }),
            "Binance sent a basis history that is not a list.");
}

}  // namespace
}  // namespace zephrin
