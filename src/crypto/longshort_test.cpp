/*
 * Runs longshort against a fake server that plays both Binance and Bybit, then checks the JSON it
 * returns and the requests it sent. A Binance path given no reply is refused, which longshort
 * takes as a series without rows. The URL cache and the time until which Binance counts as down
 * lie outside the fixture's own members, so a test that needs a second real request clears the
 * cache first.
 */
#include <string>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

constexpr const char* kGlobal = "/futures/data/globalLongShortAccountRatio";
constexpr const char* kTopAccount = "/futures/data/topLongShortAccountRatio";
constexpr const char* kTopPosition = "/futures/data/topLongShortPositionRatio";
constexpr const char* kTaker = "/futures/data/takerlongshortRatio";
constexpr const char* kBybitPath = "/v5/market/account-ratio";

// A series without rows keeps its keys, each with an empty list.
constexpr const char* kEmptyRatios = R"({"t":[],"longShortRatio":[],"longAccount":[],"shortAccount":[]})";
constexpr const char* kEmptyTaker = R"({"t":[],"buySellRatio":[],"buyVol":[],"sellVol":[]})";

// A retCode of 0 marks success; the failing test below sends another code instead.
std::string bybit_list(const std::string& rows) {
  return R"({"retCode": 0, "retMsg": "OK", "result": {"list": )" + rows + "}}";
}

class LongShort : public VenueTest {
 protected:
  // While this time lies ahead, the Binance series come back empty with no request sent, and
  // longshort may turn to Bybit.
  void binance_is_down() { detail::binance_state().down_until.store(now() + 100); }
  std::size_t binance_asks() const {
    return server_.count(kGlobal) + server_.count(kTopAccount) + server_.count(kTopPosition) + server_.count(kTaker);
  }
};

// The first time is cut to whole seconds, not rounded: 1800000000999 ms gives 1800000000. Numbers
// may come as text or as numbers, an empty or absent one becomes null, and the third row is
// dropped because it has no timestamp. The top-position path has no reply, yet the call succeeds
// with that series empty.
TEST_F(LongShort, FourBinanceSeries) {
  server_.reply(kGlobal, json_reply(R"([
    {"symbol": "BTCUSDT", "longShortRatio": "1.234567", "longAccount": "0.5525", "shortAccount": "0.4475",
     "timestamp": 1800000000999},
    {"longShortRatio": 2, "longAccount": "", "timestamp": "1800003600000"},
    {"longShortRatio": "1.1", "longAccount": "0.5", "shortAccount": "0.5"}])"));
  server_.reply(kTopAccount, json_reply(R"([{"longShortRatio": "0.9", "longAccount": "0.47", "shortAccount": "0.53",
                                            "timestamp": 1800000000000}])"));
  server_.reply(kTaker, json_reply(R"([{"buySellRatio": "1.0500", "buyVol": "100.123456", "sellVol": "95.3",
                                      "timestamp": 1800000000000}])"));
  EXPECT_EQ(longshort("BTC", "1h").dump(),
            R"({"global":{"t":[1800000000,1800003600],"longShortRatio":[1.2346,2.0],"longAccount":[0.5525,null],)"
            R"("shortAccount":[0.4475,null]},)"
            R"("topAccount":{"t":[1800000000],"longShortRatio":[0.9],"longAccount":[0.47],"shortAccount":[0.53]},)"
            R"("topPosition":)" + std::string(kEmptyRatios) + ","
            R"("taker":{"t":[1800000000],"buySellRatio":[1.05],"buyVol":[100.1235],"sellVol":[95.3]},)"
            R"("source":"Binance"})");
  // The series are read one after another, so the place of each request is fixed.
  EXPECT_EQ(server_.requests().at(0).path, kGlobal);
  EXPECT_EQ(server_.requests().at(0).query, "symbol=BTCUSDT&period=1h&limit=200");
  EXPECT_EQ(server_.requests().at(3).path, kTaker);
  EXPECT_EQ(server_.count(kBybitPath), 0u);
  // Answers are kept for 60 s, so at 59 s they still serve. Four requests from the first call and
  // one repeat make 5.
  advance(59);
  longshort("BTC", "1h");
  EXPECT_EQ(binance_asks(), 5u);  // three answers from the cache; the refused path asked again
}

