/*
 * The tests drive oi_now, oi_history and _bybit_oi against a local test server holding canned
 * exchange replies, then compare the returned JSON or rows, the error sentences and the queries
 * the server received. Replies have to be set before the call under test, because the call fetches
 * them at once. Where one test makes several calls, it clears shared state in between, so that an
 * earlier reply or down mark does not decide a later result. The history tests cover Binance as
 * the first source and Bybit as the one asked after a refusal, both priced from Binance bars.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;
using testing_support::Reply;

const char* const kOiHist = "/futures/data/openInterestHist";
const char* const kBybitOi = "/v5/market/open-interest";
constexpr std::int64_t kT = 1'700'000'000;  // a whole hour

// Both wrappers take a complete JSON array, brackets included, unlike binance_bars below, which
// adds the brackets itself. The zero codes mark a successful answer; the failing cases write their
// own envelope with another code and a message.
std::string bybit_list(const std::string& rows) { return R"({"retCode": 0, "result": {"list": )" + rows + "}}"; }
std::string okx_data(const std::string& rows) { return R"({"code": "0", "data": )" + rows + "}"; }

// A Binance kline row opening at t with close `close`.
std::string bar(std::int64_t t, const std::string& close) {
  // The opening time goes out in milliseconds and the close is the fifth field, as text: bar(kT,
  // "40") starts [1700000000000, "1", "1", "1", "40". The other fields are filler that no
  // expectation depends on.
  return "[" + std::to_string(t * 1000) + R"(, "1", "1", "1", ")" + close + R"(", "1", 0, "1"])";
}

class OiNow : public VenueTest {};

// A venue that fails is left out of "venues" and adds a sentence to "errors", while a venue that
// answers without a usable figure stays in as null and adds none. The total covers the venues with
// a figure and is null when there are none.
TEST_F(OiNow, VenueCombinations) {
  const Reply binance_oi = json_reply(R"({"symbol": "BTCUSDT", "openInterest": "100.5"})");
  // ETHUSDT comes first on purpose: the mark price must be found by symbol, not by position. 100.5
  // coins at 2000 give 201000, while a price of 5 would give 502.5.
  const Reply marks = json_reply(R"([{"symbol": "ETHUSDT", "markPrice": "5"}, {"symbol": "BTCUSDT", "markPrice": "2000"}])");
  const Reply bybit = json_reply(bybit_list(R"([{"symbol": "BTCUSDT", "openInterestValue": "300000.4"}])"));
  const Reply okx = json_reply(okx_data(R"([{"instId": "BTC-USDT-SWAP", "oiUsd": "400000.6"}])"));
  const Reply refused = json_reply("{}", 500);
  // The expected sentences name the host that was contacted, so they are built from the test
  // server's own address.
  const std::string host = this->host();
  struct {
    const char* name;
    bool binance_down;
    Reply oi, premium, bybit, okx;
    std::string want;
  } cases[] = {
      {"all answer", false, binance_oi, marks, bybit, okx,
       R"({"venues":{"binance":201000.0,"bybit":300000.0,"okx":400001.0},"total":901001.0,"errors":[]})"},
      {"binance down", true, binance_oi, marks, bybit, okx,
       R"({"venues":{"bybit":300000.0,"okx":400001.0},"total":700001.0,"errors":["Could not reach )" + host +
           R"(. Check the internet."]})"},
      {"all fail", false, refused, marks, json_reply(R"({"retCode": 10001, "retMsg": "params error"})"),
       json_reply(R"({"code": "51001", "msg": "Instrument ID does not exist"})"),
       R"({"venues":{},"total":null,"errors":[")" + host +
           R"( refused the request (500). Try again in a little while.","Bybit: params error","OKX: Instrument ID does not exist"]})"},
      {"no mark price", false, binance_oi, json_reply(R"([{"symbol": "ETHUSDT", "markPrice": "5"}])"), bybit, okx,
       R"({"venues":{"binance":null,"bybit":300000.0,"okx":400001.0},"total":700001.0,"errors":[]})"},
      {"premium index down", false, binance_oi, refused, bybit, okx,
       R"({"venues":{"binance":null,"bybit":300000.0,"okx":400001.0},"total":700001.0,"errors":[]})"},
      {"empty bybit list", false, binance_oi, marks, json_reply(bybit_list("[]")), okx,
       R"({"venues":{"binance":201000.0,"bybit":null,"okx":400001.0},"total":601001.0,"errors":[]})"},
      {"every value null", false, json_reply("{}"), marks, json_reply(bybit_list(R"([{"openInterestValue": ""}])")),
       json_reply(okx_data("[]")), R"({"venues":{"binance":null,"bybit":null,"okx":null},"total":null,"errors":[]})"},
  };
  for (const auto& c : cases) {
    // Each case asks for the same coin, so replies and down marks from the case before must be
    // gone first.
    detail::reset_state();
    // The mark lies ahead of the clock, so oi_now reports Binance as unreachable although the test
    // server still has replies for it.
    if (c.binance_down) detail::binance_state().down_until.store(now() + 60);
    server_.reply("/fapi/v1/openInterest", c.oi);
    server_.reply("/fapi/v1/premiumIndex", c.premium);
    server_.reply("/v5/market/tickers", c.bybit);
    server_.reply("/api/v5/public/open-interest", c.okx);
    EXPECT_EQ(oi_now("BTC").dump(), c.want) << c.name;
  }
}

TEST_F(OiNow, Queries) {
  server_.reply("/fapi/v1/openInterest", json_reply("{}"));
  server_.reply("/fapi/v1/premiumIndex", json_reply("[]"));
  server_.reply("/v5/market/tickers", json_reply(bybit_list("[]")));
  server_.reply("/api/v5/public/open-interest", json_reply(okx_data("[]")));
  oi_now("ETH");
  const auto got = server_.requests();
  // The checks go by position, so the order of requests is part of this test: open interest first,
  // the Bybit ticker third and OKX fourth. The four replies hold no figures, because only the
  // queries matter here.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].query, "symbol=ETHUSDT");
  EXPECT_EQ(got[2].query, "category=linear&symbol=ETHUSDT");
  EXPECT_EQ(got[3].query, "instType=SWAP&instId=ETH-USDT-SWAP");
}

class OiHistory : public VenueTest {
 protected:
  // An empty string gives "[]", a valid answer without bars, which differs from a refused request.
  void binance_bars(const std::string& rows) { server_.reply("/fapi/v1/klines", json_reply("[" + rows + "]")); }
  // Status 400 is what makes oi_history turn to Bybit. An empty list with a good status does not,
  // as EmptyBinanceAnswerAsksNoBybit shows.
  void binance_refuses_history() { server_.reply(kOiHist, json_reply("{}", 400)); }
  void bybit_rows(const std::string& rows) { server_.reply(kBybitOi, json_reply(bybit_list(rows))); }
  // Gives the query of the first request to that path. The fallback text keeps a path that was
  // never asked apart from one asked with an empty query.
  std::string query_of(const std::string& path) {
    for (const auto& r : server_.requests()) {
      if (r.path == path) return r.query;
    }
    return "(not asked)";
  }
};

std::string hist_row(std::int64_t t_ms, const std::string& coins, const std::string& usd) {
  // The time is a bare number in milliseconds, while both amounts are quoted text, so a test can
  // pass an unreadable amount such as "x".
  return R"({"symbol": "BTCUSDT", "timestamp": )" + std::to_string(t_ms) + R"(, "sumOpenInterest": ")" + coins +
         R"(", "sumOpenInterestValue": ")" + usd + R"("})";
}

TEST_F(OiHistory, BinanceRowsAgainstTheBars) {
  // Rows at kT, kT+1h (no bar of its own: takes the bar an hour earlier), kT+2h (no bar at
  // all), kT+3h and kT+4h.
  server_.reply(kOiHist, json_reply("[" + hist_row(kT * 1000, "100", "1000000.4") + "," +
                                    hist_row((kT + 3600) * 1000 + 999, "110", "1100000") + "," +
                                    hist_row((kT + 7200) * 1000, "120", "x") + "," +
                                    hist_row((kT + 10800) * 1000, "90.12345", "900000") + "," +
                                    hist_row((kT + 14400) * 1000, "80", "800000") + "]"));
  // With no bar at kT+1h, that row takes the close at kT. The row at kT+2h may look back only to
  // kT+1h, which has no bar either, so its price is null. The 999 extra milliseconds of the second
  // row are dropped before the lookup. Coins are rounded to three places, prices to six and
  // dollars to whole numbers.
  binance_bars(bar(kT, "50.1234567") + "," + bar(kT + 10800, "40") + "," + bar(kT + 14400, "45"));
  const Json got = oi_history("BTC", "1h");
  // A label needs a change in both price and coins. The second row has the same price as the
  // first, and the third and fourth lack a price on one side of the comparison, so all stay
  // Neutral. In the last, coins fall from 90.123 to 80 while the price rises from 40 to 45: Short
  // covering.
  EXPECT_EQ(got.dump(), "{\"t\":[" + std::to_string(kT) + "," + std::to_string(kT + 3600) + "," +
                            std::to_string(kT + 7200) + "," + std::to_string(kT + 10800) + "," +
                            std::to_string(kT + 14400) +
                            R"(],"oiUsd":[1000000.0,1100000.0,null,900000.0,800000.0],)"
                            R"("oiCoin":[100.0,110.0,120.0,90.123,80.0],)"
                            R"("price":[50.123457,50.123457,null,40.0,45.0],)"
                            R"("buildup":["Neutral","Neutral","Neutral","Neutral","Short covering"],)"
                            R"("source":"Binance"})");
  EXPECT_EQ(query_of(kOiHist), "symbol=BTCUSDT&period=1h&limit=200");
  // Two bars more than the rows asked for are requested: 202 for the default of 200.
  EXPECT_EQ(query_of("/fapi/v1/klines"), "symbol=BTCUSDT&interval=1h&limit=202");
  EXPECT_EQ(server_.count(kBybitOi), 0u);
}

TEST_F(OiHistory, LabelsCompareEachRowWithTheOneBefore) {
  server_.reply(kOiHist, json_reply("[" + hist_row(kT * 1000, "100", "1") + "," + hist_row((kT + 3600) * 1000, "110", "1") +
                                    "," + hist_row((kT + 7200) * 1000, "105", "1") + "," +
                                    hist_row((kT + 10800) * 1000, "105", "1") + "]"));
  // Step by step: coins 100 to 110 with price 10 to 11 is a long build-up, 110 to 105 with 11 to
  // 12 is short covering, and unchanged coins are Neutral even though the price falls.
  binance_bars(bar(kT, "10") + "," + bar(kT + 3600, "11") + "," + bar(kT + 7200, "12") + "," + bar(kT + 10800, "11"));
  EXPECT_EQ(oi_history("BTC", "1h", 4)["buildup"],
            Json::parse(R"(["Neutral", "Long build-up", "Short covering", "Neutral"])"));
}

TEST_F(OiHistory, RowsWithoutAReadableTimeAreDropped) {
  // Text, a missing time and 1e300, which no 64-bit integer can hold, each drop the whole row.
  // Only the last row survives, and it is kept although there are no bars to price it.
  server_.reply(kOiHist, json_reply(R"([{"timestamp": "soon", "sumOpenInterest": "5"}, {"sumOpenInterest": "6"},
                                        {"timestamp": 1e300, "sumOpenInterest": "7"},
                                        {"timestamp": 1700000000000, "sumOpenInterest": "8"}])"));
  binance_bars("");
  const Json got = oi_history("BTC", "1h");
  EXPECT_EQ(got["t"], Json::array({kT}));
  EXPECT_EQ(got["oiCoin"], Json::array({8.0}));

  detail::reset_state();
  // When every row is dropped, the result is the same error as for an empty list.
  server_.reply(kOiHist, json_reply(R"([{"sumOpenInterest": "6"}])"));
  EXPECT_EQ(error_of<DataError>([] { oi_history("BTC", "1h"); }), "Binance has no open-interest history for BTC.");
}

TEST_F(OiHistory, EmptyBinanceAnswerAsksNoBybit) {
  // An empty list counts as Binance's final answer: no other venue is asked, and no bars are
  // fetched for rows that do not exist.
  server_.reply(kOiHist, json_reply("[]"));
  EXPECT_EQ(error_of<DataError>([] { oi_history("BTC", "1h"); }), "Binance has no open-interest history for BTC.");
  EXPECT_EQ(server_.count(kBybitOi), 0u);
  EXPECT_EQ(server_.count("/fapi/v1/klines"), 0u);
}

TEST_F(OiHistory, BybitWhenBinanceRefuses) {
  binance_refuses_history();
  // Newest first; the middle row stamped a whole second plus 999 ms.
  bybit_rows(R"([{"openInterest": "30", "timestamp": ")" + std::to_string((kT + 7200) * 1000) + R"("},
                 {"openInterest": "20", "timestamp": ")" + std::to_string((kT + 3600) * 1000 + 999) + R"("},
                 {"openInterest": "10", "timestamp": ")" + std::to_string(kT * 1000) + R"("}])");
  // Bybit sends coins only, so dollars are coins times the bar's close. The middle row has no bar
  // of its own and uses the one at kT: 20 x 2 = 40. The newest gives 30 x 3 = 90. The result must
  // run oldest first, the reverse of the reply.
  binance_bars(bar(kT, "2") + "," + bar(kT + 7200, "3"));
  const Json got = oi_history("BTC", "1h", 500);
  EXPECT_EQ(got["t"], Json::array({kT, kT + 3600, kT + 7200}));
  EXPECT_EQ(got["oiUsd"], Json::parse("[20.0, 40.0, 90.0]"));
  EXPECT_EQ(got["price"], Json::parse("[2.0, 2.0, 3.0]"));
  EXPECT_EQ(got["source"], "Bybit");
  // The request for 500 rows is cut to 200 for Bybit, while the bars still follow the caller's
  // figure plus two.
  EXPECT_EQ(query_of(kBybitOi), "category=linear&symbol=BTCUSDT&intervalTime=1h&limit=200");
  EXPECT_EQ(query_of("/fapi/v1/klines"), "symbol=BTCUSDT&interval=1h&limit=502");
}

TEST_F(OiHistory, BothVenuesFailing) {
  binance_refuses_history();
  server_.reply(kBybitOi, json_reply(R"({"retCode": 10001, "retMsg": "params error"})"));
  // The caller sees the error of the last venue tried, not Binance's refusal.
  EXPECT_EQ(error_of<DataError>([] { oi_history("BTC", "1h"); }), "Bybit: params error");
  detail::reset_state();
  binance_refuses_history();
  bybit_rows("[]");
  binance_bars("");
  EXPECT_EQ(error_of<DataError>([] { oi_history("BTC", "1h"); }), "Bybit has no open-interest history for BTC.");
}

TEST_F(OiHistory, RefusedArgumentsAskNothing) {
  EXPECT_EQ(error_of<common::ValueError>([] { oi_history("BTC", "1h", 0); }),
            "The argument \"limit\" must be a positive whole number.");
  EXPECT_EQ(error_of<common::ValueError>([] { oi_history("BTC", "3h"); }),
            "The period '3h' is not one of 5m, 15m, 30m, 1h, 2h, 4h, 6h, 12h, 1d.");
  // Both arguments are checked before anything is fetched, so a bad limit or period costs no
  // request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(OiHistory, CoinTextIsEncodedIntoThePath) {
  server_.reply(kOiHist, json_reply("[]"));
  // The empty reply makes the call throw; error_of catches that, and only the query sent is of
  // interest. Unencoded, the & and = in the coin would add a second period to the query.
  error_of<DataError>([] { oi_history("B&period=5m", "1h", 3); });
  EXPECT_EQ(query_of(kOiHist), "symbol=B%26period%3D5mUSDT&period=1h&limit=3");
}

TEST_F(OiHistory, BinanceRecordIsAClearSentence) {
  // A record where a list belongs is an error of its own, distinct from an empty history.
  server_.reply(kOiHist, json_reply(R"({"code": -1, "msg": "odd"})"));
  EXPECT_EQ(error_of<common::ValueError>([] { oi_history("BTC", "1h"); }),
            "Binance sent an open-interest history for BTC that is not a list.");
}

class BybitOi : public OiHistory {};

TEST_F(BybitOi, TwoHoursAsksForOneHourAndStepsBackTwo) {
  // Bybit's hourly rows at kT+1h and kT+2h; the 2h bars open at kT and kT+2h.
  bybit_rows(R"([{"openInterest": "5", "timestamp": ")" + std::to_string((kT + 7200) * 1000) + R"("},
                 {"openInterest": "4", "timestamp": ")" + std::to_string((kT + 3600) * 1000) + R"("}])");
  // The lookup steps back by the requested period of two hours, not by the one-hour spacing of the
  // rows. The row at kT+2h finds its own bar: 5 x 20 = 100.
  binance_bars(bar(kT, "10") + "," + bar(kT + 7200, "20"));
  const std::vector<OiRow> rows = _bybit_oi("BTC", "2h", 7);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].timestamp, (kT + 3600) * 1000);
  EXPECT_TRUE(std::isnan(rows[0].usd));  // neither kT+1h nor kT-1h opens a bar
  EXPECT_EQ(rows[1].timestamp, (kT + 7200) * 1000);
  EXPECT_EQ(rows[1].usd, 100);
  // The two requests differ in interval: Bybit is asked for 1h rows, Binance for 2h bars, with 7 +
  // 2 = 9 of them.
  EXPECT_EQ(query_of(kBybitOi), "category=linear&symbol=BTCUSDT&intervalTime=1h&limit=7");
  EXPECT_EQ(query_of("/fapi/v1/klines"), "symbol=BTCUSDT&interval=2h&limit=9");
}

TEST_F(BybitOi, NoBarsValuesEveryRowAsNaN) {
  // The second row goes because its time is unreadable. The first stays with its coins, and a
  // missing price turns only its dollar value into NaN.
  bybit_rows(R"([{"openInterest": "5", "timestamp": "1700000000000"}, {"openInterest": "x", "timestamp": "?"}])");
  binance_bars("");
  const std::vector<OiRow> rows = _bybit_oi("BTC", "1h", 25);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].coins, 5);
  EXPECT_TRUE(std::isnan(rows[0].usd));
  bybit_rows("[]");
  // The next call asks for the same URL, so the stored reply has to go before the new empty list
  // can be seen. _bybit_oi returns an empty vector here; the "no history" sentence comes from
  // oi_history.
  detail::url_cache().clear();
  EXPECT_TRUE(_bybit_oi("BTC", "1h", 25).empty());
}

}  // namespace
}  // namespace zephrin
