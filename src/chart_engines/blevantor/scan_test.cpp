/*
 * Checks scan() against a made-up screener: which segments and symbols it reads, what it counts as
 * loading or failed, how its reply is laid out and capped, and which errors it reports or lets
 * through. Screener supplies two callbacks, one turning a segment into its members and benchmark,
 * the other looking up candles by key, and run() hands both to scan with MARKETS. Lookups are
 * logged in asked and conns, so tests can check read order and duplicates as well as the reply.
 * The log is not cleared between runs, so it is read after a test's first run.
 */
#include <gtest/gtest.h>

#include <map>

#include "chart_engines/blevantor/blevantor.hpp"
#include "chart_engines/blevantor/test_candles.hpp"
#include "common/errors.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace blevantor {
namespace {

using common::Json;

// Holds names the Screener has no segment for, such as SENSEX, so a test can pick a listed market
// and still have its lookup throw.
const std::vector<std::string> MARKETS = {"INDIA SECTORS", "NIFTY 50", "SENSEX", "BANKNIFTY",
                                          "CRYPTO", "FOREX", "METALS", "ENERGY", "GLOBAL",
                                          "WATCHLIST"};

// The label differs from the symbol on purpose: a row shows the label as its "symbol" and the
// plain symbol as its "raw".
Json spec(const std::string& symbol, const std::string& provider = "indian") {
  return {{"key", "NSE:" + symbol}, {"provider", provider}, {"symbol", symbol},
          {"exchange", "NSE"}, {"label", symbol + " Ltd"}, {"sector", "X"}, {"alts", Json::array()}};
}

// The screener's side of a scan: fixed segments and a cache of candles per key.
struct Screener {
  // Each entry is the member list, then the benchmark. TCS sits in both segments so that scanning
  // the two together shows whether a shared symbol is read twice.
  std::map<std::string, std::pair<Json, Json>> segments = {
      {"NIFTY 50", {Json::array({spec("RELIANCE"), spec("TCS")}), spec("NIFTY")}},
      {"BANKNIFTY", {Json::array({spec("HDFCBANK"), spec("TCS")}), spec("BANKNIFTY")}},
  };
  // Candles and error text by key. A null pointer with an empty text means nothing has arrived
  // yet; a null pointer with a text means the fetch failed.
  std::map<std::string, std::pair<CachedCandles, std::string>> cache;
  std::vector<std::string> asked;
  std::vector<Json> conns;

