/*
 * Drives the recorder against scripted chain readings, a real store and a fake clock, so that
 * seconds and days pass without waiting. Most tests set the clock, call tick() directly and then
 * compare the readings list, the status or the stored minutes. Two tests call run() on the test's
 * own thread and end it from a hook in the clock. The market-wide jobs run on real threads, so
 * their tests wait for the busy flag to clear before they look at the results.
 */
#include "option_data/recorder/recorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "option_data/store/calendar.hpp"
#include "option_data/recorder/recorder_fixture.hpp"
#include "testing/waiting.hpp"

namespace quendal {
namespace {

using common::Json;
using fixtures::live_snap;
using fixtures::OPEN;

// A fake clock that lets the test look at the recorder at every sleep of its loop.
class SpyClock final : public common::Clock {
 public:
  explicit SpyClock(double start) : inner_(start) {}
  double now() override { return inner_.now(); }
  bool sleep_for(double seconds, std::stop_token stop) override {
    // The hook runs before the inner sleep, so it sees the time at which the sleep was asked for
    // and can still request a stop for that same sleep.
    if (on_sleep) on_sleep(seconds);
    return inner_.sleep_for(seconds, stop);
  }
  void set(double t) { inner_.set(t); }
  std::function<void(double)> on_sleep;

 private:
  testing_support::FakeClock inner_;
};

// One call for a chain, noted when it was asked for, whether or not it then failed.
struct Reading {
  double at;
  std::string symbol;
  std::int64_t slot;
  bool fresh;
};

// Sends both chain sources to read() and the market job to a list. The tests change `dhan` and
// `fail` to choose the source and the outcome.
class RecorderTest : public fixtures::JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    // Keeps the market job out of the other tests; those that need it switch it on themselves.
    save_config({{"recordMarket", false}});
    script([this](OutsideCalls& c) {
      c.dhan_connected = [this] { return dhan.load(); };
      c.nse_live_chain = [this](const std::string& symbol, const std::string&, std::int64_t slot) {
        return read(symbol, slot, false);
      };
      c.live_chain = [this](const std::string& symbol, const std::string&, std::int64_t slot, const std::string&,
                            Freshness freshness) { return read(symbol, slot, freshness == Freshness::kFresh); };
      c.record_market = [this](double at) {
        std::lock_guard g(mutex);
        market_at.push_back(at);
      };
    });
  }

  // Stands in for both chain sources. The attempt is listed before the failure is thrown, so the
  // tests can count failed readings as well.
  SnapshotPtr read(const std::string& symbol, std::int64_t slot, bool fresh) {
    const double now = common::now();
    {
      std::lock_guard g(mutex);
      readings.push_back({now, symbol, slot, fresh});
    }
    // The token is put into the message so that a test can check that it does not reach the
    // recorded error text.
    if (fail) throw common::DataError(std::string("Dhan said no to ") + fixtures::TOKEN);
    // The snapshot is const behind its pointer, so a copy is made to take the asked symbol and an
    // expiry that differs between the slots.
    ChainSnapshot s = *live_snap(now);
    s.symbol = symbol;
    s.expiry = slot ? "2025-01-16" : "2025-01-09";
    return std::make_shared<const ChainSnapshot>(std::move(s));
  }

  std::atomic<bool> dhan{false};
  std::atomic<bool> fail{false};
  // The scripted market job appends from its own thread, so the lists are written under this lock.
  std::mutex mutex;
  std::vector<Reading> readings;
  std::vector<double> market_at;
};

const double M10 = OPEN + 10 * 60;  // 09:25:00 IST

TEST_F(RecorderTest, StatusBeforeStart) {
  Recorder rec;
  EXPECT_EQ(rec.status(), Json::parse(R"({"state":"Starting","last":{},"errors":{}})"));
  EXPECT_FALSE(rec.alive());
}

// At 09:25:00 the first entry is still 45.5 s ahead, so these passes only plan and read nothing.
// Without the broker SENSEX drops out, and the other entries keep their seconds.
TEST_F(RecorderTest, StateTextsOfAPass) {
  struct {
    const char* name;
    double at;
    bool record, dhan;
    const char* state;
    Json plan;
  } cases[] = {
      {"closed", OPEN - 3600, true, false, "Market closed (09:15-15:30 IST)", Json::array()},
      {"recording off", M10, false, false, "Option chain recording off", Json::array()},
      {"no broker", M10, true, false, "Recording (NSE public data - SENSEX / BANKEX need Dhan)",
       Json::parse(R"([[45.5,"NIFTY",1],[49.0,"BANKNIFTY",0],[56.0,"NIFTY",0]])")},
      {"broker", M10, true, true, "Recording (Dhan)",
       Json::parse(R"([[45.5,"NIFTY",1],[49.0,"BANKNIFTY",0],[52.5,"SENSEX",0],[56.0,"NIFTY",0]])")},
  };
  for (const auto& c : cases) {
    save_config({{"record", c.record}});
    dhan = c.dhan;
    clock().set(c.at);
    // A new recorder for each case: the closed and switched-off passes return before they set a
    // plan, so an earlier plan would still show.
    Recorder rec;
    rec.tick();
    EXPECT_EQ(rec.state(), c.state) << c.name;
    EXPECT_EQ(rec.plan(), c.plan) << c.name;
  }
}

