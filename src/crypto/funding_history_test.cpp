/*
 * Checks funding_history against canned venue replies: the JSON it builds, the venue it asks and
 * the requests it saves. Binance is asked first; Bybit takes over when Binance is marked down or
 * refuses, but not when Binance answers with an empty list. Rows of both venues end up as parallel
 * lists of times and rates, oldest first. Answers are cached and the down mark outlives a call, so
 * a test that changes a reply for the same coin calls detail::reset_state first.
 */
#include <string>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

constexpr const char* kBinancePath = "/fapi/v1/fundingRate";
constexpr const char* kBybitPath = "/v5/market/funding/history";

std::string bybit_list(const std::string& rows) {
  return R"({"retCode": 0, "retMsg": "OK", "result": {"list": )" + rows + "}}";
}

class FundingHistory : public VenueTest {
 protected:
  // Marks Binance as down until 100 s from the test clock's present, so funding_history skips it
  // without a request.
  void binance_is_down() { detail::binance_state().down_until.store(now() + 100); }
};

TEST_F(FundingHistory, BinanceRowsOldestFirst) {
  // Times are cut from milliseconds to whole seconds, so 1800057600999 gives 1800057600, and may
  // come as number or text. Rates turn from fractions into percent: 0.0001 becomes 0.01. An empty
  // or absent rate keeps its event, with null.
  server_.reply(kBinancePath, json_reply(R"([
    {"symbol": "BTCUSDT", "fundingTime": 1800000000000, "fundingRate": "0.00010000"},
    {"symbol": "BTCUSDT", "fundingTime": 1800028800001, "fundingRate": "-0.00005120"},
    {"fundingTime": "1800057600999", "fundingRate": ""},
    {"fundingTime": 1800086400000}])"));
  EXPECT_EQ(funding_history("BTC").dump(),
            R"({"t":[1800000000,1800028800,1800057600,1800086400],"rate":[0.01,-0.00512,null,null],"source":"Binance"})");
  EXPECT_EQ(server_.requests().at(0).query, "symbol=BTCUSDT&limit=200");
  funding_history("BTC");
  advance(299);
  funding_history("BTC");
  EXPECT_EQ(server_.count(kBinancePath), 1u);  // repeats within 300 s from the cache
  EXPECT_EQ(server_.count(kBybitPath), 0u);
}

TEST_F(FundingHistory, BybitNewestFirstIsReversedWhileBinanceIsDown) {
  binance_is_down();
  server_.reply(kBybitPath, json_reply(bybit_list(R"([
    {"symbol": "ETHUSDT", "fundingRate": "0.0003", "fundingRateTimestamp": "1800057600000"},
    {"symbol": "ETHUSDT", "fundingRate": "0.0002", "fundingRateTimestamp": "1800028800000"},
    {"symbol": "ETHUSDT", "fundingRate": "0.0001", "fundingRateTimestamp": "1800000000000"}])")));
  EXPECT_EQ(funding_history("ETH").dump(),
            R"({"t":[1800000000,1800028800,1800057600],"rate":[0.01,0.02,0.03],"source":"Bybit"})");
  EXPECT_EQ(server_.count(kBinancePath), 0u);
  EXPECT_EQ(server_.requests().at(0).query, "category=linear&symbol=ETHUSDT&limit=200");
  funding_history("ETH");
  EXPECT_EQ(server_.count(kBybitPath), 1u);
}

TEST_F(FundingHistory, AnEmptyBinanceAnswerAsksNoBybit) {
  for (const char* empty : {"[]", "null"}) {
    detail::reset_state();
    server_.reply(kBinancePath, json_reply(empty));
    EXPECT_EQ(funding_history("BTC").dump(), R"({"t":[],"rate":[],"source":"Binance"})") << empty;
  }
  EXPECT_EQ(server_.count(kBybitPath), 0u);
}

TEST_F(FundingHistory, BothVenuesFailing) {
  binance_is_down();
  server_.reply(kBybitPath, json_reply(R"({"retCode": 10001, "retMsg": "params error"})"));
  EXPECT_EQ(error_of<DataError>([] { funding_history("BTC"); }), "Bybit: params error");
  // A Binance refusal sends the ask on to Bybit as well.
  detail::reset_state();
  server_.reply(kBinancePath, json_reply(R"({"code": -1121, "msg": "Invalid symbol."})", 400));
  EXPECT_EQ(error_of<DataError>([] { funding_history("BTC"); }), "Bybit: params error");
  // One request from each half: the reset clears the down mark, so the second call gets Binance's
  // 400 before it turns to Bybit.
  EXPECT_EQ(server_.count(kBybitPath), 2u);
}

TEST_F(FundingHistory, AnEventWithoutAUsableTimeIsRefused) {
  const struct {
    const char* row;
    const char* want;
  } cases[] = {
      {R"({"fundingRate": "0.0001"})", "Binance sent a funding event without a usable time: None."},
      {R"({"fundingTime": "soon", "fundingRate": "0.0001"})", "Binance sent a funding event without a usable time: 'soon'."},
      {R"({"fundingTime": 1e300})", "Binance sent a funding event without a usable time: 1e+300."},
      {R"({"fundingTime": "nan"})", "Binance sent a funding event without a usable time: 'nan'."},
      {"7", "Binance sent a funding event without a usable time: None."},
  };
  for (const auto& c : cases) {
    detail::reset_state();
    // A good event goes ahead of the bad one, which shows that one unusable time refuses the whole
    // answer instead of dropping a row.
    server_.reply(kBinancePath, json_reply(std::string(R"([{"fundingTime": 1800000000000}, )") + c.row + "]"));
    EXPECT_EQ(error_of<common::ValueError>([] { funding_history("BTC"); }), c.want) << c.row;
  }
  EXPECT_EQ(server_.count(kBybitPath), 0u);
}

TEST_F(FundingHistory, AnOddCoinStaysInsideTheSymbol) {
  server_.on(kBinancePath, [](const testing_support::Received& r) {
    return r.query == "symbol=BTCUSDT&limit=200" ? json_reply("[]") : json_reply(R"({"code": -1121})", 400);
  });
  server_.reply(kBybitPath, json_reply(R"({"retCode": 10001, "retMsg": "params error"})"));
  EXPECT_EQ(error_of<DataError>([] { funding_history("BTC&limit=1#"); }), "Bybit: params error");
  // Escaping turns &, = and # into %26, %3D and %23, so the odd text stays one value and the limit
  // of 200 still holds.
  EXPECT_EQ(server_.requests().at(0).query, "symbol=BTC%26limit%3D1%23USDT&limit=200");
  // A 400 answer sends the call on to Bybit but does not mark Binance as down.
  EXPECT_FALSE(binance_down());
}

}  // namespace
}  // namespace zephrin
