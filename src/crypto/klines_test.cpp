/*
 * Feeds canned Binance and Bybit answers to klines through the fixture's server, then checks the
 * candles returned and the exact queries sent. Which venue is read depends on what Binance does: a
 * normal answer, a 500 status, or a down mark set beforehand. Answers are cached by request, so a
 * test that needs a fresh one changes the period or the limit, or resets the state.
 */
#include <string>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

constexpr std::int64_t kT = 1700000000000;  // a whole second, in milliseconds
// The turnover 250.5 differs from the 7 at index 5 of the rows, so reading the wrong column would
// fail the comparison.
const Bar kBar = {100.0, 110.0, 90.0, 105.0, 250.5};

class Klines : public VenueTest {
 protected:
  // While the mark lies ahead of now(), klines goes to Bybit without sending Binance a request.
  void binance_down() { detail::binance_state().down_until.store(now() + 60); }
  void bybit_rows(const std::string& rows) {
    server_.reply("/v5/market/kline", json_reply(R"({"retCode": 0, "result": {"list": )" + rows + "}}"));
  }
};

TEST_F(Klines, BinanceRows) {
  const std::string t = std::to_string(kT);
  // One row of three counts: the second has 7 elements where Binance needs 8, and the third is a
  // text.
  server_.reply("/fapi/v1/klines", json_reply(
      "[[" + t + R"(, "100", "110", "90", "105", "7", 0, "250.5", 1, "2", "3", "0"],
         [1, "1", "1", "1", "1", "1", 0], "not a row"])"));
  const KlineMap got = klines("BTC", "1h", 1500);
  EXPECT_EQ(got, (KlineMap{{kT / 1000, kBar}}));
  EXPECT_EQ(server_.requests().at(0).query, "symbol=BTCUSDT&interval=1h&limit=1500");
  klines("BTC", "1h", 1500);  // within 30 s, from the cache
  EXPECT_EQ(server_.count("/fapi/v1/klines"), 1u);
}

TEST_F(Klines, BybitWhileBinanceIsDown) {
  binance_down();
  const std::string t = std::to_string(kT);
  // The second row has 6 elements, one short of Bybit's 7, and is skipped.
  bybit_rows(R"([[")" + t + R"(", "100", "110", "90", "105", "7", "250.5"], ["1", "1", "1", "1", "1", "1"]])");
  EXPECT_EQ(klines("BTC", "1h", 1500), (KlineMap{{kT / 1000, kBar}}));
  EXPECT_EQ(server_.count("/fapi/v1/klines"), 0u);
  EXPECT_EQ(server_.requests().at(0).query, "category=linear&symbol=BTCUSDT&interval=60&limit=1000");
  klines("ETH", "1d", 5);
  EXPECT_EQ(server_.requests().at(1).query, "category=linear&symbol=ETHUSDT&interval=D&limit=5");
}

TEST_F(Klines, UnlistedPeriodGoesToBinanceUnchangedAndToBybitAs60) {
  server_.reply("/fapi/v1/klines", json_reply("{}", 500));
  bybit_rows("[]");
  EXPECT_TRUE(klines("BTC", "3h", 10).empty());
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].query, "symbol=BTCUSDT&interval=3h&limit=10");
  EXPECT_EQ(got[1].query, "category=linear&symbol=BTCUSDT&interval=60&limit=10");
}

TEST_F(Klines, EmptyOrRecordBinanceAnswerAsksNoBybit) {
  server_.reply("/fapi/v1/klines", json_reply("[]"));
  EXPECT_TRUE(klines("BTC", "1h", 10).empty());
  // A record is not a list, so kline_map returns no candles, and without a DataError Bybit is not
  // asked. The new period 4h keeps the cached empty list out of the way.
  server_.reply("/fapi/v1/klines", json_reply(R"({"code": -1121})"));
  EXPECT_TRUE(klines("BTC", "4h", 10).empty());
  EXPECT_EQ(server_.count("/v5/market/kline"), 0u);
}

TEST_F(Klines, PathTextsAreEncoded) {
  server_.reply("/fapi/v1/klines", json_reply("[]"));
  // Left bare, the & would start a new query parameter.
  klines("B&C", "1h?x", 10);
  EXPECT_EQ(server_.requests().at(0).query, "symbol=B%26CUSDT&interval=1h%3Fx&limit=10");
}

TEST_F(Klines, BadValuesAreClearSentences) {
  binance_down();
  bybit_rows(R"([["17x", "1", "1", "1", "1", "1", "1"]])");
  EXPECT_EQ(error_of<common::ValueError>([] { klines("BTC", "1h", 10); }),
            "A Bybit kline open time is not a whole number: '17x'.");
  // Binance must be readable again, or the 1e300 row below would not be asked for.
  detail::reset_state();
  server_.reply("/fapi/v1/klines", json_reply(R"([[1e300, "1", "1", "1", "1", "1", 0, "1"]])"));
  EXPECT_EQ(error_of<common::ValueError>([] { klines("BTC", "1h", 10); }),
            "A Binance kline open time is not a whole number: 1e+300.");
  // The call below uses limit 11, because limit 10 would meet the answer cached just before.
  server_.reply("/fapi/v1/klines", json_reply(R"([[1000, "1", "one", "1", "1", "1", 0, "1"]])"));
  EXPECT_EQ(error_of<common::ValueError>([] { klines("BTC", "1h", 11); }),
            "A Binance kline value is not a number: 'one'.");
}

}  // namespace
}  // namespace zephrin