// NIFTY is asked for only under nextExpiry, so it gets no job for either slot.
TEST_F(RecorderTest, NextExpiryNeedsTheSymbol) {
  save_config({{"symbols", {"BANKNIFTY"}}, {"nextExpiry", {"NIFTY"}}});
  clock().set(M10);
  Recorder rec;
  rec.tick();
  EXPECT_EQ(rec.plan(), Json::parse(R"([[49.0,"BANKNIFTY",0]])"));
}

TEST_F(RecorderTest, PrunesOncePerIstDay) {
  // 200 days back is well beyond the 60 days that apply when no other number is set.
  auto old_row = [&] {
    ChainSnapshot s = *live_snap(OPEN - 200 * 86400.0);
    store().put(s);
  };
  clock().set(OPEN - 3600);
  Recorder rec;
  old_row();
  rec.tick();
  EXPECT_EQ(store().stats()["minutes"], 0) << "first pass prunes, market closed or not";
  old_row();
  rec.tick();
  EXPECT_EQ(store().stats()["minutes"], 1) << "same day: no second prune";
  // 08:15 IST on the next day: the market is still closed, but the day text has changed.
  clock().set(OPEN + 86400 - 3600);
  rec.tick();
  EXPECT_EQ(store().stats()["minutes"], 0) << "the next IST day prunes again";
}

TEST_F(RecorderTest, AnUnreadableSettingsFileNeverPrunes) {
  save_config({{"retentionDays", 200}});
  // What a save of a lone surrogate once left behind: the user's 200 days, unreadable.
  std::ofstream(config_path(), std::ios::binary) << "{\"retentionDays\": 200, \"nextExpiry\": [\"\\udbef!\"]}";
  clock().set(OPEN - 3600);
  // 100 days old: a prune to 60 days would delete this row, while the user's 200 days keep it.
  store().put(*live_snap(OPEN - 100 * 86400.0));
  Recorder rec;
  rec.tick();
  EXPECT_EQ(store().stats()["minutes"], 1) << "the default 60 days must not prune";
  std::ofstream(config_path(), std::ios::binary | std::ios::trunc) << "{\"retentionDays\": 200}";
  // The refused prune did not mark the day as done, so this pass on the same day still prunes. The
  // row of 250 days goes and the one of 100 days stays, which leaves 1.
  store().put(*live_snap(OPEN - 250 * 86400.0));
  rec.tick();
  EXPECT_EQ(store().stats()["minutes"], 1) << "once the file reads, the day's prune keeps 200 days";
}

// The one entry falls due at 56.0. At 58.5 the limit is 56.5, so it is too late; at 57.9 the limit
// is 55.9, so it is read at once. At 55.6 the pass may wait up to 56.1, while at 55.4 it may wait
// only up to 55.9 and ends.
TEST_F(RecorderTest, LateAndEarlyEntries) {
  save_config({{"symbols", {"NIFTY"}}, {"nextExpiry", Json::array()}});
  struct {
    const char* name;
    double clock;
    bool read;
    double read_at;
  } cases[] = {
      {"2.5 s late", M10 + 58.5, false, 0},
      {"1.9 s late: at once", M10 + 57.9, true, M10 + 57.9},
      {"0.4 s early: waited for", M10 + 55.6, true, M10 + 56.0},
      {"0.6 s early: pass ends", M10 + 55.4, false, 0},
  };
  for (const auto& c : cases) {
    readings.clear();
    clock().set(c.clock);
    // All cases lie in the same minute, so a recorder kept from the case before would skip the
    // entry as already tried.
    Recorder rec;
    rec.tick();
    ASSERT_EQ(readings.size(), c.read ? 1u : 0u) << c.name;
    if (c.read) {
      EXPECT_NEAR(readings[0].at, c.read_at, 1e-6) << c.name;
      EXPECT_EQ(rec.status()["last"]["NIFTY"], std::int64_t(M10)) << c.name;
    } else {
      // An entry that was skipped or is still ahead must not be marked as tried.
      EXPECT_EQ(rec.status()["last"], Json::object()) << c.name;
    }
  }
}

