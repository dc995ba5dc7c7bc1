/*
 * Drives the forward update against a fake exchange and a clock under the test's control, and
 * judges it by the requests made and the store's fields. Many cases hold ids 1..10 first, so a
 * forward request starts at 11, while a request without a start id asks for the newest page. Where
 * an update may start the background filler, the test waits for `filling` to drop before the
 * market and the clock go out of scope.
 */
#include <gtest/gtest.h>

#include <thread>

#include "order_flow/pellum/fake_exchange.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/waiting.hpp"

namespace {

using pellum::TradeStore;
using pellum_test::FakeExchange;
using pellum_test::hold_ids;
using pellum_test::ids_of;

// The same instant in the two units in use: `now()` in seconds, trade times in milliseconds.
constexpr double kNow = 1'710'000'000.0;
constexpr std::int64_t kNowMs = 1'710'000'000'000;

// The comparison is strict: a cooldown one millisecond ahead blocks the request, one equal to the
// clock lets it through.
TEST(Update, CooldownHoldsUntilTheClockReachesIt) {
  testing_support::ScopedFakeClock clock(kNow);
  FakeExchange market(10, kNowMs - 100);
  struct {
    double cooldown;
    bool asks;
  } cases[] = {{kNow + 0.001, false}, {kNow, true}};
  for (const auto& c : cases) {
    market.clear();
    TradeStore s("X", "spot", market.fetch());
    s.cooldown = c.cooldown;
    s.update();
    EXPECT_EQ(!market.asked().empty(), c.asks) << c.cooldown;
  }
}

// The newest 1000 of 2500 trades make one page, hence ids 1501..2500. This first load returns
// before the error is cleared and without setting `dirty`, so "old" stays, with an empty market as
// well.
TEST(Update, AnEmptyStoreTakesTheNewestPageAsItsOnlyChunk) {
  testing_support::ScopedFakeClock clock(kNow);
  FakeExchange market(2500, kNowMs - 3000);
  TradeStore s("X", "spot", market.fetch());
  s.error.set("old");
  s.update();
  EXPECT_EQ(s.chunks.size(), 1u);
  EXPECT_EQ(s.chunks[0].id.front(), 1501);
  EXPECT_EQ(s.chunks[0].id.back(), 2500);
  EXPECT_FALSE(s.dirty.load());
  EXPECT_FALSE(s.filling.load());
  EXPECT_EQ(s.error.get(), "old");
  FakeExchange none(0, kNowMs);
  TradeStore empty("X", "spot", none.fetch());
  empty.error.set("old");
  empty.update();
  EXPECT_TRUE(empty.chunks.empty());
  EXPECT_EQ(empty.error.get(), "old");
}

// The limit itself still counts as fresh: at 120000 ms the request goes on from id 11, one
// millisecond later it asks for the newest page. That page holds 4011..5010, so one hole opens
// between 10 and 4011.
TEST(Update, StaleAfterMoreThan120Seconds) {
  struct {
    std::int64_t age_ms;
    bool jumps;
  } cases[] = {{120000, false}, {120001, true}};
  for (const auto& c : cases) {
    testing_support::ScopedFakeClock clock(kNow);
    // Held: ids 1..10, the newest 'age' old; the market has 5000 more since.
    FakeExchange market(5010, kNowMs - c.age_ms - 10, 0);
    TradeStore s("X", "spot", market.fetch());
    hold_ids(s, 1, 10, market);
    {
      std::lock_guard guard(s.lock);
      s.chunks.back() = pellum_test::trades({1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                            std::vector<std::int64_t>(10, kNowMs - c.age_ms));
    }
    s.update();
    const auto asked = market.asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(!asked[0].has_value(), c.jumps) << c.age_ms;
    if (c.jumps) {
      EXPECT_EQ(s.chunks.back().id.front(), 4011);
      EXPECT_TRUE(s.dirty.load());
      std::lock_guard guard(s.lock);
      ASSERT_EQ(s._holes().size(), 1u);
    } else {
      EXPECT_EQ(asked[0], std::optional<std::int64_t>(11));
    }
    testing_support::wait_until([&] { return !s.filling.load(); });
  }
}

// `filling` is set by hand, which is enough for the spacing to apply: 3.9 s after the last pass
// the update makes no request, at 4.0 s it does. With `filling` off the spacing is not looked at,
// so 0.1 s will do.
TEST(Update, ForwardSpacingWhileTheFillerRuns) {
  struct {
    double since;
    bool filling;
    bool asks;
  } cases[] = {{3.9, true, false}, {4.0, true, true}, {0.1, false, true}};
  for (const auto& c : cases) {
    testing_support::ScopedFakeClock clock(kNow);
    FakeExchange market(20, kNowMs - 100);
    TradeStore s("X", "spot", market.fetch());
    hold_ids(s, 1, 10, market);
    s.filling = c.filling;
    s.forward_at = kNow - c.since;
    s.update();
    EXPECT_EQ(!market.asked().empty(), c.asks) << c.since << " " << c.filling;
    if (c.asks) {
      EXPECT_EQ(s.forward_at.load(), kNow);
    }
  }
}

// Holding 10, a market up to 1010 fills the first page with 11..1010, and only the empty second
// page shows the end. Thirty full pages add 30000 ids, hence 30010.
TEST(Update, ForwardPagesEndOnAShortPageOrAfterThirty) {
  struct {
    std::int64_t market_last;
    std::size_t pages;
    std::int64_t newest;
  } cases[] = {
      {10 + 1000, 2, 1010},      // a full page leads to the next, which is empty
      {10 + 999, 1, 1009},       // 999 rows end the pass
      {10, 1, 10},               // an empty page appends nothing
      {10 + 40000, 30, 30010},   // the cap of thirty pages
  };
  for (const auto& c : cases) {
    testing_support::ScopedFakeClock clock(kNow);
    FakeExchange market(c.market_last, kNowMs - 100000, 0);
    TradeStore s("X", "spot", market.fetch());
    hold_ids(s, 1, 10, market);
    s.error.set("old");
    s.update();
    EXPECT_EQ(market.asked().size(), c.pages) << c.market_last;
    EXPECT_EQ(ids_of(s).back(), c.newest) << c.market_last;
    EXPECT_EQ(s.error.get(), "") << c.market_last;
    EXPECT_EQ(s.dirty.load(), c.newest > 10) << c.market_last;
  }
}

TEST(Update, AfterTheCapAStaleStoreJumpsToTheNewestPage) {
  testing_support::ScopedFakeClock clock(kNow);
  FakeExchange market(40010, kNowMs - 200000 - 40010, 1);
  TradeStore s("X", "spot", market.fetch());
  hold_ids(s, 1, 10, market);
  s.forward_at = kNow - 10;
  s.update();  // 30 pages; the newest held is still far behind
  market.clear();
  s.update();
  const auto asked = market.asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_FALSE(asked[0].has_value());
  EXPECT_EQ(ids_of(s).back(), 40010);
  testing_support::wait_until([&] { return !s.filling.load(); });
}

// Without a header a 429 waits 60 s and a 500 waits 10 s. Retry-After is read in either spelling
// and takes the place of the 60 s, up to a cap of 3600 s. Half a second before the wait ends the
// store must still make no request.
TEST(Update, HttpErrorsHoldTheStoreOff) {
  struct {
    long code;
    common::http::Headers headers;
    double wait;
  } cases[] = {
      {429, {}, 60}, {429, {{"Retry-After", "120"}}, 120}, {500, {}, 10}, {429, {{"retry-after", "1e9"}}, 3600},
  };
  for (const auto& c : cases) {
    testing_support::ScopedFakeClock clock(kNow);
    FakeExchange market(20, kNowMs - 100);
    TradeStore s("X", "spot", market.fetch());
    hold_ids(s, 1, 10, market);
    market.raise_next(c.code, c.headers);
    s.update();
    EXPECT_EQ(s.cooldown.load(), kNow + c.wait) << c.code;
    EXPECT_EQ(s.error.get(), "Binance " + std::to_string(c.code) + ": waiting a little before trying again");
    market.clear();
    clock.clock().advance(c.wait - 0.5);
    s.update();
    EXPECT_TRUE(market.asked().empty()) << c.code;
  }
}

// An exception that is no HttpError only sets the error text, cut here from 300 characters to 160;
// the cooldown is left alone.
TEST(Update, AFailureKeepsItsFirst160Characters) {
  testing_support::ScopedFakeClock clock(kNow);
  const std::string longest(300, 'x');
  TradeStore s("X", "spot", [&](const std::string&, const std::string&, const common::Json&) -> common::Json {
    throw std::runtime_error(longest);
  });
  {
    std::lock_guard guard(s.lock);
    s.chunks = {pellum_test::trades({1}, {kNowMs})};
  }
  s.update();
  EXPECT_EQ(s.error.get(), std::string(160, 'x'));
}

// The delay makes it likely that both threads fetch the same page before either appends. The later
// one finds under the lock that its rows are no longer newer, adds nothing and stops, so the ids
// stay strictly increasing and total 5000.
TEST(Update, TwoUpdatesAtOnceNeverAppendOneTradeTwice) {
  FakeExchange market(5000, 1'000, 0);
  const auto slow = [&](const std::string& p, const std::string& k, const common::Json& params) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return market.fetch()(p, k, params);
  };
  for (int round = 0; round < 5; ++round) {
    // A clock fixed at 1 s equals the trades' 1000 ms, so nothing looks stale.
    TradeStore s("X", "spot", slow, [] { return 1.0; });
    hold_ids(s, 1, 10, market);
    std::thread a([&] { s.update(); });
    std::thread b([&] { s.update(); });
    a.join();
    b.join();
    const std::vector<std::int64_t> ids = ids_of(s);
    ASSERT_EQ(ids.size(), 5000u);
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), [](auto x, auto y) { return y <= x; }) == ids.end());
  }
}

}  // namespace
