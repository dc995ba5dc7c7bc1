#include <gtest/gtest.h>

#include <cstdio>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "feeds/yarvell/test_fixtures.hpp"
#include "host/host.hpp"
#include "host/screener_service.hpp"
#include "mt5_bridge/test_fixture.hpp"
#include "testing/http_server.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"

namespace host {
namespace {

using common::Json;
using testing_support::throws_sentence;

screener::SymbolSpec spec(const std::string& provider, const std::string& symbol, const std::string& exchange = "") {
  return screener::detail::_spec(provider, symbol, "WATCH", exchange);
}

TEST(Mt5Timeframe, CountAndUnitBecomeTheTerminalsNames) {
  struct {
    const char* interval;
    const char* want;
  } cases[] = {{"15m", "M15"}, {"1h", "H1"}, {"4h", "H4"}, {"1d", "D1"}, {"1w", "W1"}, {"5m", "M5"}};
  for (const auto& c : cases) EXPECT_EQ(mt5_timeframe(c.interval), c.want) << c.interval;
  // Each text fails for its own reason: no characters at all, a unit without a count, a count
  // below 1, an unknown unit, and a count that is not whole.
  for (const char* bad : {"", "m", "0m", "1x", "1.5h"}) {
    EXPECT_TRUE(throws_sentence<common::ValueError>(
        [&] { mt5_timeframe(bad); }, "The interval \"" + std::string(bad) + "\" has no MT5 timeframe."))
        << bad;
  }
}

// The exchange's candle endpoint on a loopback server while the object lives.
class BinanceCandles : public ::testing::Test {
 protected:
  // server_ is a member, so it is already built when this body asks for its address.
  BinanceCandles() { set_binance_candles_base(server_.base_url()); }
  // The base is shared by the process; without this, later tests would ask a server that is gone.
  ~BinanceCandles() override { set_binance_candles_base(std::string(DEFAULT_BINANCE_CANDLES_URL)); }
  testing_support::HttpServer server_;
};

TEST_F(BinanceCandles, RowsBecomeCandlesInSeconds) {
  server_.reply("/fapi/v1/klines",
                testing_support::json_reply(R"([[1700000000000,"1.5","2.0","1.0","1.75","123.4",1700003599999],)"
                                            R"([1700003600000,"1.75","2.5","1.5","2.25","10",1700007199999]])"));
  // 2000 is above the request limit, so the query checked below must carry 1500.
  const Json got = fetch_candles(spec("binance", "BTCUSDT"), "1h", 2000, Json::object());
  // Comparing the text also fixes the key order and the number type: the volume "10" must come out
  // as 10.0. The seventh column of each row must leave no trace.
  EXPECT_EQ(got.dump(), R"([{"time":1700000000,"open":1.5,"high":2.0,"low":1.0,"close":1.75,"volume":123.4},)"
                        R"({"time":1700003600,"open":1.75,"high":2.5,"low":1.5,"close":2.25,"volume":10.0}])");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].query, "symbol=BTCUSDT&interval=1h&limit=1500");
}

// The cases follow the order of the checks: the status, then the list, then a price that is no
// number, then a time that is text instead of an integer.
TEST_F(BinanceCandles, RefusalsAndBadRowsHaveSentences) {
  struct {
    testing_support::Reply reply;
    const char* want;
  } cases[] = {
      {testing_support::json_reply(R"({"code":-1121,"msg":"Invalid symbol."})", 400),
       "Binance answered HTTP 400 for BTCUSDT."},
      {testing_support::json_reply(R"({"rows":[]})"), "Binance sent no candle list for BTCUSDT."},
      {testing_support::json_reply(R"([[1700000000000,"x","2","1","1","1"]])"),
       "Binance sent an unreadable candle for BTCUSDT."},
      {testing_support::json_reply(R"([["soon","1","2","1","1","1"]])"),
       "Binance sent an unreadable candle for BTCUSDT."},
  };
  for (const auto& c : cases) {
    // Sets this case's reply on the path that all the cases share.
    server_.reply("/fapi/v1/klines", c.reply);
    EXPECT_TRUE(throws_sentence<common::ValueError>(
        [&] { fetch_candles(spec("binance", "BTCUSDT"), "1h", 300, Json::object()); }, c.want));
  }
}