TEST_F(RecorderTest, AFailingReadingIsKeptPerJobAndTriedNextMinute) {
  save_config({{"symbols", {"NIFTY"}}, {"nextExpiry", Json::array()}});
  fail = true;
  clock().set(M10 + 55.8);
  Recorder rec;
  rec.tick();
  const Json st = rec.status();
  // The minute is marked although the reading failed.
  EXPECT_EQ(st["last"]["NIFTY"], std::int64_t(M10));
  const std::string text = st["errors"]["NIFTY"];
  EXPECT_EQ(text.find(fixtures::TOKEN), std::string::npos) << text;
  EXPECT_NE(text.find("Dhan said no"), std::string::npos);
  // Only 0.5 s late, so lateness alone would still allow a reading; the marked minute is what
  // prevents it.
  clock().set(M10 + 56.5);
  rec.tick();
  EXPECT_EQ(readings.size(), 1u) << "attempted once per minute";
  fail = false;
  clock().set(M10 + 60 + 55.8);
  rec.tick();
  EXPECT_EQ(readings.size(), 2u);
  // The successful reading removes the error text of the minute before.
  EXPECT_EQ(rec.status()["errors"], Json::object());
  EXPECT_EQ(store().day("NIFTY", "2025-01-09", fixtures::DAY)->size(), 1u);
}

// The entry is due at 56.0. At 46 the sum 56 - 46 - 0.2 = 9.8 is capped at 5.0, and at 53 it is
// 2.8. At 55.9 it is -0.1 and at 57.5 it is -1.7, both raised to 0.05.
TEST_F(RecorderTest, PauseOfTheRunLoop) {
  save_config({{"symbols", {"NIFTY"}}, {"nextExpiry", Json::array()}});
  Recorder rec;
  EXPECT_EQ(rec.pause_after(M10 + 46), 5.0) << "empty plan";
  clock().set(M10 + 30);
  rec.tick();  // plans NIFTY at 56.0, reads nothing yet
  struct {
    double now, want;
  } cases[] = {{M10 + 46, 5.0}, {M10 + 53, 2.8}, {M10 + 55.9, 0.05}, {M10 + 57.5, 0.05}};
  for (const auto& c : cases) EXPECT_NEAR(rec.pause_after(c.now), c.want, 1e-9) << c.now - M10;
  EXPECT_EQ(rec.pause_after(OPEN - 600), 5.0) << "market closed";
}

TEST_F(RecorderTest, TheLoopReadsEachChainAtItsSecond) {
  // run() first waits 20 s, so the first pass begins at M10 exactly.
  auto spy = std::make_shared<SpyClock>(M10 - 20);
  auto previous = common::set_clock(spy);
  std::stop_source stop;
  spy->on_sleep = [&](double) {
    // The last reading wanted is at M10 + 176 and the next would come at M10 + 225.5, so a stop
    // soon after M10 + 180 gives three full minutes.
    if (spy->now() > M10 + 3 * 60) stop.request_stop();
  };
  Recorder rec;
  rec.run(stop.get_token());
  // Put back before the assertions, since a failing ASSERT leaves the function at once.
  common::set_clock(previous);
  std::vector<std::pair<double, std::string>> want;
  for (int m = 0; m < 3; ++m) {
    want.emplace_back(45.5, "NIFTY next");
    want.emplace_back(49.0, "BANKNIFTY");
    want.emplace_back(56.0, "NIFTY");
  }
  ASSERT_EQ(readings.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The integer division gives the minute: reading 4 belongs to minute 1 and is wanted at M10 +
    // 60 + 49.0.
    const double minute = M10 + 60 * static_cast<double>(i / 3);
    EXPECT_NEAR(readings[i].at, minute + want[i].first, 1e-6) << i;
    EXPECT_EQ(Recorder::job_name(readings[i].symbol, readings[i].slot), want[i].second) << i;
  }
  EXPECT_EQ(store().day("NIFTY", "2025-01-09", fixtures::DAY)->size(), 3u);
  EXPECT_EQ(store().day("NIFTY", "2025-01-16", fixtures::DAY)->size(), 3u);
}

TEST_F(RecorderTest, AFailedPassShowsItsErrorAndTheLoopGoesOn) {
  std::filesystem::create_directories(dir() / "a-directory");
  // The database path is a directory, so the store cannot be used and the prune of the first pass
  // throws.
  Store broken(dir() / "a-directory");
  script([&](OutsideCalls& c) { c.store = &broken; });
  auto spy = std::make_shared<SpyClock>(OPEN - 3600);
  auto previous = common::set_clock(spy);
  std::stop_source stop;
  std::vector<std::string> states;
  Recorder rec;
  spy->on_sleep = [&](double) {
    // The three sleeps are the 20 s wait before the first pass and the pauses after the first and
    // second passes.
    states.push_back(rec.state());
    if (states.size() == 3) stop.request_stop();
  };
  rec.run(stop.get_token());
  common::set_clock(previous);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0], "Starting");
  EXPECT_EQ(states[1].rfind("Error: ", 0), 0u) << states[1];
  // The day was marked before the prune failed, so the second pass does not prune again, and its
  // own state replaces the error.
  EXPECT_EQ(states[2], "Market closed (09:15-15:30 IST)");
}

