/*
 * Runs oi_movers against a fake server: the ticker list decides which coins are asked and in what
 * order, and one history answer per coin decides its row. Histories are fetched by several threads
 * at once, so the handlers pick an answer by the request's query and the tests do not rely on the
 * order of arrival. Prices and histories are cached between calls, which is why a test that
 * changes the market resets the state first.
 */
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;
using testing_support::Received;
using testing_support::Reply;

const char* const kOiHist = "/futures/data/openInterestHist";

// The history is the raw body to send; exactly "{}" makes the server refuse the coin with status
// 400.
struct Coin {
  std::string name;
  std::string history;  // Binance's answer for the coin
};

// Two hourly rows of open interest in coins, as Binance sends them.
std::string two_rows(const std::string& first, const std::string& last, const std::string& usd = "1000") {
  // Two rows are enough because only the first and last are compared. The first row's value is
  // fixed at 1, so an oiUsd taken from the wrong end would show.
  return R"([{"timestamp": 1700000000000, "sumOpenInterest": ")" + first + R"(", "sumOpenInterestValue": "1"},
             {"timestamp": 1700086400000, "sumOpenInterest": ")" + last + R"(", "sumOpenInterestValue": ")" + usd +
         R"("}])";
}

class Movers : public VenueTest {
 protected:
  // The coins in turnover order, largest first, each with a 24-hour change of −1.5 %.
  void market(const std::vector<Coin>& coins) {
    Json tickers = Json::array();
    for (std::size_t k = 0; k < coins.size(); ++k) {
      // The turnover falls by one with each coin, which makes the list order the turnover order.
      tickers.push_back(Json{{"symbol", coins[k].name + "USDT"},
                             {"quoteVolume", std::to_string(1000 - k)},
                             {"priceChangePercent", "-1.5"}});
    }
    server_.reply("/fapi/v1/ticker/24hr", json_reply(tickers.dump()));
    std::map<std::string, std::string> by_symbol;
    // The whole query is the key, so a request with another period or limit gets a 404.
    for (const Coin& c : coins) by_symbol["symbol=" + c.name + "USDT&period=1h&limit=25"] = c.history;
    // The map is captured by value because the handler is called after market has returned.
    server_.on(kOiHist, [by_symbol](const Received& r) {
      auto it = by_symbol.find(r.query);
      return it == by_symbol.end() ? json_reply("{}", 404) : json_reply(it->second, it->second == "{}" ? 400 : 200);
    });
  }
  static std::vector<std::string> order(const Json& rows) {
    std::vector<std::string> out;
    for (const Json& row : rows) out.push_back(row["coin"].get<std::string>());
    return out;
  }
};

// BTC goes from 800 to 900 coins, (900 / 800 - 1) * 100 = 12.5, with a falling price, hence "Short
// build-up". ETH has no price change, which gives null and "Neutral" but does not drop the row.
TEST_F(Movers, OneCoinRow) {
  server_.reply("/fapi/v1/ticker/24hr", json_reply(
      R"([{"symbol": "BTCUSDT", "quoteVolume": "9", "priceChangePercent": "-3.456"},
          {"symbol": "ETHUSDT", "quoteVolume": "8"}])"));
  server_.on(kOiHist, [](const Received& r) {
    return json_reply(r.query.starts_with("symbol=BTC") ? two_rows("800", "900", "81234567.5") : two_rows("10", "11"));
  });
  const Json got = oi_movers();
  EXPECT_EQ(got.dump(),
            R"([{"coin":"BTC","oiUsd":81234568.0,"oiChg":12.5,"priceChg":-3.46,"buildup":"Short build-up"},)"
            R"({"coin":"ETH","oiUsd":1000.0,"oiChg":10.0,"priceChg":null,"buildup":"Neutral"}])");
  oi_movers();  // within 300 s the histories come from the cache
  EXPECT_EQ(server_.count(kOiHist), 2u);
}

// The sort compares the size of the change after it is rounded to two decimals, so -5 and +5 tie
// exactly and E stays before F. Coin C starts from zero coins, has no change to compute and sorts
// as 0, after D's 0.4.
TEST_F(Movers, SortedByTheSizeOfTheChangeKeepingListOrderOnTies) {
  struct {
    const char* name;
    std::vector<Coin> coins;
    std::vector<std::string> want;
  } cases[] = {
      {"3.2, -7.5, null, 0.4",
       {{"A", two_rows("100", "103.2")}, {"B", two_rows("100", "92.5")}, {"C", two_rows("0", "5")},
        {"D", two_rows("100", "100.4")}},
       {"B", "A", "D", "C"}},
      {"-5 then +5", {{"E", two_rows("100", "95")}, {"F", two_rows("100", "105")}}, {"E", "F"}},
  };
  for (const auto& c : cases) {
    // Coin A appears again below with another history; without the reset its cached answer would
    // be used.
    detail::reset_state();
    market(c.coins);
    EXPECT_EQ(order(oi_movers()), c.want) << c.name;
  }
  detail::reset_state();
  market({{"A", two_rows("0", "5")}});
  // Only the change is unknown: the value in dollars and the price change are still reported.
  EXPECT_EQ(oi_movers()[0].dump(),
            R"({"coin":"A","oiUsd":1000.0,"oiChg":null,"priceChg":-1.5,"buildup":"Neutral"})");
}

