/*
 * Polls `Screener::snapshot` and checks the reply: which symbols become rows, which are skipped or
 * still loading, and which fetches the poll queued. A poll answers from what the cache already
 * holds, so data arrives in steps: the scan candles after the first poll, the daily and extra
 * timeframe candles after the second, and the full row in the third. The tests therefore alternate
 * polls with waits for the queue to empty, and move a fake clock by hand to make entries stale.
 * Candles come from a scripted fetcher that also records the requests it gets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "common/errors.hpp"
#include "screener/service/service.hpp"
#include "screener/service/test_fetch.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"

namespace screener {
namespace {

using test_fetch::FakeFetch;
using testing_support::wait_until;

// A whole number of seconds, so `updated`, which drops the fraction, can be compared exactly.
constexpr double kStart = 1'800'000'000.0;

// For 2 this gives "BINANCE:S0USDT,BINANCE:S1USDT"; the symbols are distinct, so n of them make n
// rows.
std::string watchlist(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::string("BINANCE:S") + std::to_string(i) + "USDT";
  return out;
}

// Json keeps the order in which fields were added, which the key lists and the `dump` texts in
// these tests rely on.
std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> out;
  for (const auto& [k, v] : record.items()) out.push_back(k);
  return out;
}

class Snapshot : public ::testing::Test {
 protected:
  // Lets held fetches finish before the Screener's end joins its workers; the test of the cleaned
  // settings finishes with its fetches still held.
  ~Snapshot() override { fake_.release(); }

  void settle() { ASSERT_TRUE(wait_until([&] { return screener_.pending_count() == 0; })); }
  // `polls` polls with the fetches they queue finished in between; the last reply.
  Json polled(const Json& cfg, int polls = 3) {
    Json reply;
    for (int i = 0; i < polls; ++i) {
      // The reply is made before the fetches it queues have finished, so it shows what earlier
      // rounds brought in. Extra timeframes need three rounds: they are asked for only once a row
      // exists, and the row needs the candles of the first round.
      reply = screener_.snapshot(cfg, Json::object());
      settle();
    }
    return reply;
  }
  // Several workers may record their calls in any order, so the requests are compared as a sorted
  // multiset. It still counts repeats: "1d/300" listed three times means three fetches.
  std::multiset<std::string> intervals_fetched() const {
    std::multiset<std::string> out;
    for (const auto& c : fake_.calls()) out.insert(c.interval + "/" + std::to_string(c.bars));
    return out;
  }

  testing_support::ScopedFakeClock clock_{kStart};
  FakeFetch fake_;
  Screener screener_{fake_.fetch()};
};

TEST_F(Snapshot, FirstPollIsAllLoadingAndALaterOneFull) {
  const Json cfg{{"market", "WATCHLIST"}, {"watchlist", "BINANCE:AUSDT, BINANCE:BUSDT"}, {"interval", "1d"}};
  const Json first = screener_.snapshot(cfg, Json::object());
  EXPECT_EQ(keys_of(first), (std::vector<std::string>{"market", "interval", "rows", "skipped", "progress", "benchmark",
                                                      "breadth", "movers", "sectors", "updated", "members"}));
  EXPECT_EQ(first["rows"], Json::array());
  EXPECT_EQ(first["skipped"], Json::array());
  // `loading` counts the two watchlist symbols and not the benchmark, although its fetch is queued
  // as well.
  EXPECT_EQ(first["progress"].dump(), R"({"done":0,"total":2,"loading":2})");
  EXPECT_EQ(first["benchmark"].dump(), R"({"symbol":"BTC/USDT","chg":null,"price":null,"trend":null})");
  EXPECT_EQ(first["updated"], 1800000000);
  EXPECT_EQ(first["members"], "");
  settle();
  const Json full = screener_.snapshot(cfg, Json::object());
  ASSERT_EQ(full["rows"].size(), 2u);
  EXPECT_EQ(full["progress"].dump(), R"({"done":2,"total":2,"loading":0})");
  const Json& row = full["rows"][0];
  std::vector<std::string> keys = keys_of(row);
  const std::vector<std::string> added{"symbol", "key",   "provider", "exchange", "raw",  "sector", "sectors",
                                       "rs",     "stale", "movePower", "loskin",  "w52",  "grade"};
  ASSERT_GE(keys.size(), added.size());
  // The engine's own fields come first, so just the tail is compared. `tfs` is absent because no
  // extra timeframe was asked for, and `grade` comes last because it is worked out from the
  // otherwise finished row.
  EXPECT_EQ(std::vector<std::string>(keys.end() - static_cast<std::ptrdiff_t>(added.size()), keys.end()), added);
  EXPECT_EQ(row["symbol"], "A/USDT");
  EXPECT_EQ(row["key"], "BINANCE:AUSDT");
  EXPECT_EQ(row["raw"], "AUSDT");
  EXPECT_EQ(row["sectors"], Json::array({"WATCH"}));
  EXPECT_EQ(row["stale"], false);
  // Exact equality holds because the poll does the same subtraction on the same doubles.
  EXPECT_EQ(row["rs"].get<double>(), row["chg"].get<double>() - full["benchmark"]["chg"].get<double>());
  EXPECT_EQ(row["loskin"]["d"], row["trend"]);
  EXPECT_EQ(full["sectors"][0]["name"], "WATCH");
  // A daily interval asks for no separate daily set.
  EXPECT_EQ(intervals_fetched(), (std::multiset<std::string>{"1d/300", "1d/300", "1d/300"}));
}

// Market names are matched by exact text, so "nifty 50" falls back to the default, which is the
// same name in capitals. The interval is read without regard to case, and a count of zero or a
// null gives 1d.
TEST_F(Snapshot, CleansTheMarketAndTheInterval) {
  struct {
    Json cfg;
    const char* market;
    const char* interval;
  } cases[] = {
      {Json::object(), "NIFTY 50", "1d"},
      {Json{{"market", "nifty 50"}, {"interval", "15M"}}, "NIFTY 50", "15m"},
      {Json{{"market", 5}, {"interval", "0m"}}, "NIFTY 50", "1d"},
      {Json{{"market", "SENSEX"}, {"interval", nullptr}}, "SENSEX", "1d"},
  };
  fake_.hold();  // every poll sees an empty cache
  for (const auto& c : cases) {
    const Json reply = screener_.snapshot(c.cfg, Json::object());
    EXPECT_EQ(reply["market"], c.market) << c.cfg.dump();
    EXPECT_EQ(reply["interval"], c.interval) << c.cfg.dump();
    EXPECT_EQ(reply["progress"]["done"], 0) << c.cfg.dump();
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { screener_.snapshot(Json::array(), Json::object()); }, "The settings must be a record."));
  // The NIFTY 50 and SENSEX cases above pass without a watchlist; here the symbols have to come
  // from it.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { screener_.snapshot(Json{{"market", "WATCHLIST"}}, Json::object()); },
      "The watchlist is empty. Add symbols in Settings, e.g. NSE:RELIANCE, BINANCE:BTCUSDT, MT5:EURUSD"));
}

TEST_F(Snapshot, ExtraTimeframesKeepTheKnownOnesAndReuseTheScan) {
  const Json cfg{{"market", "WATCHLIST"}, {"watchlist", "BINANCE:AUSDT"}, {"interval", "1h"},
                 {"tfs", {"1h", "2h", "5m", "15m", "4h"}}};
  // 2h is not among the accepted extra timeframes and drops out. The other four, which is also the
  // most that are kept, stay in the order given.
  const Json row = polled(cfg)["rows"][0];
  EXPECT_EQ(keys_of(row["tfs"]), (std::vector<std::string>{"1h", "5m", "15m", "4h"}));
  EXPECT_EQ(row["tfs"]["1h"], row["trend"]);
  for (const char* tf : {"5m", "15m", "4h"}) EXPECT_TRUE(row["tfs"][tf].is_number_integer()) << tf;
  // 1h appears twice, for the symbol and for the benchmark, and not a third time for the extra
  // timeframe, which takes the scan's trend. 1d/420 is the daily set behind `loskin` and `w52`.
  EXPECT_EQ(intervals_fetched(), (std::multiset<std::string>{"1h/300", "1h/300", "1d/420", "5m/300", "15m/300",
                                                             "4h/300"}));
  Json text = cfg;
  text["tfs"] = "5m";
  // One poll is enough because the candles are cached by now. A text in place of the list counts
  // as no extra timeframes.
  EXPECT_FALSE(polled(text, 1)["rows"][0].contains("tfs"));
}

TEST_F(Snapshot, AnHourIsNotSixtyMinutes) {
  const Json cfg{{"market", "WATCHLIST"}, {"watchlist", "BINANCE:AUSDT"}, {"interval", "60m"}, {"tfs", {"1h"}}};
  const Json row = polled(cfg)["rows"][0];
  EXPECT_TRUE(row["tfs"]["1h"].is_number_integer());
  // Intervals are compared as text, so 60m and 1h are separate cache entries and the extra
  // timeframe needs a fetch of its own. There is just one, as the benchmark is scanned at 60m.
  EXPECT_EQ(intervals_fetched().count("1h/300"), 1u);
}

// "ALL" applies up to 60 symbols, whereas an absent or empty `tfsFor` has no such limit. Another
// text has to equal one of the row's sectors: WATCH does for a watchlist symbol, L1 does not.
TEST_F(Snapshot, WhichRowsGetExtraTimeframes) {
  struct {
    int symbols;
    Json tfs_for;
    bool want;
  } cases[] = {
      {60, "ALL", true}, {61, "ALL", false}, {61, Json(), true}, {61, "", true}, {3, "WATCH", true}, {3, "L1", false},
  };
  for (const auto& c : cases) {
    Json cfg{{"market", "WATCHLIST"}, {"watchlist", watchlist(c.symbols)}, {"tfs", {"5m"}}};
    // A null in the table stands for a setting that is left out altogether, not for one sent as
    // null.
    if (!c.tfs_for.is_null()) cfg["tfsFor"] = c.tfs_for;
    const Json rows = polled(cfg)["rows"];
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.symbols));
    for (const auto& row : rows) EXPECT_EQ(row.contains("tfs"), c.want) << c.symbols << " " << c.tfs_for.dump();
  }
}

TEST_F(Snapshot, QueuesTheRequestsSymbolBySymbol) {
  // One worker serves MT5, so its fetches run in the order they were queued.
  fake_.answer("MT5:BBB", [](const SymbolSpec&, const std::string&, int) { return test_scans::walk(20); });
  const Json cfg{{"market", "WATCHLIST"}, {"watchlist", "MT5:AAA,MT5:BBB,MT5:CCC"}, {"interval", "1h"},
                 {"tfs", {"5m", "1h", "15m"}}};
  const auto fetched = [&](std::size_t from) {
    std::vector<std::string> out;
    const auto calls = fake_.calls();
    for (std::size_t i = from; i < calls.size(); ++i) out.push_back(calls[i].key + "/" + calls[i].interval);
    return out;
  };
  fake_.hold();
  // Nothing can land while the fetcher is held, so this poll sees an empty cache throughout. A
  // fetch finishing halfway could let a later symbol ask for its daily candles already in this
  // poll and change the order.
  screener_.snapshot(cfg, Json::object());
  fake_.release();
  settle();
  // The benchmark is asked for before the symbols. No daily set is queued yet, since that request
  // waits until the symbol has scan candles.
  EXPECT_EQ(fetched(0), (std::vector<std::string>{"MT5:US500/1h", "MT5:AAA/1h", "MT5:BBB/1h", "MT5:CCC/1h"}));
  // With the scan candles in: each symbol's daily set, then its extra timeframes (none for
  // the interval itself, none for a row too short to exist), before the next symbol's.
  fake_.hold();
  screener_.snapshot(cfg, Json::object());
  fake_.release();
  settle();
  // Index 4 skips the first poll's four requests. BBB holds 20 candles, enough to ask for its
  // daily set but below the 30 that a row needs; the benchmark is still fresh and is not fetched
  // again.
  EXPECT_EQ(fetched(4), (std::vector<std::string>{"MT5:AAA/1d", "MT5:AAA/5m", "MT5:AAA/15m", "MT5:BBB/1d",
                                                   "MT5:CCC/1d", "MT5:CCC/5m", "MT5:CCC/15m"}));
  const Json reply = screener_.snapshot(cfg, Json::object());
  ASSERT_EQ(reply["rows"].size(), 2u);
  EXPECT_EQ(reply["rows"][1]["key"], "MT5:CCC");
  EXPECT_EQ(keys_of(reply["rows"][1]["tfs"]), (std::vector<std::string>{"5m", "1h", "15m"}));
  EXPECT_EQ(reply["skipped"][0]["error"], "History is too short (fewer than 30 bars).");
}

TEST_F(Snapshot, AShortListThatGrowsBecomesARow) {
  const Json cfg{{"market", "WATCHLIST"}, {"watchlist", "BINANCE:AUSDT"}, {"interval", "1d"}};
  fake_.answer("BINANCE:AUSDT", [](const SymbolSpec&, const std::string&, int) { return test_scans::walk(20); });
  const Json shortly = polled(cfg, 2);
  ASSERT_EQ(shortly["skipped"].size(), 1u);
  EXPECT_EQ(shortly["skipped"][0]["error"], "History is too short (fewer than 30 bars).");
  fake_.answer("BINANCE:AUSDT", [](const SymbolSpec& spec, const std::string&, int bars) {
    return FakeFetch::walk_for(spec, bars);
  });
  // One second past the 120 s ttl of 1d, so the next poll queues a refresh.
  clock_.clock().advance(121);
  const Json stale = polled(cfg, 1);
  EXPECT_EQ(stale["skipped"].size(), 1u) << "the old list is scanned while the new one is fetched";
  const Json later = screener_.snapshot(cfg, Json::object());
  ASSERT_EQ(later["rows"].size(), 1u) << later["skipped"].dump();
  EXPECT_EQ(later["skipped"], Json::array());
  // `stale` reports that the last fetch failed, not that the candles are old, so a successful
  // refresh leaves it false.
  EXPECT_EQ(later["rows"][0]["stale"], false);
}

TEST_F(Snapshot, LoskinOffLeavesOutTheReadOutsAndGradeA) {
  const Json cfg{{"market", "WATCHLIST"}, {"watchlist", watchlist(8)}, {"interval", "15m"}, {"loskin", false}};
  const Json rows = polled(cfg)["rows"];
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& row : rows) {
    EXPECT_FALSE(row.contains("loskin"));
    EXPECT_FALSE(row.contains("w52"));
    EXPECT_NE(row["grade"], "A");
  }
  // At 15m the 420 daily bars would be a separate request for each symbol; with `loskin` off none
  // is made, which also leaves `w52` without its source.
  EXPECT_EQ(intervals_fetched().count("1d/420"), 0u);
}

TEST_F(Snapshot, FiftyTwoWeekEdges) {
  struct {
    const char* symbol;
    Json daily;
    const char* want;
  } cases[] = {
      {"FLATUSDT", test_scans::flat(100, 5.0), R"({"hi":5.0,"lo":5.0,"pos":null,"fromHigh":0.0,"days":100})"},
      {"ZEROUSDT", test_scans::flat(40, 0.0), R"({"hi":0.0,"lo":0.0,"pos":null,"fromHigh":null,"days":40})"},
      {"LONGUSDT", test_scans::flat(300, 2.0), R"({"hi":2.0,"lo":2.0,"pos":null,"fromHigh":0.0,"days":252})"},
  };
  std::string list;
  for (const auto& c : cases) {
    // At 1d the scanned list is the daily list too, so one answer feeds both the row and its
    // 52-week record.
    fake_.answer(std::string("BINANCE:") + c.symbol, [d = c.daily](const SymbolSpec&, const std::string&, int) { return d; });
    list += std::string(list.empty() ? "" : ",") + "BINANCE:" + c.symbol;
  }
  const Json rows = polled(Json{{"market", "WATCHLIST"}, {"watchlist", list}, {"interval", "1d"}})["rows"];
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["w52"].dump(), cases[i].want) << cases[i].symbol;
}

TEST_F(Snapshot, TheYearRangeReadsOnlyFiniteHighsAndLows) {
  Json daily = test_scans::flat(60, 10.0);
  daily[0]["high"] = std::nan("");
  daily[1]["low"] = -std::numeric_limits<double>::infinity();
  // Scanning at 4h keeps the list with the NaN and the infinity apart from the one that makes the
  // row. `daily` is captured by reference, which holds because `polled` waits for the fetches
  // before the test ends.
  fake_.answer("BINANCE:AUSDT", [&](const SymbolSpec&, const std::string& interval, int bars) {
    return interval == "1d" ? daily : test_scans::walk(bars);
  });
  const Json reply = polled(Json{{"market", "WATCHLIST"}, {"watchlist", "BINANCE:AUSDT"}, {"interval", "4h"}});
  const Json& rows = reply["rows"];
  ASSERT_EQ(rows.size(), 1u) << reply["skipped"].dump();
  EXPECT_EQ(rows[0]["w52"]["hi"], 10.0);
  EXPECT_EQ(rows[0]["w52"]["lo"], 10.0);
  // A candle with an unusable high or low still counts as a day; only that one value is passed
  // over.
  EXPECT_EQ(rows[0]["w52"]["days"], 60);
}

TEST_F(Snapshot, SkippedLoadingAndStaleSymbols) {
  fake_.answer("BINANCE:FAILUSDT", [](const SymbolSpec&, const std::string&, int) -> Json {
    throw common::ValueError("Unknown symbol.");
  });
  fake_.answer("BINANCE:SHORTUSDT", [](const SymbolSpec&, const std::string&, int) { return test_scans::walk(20); });
  // An empty list is a success with neither candles nor an error, so the symbol stays under
  // `loading` instead of being skipped.
  fake_.answer("BINANCE:EMPTYUSDT", [](const SymbolSpec&, const std::string&, int) { return Json::array(); });
  fake_.answer("BINANCE:BADUSDT", [](const SymbolSpec&, const std::string&, int) { return Json::array({1, 2, 3}); });
  fake_.answer("BINANCE:TIMEUSDT", [](const SymbolSpec&, const std::string&, int) {
    Json c = test_scans::walk(60);
    c[59]["time"] = "soon";
    return c;
  });
  const Json cfg{{"market", "WATCHLIST"},
                 {"watchlist", "BINANCE:OKUSDT,BINANCE:FAILUSDT,BINANCE:SHORTUSDT,BINANCE:EMPTYUSDT,BINANCE:BADUSDT,"
                  "BINANCE:TIMEUSDT"}};
  const Json reply = polled(cfg, 2);
  // Errors in a scan are caught symbol by symbol, so the unreadable lists of BADUSDT and TIMEUSDT
  // cost only their own rows.
  ASSERT_EQ(reply["rows"].size(), 1u);
  // One row and four skipped symbols make 5 done; EMPTYUSDT is the one still loading.
  EXPECT_EQ(reply["progress"].dump(), R"({"done":5,"total":6,"loading":1})");
  const Json& skipped = reply["skipped"];
  ASSERT_EQ(skipped.size(), 4u);
  EXPECT_EQ(skipped[0].dump(), R"({"symbol":"FAIL/USDT","key":"BINANCE:FAILUSDT","error":"Unknown symbol."})");
  EXPECT_EQ(skipped[1]["error"], "History is too short (fewer than 30 bars).");
  EXPECT_EQ(skipped[2].dump(),
            R"({"symbol":"BAD/USDT","key":"BINANCE:BADUSDT","error":"The newest candle must be a record."})");
  EXPECT_EQ(skipped[3]["key"], "BINANCE:TIMEUSDT");
  EXPECT_EQ(skipped[3]["error"], "The time of the candle at index 59 is not a whole number.");

  fake_.answer("BINANCE:OKUSDT", [](const SymbolSpec&, const std::string&, int) -> Json {
    throw common::ValueError("Timed out.");
  });
  // The 1d entries with candles are now stale, while FAILUSDT, which has none, waits out its 180
  // s. Of the two polls that follow, the first queues the failing refresh of OKUSDT and the second
  // finds the error beside the old candles, which still make a row.
  clock_.clock().advance(121);
  const Json later = polled(cfg, 2);
  ASSERT_EQ(later["rows"].size(), 1u);
  EXPECT_EQ(later["rows"][0]["stale"], true);
}

TEST_F(Snapshot, NoBenchmarkCandlesLeaveRelativeStrengthNull) {
  fake_.answer("BINANCE:BTCUSDT", [](const SymbolSpec&, const std::string&, int) -> Json {
    throw common::ValueError("No benchmark.");
  });
  const Json reply = polled(Json{{"market", "WATCHLIST"}, {"watchlist", watchlist(3)}}, 2);
  EXPECT_EQ(reply["benchmark"].dump(), R"({"symbol":"BTC/USDT","chg":null,"price":null,"trend":null})");
  ASSERT_EQ(reply["rows"].size(), 3u);
  // `rs` is the symbol's change less the benchmark's, so without a benchmark change it is null
  // while the rows themselves remain.
  for (const auto& row : reply["rows"]) EXPECT_TRUE(row["rs"].is_null());
}

}  // namespace
}  // namespace screener