TEST_F(RecorderTest, MarketJobSpacingAndNoSecondStartWhileRunning) {
  save_config({{"recordMarket", true}, {"record", false}});
  std::atomic<bool> release{false};
  script([&](OutsideCalls& c) {
    c.record_market = [&](double at) {
      {
        std::lock_guard g(mutex);
        market_at.push_back(at);
      }
      // Holds the job's thread until the test lets it go, so the job counts as running at M10 +
      // 200.
      testing_support::wait_until([&] { return release.load(); });
    };
  });
  // Declared after `release`, so it is destroyed first and joins its threads while the variable
  // they read still exists.
  Recorder rec;
  clock().set(M10);
  rec.tick();
  clock().set(M10 + 179);
  rec.tick();
  clock().set(M10 + 200);
  rec.tick();  // due, but the first job still runs
  release = true;
  ASSERT_TRUE(testing_support::wait_until([&] { return !rec.market_busy(); }));
  clock().set(M10 + 210);
  // The pass at M10 + 200 was refused without moving the last start, so 210 s have passed since
  // then and the job starts. At M10 + 300 only 90 s have passed, so it does not.
  rec.tick();
  clock().set(M10 + 300);
  rec.tick();
  ASSERT_TRUE(testing_support::wait_until([&] { return !rec.market_busy(); }));
  // Read without the lock: the job clears its busy flag after the append, and the wait above has
  // seen it cleared.
  EXPECT_EQ(market_at, (std::vector<double>{M10, M10 + 210}));
  EXPECT_EQ(rec.state(), "Option chain recording off");
}

TEST_F(RecorderTest, MarketJobFailureIsKeptUnderItsKey) {
  script([&](OutsideCalls& c) { c.record_market = [](double) { throw common::DataError("NSE is down."); }; });
  save_config({{"recordMarket", true}, {"record", false}});
  Recorder rec;
  clock().set(M10);
  rec.tick();
  ASSERT_TRUE(testing_support::wait_until([&] { return !rec.market_busy(); }));
  EXPECT_EQ(rec.status()["errors"], Json::parse(R"({"NSE market":"NSE is down."})"));
}

TEST_F(RecorderTest, OiCrossoverStarts) {
  std::atomic<bool> release{false};
  script([&](OutsideCalls& c) {
    c.record_oicross = [&](double) {
      testing_support::wait_until([&] { return release.load(); });
    };
  });
  Recorder rec;
  // No sweep has started yet, so the last start is 0.0 and the spacing is met.
  EXPECT_TRUE(rec.oicross_now(M10));
  EXPECT_FALSE(rec.oicross_now(M10 + 300, true)) << "a sweep runs";
  release = true;
  ASSERT_TRUE(testing_support::wait_until([&] { return !rec.oicross_busy(); }));
  EXPECT_FALSE(rec.oicross_now(M10 + 10)) << "spacing";
  // This forced start also becomes the new last start, from which the call at M10 + 400 counts 390
  // s.
  EXPECT_TRUE(rec.oicross_now(M10 + 10, true));
  ASSERT_TRUE(testing_support::wait_until([&] { return !rec.oicross_busy(); }));
  EXPECT_FALSE(rec.oicross_now(OPEN - 3600, true)) << "market closed";
  EXPECT_TRUE(rec.oicross_now(M10 + 400));
}

// Both jobs go through the same launch step. Its failure must clear the busy flag, or the job
// could never start again, and must leave a text under the job's own key.
TEST_F(RecorderTest, AJobThreadThatCannotStartIsReported) {
  script([](OutsideCalls& c) {
    c.start_thread = [](const std::string&, std::function<void(std::stop_token)>) -> std::jthread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  });
  save_config({{"recordMarket", true}, {"record", false}});
  Recorder rec;
  clock().set(M10);
  rec.tick();
  EXPECT_FALSE(rec.oicross_now(M10 + 1));
  EXPECT_FALSE(rec.oicross_busy());
  EXPECT_FALSE(rec.market_busy());
  const Json errors = rec.status()["errors"];
  EXPECT_EQ(errors["NSE market"].get<std::string>().rfind("The job could not start: ", 0), 0u);
  EXPECT_EQ(errors["OI Crossover"].get<std::string>().rfind("The job could not start: ", 0), 0u);
}

}  // namespace
}  // namespace quendal
