/*
 * Drives a Screener through `_need`, `cached` and `stop` against a scripted fetcher, and checks
 * when a call queues a fetch, what it returns meanwhile and when an entry turns stale. Time is a
 * fake clock moved by hand, so the tests can stand exactly on a ttl boundary, while the fetches
 * run on the real pool threads. A typical test asks once to queue, waits until nothing is pending,
 * then asks again to read what the fetch stored. Where the number of running fetches matters, the
 * fetcher is held so that they stay in flight until it is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "screener/service/service.hpp"
#include "screener/service/test_fetch.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"

namespace screener {
namespace {

using test_fetch::FakeFetch;
using testing_support::wait_until;

// Doubles near this value are about 2.4e-7 apart, so a sum of small waits is compared with a
// tolerance, as in the 0.70 s check of the spacing test.
constexpr double kStart = 1'800'000'000.0;

SymbolSpec spec(const std::string& provider, const std::string& symbol) {
  return detail::_spec(provider, symbol, "WATCH", provider == "indian" ? "NSE" : "");
}

// A third of the interval, held between 20 and 120: 5m is 300 / 3 = 100, 6m lands on the cap of
// 120, and a zero or negative count on the floor of 20. A text that does not read as a whole count
// and a known unit gets 120, but " +2 m" still counts as two minutes. The failure flag gives 180
// whatever the interval.
TEST(Ttl, ByIntervalAndFailure) {
  struct {
    std::string interval;
    bool error;
    double want;
  } cases[] = {
      {"1d", true, 180.0}, {"1m", true, 180.0}, {"1m", false, 20.0},  {"2m", false, 40.0},
      {"3m", false, 60.0}, {"5m", false, 100.0}, {"6m", false, 120.0}, {"15m", false, 120.0},
      {"1h", false, 120.0}, {"4h", false, 120.0}, {"1d", false, 120.0}, {"1w", false, 120.0},
      {"0m", false, 20.0}, {"-5m", false, 20.0}, {"", false, 120.0},   {"m", false, 120.0},
      {"xm", false, 120.0}, {"1.5m", false, 120.0}, {"1x", false, 120.0}, {" +2 m", false, 40.0},
  };
  for (const auto& c : cases) EXPECT_EQ(Screener::ttl(c.interval, c.error), c.want) << "\"" << c.interval << "\"";
}

class Cache : public ::testing::Test {
 protected:
  // Runs before the members are destroyed: `screener_` joins its workers as it goes, so a fetch
  // still held by a test that ended early has to be let go first.
  ~Cache() override { fake_.release(); }

  // A failed ASSERT returns from this helper only, and the calling test carries on. The tests rely
  // on a result being stored by the time its key leaves the pending set.
  void settle() { ASSERT_TRUE(wait_until([&] { return screener_.pending_count() == 0; })); }
  // One call, then its fetch finished.
  Need fetched(const SymbolSpec& s, const std::string& interval, int bars = BARS) {
    screener_._need(s, interval, bars, Json::object());
    settle();
    // Apart from a provider's spacing no fake time passes in between, so the entry is fresh and
    // this call only reads it.
    return screener_._need(s, interval, bars, Json::object());
  }
  void advance(double seconds) { clock_.clock().advance(seconds); }

  // Declared first, so the fake clock is in place before the Screener starts and is still there
  // when its workers are joined.
  testing_support::ScopedFakeClock clock_{kStart};
  FakeFetch fake_;
  Screener screener_{fake_.fetch()};
};

TEST_F(Cache, FirstCallQueuesOneFetchAndLaterCallsWait) {
  fake_.hold();
  const SymbolSpec s = spec("binance", "AUSDT");
  const Need first = screener_._need(s, "15m", BARS, Json::object());
  // Null candles with an empty error mean that the fetch is still under way; a failure would have
  // left its text.
  EXPECT_EQ(first.candles, nullptr);
  EXPECT_EQ(first.error, "");
  const Need again = screener_._need(s, "15m", BARS, Json::object());
  EXPECT_EQ(again.candles, nullptr);
  EXPECT_EQ(screener_.pending_count(), 1u);
  fake_.release();
  settle();
  EXPECT_EQ(fake_.count(), 1u);
  const Need got = screener_._need(s, "15m", BARS, Json::object());
  ASSERT_NE(got.candles, nullptr);
  EXPECT_EQ(got.candles->size(), 300u);
  EXPECT_EQ(got.error, "");
}

TEST_F(Cache, ALookUpWithoutNeedQueuesNothing) {
  const SymbolSpec s = spec("binance", "AUSDT");
  EXPECT_EQ(screener_.cached(s, "1d"), nullptr);
  EXPECT_EQ(screener_.pending_count(), 0u);
  EXPECT_EQ(fake_.count(), 0u);
  const Need got = fetched(s, "1d");
  // This compares the shared pointers, not the candles. The poll depends on the same comparison to
  // notice that a list was replaced between its scan and its walk.
  EXPECT_EQ(screener_.cached(s, "1d"), got.candles);
  EXPECT_EQ(screener_.cached(s, "1h"), nullptr);
  advance(121);  // stale: a look-up still queues no refresh
  EXPECT_EQ(screener_.cached(s, "1d"), got.candles);
  EXPECT_EQ(screener_.pending_count(), 0u);
  EXPECT_EQ(fake_.count(), 1u);
}

TEST_F(Cache, KeepsTheNewestBarsOldestFirst) {
  // The fetcher may return more than was asked: of 500 candles the last 300 stay, so the list
  // starts at index 200 and ends at 499.
  fake_.answer("", [](const SymbolSpec&, const std::string&, int) { return test_scans::walk(500); });
  const Need got = fetched(spec("binance", "AUSDT"), "1d");
  ASSERT_NE(got.candles, nullptr);
  ASSERT_EQ(got.candles->size(), 300u);
  EXPECT_EQ((*got.candles)[0]["time"], test_scans::T0 + test_scans::STEP * 200);
  EXPECT_EQ(got.candles->back()["time"], test_scans::T0 + test_scans::STEP * 499);
}

TEST_F(Cache, AnEntryExactlyTtlOldIsFresh) {
  const SymbolSpec s = spec("binance", "AUSDT");
  fetched(s, "1d");
  // The age must exceed the ttl to count as old: at exactly 120 s nothing is queued, and one
  // millisecond more queues the second fetch.
  advance(120.0);
  screener_._need(s, "1d", BARS, Json::object());
  EXPECT_EQ(screener_.pending_count(), 0u);
  advance(0.001);
  screener_._need(s, "1d", BARS, Json::object());
  settle();
  EXPECT_EQ(fake_.count(), 2u);
}

TEST_F(Cache, AnEmptyListIsASuccessRefreshedAtTheNormalPace) {
  fake_.answer("", [](const SymbolSpec&, const std::string&, int) { return Json::array(); });
  const SymbolSpec s = spec("binance", "AUSDT");
  const Need got = fetched(s, "5m");
  ASSERT_NE(got.candles, nullptr);
  EXPECT_TRUE(got.candles->empty());
  EXPECT_EQ(got.error, "");
  // The ttl of 5m is 100 s. Had the empty list counted as a failure, the entry would have stayed
  // fresh for 180 s and the next call would queue nothing.
  advance(100.5);
  screener_._need(s, "5m", BARS, Json::object());
  settle();
  EXPECT_EQ(fake_.count(), 2u);
}

TEST_F(Cache, AFailedFirstFetchIsRetriedAfter180Seconds) {
  fake_.answer("", [](const SymbolSpec&, const std::string&, int) -> Json {
    throw common::ValueError("The exchange said no.");
  });
  const SymbolSpec s = spec("binance", "AUSDT");
  const Need got = fetched(s, "1m");
  EXPECT_EQ(got.candles, nullptr);
  EXPECT_EQ(got.error, "The exchange said no.");
  // A 1m entry with candles goes stale after 20 s; without any, the failure's 180 s apply, again
  // with the boundary itself still fresh.
  advance(180.0);
  screener_._need(s, "1m", BARS, Json::object());
  EXPECT_EQ(screener_.pending_count(), 0u);
  advance(0.5);
  screener_._need(s, "1m", BARS, Json::object());
  settle();
  EXPECT_EQ(fake_.count(), 2u);
}

TEST_F(Cache, AFailedRefreshKeepsTheCandlesAndItsPace) {
  const SymbolSpec s = spec("binance", "AUSDT");
  const Need before = fetched(s, "1m");
  fake_.answer("", [](const SymbolSpec&, const std::string&, int) -> Json { throw std::runtime_error("down"); });
  advance(20.5);
  const Need after = fetched(s, "1m");
  EXPECT_EQ(after.candles, before.candles);
  EXPECT_EQ(after.error, "down");
  // The entry still has candles, so its ttl remains 20 s instead of 180, and the third fetch comes
  // 20.5 s after the failed one.
  advance(20.5);
  screener_._need(s, "1m", BARS, Json::object());
  settle();
  EXPECT_EQ(fake_.count(), 3u);
}

// The kept text is cut at 160 characters. An empty one is replaced by the name of the error's
// type, without the namespace for the project's own errors but with it for the standard one. A
// fetch that returns something other than a list is stored as a failure too, although the fetcher
// threw nothing.
TEST_F(Cache, ErrorTextsAreCutOrNamedByType) {
  struct {
    std::string symbol;
    std::function<Json()> fail;
    std::string want;
  } cases[] = {
      {"LONGUSDT", [] () -> Json { throw common::ValueError(std::string(500, 'x')); }, std::string(160, 'x')},
      {"WIDEUSDT", [] () -> Json { throw common::ValueError(std::string(200, 'e') + "\xc3\xa9"); },
       std::string(160, 'e')},
      {"EMPTYUSDT", [] () -> Json { throw common::ValueError(""); }, "ValueError"},
      {"NETUSDT", [] () -> Json { throw common::http::NetworkError(""); }, "NetworkError"},
      {"STDUSDT", [] () -> Json { throw std::runtime_error(""); }, "std::runtime_error"},
      {"LISTUSDT", [] () -> Json { return Json::object(); }, "The candle fetch returned no list."},
  };
  // Each case has its own symbol, because a failure stays fresh for 180 s and would otherwise
  // answer for the next case as well.
  for (const auto& c : cases) {
    fake_.answer("BINANCE:" + c.symbol, [f = c.fail](const SymbolSpec&, const std::string&, int) { return f(); });
    EXPECT_EQ(fetched(spec("binance", c.symbol), "1d").error, c.want) << c.symbol;
  }
}

TEST_F(Cache, IntervalsAreSeparateEntriesAndBarsAreNot) {
  const SymbolSpec s = spec("binance", "AUSDT");
  fetched(s, "15m");
  fetched(s, "1d", 420);
  EXPECT_EQ(fake_.count(), 2u);
  // The number of bars is no part of the key: a request for 300 gets the 420 candles already held,
  // and asking for a different number causes no fetch while the entry is fresh.
  const Need again = screener_._need(s, "1d", BARS, Json::object());
  ASSERT_NE(again.candles, nullptr);
  EXPECT_EQ(again.candles->size(), 420u);
  EXPECT_EQ(fake_.count(), 2u);
  EXPECT_EQ(screener_.cache_size(), 2u);
}

TEST_F(Cache, IndianFetchesStartSpacedApart) {
  // Two workers share this pool, yet the starts fall at 0, 0.35 and 0.70 s, so the gap belongs to
  // the provider and not to a worker.
  for (const char* sym : {"RELIANCE", "TCS", "INFY"}) screener_._need(spec("indian", sym), "1d", BARS, Json::object());
  settle();
  const auto calls = fake_.calls();
  ASSERT_EQ(calls.size(), 3u);
  // Only the spacing sleeps on the fake clock: the second and third start waited 0.35 s each.
  EXPECT_NEAR(common::now() - kStart, 0.70, 1e-6);
  EXPECT_EQ(calls[0].thread, "screener-indian");
}

TEST_F(Cache, SixBinanceFetchesRunAtOnceAndASeventhWaits) {
  fake_.hold();
  for (int i = 0; i < 7; ++i) screener_._need(spec("binance", "S" + std::to_string(i) + "USDT"), "1d", BARS, Json::object());
  // With six running and six counted, the seventh has not reached the fetcher. Without the hold,
  // quick fetches could finish before they overlap.
  ASSERT_TRUE(wait_until([&] { return fake_.running() == 6; }));
  EXPECT_EQ(fake_.count(), 6u);
  fake_.release();
  settle();
  EXPECT_EQ(fake_.count(), 7u);
  EXPECT_EQ(fake_.most(), 6);
  for (const auto& c : fake_.calls()) EXPECT_EQ(c.started, kStart) << c.key;
  // Linux thread names hold 15 characters, so the last letter of "binance" is cut, while
  // "screener-indian" just fits.
  EXPECT_EQ(fake_.calls()[0].thread, "screener-binanc");
}

TEST_F(Cache, OneMt5FetchAtATime) {
  fake_.hold();
  screener_._need(spec("mt5", "EURUSD"), "1h", BARS, Json::object());
  screener_._need(spec("mt5", "GBPUSD"), "1h", BARS, Json::object());
  ASSERT_TRUE(wait_until([&] { return fake_.running() == 1; }));
  EXPECT_EQ(fake_.count(), 1u);
  fake_.release();
  settle();
  EXPECT_EQ(fake_.count(), 2u);
  // The highest number in flight over the whole run; the earlier count alone could miss a second
  // fetch that starts a moment later.
  EXPECT_EQ(fake_.most(), 1);
  EXPECT_EQ(fake_.calls()[0].thread, "screener-mt5");
}

TEST_F(Cache, AProviderWithoutAPoolIsRefusedAndBlocksNothing) {
  SymbolSpec s = spec("binance", "AUSDT");
  // The key stays BINANCE:AUSDT, so the later call uses the very key that was refused. Were it
  // left pending by the refusal, that call would wait for a fetch that was never queued.
  s.provider = "nowhere";
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { screener_._need(s, "1d", BARS, Json::object()); },
      "No candle source serves the provider \"nowhere\" of BINANCE:AUSDT."));
  EXPECT_EQ(screener_.pending_count(), 0u);
  s.provider = "binance";
  EXPECT_NE(fetched(s, "1d").candles, nullptr);
}

TEST_F(Cache, BarsBelowOneAreRefused) {
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { screener_._need(spec("binance", "AUSDT"), "1d", 0, Json::object()); },
      "The number of bars must be at least 1."));
}

TEST_F(Cache, AStoppedScreenerAnswersFromTheCacheAndQueuesNothing) {
  const SymbolSpec s = spec("binance", "AUSDT");
  const Need before = fetched(s, "1d");
  screener_.stop();
  // Well past the 120 s ttl, so a running Screener would refresh here. After `stop` the old
  // candles are returned and no key is marked pending, since no worker is left to clear it.
  advance(500);
  EXPECT_EQ(screener_._need(s, "1d", BARS, Json::object()).candles, before.candles);
  EXPECT_EQ(screener_._need(spec("binance", "BUSDT"), "1d", BARS, Json::object()).candles, nullptr);
  EXPECT_EQ(screener_.pending_count(), 0u);
  EXPECT_EQ(fake_.count(), 1u);
}

TEST(CacheBound, DropsTheLeastRecentlyUsedButNeverAKeyBeingFetched) {
  testing_support::ScopedFakeClock clock(kStart);
  FakeFetch fake;
  // Declared before the Screener, because a worker reads it by reference until the pools are
  // joined.
  std::atomic<bool> a_open{true};
  fake.answer("BINANCE:AUSDT", [&](const SymbolSpec& s, const std::string&, int bars) {
    EXPECT_TRUE(wait_until([&] { return a_open.load(); }));
    return FakeFetch::walk_for(s, bars);
  });
  Screener screener(fake.fetch(), 2);
  auto settle = [&] { ASSERT_TRUE(wait_until([&] { return screener.pending_count() == 0; })); };
  const SymbolSpec a = spec("binance", "AUSDT"), b = spec("binance", "BUSDT"), c = spec("binance", "CUSDT");
  screener._need(a, "1d", BARS, Json::object());
  settle();
  clock.clock().advance(121);
  a_open = false;
  screener._need(a, "1d", BARS, Json::object());  // a refreshes: pending, with its entry
  for (const auto& s : {b, c}) {
    screener._need(s, "1d", BARS, Json::object());
    // The one key left pending is the blocked refresh of `a`, so this waits until the new symbol
    // is stored. After the second round the order is c, b, a with room for two: `a` is the oldest
    // but is being fetched, so `b` goes.
    ASSERT_TRUE(wait_until([&] { return screener.pending_count() == 1; }));
  }
  EXPECT_EQ(screener.cache_size(), 2u);
  EXPECT_NE(screener._need(a, "1d", BARS, Json::object()).candles, nullptr);
  // This look-up queues `b` again, so the test has more than the refresh of `a` to wait for at the
  // end.
  EXPECT_EQ(screener._need(b, "1d", BARS, Json::object()).candles, nullptr);
  a_open = true;
  settle();
}

TEST(SpecFromJson, ReadsTheFieldsAndNeedsAKey) {
  // `alts` keeps the text and drops the number 5; a missing `sectors` stays unset instead of
  // becoming an empty list.
  const SymbolSpec s = detail::spec_from_json(
      Json{{"key", "MT5:XAUUSD"}, {"provider", "mt5"}, {"symbol", "XAUUSD"}, {"alts", {"GOLD", 5}}});
  EXPECT_EQ(s.key, "MT5:XAUUSD");
  EXPECT_EQ(s.provider, "mt5");
  EXPECT_EQ(s.alts, (std::vector<std::string>{"GOLD"}));
  EXPECT_FALSE(s.sectors.has_value());
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [] { detail::spec_from_json(Json{{"symbol", "X"}}); }, "The symbol spec has no \"key\"."));
}

}  // namespace
}  // namespace screener