// The call fails only when both the global and the taker series are empty.
TEST_F(LongShort, TakerRowsAloneAreEnough) {
  server_.reply(kGlobal, json_reply("[]"));
  server_.reply(kTaker, json_reply(R"([{"buySellRatio": "1.2", "timestamp": 1800000000000}])"));
  const Json got = longshort("ETH", "5m");
  EXPECT_EQ(got.at("global").dump(), kEmptyRatios);
  EXPECT_EQ(got.at("source"), "Binance");
  EXPECT_EQ(server_.count(kBybitPath), 0u);
}

// Top-trader rows alone do not count as data. The body null is not a list, so it is treated as no
// rows.
TEST_F(LongShort, NoGlobalOrTakerRows) {
  server_.reply(kTopAccount, json_reply(R"([{"longShortRatio": "0.9", "timestamp": 1800000000000}])"));
  server_.reply(kGlobal, json_reply("null"));
  EXPECT_EQ(error_of<DataError>([] { longshort("XYZ", "1h"); }), "Binance has no long / short data for XYZ.");
  EXPECT_EQ(server_.count(kBybitPath), 0u);  // Binance is not down: Bybit is not asked
}

// Bybit lists the newest row first and the result must run oldest first, so the rows come out
// reversed. The ratio is computed from the two shares: 0.6 / 0.4 gives 1.5, while a sell share of
// zero or an absent one gives null.
TEST_F(LongShort, BybitStandsInWhileBinanceIsDown) {
  binance_is_down();
  server_.reply(kBybitPath, json_reply(bybit_list(R"([
    {"symbol": "BTCUSDT", "buyRatio": "0.5", "sellRatio": "0", "timestamp": "1800007200000"},
    {"symbol": "BTCUSDT", "buyRatio": "0.6", "sellRatio": "0.4", "timestamp": "1800003600000"},
    {"symbol": "BTCUSDT", "buyRatio": "0.55", "timestamp": "1800000000000"}])")));
  // Periods that Bybit does not offer map to another one, and a period with no entry in
  // BYBIT_RATIO is sent as 1h.
  const struct {
    const char* period;
    const char* bybit_period;
  } cases[] = {{"2h", "1h"}, {"6h", "4h"}, {"12h", "4h"}, {"5m", "5min"}, {"1d", "1d"}, {"3h", "1h"}};
  for (const auto& c : cases) {
    // Lets at(0) below be the first request of this round.
    server_.clear_requests();
    detail::url_cache().clear();  // periods that share a Bybit period share its answer
    const Json got = longshort("BTC", c.period);
    EXPECT_EQ(server_.requests().at(0).query,
              std::string("category=linear&symbol=BTCUSDT&period=") + c.bybit_period + "&limit=200")
        << c.period;
    EXPECT_EQ(got.at("global").dump(),
              R"({"t":[1800000000,1800003600,1800007200],"longShortRatio":[null,1.5,null],)"
              R"("longAccount":[0.55,0.6,0.5],"shortAccount":[null,0.4,0.0]})")
        << c.period;
    EXPECT_EQ(got.at("topAccount").dump(), kEmptyRatios);
    EXPECT_EQ(got.at("topPosition").dump(), kEmptyRatios);
    EXPECT_EQ(got.at("taker").dump(), kEmptyTaker);
    EXPECT_EQ(got.at("source"), "Bybit");
  }
  EXPECT_EQ(binance_asks(), 0u);
}

// Two different failures: an error code from Bybit passes through longshort with Bybit's own
// message, while a successful but empty list ends in longshort's message, naming Bybit as the
// source.
TEST_F(LongShort, BybitFailingOrEmptyWhileBinanceIsDown) {
  binance_is_down();
  server_.reply(kBybitPath, json_reply(R"({"retCode": 10001, "retMsg": "Illegal category"})"));
  EXPECT_EQ(error_of<DataError>([] { longshort("BTC", "1h"); }), "Bybit: Illegal category");
  // The second call must reach the new reply, not an answer kept from the first.
  detail::url_cache().clear();
  server_.reply(kBybitPath, json_reply(bybit_list("[]")));
  EXPECT_EQ(error_of<DataError>([] { longshort("BTC", "1h"); }), "Bybit has no long / short data for BTC.");
}

// Unencoded, the & would end the symbol early and add a parameter x. The error message still shows
// the coin as it was given.
TEST_F(LongShort, AnOddCoinOrPeriodStaysInsideItsParameter) {
  server_.reply(kGlobal, json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { longshort("B&T", "1h&x=1"); }), "Binance has no long / short data for B&T.");
  EXPECT_EQ(server_.requests().at(0).query, "symbol=B%26TUSDT&period=1h%26x%3D1&limit=200");
}

}  // namespace
}  // namespace zephrin