  // The lambda captures this, so the Screener must outlive the callback. A key absent from the
  // cache gives a null pointer and no error, which scan counts as loading.
  NeedFn need() {
    return [this](const Json& s, const std::string& interval, int bars, const Json& conn) {
      EXPECT_EQ(bars, SCAN_BARS);
      asked.push_back(s["key"].get<std::string>() + "@" + interval);
      conns.push_back(conn);
      auto it = cache.find(s["key"].get<std::string>());
      return it == cache.end() ? std::pair<CachedCandles, std::string>{nullptr, ""} : it->second;
    };
  }
  // Throws ValueError for a segment it cannot resolve, the kind of failure scan turns into an
  // entry of "errors" instead of passing on.
  UniverseFn universe() {
    return [this](const std::string& segment, const std::string& watchlist) {
      if (segment == "WATCHLIST") {
        if (watchlist.empty()) throw common::ValueError("The watchlist is empty.");
        return std::pair<Json, Json>{Json::array({spec(watchlist)}), spec("NIFTY")};
      }
      auto it = segments.find(segment);
      if (it == segments.end()) throw common::ValueError("unknown segment");
      return it->second;
    };
  }
  static std::string interval(const Json& v) { return v.is_string() ? v.get<std::string>() : "1d"; }
  Json run(const Json& body) { return scan(body, need(), universe(), MARKETS, interval); }
};

Json series(std::size_t n = 60) { return fixtures::candles_of(fixtures::random_walk(n, 11)); }
CachedCandles cached(Json candles) { return std::make_shared<const Json>(std::move(candles)); }

// With nothing cached, the benchmark is looked up before the members and counts as a symbol:
// NIFTY, RELIANCE and TCS make 3. An empty request falls back to the NIFTY 50 segment and the "1d"
// interval.
TEST(Scan, ColdCacheCountsEverySymbolAsLoading) {
  testing_support::ScopedFakeClock clock(1'700'000'000.25);
  Screener sc;
  const Json r = sc.run(Json::object());
  EXPECT_EQ(r["segments"], Json::array({"NIFTY 50"}));
  EXPECT_EQ(r["symbols"], 3);
  EXPECT_EQ(r["loading"], 3);
  EXPECT_EQ(r["failed"], 0);
  EXPECT_TRUE(r["rows"].empty());
  EXPECT_EQ(r["interval"], "1d");
  // The clock stands at a quarter past the second, so this shows the fraction being dropped; as
  // the fake clock does not move, the elapsed "ms" is 0.
  EXPECT_EQ(r["at"], 1'700'000'000);
  EXPECT_EQ(r["ms"], 0);
  EXPECT_EQ(sc.asked, (std::vector<std::string>{"NSE:NIFTY@1d", "NSE:RELIANCE@1d", "NSE:TCS@1d"}));
  const std::vector<std::string> keys = testing_support::keys_of(r);
  EXPECT_EQ(keys, (std::vector<std::string>{"rows", "interval", "segments", "symbols", "loading",
                                            "failed", "errors", "at", "ms"}));
}

TEST(Scan, SegmentsArePickedInOrderOnceEach) {
  Screener sc;
  const Json r = sc.run({{"segments", {"nifty 50", "BANKNIFTY", "NIFTY 50", 7}}, {"interval", "4h"}});
  // The lower-case name and the number 7 are dropped without an error. The order is that of the
  // request, since MARKETS lists NIFTY 50 before BANKNIFTY.
  EXPECT_EQ(r["segments"], Json::array({"BANKNIFTY", "NIFTY 50"}));
  // TCS belongs to both segments but is read once, under the segment that came first.
  EXPECT_EQ(sc.asked, (std::vector<std::string>{"NSE:BANKNIFTY@4h", "NSE:HDFCBANK@4h",
                                                "NSE:TCS@4h", "NSE:NIFTY@4h",
                                                "NSE:RELIANCE@4h"}));

  // Repeated names stay in the segment list, so nine copies show its limit of eight.
  Json nine = Json::array();
  for (int k = 0; k < 9; ++k) nine.push_back("NIFTY 50");
  EXPECT_EQ(sc.run({{"segments", nine}})["segments"].size(), 8u);
}

TEST(Scan, WatchlistFailuresAndOtherSegments) {
  Screener sc;
  // Five of the six picks fail: four for the empty watchlist and one for SENSEX.
  const Json r = sc.run({{"segments", {"WATCHLIST", "SENSEX", "WATCHLIST", "WATCHLIST",
                                       "WATCHLIST", "NIFTY 50"}}});
  // The list stops at four, so the fifth failure is left out. The watchlist failure gets scan's
  // own wording, while another segment's is its name followed by the thrown message.
  EXPECT_EQ(r["errors"], Json::array({"Your watchlist has no NSE / BSE, Binance or MT5 symbols to scan",
                                      "SENSEX: unknown segment",
                                      "Your watchlist has no NSE / BSE, Binance or MT5 symbols to scan",
                                      "Your watchlist has no NSE / BSE, Binance or MT5 symbols to scan"}));
  // NIFTY 50 comes after all the failures and is still scanned, with its benchmark and two
  // members.
  EXPECT_EQ(r["symbols"], 3);

  const Json w = sc.run({{"segments", {"WATCHLIST"}}, {"watchlist", "INFY"}});
  EXPECT_EQ(w["symbols"], 1);  // no benchmark for a watchlist
}

TEST(Scan, AtMost160Symbols) {
  Screener sc;
  Json many = Json::array();
  // Members S0 to S169, ten more than the limit even before the benchmark is added.
  for (int k = 0; k < 170; ++k) many.push_back(spec("S" + std::to_string(k)));
  sc.segments["CRYPTO"] = {many, spec("BTC")};
  const Json r = sc.run({{"segments", {"CRYPTO", "SENSEX"}}});
  EXPECT_EQ(r["symbols"], 160);
  // The benchmark takes one of the 160 places, leaving 159 for members, S0 to S158.
  EXPECT_EQ(sc.asked.back(), "NSE:S158@1d");
  // SENSEX is still looked up after the limit is reached, so its failure is reported.
  EXPECT_EQ(r["errors"], Json::array({"SENSEX: unknown segment"}));
}

// Covers each state a cache entry can be in. BANKNIFTY is not cached at all and is the one loading
// symbol; RELIANCE has an error and no candles and is the one failure.
TEST(Scan, RowsFromCachedCandlesOnly) {
  Screener sc;
  sc.cache["NSE:NIFTY"] = {cached(series()), ""};
  sc.cache["NSE:RELIANCE"] = {nullptr, "HTTP 500"};
  sc.cache["NSE:TCS"] = {cached(series()), "timed out"};  // stale candles still count
  sc.cache["NSE:HDFCBANK"] = {cached(series(20)), ""};    // too short: no row, no count
  const Json r = sc.run({{"segments", {"NIFTY 50", "BANKNIFTY"}},
                         {"connections", {{"indian", {{"token", "t"}}}, {"mt5", 3}}}});
  // Two benchmarks and three distinct members, TCS being shared.
  EXPECT_EQ(r["symbols"], 5);
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["loading"], 1);
  ASSERT_EQ(r["rows"].size(), 2u);
  const Json& row = r["rows"][0];
  const std::vector<std::string> keys = testing_support::keys_of(row);
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "symbol", "provider", "exchange", "raw",
                                            "segment", "price", "trend", "inside", "nearestBull",
                                            "nearestBear", "events", "barTime"}));
  EXPECT_EQ(row["key"], "NSE:NIFTY");
  EXPECT_EQ(row["symbol"], "NIFTY Ltd");
  EXPECT_EQ(row["raw"], "NIFTY");
  EXPECT_EQ(row["segment"], "NIFTY 50");
  // The last of the 60 candles has index 59.
  EXPECT_EQ(row["barTime"], fixtures::time_of(59));
  EXPECT_EQ(r["rows"][1]["key"], "NSE:TCS");
  // The lookup receives the connection stored under the symbol's own provider, "indian", not the
  // whole "connections" record.
  EXPECT_EQ(sc.conns[0], Json({{"token", "t"}}));
}