// A one-shot call answers with the all-loading first poll and ends at once, though the
// exchange holds its fetches: the exit stops the pools and ends their requests.
TEST_F(BinanceCandles, AOneShotCallEndsWithoutWaitingForItsFetches) {
  server_.reply("/fapi/v1/klines", testing_support::Reply{200, "[]", "application/json", {}, 8.0});
  // The address goes through the environment because the program runs as a separate process, which
  // the fixture's setting does not reach. timeout ends a program that runs past 6 seconds and then
  // exits with 124, so the status 0 checked below means it ended by itself.
  const std::string cmd = "OSTREVANE_BINANCE_CANDLES_URL=" + server_.base_url() + " timeout 6 " + OSTREVANE_BINARY +
                          " call screener.snapshot '[{\"market\": \"CRYPTO\"}]'";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the shell to end and gives its wait status, from which WEXITSTATUS takes the
  // exit code.
  const int rc = pclose(p);
  EXPECT_EQ(WEXITSTATUS(rc), 0) << out;
  const Json reply = common::parse(out);
  // Loading equal to total means that no symbol had landed when the reply was made.
  EXPECT_EQ(reply["progress"]["loading"], reply["progress"]["total"]);
}

TEST(IndianCandles, IndicesFromTheIndexFeedAndStocksFromTheStockFeed) {
  yarvell::fixtures::ChartServer charts;
  // The two times are 86,400 seconds apart, one day, to match the "1d" interval asked for.
  const Json rows = yarvell::fixtures::chart_result(
      {{1735698600, 100.0, 101.0, 99.0, 100.5, 10}, {1735785000, 100.5, 102.0, 100.0, 101.5, 12}},
      Json{{"exchangeName", "NSI"}, {"gmtoffset", 19800}, {"exchangeTimezoneName", "Asia/Kolkata"}});
  charts.serve("^NSEI", rows);
  charts.serve("RELIANCE.NS", rows);
  charts.serve("RELIANCE.BO", rows);
  // The feed holds two candles, so two come back although 300 were asked for. The count that
  // follows shows which name was requested: the index goes out as ^NSEI, without a stock suffix.
  EXPECT_EQ(fetch_candles(spec("indian", "NIFTY", "NSE"), "1d", 300, Json::object()).size(), 2u);
  EXPECT_EQ(charts.count("^NSEI"), 1u);
  EXPECT_EQ(fetch_candles(spec("indian", "RELIANCE", "NSE"), "1d", 300, Json::object()).size(), 2u);
  EXPECT_EQ(charts.count("RELIANCE.NS"), 1u);
  // The same symbol on BSE must go out under another name; the same rows are served for both, so
  // only the request count tells them apart.
  EXPECT_EQ(fetch_candles(spec("indian", "RELIANCE", "BSE"), "1d", 300, Json::object()).size(), 2u);
  EXPECT_EQ(charts.count("RELIANCE.BO"), 1u);
}

TEST(ScreenerEntries, TtlAndItsArguments) {
  EXPECT_EQ(call("screener.ttl", Json::array({"5m", false})).reply, 100.0);
  EXPECT_EQ(call("screener.ttl", Json::array({"1d", true})).reply, 180.0);
  // The second argument is left out, which must be reported as a wrong value, not taken as false.
  const CallResult bad = call("screener.ttl", Json::array({"1d"}));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.reply["error"], "The argument \"error\" must be true or false.");
  // "NIFTY" is text where the settings record belongs, so the call fails before any Screener is
  // needed.
  const CallResult cfg = call("screener.snapshot", Json::array({"NIFTY"}));
  EXPECT_EQ(cfg.reply["error"], "The settings must be a record.");
}

// A live bridge whose fake EA answers every candle request, and a Screener of its own: one
// left from an earlier test (or an earlier repeat of this one) would serve its cached candles.
class Mt5Screener : public trevane::test::BridgeTest {
 protected:
  Mt5Screener() {
    detail::reset_screener_for_tests();
    ea_.beat();
    ea_.start(testing_support::Pace::kClock);
  }
  // Runs before ea_ and the base fixture are destroyed, so the Screener's pools are joined while
  // the bridge they use still exists.
  ~Mt5Screener() override { detail::reset_screener_for_tests(); }
  // Polls until every symbol has landed somewhere; the last reply.
  Json poll_until_done(const std::string& entry, const Json& args, const std::function<bool(const Json&)>& done) {
    Json reply;
    // On a time-out the expectation fails but the last reply is still returned, so the caller can
    // print it.
    EXPECT_TRUE(testing_support::wait_until([&] {
      reply = call(entry, args).reply;
      return done(reply);
    }));
    return reply;
  }
  // Built from computer_, which belongs to the base class and so exists before this member.
  testing_support::FakeEa ea_{computer_.roaming_common()};
};