// An empty list, a null and a single row each give fewer than two rows. They are still answers
// from Binance, so Bybit is not asked.
TEST_F(Movers, CoinsWithoutTwoRowsAreLeftOut) {
  market({{"A", "[]"}, {"B", "null"}, {"C", R"([{"sumOpenInterest": "5"}])"}, {"D", two_rows("1", "2")}});
  EXPECT_EQ(order(oi_movers()), std::vector<std::string>{"D"});
  EXPECT_EQ(server_.count("/v5/market/open-interest"), 0u);
}

// Bybit's rows come newest first and are turned round, so B goes from 50 to 60 coins, a change of
// 20 %. A and C tie at 10 and keep their order.
TEST_F(Movers, ACoinBinanceRefusesTakesBybit) {
  market({{"A", two_rows("100", "110")}, {"B", "{}"}, {"C", two_rows("100", "90")}});
  server_.reply("/v5/market/open-interest", json_reply(R"({"retCode": 0, "result": {"list": [
    {"openInterest": "60", "timestamp": "1700086400000"}, {"openInterest": "50", "timestamp": "1700000000000"}]}})"));
  // Bybit's rows carry no dollar value, so it is taken from the close, the fifth item: 60 coins *
  // 2 = 120. The bar's open time must match the latest row's time.
  server_.reply("/fapi/v1/klines", json_reply(R"([[1700086400000, "1", "1", "1", "2", "1", 0, "1"]])"));
  const Json got = oi_movers();
  EXPECT_EQ(order(got), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(got[0].dump(), R"({"coin":"B","oiUsd":120.0,"oiChg":20.0,"priceChg":-1.5,"buildup":"Short build-up"})");
  // Without this count the loop below would pass even if Bybit had never been asked. The loop
  // searches by path because the threads make the request's position vary.
  ASSERT_EQ(server_.count("/v5/market/open-interest"), 1u);
  for (const auto& r : server_.requests()) {
    if (r.path == "/v5/market/open-interest") {
      EXPECT_EQ(r.query, "category=linear&symbol=BUSDT&intervalTime=1h&limit=25");
    }
  }
}

// A failure at both venues costs only that coin's row; the call itself succeeds.
TEST_F(Movers, ACoinNeitherVenueServesIsLeftOut) {
  market({{"A", "{}"}, {"B", two_rows("1", "2")}});
  server_.reply("/v5/market/open-interest", json_reply(R"({"retCode": 10001, "retMsg": "params error"})"));
  EXPECT_EQ(order(oi_movers()), std::vector<std::string>{"B"});
}

// A filled object instead of a list raises a ValueError, which does not lead to Bybit as a
// DataError would. D and H both fail, and the error reported is D's, the earlier in the list,
// whichever thread finishes first. All twelve histories are requested all the same.
TEST_F(Movers, AnOddAnswerFailsTheCallAfterEveryCoinIsAsked) {
  std::vector<Coin> coins;
  for (char c = 'A'; c <= 'L'; ++c) coins.push_back({std::string(1, c), two_rows("1", "2")});
  coins[3].history = R"({"code": -1, "msg": "odd"})";
  coins[7].history = R"({"code": -2})";
  market(coins);
  EXPECT_EQ(error_of<common::ValueError>([] { oi_movers(); }),
            "Binance sent an open-interest history for D that is not a list.");
  EXPECT_EQ(server_.count(kOiHist), coins.size());
}

// The missing prices end the call before any history is requested.
TEST_F(Movers, NoPricesAskNoHistory) {
  server_.reply("/fapi/v1/ticker/24hr", json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { oi_movers(); }), "Binance futures sent no prices.");
  EXPECT_EQ(server_.count(kOiHist), 0u);
}

// The cut is made by turnover before any change is known. C24 to C29 have the largest changes but
// trade least, so they are not asked, and C23 with 24 % leads.
TEST_F(Movers, AtMostTheMoverCoins) {
  std::vector<Coin> coins;
  for (int k = 0; k < 30; ++k) coins.push_back({"C" + std::to_string(k), two_rows("100", std::to_string(101 + k))});
  market(coins);
  const Json got = oi_movers();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(MOVER_COINS));
  EXPECT_EQ(got[0]["coin"], "C23");
  EXPECT_EQ(server_.count(kOiHist), static_cast<std::size_t>(MOVER_COINS));
}

TEST_F(Movers, AtMostEightCoinsInFlight) {
  std::vector<Coin> coins;
  for (int k = 0; k < MOVER_COINS; ++k) coins.push_back({"C" + std::to_string(k), two_rows("1", "2")});
  market(coins);
  // Held by shared pointers so that the handler and the test count on the same two numbers.
  auto in_flight = std::make_shared<std::atomic<int>>(0);
  auto most = std::make_shared<std::atomic<int>>(0);
  server_.on(kOiHist, [in_flight, most](const Received&) {
    const int now_in = ++*in_flight;
    // Raises most to now_in unless another thread has already set it as high. A failed exchange
    // reloads seen with the current value, so the loop tests again against that.
    for (int seen = most->load(); now_in > seen && !most->compare_exchange_weak(seen, now_in);) {
    }
    // Keeps each request open long enough to overlap with others, so that more than eight at once
    // would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --*in_flight;
    return json_reply(two_rows("1", "2"));
  });
  EXPECT_EQ(oi_movers().size(), static_cast<std::size_t>(MOVER_COINS));
  EXPECT_LE(most->load(), 8);
  // Shows only that the handler ran; how many requests really overlap depends on the machine's
  // scheduling.
  EXPECT_GE(most->load(), 1);
}

}  // namespace
}  // namespace zephrin
