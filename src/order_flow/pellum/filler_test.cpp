/*
 * Runs the real filler thread against a fake exchange and a clock that moves only when someone
 * sleeps, so back-offs of minutes pass at once. Most tests put trades with gaps into a store, wake
 * it, wait until `filling` is false, and then compare the page starts the exchange was asked for,
 * the ids held and the sleeps recorded. The back-off and trim tests call their method directly,
 * with no thread. The clock is shared by the whole process, so the fixture puts the previous one
 * back.
 */
#include <gtest/gtest.h>

#include "common/time/clock.hpp"
#include "order_flow/pellum/fake_exchange.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"
#include "testing/waiting.hpp"

namespace {

using pellum::TradeStore;
using pellum_test::FakeExchange;
using pellum_test::hold_ids;
using pellum_test::ids_of;

// 16:00 UTC, so trades from the last few hours belong to the current day and no daily file is
// tried for them.
constexpr double kNow = 1'710'000'000.0;
constexpr std::int64_t kNowMs = 1'710'000'000'000;

// A clock that moves only by sleeping and by hand, and records each sleep.
class SleepLog final : public common::Clock {
 public:
  explicit SleepLog(double t) : t_(t) {}
  double now() override {
    std::lock_guard g(m_);
    return t_;
  }
  // Returns at once after moving the time on, and like a real sleep reports false once a stop was
  // requested. The mutex is needed because the filler thread sleeps while the test reads.
  bool sleep_for(double seconds, std::stop_token stop) override {
    std::lock_guard g(m_);
    sleeps_.push_back(seconds);
    if (seconds > 0) t_ += seconds;
    return !stop.stop_requested();
  }
  std::vector<double> sleeps() {
    std::lock_guard g(m_);
    return sleeps_;
  }

