/*
 * Runs the market-wide snapshot functions against a loopback server and checks which venue
 * supplied the rows, how rows turn into coins and which sentence a failure carries. A test sets
 * replies by path, calls the function, then reads the result and sometimes the server's request
 * count. Answers are cached between calls, so a test that changes the reply of a path it has
 * already asked first clears the cache or resets the whole state.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

const char* const kBybitPath = "/v5/market/tickers";

// Puts rows into Bybit's success envelope. The argument has to be the text of a whole JSON array,
// brackets included, as it is pasted in unchanged.
std::string bybit_list(const std::string& rows) {
  return R"({"retCode": 0, "retMsg": "OK", "result": {"list": )" + rows + "}}";
}

class Tickers : public VenueTest {
 protected:
  // A 451 makes the Binance request throw DataError, which is what sends tickers() on to Bybit.
  void binance_fails() { server_.reply("/fapi/v1/ticker/24hr", json_reply("{}", 451)); }
};

// Four rows give two coins: the dated contract does not end in USDT and so has no coin, and the
// second BTCUSDT row updates the first one's entry.
TEST_F(Tickers, BinanceRowsByCoinSkippingDatedContracts) {
  server_.reply("/fapi/v1/ticker/24hr", json_reply(R"([
    {"symbol": "BTCUSDT", "lastPrice": "100.5", "priceChangePercent": "-1.2", "quoteVolume": "9000",
     "highPrice": "101", "lowPrice": "99"},
    {"symbol": "BTCUSDT_261225", "lastPrice": "120"},
    {"symbol": "ETHUSDT", "priceChangePercent": "2"},
    {"symbol": "BTCUSDT", "lastPrice": "100.7", "quoteVolume": "9100"}])"));
  const TickerTable table = tickers();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].first, "BTC");  // first place, later values
  EXPECT_EQ(table[0].second.price, 100.7);
  EXPECT_EQ(table[0].second.vol, 9100);
  // The later BTC row has no priceChangePercent. A repeated coin replaces the whole row instead of
  // merging fields, so the earlier -1.2 is gone.
  EXPECT_TRUE(std::isnan(table[0].second.chg));
  EXPECT_EQ(table[1].first, "ETH");
  EXPECT_TRUE(std::isnan(table[1].second.price));  // no lastPrice: kept, as NaN
  EXPECT_EQ(table[1].second.chg, 2);
}

// An empty list is still a successful answer. Only a DataError from the request leads to Bybit, so
// here tickers() throws its own sentence and Bybit's count stays at zero.
TEST_F(Tickers, EmptyBinanceAnswerAsksNoBybit) {
  server_.reply("/fapi/v1/ticker/24hr", json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { tickers(); }), "Binance futures sent no prices.");
  EXPECT_EQ(server_.count(kBybitPath), 0u);
}

TEST_F(Tickers, BybitStandsInWhileBinanceIsDown) {
  // With Binance marked down until 100 seconds from now, its request is refused before anything is
  // sent.
  detail::binance_state().down_until.store(now() + 100);
  server_.reply(kBybitPath, json_reply(bybit_list(
      R"([{"symbol": "SOLUSDT", "lastPrice": "150", "price24hPcnt": "0.0123", "turnover24h": "900",
           "highPrice24h": "155", "lowPrice24h": "140"}, {"symbol": "SOLPERP"}])")));
  const TickerTable table = tickers();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].first, "SOL");
  // Bybit's change is a fraction: 0.0123 times the scale of 100 gives 1.23 percent. SOLPERP lacks
  // the USDT ending and is dropped.
  EXPECT_DOUBLE_EQ(table[0].second.chg, 1.23);
  EXPECT_EQ(table[0].second.vol, 900);
  EXPECT_EQ(table[0].second.low, 140);
  // The first request on the server being Bybit's also shows that Binance was not contacted.
  EXPECT_EQ(server_.requests().at(0).query, "category=linear");
}

TEST_F(Tickers, BothVenuesFailing) {
  binance_fails();
  // Bybit answers here, but its one row yields no coin, so the table is empty and the sentence
  // names both venues.
  server_.reply(kBybitPath, json_reply(bybit_list(R"([{"symbol": "BTCPERP"}])")));
  EXPECT_EQ(error_of<DataError>([] { tickers(); }), "Neither Binance nor Bybit futures sent prices.");
  // The clock has not moved, so Bybit's first answer is still within its 15 seconds and would hide
  // the new reply.
  detail::url_cache().clear();
  server_.reply(kBybitPath, json_reply(R"({"retCode": 10016, "retMsg": "Server error"})"));
  // A DataError from the Bybit request is not caught in tickers(), so the venue's own message
  // comes through.
  EXPECT_EQ(error_of<DataError>([] { tickers(); }), "Bybit: Server error");
}

// premium_index() does not pass a DataError on: a failure and an answer that is not a list both
// become an empty list, which mark_index() takes as a sign to ask Bybit.
TEST_F(Tickers, PremiumIndexIsEmptyWhenBinanceFailsOrSendsARecord) {
  server_.reply("/fapi/v1/premiumIndex", json_reply(R"({"symbol": "BTCUSDT"})"));
  EXPECT_TRUE(premium_index()->empty());
  detail::reset_state();
  server_.reply("/fapi/v1/premiumIndex", json_reply("{}", 500));
  EXPECT_TRUE(premium_index()->empty());
}

TEST_F(Tickers, MarkIndexFromBinanceThenBybit) {
  server_.reply("/fapi/v1/premiumIndex", json_reply(R"([{"symbol": "BTCUSDT", "markPrice": "1", "x": 2}])"));
  auto [rows, source] = mark_index();
  EXPECT_EQ(source, "Binance");
  // Binance rows pass through untouched, so the extra key x survives. Bybit rows are rebuilt and
  // lose theirs.
  EXPECT_EQ(*rows, common::Json::parse(R"([{"symbol": "BTCUSDT", "markPrice": "1", "x": 2}])"));

  detail::reset_state();
  server_.reply("/fapi/v1/premiumIndex", json_reply("[]"));
  // Rows are not filtered by coin here, so BTCPERP stays. fundingRate is renamed to
  // lastFundingRate, and missing fields become null rather than being left out.
  server_.reply(kBybitPath, json_reply(bybit_list(
      R"([{"symbol": "BTCPERP", "markPrice": "5", "indexPrice": 4.5, "fundingRate": "0.0001",
           "nextFundingTime": "1700000000000", "other": 1}, {"symbol": "ETHUSDT"}])")));
  auto [bybit, from] = mark_index();
  EXPECT_EQ(from, "Bybit");
  EXPECT_EQ(*bybit, common::Json::parse(R"([
    {"symbol": "BTCPERP", "markPrice": "5", "indexPrice": 4.5, "lastFundingRate": "0.0001",
     "nextFundingTime": "1700000000000"},
    {"symbol": "ETHUSDT", "markPrice": null, "indexPrice": null, "lastFundingRate": null,
     "nextFundingTime": null}])"));

  // Binance's empty list is still being served after the reset, so both venues are empty. The
  // source is then Bybit, the last one asked.
  detail::reset_state();
  server_.reply(kBybitPath, json_reply(bybit_list("[]")));
  auto [none, also] = mark_index();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(also, "Bybit");
}

// A missing interval and a 0 both count as blank and become 8, the text "2" is read as a number,
// and the row without a symbol is skipped. AUSDT keeps its first place but takes the later value
// 1.
TEST_F(Tickers, BinanceIntervals) {
  server_.reply("/fapi/v1/fundingInfo", json_reply(R"([
    {"symbol": "AUSDT", "fundingIntervalHours": 4}, {"symbol": "BUSDT"},
    {"symbol": "CUSDT", "fundingIntervalHours": 0}, {"fundingIntervalHours": 1},
    {"symbol": "DUSDT", "fundingIntervalHours": "2"}, {"symbol": "AUSDT", "fundingIntervalHours": 1}])"));
  const auto got = binance_intervals();
  const std::vector<std::pair<std::string, double>> want = {{"AUSDT", 1}, {"BUSDT", 8}, {"CUSDT", 8}, {"DUSDT", 2}};
  EXPECT_EQ(got, want);

  detail::reset_state();
  // A text that is neither blank nor a number throws ValueError, while a failed request further
  // down gives an empty list.
  server_.reply("/fapi/v1/fundingInfo", json_reply(R"([{"symbol": "EUSDT", "fundingIntervalHours": "four"}])"));
  EXPECT_EQ(error_of<common::ValueError>([] { binance_intervals(); }),
            "The funding interval of EUSDT is not a number: 'four'.");

  detail::reset_state();
  server_.reply("/fapi/v1/fundingInfo", json_reply("{}", 500));
  EXPECT_TRUE(binance_intervals().empty());
}

// The sort keys are -5 for A, 0 for B whose volume is no number, -7 for C and 0 for D. B and D
// tie, and the stable sort keeps them in the answer's order.
TEST_F(Tickers, TopCoinsByTurnoverStable) {
  server_.reply("/fapi/v1/ticker/24hr", json_reply(R"([
    {"symbol": "AUSDT", "quoteVolume": "5"}, {"symbol": "BUSDT", "quoteVolume": "x"},
    {"symbol": "CUSDT", "quoteVolume": 7}, {"symbol": "DUSDT", "quoteVolume": "0"}])"));
  EXPECT_EQ(top_coins(3), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_TRUE(top_coins(0).empty());
  EXPECT_EQ(top_coins(10), (std::vector<std::string>{"C", "A", "B", "D"}));
  EXPECT_EQ(top_coins(), (std::vector<std::string>{"C", "A", "B", "D"}));
  EXPECT_EQ(server_.count("/fapi/v1/ticker/24hr"), 1u);  // the rest from the cache
}

}  // namespace
}  // namespace zephrin