TEST(Scan, EmptyCachedListIsLoadingAndMissingExchangeIsEmptyText) {
  Screener sc;
  Json no_exchange = spec("RELIANCE");
  no_exchange.erase("exchange");
  sc.segments["NIFTY 50"] = {Json::array({no_exchange, spec("TCS"), spec("NIFTY")}), spec("NIFTY")};
  sc.cache["NSE:RELIANCE"] = {cached(series()), ""};
  // An empty list is treated like a missing one, so TCS counts as loading along with the uncached
  // NIFTY benchmark.
  sc.cache["NSE:TCS"] = {cached(Json::array()), ""};
  // The second round repeats the scan on the same cached candles, so a first scan that altered
  // them or the segments would show up here.
  for (int round = 0; round < 2; ++round) {
    const Json r = sc.run(Json::object());
    EXPECT_EQ(r["symbols"], 3) << "the benchmark listed again as a member is read once";
    EXPECT_EQ(r["loading"], 2);
    EXPECT_EQ(r["failed"], 0);
    ASSERT_EQ(r["rows"].size(), 1u);
    EXPECT_EQ(r["rows"][0]["exchange"], "");
  }
}

TEST(Scan, EventWindowHoldsTheNewestRecentPlusOneBars) {
  Screener sc;
  const Json candles = series(400);
  // The expected events come from a direct analysis of the same candles with default settings,
  // then cut down by the rules below.
  const Json full = analyse(candles, Json::object());
  sc.cache["NSE:NIFTY"] = {cached(candles), ""};
  struct Case {
    Json recent;
    std::int64_t bars_back;
  };
  // Unreadable values give 3, fractions are cut (7.9 to 7), and the result is held between 1 and
  // 50.
  const Case cases[] = {{nullptr, 3}, {"abc", 3}, {0, 1}, {7.9, 7}, {100, 50}, {1, 1}};
  for (const auto& c : cases) {
    const Json r = sc.run({{"recent", c.recent}});
    // The bar at the cutoff is included, so 3 bars back from bar 399 keeps bars 396 to 399, four
    // in all.
    const std::int64_t cutoff = fixtures::time_of(399 - c.bars_back);
    std::vector<Json> want;
    for (const auto& e : full["events"]) {
      if (e["time"].get<std::int64_t>() >= cutoff) want.push_back(e);
    }
    // Makes sure the widest window really holds more than six events; otherwise the cap of six
    // would go untested.
    if (c.bars_back == 50) {
      EXPECT_GT(want.size(), 6u);
    }
    // Events run from oldest to newest, so the surplus is removed from the front.
    if (want.size() > 6) want.erase(want.begin(), want.end() - 6);
    EXPECT_EQ(r["rows"][0]["events"], Json(want)) << c.recent.dump();
  }
}

TEST(Scan, ABadCandleTimeFailsOnlyThatSymbol) {
  Screener sc;
  Json bad = series();
  // Bar 40 is well inside the series, so this candle fails although the newest ones are fine.
  bad[40]["time"] = NAN;
  Json bad_outside = series();
  bad_outside.push_back({{"time", INFINITY}, {"open", "x"}});  // not analysed, but in the window
  sc.cache["NSE:NIFTY"] = {cached(bad), ""};
  sc.cache["NSE:RELIANCE"] = {cached(bad_outside), ""};
  sc.cache["NSE:TCS"] = {cached(series()), ""};
  const Json r = sc.run(Json::object());
  ASSERT_EQ(r["rows"].size(), 1u);
  EXPECT_EQ(r["rows"][0]["key"], "NSE:TCS");
  EXPECT_EQ(r["failed"], 2);
  // Each message starts with the symbol's key, and TCS still gets its row after two failures.
  EXPECT_EQ(r["errors"], Json::array({"NSE:NIFTY: Candle time nan is not a whole number.",
                                      "NSE:RELIANCE: Candle time inf is not a whole number."}));
}

TEST(Scan, OtherErrorsReachTheCaller) {
  Screener sc;
  // Throws from the candle lookup, unlike the ValueError a segment lookup raises. Such an error
  // must end the scan rather than become an entry in "errors".
  auto failing = [](const Json&, const std::string&, int, const Json&) -> std::pair<CachedCandles, std::string> {
    throw std::runtime_error("cache gone");
  };
  EXPECT_THROW(scan(Json::object(), failing, sc.universe(), MARKETS, Screener::interval),
               std::runtime_error);
}

}  // namespace
}  // namespace blevantor