 private:
  std::mutex m_;
  double t_;
  std::vector<double> sleeps_;
};

struct Filler : ::testing::Test {
  std::shared_ptr<SleepLog> clock = std::make_shared<SleepLog>(kNow);
  std::shared_ptr<common::Clock> previous;
  void SetUp() override { previous = common::set_clock(clock); }
  void TearDown() override { common::set_clock(previous); }
};

// Waits for `filling` to clear, which comes before the thread's last save. Store fields that are
// not atomic are therefore read under s.lock where the run could still matter.
bool ran_out(TradeStore& s) {
  return testing_support::wait_until([&] { return !s.filling.load(); });
}

TEST_F(Filler, HolesAreFilledNewestEndFirst) {
  FakeExchange market(10000, kNowMs - 20000);
  TradeStore s("X", "spot", market.fetch());
  hold_ids(s, 1, 5000, market);
  hold_ids(s, 9001, 10000, market);
  s._wake();
  ASSERT_TRUE(ran_out(s));
  // Each request starts 1000 ids below the hole's upper end, and each page moves that end down:
  // 9001 gives 8001, then 8001 gives 7001, until 5001 closes the hole.
  EXPECT_EQ(market.asked(), (std::vector<std::optional<std::int64_t>>{8001, 7001, 6001, 5001}));
  EXPECT_EQ(ids_of(s).size(), 10000u);
  std::lock_guard guard(s.lock);
  EXPECT_TRUE(s._holes().empty());
  // No start was ever asked for, so the run ends without declaring the way back finished.
  EXPECT_FALSE(s.done_back);
}

TEST_F(Filler, AHoleKeepsOnlyTheIdsInsideIt) {
  FakeExchange market(200, kNowMs - 1000);
  TradeStore s("X", "spot", market.fetch());
  hold_ids(s, 1, 100, market);
  hold_ids(s, 104, 200, market);
  s._wake();
  ASSERT_TRUE(ran_out(s));
  EXPECT_EQ(market.asked(), (std::vector<std::optional<std::int64_t>>{101}));
  // The page from 101 runs on into ids the store already holds; a count of exactly 200 shows that
  // only 101 to 103 were added.
  EXPECT_EQ(ids_of(s).size(), 200u);
}

TEST_F(Filler, AHoleTheExchangeCannotFillDies) {
  FakeExchange market(200, kNowMs - 1000);
  market.set_first(104);  // the exchange has nothing below 104
  TradeStore s("X", "spot", market.fetch());
  hold_ids(s, 1, 100, market);
  hold_ids(s, 104, 200, market);
  s._wake();
  ASSERT_TRUE(ran_out(s));
  EXPECT_TRUE(s.dirty.load());
  EXPECT_TRUE(s.coverage()["hole"].is_null());
  std::lock_guard guard(s.lock);
  // A dead hole is named by the held ids on either side of it, not by the missing ones.
  EXPECT_EQ(s.dead_holes.count({100, 104}), 1u);
}

TEST_F(Filler, OlderPagesStopAtTheMarketsFirstTrade) {
  struct {
    std::int64_t oldest;
    std::vector<std::optional<std::int64_t>> asked;
    bool complete;
  } cases[] = {
      {600, {0}, true},  // from 0, keeps 0..599: the first trade is held
      {0, {}, true},
  };
  for (const auto& c : cases) {
    FakeExchange market(700, kNowMs - 10'000, 1);
    TradeStore s("X", "spot", market.fetch());
    hold_ids(s, c.oldest, 700, market);
    s.want(kNowMs - 3600'000);
    ASSERT_TRUE(ran_out(s));
    EXPECT_EQ(market.asked(), c.asked) << c.oldest;
    EXPECT_EQ(s.done_back, c.complete) << c.oldest;
    EXPECT_EQ(ids_of(s).front(), 0) << c.oldest;
  }
}

TEST_F(Filler, TheCapStopsOlderPagesWithoutAsking) {
  FakeExchange market(2'000'000, kNowMs - 2'000'000, 1);
  TradeStore s("X", "spot", market.fetch());
  {
    std::lock_guard guard(s.lock);
    // 1,200,000 trades, placed directly. The count alone must end the run, before a daily file or
    // a page is thought of.
    s.chunks = {pellum_test::run(800'001, 2'000'000, market.time_of(800'001))};
  }
  s.want(kNowMs - 23 * 3600'000);
  ASSERT_TRUE(ran_out(s));
  EXPECT_TRUE(market.asked().empty());
  EXPECT_TRUE(s.done_back);
}

TEST_F(Filler, ACooldownIsSleptOutInStepsOfFiveSeconds) {
  FakeExchange market(200, kNowMs - 1000);
  TradeStore s("X", "spot", market.fetch());
  hold_ids(s, 1, 100, market);
  hold_ids(s, 104, 200, market);
  s.cooldown = kNow + 12;
  s._wake();
  ASSERT_TRUE(ran_out(s));
  const std::vector<double> sleeps = clock->sleeps();
  ASSERT_GE(sleeps.size(), 4u);
  // The 12 s are slept as 5 + 5 + 2; the 0.04 is the spot pause after the page that follows.
  EXPECT_EQ(std::vector<double>(sleeps.begin(), sleeps.begin() + 4), (std::vector<double>{5, 5, 2, 0.04}));
}

TEST_F(Filler, AnHttpErrorBacksOffAndTheRunGoesOn) {
  FakeExchange market(200, kNowMs - 1000);
  TradeStore s("X", "futures", market.fetch());
  hold_ids(s, 1, 100, market);
  hold_ids(s, 104, 200, market);
  market.raise_next(429);
  s._wake();
  ASSERT_TRUE(ran_out(s));
  // The same page is asked for twice: once refused, and once more after the 60 s cooldown.
  EXPECT_EQ(market.asked().size(), 2u);
  // A page that arrives later does not clear the error text.
  EXPECT_EQ(s.error.get(), "Binance 429: waiting a little before trying again");
  EXPECT_EQ(ids_of(s).size(), 200u);
  EXPECT_EQ(clock->sleeps().back(), 0.2);
}

TEST_F(Filler, TenRefusalsOfOnePageEndTheRun) {
  FakeExchange market(200, kNowMs - 1000);
  TradeStore s("X", "spot", market.fetch());
  hold_ids(s, 1, 100, market);
  hold_ids(s, 104, 200, market);
  // More refusals are queued than the run may use, so a count of 10 shows that the filler stopped
  // by itself.
  for (int i = 0; i < 12; ++i) market.raise_next(400);
  s._wake();
  ASSERT_TRUE(ran_out(s));
  EXPECT_EQ(market.asked().size(), 10u);
  EXPECT_EQ(s.error.get(), "Binance 400: waiting a little before trying again");
}

TEST_F(Filler, AnyOtherFailureEndsTheRunWithItsText) {
  int calls = 0;
  TradeStore s("X", "spot", [&](const std::string&, const std::string&, const common::Json&) -> common::Json {
    ++calls;
    // Not an HttpError, so there is no back-off and no second try.
    throw pellum::NetworkError("Could not reach the exchange (timed out).");
  });
  {
    std::lock_guard guard(s.lock);
    s.chunks = {pellum_test::run(1, 10, kNowMs - 100), pellum_test::run(20, 30, kNowMs)};
  }
  s._wake();
  ASSERT_TRUE(ran_out(s));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.error.get(), "Could not reach the exchange (timed out).");
  EXPECT_FALSE(s.done_back);
}

TEST_F(Filler, WantNeverReachesPastADayAndOnlyLowers) {
  FakeExchange market(10, kNowMs - 100);
  TradeStore s("X", "spot", market.fetch());
  s.want(kNowMs - 30 * 3600'000);
  EXPECT_EQ(s.want_from, static_cast<std::int64_t>((kNow - 24 * 3600.0) * 1000.0));
  EXPECT_FALSE(s.filling.load());  // no trades held: nothing to work back from
  {
    std::lock_guard guard(s.lock);
    s.done_back = true;
  }
  s.want(kNowMs - 3600'000);
  // One hour ago is later than the start already wanted, so neither want_from nor done_back may
  // change.
  EXPECT_EQ(s.want_from, static_cast<std::int64_t>((kNow - 24 * 3600.0) * 1000.0));
  EXPECT_TRUE(s.done_back);
}

TEST_F(Filler, BackoffWaits) {
  struct {
    long code;
    const char* retry_after;  // nullptr: no header
    double wait;
  } cases[] = {
      {429, "120", 120}, {429, "30", 60},  {429, nullptr, 60}, {418, "Wed, 21 Oct 2015 07:28:00 GMT", 60},
      {503, nullptr, 10}, {500, "2.5", 10}, {400, nullptr, 10}, {429, "0", 60},
      {429, "-5", 60},   {429, "nan", 60}, {429, "inf", 60},   {429, "1e9", 3600},
  };
  for (const auto& c : cases) {
    TradeStore s("X");
    common::http::Headers headers;
    if (c.retry_after) headers.emplace_back("Retry-After", c.retry_after);
    s._backoff(pellum::HttpError("u", c.code, "r", headers, ""));
    EXPECT_EQ(s.cooldown.load(), kNow + c.wait) << c.code << " " << (c.retry_after ? c.retry_after : "-");
    EXPECT_EQ(s.error.get(), "Binance " + std::to_string(c.code) + ": waiting a little before trying again");
  }
}

TEST_F(Filler, TrimDropsOnlyWholeOldestChunks) {
  struct {
    std::vector<std::int64_t> sizes;
    std::vector<std::size_t> kept;
  } cases[] = {
      {{1'500'000}, {1'500'000}},
      {{300'000, 1'000'000}, {300'000, 1'000'000}},
      {{100'000, 1'250'000}, {1'250'000}},
      {{200'000, 200'000, 1'000'000}, {200'000, 1'000'000}},
      {{400'000, 400'000, 400'000}, {400'000, 400'000, 400'000}},
  };
  for (const auto& c : cases) {
    TradeStore s("X");
    std::int64_t next = 1;
    for (std::int64_t n : c.sizes) {
      s.chunks.push_back(pellum_test::run(next, next + n - 1, next));
      next += n;
    }
    s._trim();
    std::vector<std::size_t> kept;
    for (const auto& chunk : s.chunks) kept.push_back(chunk.size());
    EXPECT_EQ(kept, c.kept) << c.sizes.size();
  }
}

}  // namespace