TEST_F(Mt5Screener, SnapshotOfAnMt5WatchlistComesBackFull) {
  const Json cfg{{"market", "WATCHLIST"}, {"watchlist", "MT5:EURUSD, MT5:GBPUSD"}, {"interval", "1h"}};
  const Json first = call("screener.snapshot", Json::array({cfg, Json::object()})).reply;
  // The total counts the two watchlist symbols and leaves out the benchmark, which is checked on
  // its own below.
  ASSERT_EQ(first["progress"]["total"], 2) << first.dump();
  const Json full = poll_until_done("screener.snapshot", Json::array({cfg, Json::object()}), [](const Json& r) {
    // The size is tested first, so the rows are indexed only when both are there. The benchmark
    // lands apart from them and has to be waited for as well.
    return r["rows"].size() == 2 && r["rows"][0].contains("loskin") && r["rows"][1].contains("loskin") &&
           !r["benchmark"]["chg"].is_null();
  });
  ASSERT_EQ(full["rows"].size(), 2u) << full.dump();
  EXPECT_EQ(full["rows"][0]["key"], "MT5:EURUSD");
  EXPECT_EQ(full["rows"][0]["provider"], "mt5");
  EXPECT_TRUE(full["rows"][0]["w52"]["days"].is_number_integer());
  EXPECT_EQ(full["benchmark"]["symbol"], "US500");
  // A set drops repeats, so this checks which symbol and timeframe pairs were asked for, not how
  // often. Both symbols are asked for at H1, from the interval "1h", and at D1, but the benchmark
  // only at H1.
  std::set<std::string> asked;
  for (const auto& r : ea_.requests()) asked.insert(r.symbol + " " + r.timeframe);
  EXPECT_EQ(asked, (std::set<std::string>{"EURUSD H1", "EURUSD D1", "GBPUSD H1", "GBPUSD D1", "US500 H1"}));
}

TEST_F(Mt5Screener, OrderBlockScanReadsOnlyCachedCandles) {
  const Json body{{"segments", {"WATCHLIST"}}, {"watchlist", "MT5:USDJPY"}, {"interval", "4h"}};
  const Json first = call("blevantor.scan", Json::array({body})).reply;
  // The first scan finds nothing cached, so it answers at once with no rows and one symbol loading
  // instead of waiting for the bridge.
  EXPECT_EQ(first["rows"], Json::array()) << first.dump();
  EXPECT_EQ(first["loading"], 1);
  const Json later = poll_until_done("blevantor.scan", Json::array({body}),
                                     [](const Json& r) { return r["loading"] == 0; });
  EXPECT_EQ(later["failed"], 0) << later.dump();
  // Only USDJPY at H4, the "4h" of the request, is counted. The entry was called at least twice,
  // yet a single request shows that the later scans read the cache.
  std::size_t asked = 0;
  for (const auto& r : ea_.requests()) asked += r.symbol == "USDJPY" && r.timeframe == "H4";
  EXPECT_EQ(asked, 1u);
}

TEST_F(Mt5Screener, AnAlternativeNameIsTriedAfterARefusal) {
  // Only XAUUSD is refused; any other name gets made-up bars, so candles can come only through the
  // alternative name.
  ea_.on_rates([](const testing_support::RatesRequest& r) {
    if (r.symbol == "XAUUSD") return testing_support::RatesAnswer{{testing_support::rates_error(r, "unknown symbol")}};
    return testing_support::RatesAnswer{
        {testing_support::rates_ok(r, r.symbol, "2", testing_support::made_up_bars(r))}};
  });
  screener::SymbolSpec gold = spec("mt5", "XAUUSD");
  gold.alts = {"GOLD"};
  const Json got = fetch_candles(gold, "1d", 50, Json::object());
  EXPECT_EQ(got.size(), 50u);
  // One request for the refused name and one for GOLD: the refusal is not retried.
  ASSERT_EQ(ea_.requests().size(), 2u);
  EXPECT_EQ(ea_.requests()[1].symbol, "GOLD");
  // Without alternatives the first name is also the last, so its refusal reaches the caller
  // unchanged.
  gold.alts.clear();
  EXPECT_TRUE(throws_sentence<common::BridgeError>([&] { fetch_candles(gold, "1d", 50, Json::object()); },
                                                   "MT5: unknown symbol"));
}

}  // namespace
}  // namespace host
