/*
 * Drives `fendrel::get` the way a page would, polling it until a record settles, with a fake
 * exchange behind the readers, a fake clock and a scratch data folder. Records, build threads and
 * readers belong to the process, so the fixture resets them around each test, and tests compare
 * the count of started builds with one taken earlier. A held exchange stops builds partway, which
 * lets a test look at building, queued and stopped states without racing the threads. Release must
 * come before anything that joins those threads, or the join waits for the held reads to time out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "breadth/fendrel.hpp"
#include "common/time/dates.hpp"
#include "common/json/json_text.hpp"
#include "testing/data_dir.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"

namespace {

using common::Json;
using fendrel::BuildState;
using fendrel::Mode;
using fendrel::NEED;
using fendrel::Phase;

// Whole and half seconds added to this are exact in a double, so the tests can compare `at` for
// equality.
constexpr double kStart = 1751270400.0;  // 2025-06-30 08:00 UTC

// A fake exchange: the newest `days` weekdays up to 2025-06-30 have a bhavcopy of three
// stocks; with `hold`, a read past the newest 40 weekdays waits until release() (at most 20 s).
class FakeExchange {
 public:
  // Ranks are fixed before a reader is handed out, and nothing writes them afterwards, so the
  // build's threads look them up without the lock.
  FakeExchange(int days, bool hold) : held_(hold) {
    const auto weekdays = fendrel::_weekdays_back("2025-06-30", 430);
    // Rank 0 is the newest weekday, so `days` = 59 gives a bhavcopy to ranks 0 to 58 and none to
    // rank 59 or older.
    for (std::size_t i = 0; i < weekdays.size(); ++i) rank_[weekdays[i]] = static_cast<int>(i);
    days_ = days;
  }

  ellswin::BhavReader reader(const char* name) {
    // The returned function keeps a bare pointer to this exchange, which therefore has to stay at
    // its address until the last build using it has ended.
    return [this, name](const std::string& day) -> Json {
      // A day outside the 430 ranked weekdays makes `at` throw, so a build that asks for one fails
      // instead of quietly missing a session.
      const int rank = rank_.at(day);
      // Counted before the wait, so a read that is being held is already included.
      ++reads_;
      {
        std::unique_lock guard(lock_);
        last_reader_ = name;
        if (rank >= 40) {
          ++waiting_;
          // Waiting gives up the lock, so further reads can enter and be counted. The predicate
          // lets a read that comes after release() pass at once, and the time limit keeps a failed
          // test from hanging.
          released_.wait_for(guard, std::chrono::seconds(20), [this] { return !held_; });
          --waiting_;
        }
      }
      // A null Json stands for a day without a bhavcopy. The check comes after the hold, so
      // missing days past rank 40 wait as well.
      if (rank >= days_) return nullptr;
      // Prices depend on rank alone, so repeated builds see the same data: rank 7 closes AAA at
      // 102 and BBB at 49, with 3 advances.
      const double c = 100.0 + rank % 5;
      return {{"stocks", {{"AAA", {c, 100.0, 10.0, 1}}, {"BBB", {50.0 - rank % 3, 50.0, 5.0, 1}}, {"CCC", {9.0, 9.0, 1.0, 1}}}},
              {"adv", 2 + rank % 3},
              {"dec", 1},
              {"unch", 1}};
    };
  }
  void release() {
    {
      // The flag changes under the lock that the waiting reads test it with. Otherwise a read
      // could check the flag, miss the notification and then sleep out its full time limit.
      std::lock_guard guard(lock_);
      held_ = false;
    }
    released_.notify_all();
  }
  int reads() const { return reads_.load(); }
  // Reads held now: a held build's four readers each wait in one.
  int waiting() const {
    std::lock_guard guard(lock_);
    return waiting_;
  }
  std::string last_reader() const {
    // Returns a copy, because a build thread may assign the name as soon as the lock is gone.
    std::lock_guard guard(lock_);
    return last_reader_;
  }

 private:
  std::map<std::string, int> rank_;
  int days_ = 0;
  // Guarded by `lock_` once reads begin, as are `waiting_` and `last_reader_`.
  bool held_;
  int waiting_ = 0;
  mutable std::mutex lock_;
  std::condition_variable released_;
  std::atomic<int> reads_{0};
  std::string last_reader_;
};

// The exchanges are declared last and so destroyed first. That is sound because TearDown has by
// then joined the builds and taken the exchanges' readers out of use.
class BreadthGet : public ::testing::Test {
 protected:
  void SetUp() override { fendrel::detail::reset_state(); }
  void TearDown() override {
    // reset_state joins the build threads, and a thread cannot end while its reads are held, so
    // each exchange is released first.
    for (auto& ex : exchanges_) ex.release();
    fendrel::detail::reset_state();
    // Empty readers are replaced by the default ones, so no function pointing into this test's
    // exchanges remains installed.
    fendrel::detail::set_readers({});
  }

  // A fake exchange that real builds read from now on; it outlives every build of the test.
  FakeExchange& exchange(int days = NEED, bool hold = false) {
    // A list never moves its elements, so the pointers captured by earlier readers survive a
    // second call. That second call affects only builds that begin later, as a build takes its
    // readers once at its start.
    FakeExchange& ex = exchanges_.emplace_back(days, hold);
    fendrel::detail::set_readers({ex.reader("nse"), ex.reader("bse")});
    return ex;
  }

  static fendrel::GroupsFn groups() {
    // CCC is left out of the group, so it counts only in the "all" series that the builder adds.
    return [] { return Json{{"IT", {"AAA", "BBB"}}}; };
  }
  static BuildState get(const std::string& key, const std::string& day, Mode mode = Mode::kReal,
                        fendrel::GroupsFn g = groups(), const std::string& source = "nse") {
    return fendrel::get(key, day, mode, std::move(g), source);
  }
  // Polls until the record is ready or failed; bounded.
  static BuildState settled(const std::string& key, const std::string& day, Mode mode = Mode::kReal,
                            const std::string& source = "nse") {
    // Declared outside the poll so the last answer is returned even when the wait times out, and
    // the caller's own checks then show the phase it was stuck in.
    BuildState s;
    EXPECT_TRUE(testing_support::wait_until([&] {
      // Each poll is a real call: the first one starts the build if there is no record, and later
      // ones mark the record as recently used. The fake clock stands still, so a failure stays
      // within its hold and is not rebuilt by polling.
      s = get(key, day, mode, groups(), source);
      return s.phase == Phase::kReady || s.phase == Phase::kError;
    })) << key << " " << day;
    return s;
  }
  // Has to match the name `get` builds for its cache path, with the day before the key.
  std::filesystem::path file(const std::string& day, const std::string& key) const {
    return data_.path() / "cache" / ("breadth_" + day + "_" + key + ".json");
  }

  testing_support::ScopedDataDir data_{"fendrel-test"};
  testing_support::ScopedFakeClock clock_{kStart};
  std::list<FakeExchange> exchanges_;
};

// Follows one build from its first answer to its file, with the exchange held so that the middle
// state can be seen.
TEST_F(BreadthGet, FirstCallStartsOneBuildWhoseProgressLaterCallsSee) {
  FakeExchange& ex = exchange(NEED, true);
  const std::size_t started = fendrel::detail::builds_started();
  const BuildState first = get("k1", "2025-06-30");
  // Progress is 0 for certain, because the answer is copied before the build's thread exists.
  EXPECT_EQ(common::dump(first.to_json(), common::compact_text()),
            R"({"state":"building","done":0,"total":312,"at":1751270400.0,"data":null,"error":""})");
  EXPECT_EQ(fendrel::detail::builds_started(), started + 1);
  // Ranks 0 to 39 answer at once and the older ones are held, so progress comes to rest at exactly
  // 40.
  ASSERT_TRUE(testing_support::wait_until([&] { return get("k1", "2025-06-30").done == 40; }));
  EXPECT_EQ(get("k1", "2025-06-30").phase, Phase::kBuilding);
  EXPECT_EQ(fendrel::detail::builds_started(), started + 1);  // calls during a build start nothing
  // Moved while the build is held, so `at` tells the two moments apart: a building record carries
  // its start, a ready one its end.
  clock_.clock().advance(12.5);
  ex.release();
  const BuildState done = settled("k1", "2025-06-30");
  ASSERT_EQ(done.phase, Phase::kReady);
  const Json j = done.to_json();
  // Key order is part of what is checked: a built record puts `data` and `error` last, unlike one
  // loaded from a file.
  EXPECT_EQ(testing_support::keys_of(j), (std::vector<std::string>{"state", "done", "total", "at", "data", "error"}));
  EXPECT_EQ(j["done"], 312);
  EXPECT_EQ(j["at"], kStart + 12.5);
  EXPECT_EQ(j["error"], "");
  EXPECT_EQ(j["data"]["sessions"], 312);
  EXPECT_EQ(testing_support::keys_of(j["data"]["series"]), (std::vector<std::string>{"IT", "all"}));
  // The file holds the summary as compact ASCII JSON.
  std::ifstream in(file("2025-06-30", "k1"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, common::dump(*done.data, common::compact_text()));
  EXPECT_EQ(fendrel::detail::builds_started(), started + 1);
}

// Clearing memory between the two calls stands in for a restart, leaving the file as the only
// source.
TEST_F(BreadthGet, RestartLoadsTheFileAsReadyWithoutAnErrorKey) {
  FakeExchange& ex = exchange();
  const BuildState built = settled("k1", "2025-06-30");
  ASSERT_EQ(built.phase, Phase::kReady);
  fendrel::detail::reset_state();
  const std::size_t started = fendrel::detail::builds_started();
  const int reads = ex.reads();
  clock_.clock().advance(60.0);
  const BuildState loaded = get("k1", "2025-06-30");
  const Json j = loaded.to_json();
  // The file form has no `error` key and puts `data` second.
  EXPECT_EQ(testing_support::keys_of(j), (std::vector<std::string>{"state", "data", "at", "done", "total"}));
  EXPECT_EQ(j["state"], "ready");
  // `at` is the time of loading, 60 seconds after the build, since the record made from a file is
  // stamped anew.
  EXPECT_EQ(j["at"], kStart + 60.0);
  EXPECT_EQ(j["done"], NEED);
  EXPECT_EQ(j["data"], *built.data);
  EXPECT_EQ(fendrel::detail::builds_started(), started);
  EXPECT_EQ(ex.reads(), reads);
}

TEST_F(BreadthGet, UnusableFilesRebuildAndAreReplaced) {
  // In turn: another version, no version, an object cut short, an array, a bare NaN that parses
  // but is no object, and a byte that is not valid UTF-8. Each must count as no file at all, not
  // as an error.
  const char* const contents[] = {R"({"v":2,"stock":{}})", R"({"stock":{}})", R"({"v":1,"stock":{)", "[1]", "NaN",
                                  "{\"v\":1,\"x\":\"\xff\"}", ""};
  exchange();
  for (const char* content : contents) {
    // Without this the ready record of the previous round would answer from memory and the file
    // would not be looked at.
    fendrel::detail::reset_state();
    std::filesystem::create_directories(file("2025-06-30", "k2").parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // `get` reads the file.
    std::ofstream(file("2025-06-30", "k2"), std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(get("k2", "2025-06-30").phase, Phase::kBuilding) << content;
    EXPECT_EQ(settled("k2", "2025-06-30").phase, Phase::kReady) << content;
    std::ifstream in(file("2025-06-30", "k2"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(common::parse(text)["v"], 1) << content;
  }
  // A NaN token read back is a number like any other.
  fendrel::detail::reset_state();
  std::ofstream(file("2025-06-30", "k2"), std::ios::trunc) << R"({"v":1,"ema":[NaN,1.0,2.0]})";
  const BuildState s = get("k2", "2025-06-30");
  EXPECT_EQ(s.phase, Phase::kReady);
  // Reading allows the NaN token, although a summary written here would hold null in its place.
  EXPECT_TRUE(std::isnan((*s.data)["ema"][0].get<double>()));
}

// Checks both edges, 59 against 60 sessions and 299.9 against 300 seconds.
TEST_F(BreadthGet, TooFewSessionsFailForThreeHundredSeconds) {
  struct {
    int days;
    Phase want;
  } cases[] = {{59, Phase::kError}, {60, Phase::kReady}};
  for (const auto& c : cases) {
    exchange(c.days);
    const BuildState s = settled("few" + std::to_string(c.days), "2025-06-30");
    EXPECT_EQ(s.phase, c.want) << c.days;
    if (c.want == Phase::kReady) {
      EXPECT_EQ((*s.data)["sessions"], 60);
    }
  }
  const BuildState failed = get("few59", "2025-06-30");
  const Json j = failed.to_json();
  EXPECT_EQ(j["state"], "error");
  EXPECT_EQ(j["error"], "Only 59 sessions of NSE bhavcopy could be read.");
  EXPECT_EQ(j["data"], nullptr);
  // Failing leaves the progress as it was, so the record still shows the 59 sessions that were
  // found.
  EXPECT_EQ(j["done"], 59);
  const std::size_t started = fendrel::detail::builds_started();
  EXPECT_FALSE(std::filesystem::exists(file("2025-06-30", "few59")));
  EXPECT_TRUE(std::filesystem::exists(file("2025-06-30", "few60")));
  // The failure was stamped at kStart, as the clock has not moved since. At 299.9 seconds the same
  // record is returned, `at` included.
  clock_.clock().set(kStart + 299.9);
  EXPECT_EQ(get("few59", "2025-06-30").to_json(), j);
  EXPECT_EQ(fendrel::detail::builds_started(), started);
  // The hold is a strict comparison, so an age of exactly 300 is already past it. The new record
  // replaces the old one, with no progress or error text carried over.
  clock_.clock().set(kStart + 300.0);
  const BuildState again = get("few59", "2025-06-30");
  EXPECT_EQ(common::dump(again.to_json(), common::compact_text()),
            R"({"state":"building","done":0,"total":312,"at":1751270700.0,"data":null,"error":""})");
  EXPECT_EQ(fendrel::detail::builds_started(), started + 1);
}

// Eviction works on the prefix of mode and key, so a new day removes its siblings but leaves other
// keys alone.
TEST_F(BreadthGet, ANewBaseDayEvictsTheOtherBaseDaysOfItsModeAndKey) {
  exchange();
  ASSERT_EQ(settled("k3", "2025-06-27").phase, Phase::kReady);
  ASSERT_EQ(settled("other", "2025-06-27").phase, Phase::kReady);
  ASSERT_EQ(settled("k3", "2025-06-30").phase, Phase::kReady);  // evicts k3's 2025-06-27
  const std::size_t started = fendrel::detail::builds_started();
  // A record loaded from a file goes through the memory bound but not through eviction, so from
  // here both of k3's days are held together.
  const BuildState d1 = get("k3", "2025-06-27");
  EXPECT_EQ(d1.form, BuildState::Form::kFile);  // loaded again from its file, nothing built
  EXPECT_EQ(d1.phase, Phase::kReady);
  EXPECT_EQ(get("other", "2025-06-27").form, BuildState::Form::kBuild);  // another key stays
  EXPECT_EQ(get("k3", "2025-06-30").form, BuildState::Form::kBuild);     // loading evicted nothing
  EXPECT_EQ(fendrel::detail::builds_started(), started);
}

// Two pages on different days of one key must not keep restarting each other's build.
TEST_F(BreadthGet, BaseDaysInTurnOnOneKeyStartOneBuildEachAndBothFinish) {
  FakeExchange& ex = exchange(NEED, true);
  const std::size_t started = fendrel::detail::builds_started();
  const char* const days[] = {"2025-06-30", "2025-06-27"};
  for (int poll = 0; poll < 20; ++poll) {
    EXPECT_EQ(get("turn", days[poll % 2]).phase, Phase::kBuilding) << poll;
  }
  // When the second day arrives there is one other unfinished build, fewer than BUILDS_PER_KEY, so
  // eviction stops nothing.
  EXPECT_EQ(fendrel::detail::builds_started(), started + 2);
  EXPECT_EQ(fendrel::detail::builds_running(), 2u);
  ASSERT_TRUE(testing_support::wait_until([&] { return get("turn", days[0]).done == 40; }));
  ex.release();
  BuildState last[2];
  int poll = 0;
  EXPECT_TRUE(testing_support::wait_until([&] {
    // Each slot keeps the latest answer for its own day, so the wait ends only when both days have
    // been seen ready.
    last[poll % 2] = get("turn", days[poll % 2]);
    ++poll;
    return last[0].phase == Phase::kReady && last[1].phase == Phase::kReady;
  }));
  EXPECT_EQ(last[0].form, BuildState::Form::kBuild);
  EXPECT_EQ(last[1].form, BuildState::Form::kBuild);
  EXPECT_EQ((*last[0].data)["baseDay"], "2025-06-30");
  EXPECT_EQ((*last[1].data)["baseDay"], "2025-06-27");
  EXPECT_TRUE(std::filesystem::exists(file(days[0], "turn")));
  EXPECT_TRUE(std::filesystem::exists(file(days[1], "turn")));
  EXPECT_EQ(fendrel::detail::builds_started(), started + 2);
  // A summary is published before its thread counts itself out, so the running count may reach 0 a
  // little after both records are ready.
  EXPECT_TRUE(testing_support::wait_until([] { return fendrel::detail::builds_running() == 0; }));
}

TEST_F(BreadthGet, MockDaysInTurnReachReadyWithTwoBuilds) {
  const std::size_t started = fendrel::detail::builds_started();
  const char* const days[] = {"2025-06-30", "2024-02-29"};
  // Starting both as building means that neither day counts as ready before it has been asked.
  Phase last[2] = {Phase::kBuilding, Phase::kBuilding};
  int poll = 0;
  EXPECT_TRUE(testing_support::wait_until(
      [&] {
        last[poll % 2] = get("web", days[poll % 2], Mode::kMock, [] { return Json::object(); }).phase;
        ++poll;
        return last[0] == Phase::kReady && last[1] == Phase::kReady;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(fendrel::detail::builds_started(), started + 2) << poll << " polls";
}

TEST_F(BreadthGet, AThirdBaseDayStopsTheOldestBuildOfItsKey) {
  static_assert(fendrel::BUILDS_PER_KEY == 2);
  FakeExchange& ex = exchange(NEED, true);
  const std::size_t started = fendrel::detail::builds_started();
  const char* const days[] = {"2025-06-30", "2025-06-27", "2025-06-26"};
  // On the third call two other unfinished builds exist. With BUILDS_PER_KEY = 2 the eviction loop
  // runs for i = 0 only, so the oldest, days[0], is stopped and days[1] goes on.
  for (const char* day : days) EXPECT_EQ(get("three", day).phase, Phase::kBuilding) << day;
  EXPECT_EQ(get("other", days[0]).phase, Phase::kBuilding);  // another key's builds are its own
  EXPECT_EQ(fendrel::detail::builds_started(), started + 4);
  ASSERT_TRUE(testing_support::wait_until([&] { return get("three", days[1]).done > 0; }));
  EXPECT_EQ(fendrel::detail::builds_started(), started + 4);  // the second day's build goes on
  ex.release();
  EXPECT_EQ(settled("three", days[2]).phase, Phase::kReady);
  EXPECT_EQ(settled("other", days[0]).phase, Phase::kReady);
  // Once no build runs, days[1] must have finished too, so the single call below is enough without
  // polling.
  EXPECT_TRUE(testing_support::wait_until([] { return fendrel::detail::builds_running() == 0; }));
  EXPECT_EQ(fendrel::detail::builds_started(), started + 4);
  const BuildState second = get("three", days[1]);
  EXPECT_EQ(second.phase, Phase::kReady);
  // The build form shows that the record stayed in memory: eviction happens when a record is
  // created for a new build, not when one finishes.
  EXPECT_EQ(second.form, BuildState::Form::kBuild);
  // The stopped build wrote nothing; its day builds again when asked.
  EXPECT_FALSE(std::filesystem::exists(file(days[0], "three")));
  EXPECT_TRUE(std::filesystem::exists(file(days[1], "three")));
  EXPECT_TRUE(std::filesystem::exists(file(days[2], "three")));
  // Its record was erased when it was stopped and no file exists, so this call has to start over.
  EXPECT_EQ(get("three", days[0]).phase, Phase::kBuilding);
  EXPECT_EQ(fendrel::detail::builds_started(), started + 5);
}

// Queues more builds than may run and checks that the waiting ones take no thread, keep their
// order of claim and can be dropped.
TEST_F(BreadthGet, BuildsPastTheCapWaitTheirTurnAndADroppedOneNeverStarts) {
  constexpr std::size_t kCap = fendrel::BUILDS_AT_ONCE;
  FakeExchange& ex = exchange(NEED, true);
  const std::size_t started = fendrel::detail::builds_started();
  for (std::size_t k = 0; k < kCap + 2; ++k) {
    const BuildState s = get("cap" + std::to_string(k), "2025-06-30");
    EXPECT_EQ(s.phase, k < kCap ? Phase::kBuilding : Phase::kQueued) << k;
  }
  // A queued record reads "building" on the page, so the phase, and not the text, is what tells
  // the two apart.
  EXPECT_EQ(common::dump(get("cap" + std::to_string(kCap), "2025-06-30").to_json(), common::compact_text()),
            R"({"state":"building","done":0,"total":312,"at":1751270400.0,"data":null,"error":""})");
  // Three days of one key while all run: the oldest waiting one is dropped.
  const char* const days[] = {"2025-06-27", "2025-06-26", "2025-06-25"};
  for (const char* day : days) EXPECT_EQ(get("late", day).phase, Phase::kQueued) << day;
  // Two cap keys and three late days were queued, and the third late day stopped the first: 2 + 3
  // - 1 = 4.
  EXPECT_EQ(fendrel::detail::builds_waiting(), 4u);
  // Only the running builds read: each of them has its four readers held.
  ASSERT_TRUE(testing_support::wait_until([&] { return ex.waiting() == static_cast<int>(4 * kCap); }));
  EXPECT_EQ(fendrel::detail::builds_started(), started + kCap);
  EXPECT_EQ(get("cap" + std::to_string(kCap + 1), "2025-06-30").phase, Phase::kQueued);

  clock_.clock().advance(5.0);
  ex.release();
  for (std::size_t k = 0; k < kCap + 2; ++k) {
    const BuildState s = settled("cap" + std::to_string(k), "2025-06-30");
    ASSERT_EQ(s.phase, Phase::kReady) << k;
    EXPECT_EQ((*s.data)["sessions"], NEED) << k;
  }
  EXPECT_EQ(settled("late", days[1]).phase, Phase::kReady);
  EXPECT_EQ(settled("late", days[2]).phase, Phase::kReady);
  EXPECT_TRUE(testing_support::wait_until([] { return fendrel::detail::builds_running() == 0; }));
  EXPECT_EQ(fendrel::detail::builds_waiting(), 0u);
  // The kCap builds that ran first, then the four that waited. The dropped one was never counted.
  EXPECT_EQ(fendrel::detail::builds_started(), started + kCap + 4);
  EXPECT_FALSE(std::filesystem::exists(file(days[0], "late")));
}

TEST_F(BreadthGet, StoppingTheBuildsDropsTheWaitingOnes) {
  constexpr std::size_t kCap = fendrel::BUILDS_AT_ONCE;
  FakeExchange& ex = exchange(NEED, true);
  const std::size_t started = fendrel::detail::builds_started();
  // Fills all the running places and leaves three builds in line.
  for (std::size_t k = 0; k < kCap + 3; ++k) get("stop" + std::to_string(k), "2025-06-30");
  EXPECT_EQ(fendrel::detail::builds_waiting(), 3u);
  // The held reads go on once the waiting builds are dropped, so none of those can start.
  std::jthread releaser([&ex] {
    testing_support::wait_until([] { return fendrel::detail::builds_waiting() == 0; });
    ex.release();
  });
  // The waiting list is emptied under the lock, and the threads are joined after the lock is let
  // go. That gap is what lets the other thread see 0 waiting and release the reads this call is
  // waiting on.
  fendrel::stop_builds();
  EXPECT_EQ(fendrel::detail::builds_running(), 0u);
  EXPECT_EQ(fendrel::detail::builds_started(), started + kCap);
}

TEST_F(BreadthGet, SummariesPastTheBoundAreReadBackFromTheirFiles) {
  exchange();
  constexpr std::size_t kKeys = fendrel::KEPT_SUMMARIES + 3;
  std::vector<std::string> built;
  // Weak pointers show whether a summary's memory is really gone, which a count of map entries
  // could not.
  std::vector<std::weak_ptr<const Json>> held;
  for (std::size_t k = 0; k < kKeys; ++k) {
    const BuildState s = settled("many" + std::to_string(k), "2025-06-30");
    ASSERT_EQ(s.phase, Phase::kReady) << k;
    built.push_back(common::dump(*s.data, common::compact_text()));
    held.push_back(s.data);
    // Polling a key marks it as used, so the order of use here is the order of building, and past
    // the bound the earliest key leaves.
    EXPECT_EQ(fendrel::detail::summaries_held(), std::min(k + 1, fendrel::KEPT_SUMMARIES)) << k;
  }
  // The oldest three are no longer in memory at all; the newest are.
  for (std::size_t k = 0; k < kKeys; ++k) EXPECT_EQ(held[k].expired(), k < 3) << k;
  const std::size_t started = fendrel::detail::builds_started();
  // Asking many0 loads its file and pushes out many3, many1 pushes out many4, and so on, so each
  // key has just left memory when its turn comes.
  for (std::size_t k = 0; k < kKeys; ++k) {
    const BuildState s = get("many" + std::to_string(k), "2025-06-30");
    ASSERT_EQ(s.phase, Phase::kReady) << k;
    EXPECT_EQ(common::dump(*s.data, common::compact_text()), built[k]) << k;
    // In order, each key asked again is the least recently asked one held: all come back
    // from their files.
    EXPECT_EQ(s.form, BuildState::Form::kFile) << k;
    EXPECT_LE(fendrel::detail::summaries_held(), fendrel::KEPT_SUMMARIES) << k;
  }
  EXPECT_EQ(fendrel::detail::summaries_held(), fendrel::KEPT_SUMMARIES);
  EXPECT_EQ(fendrel::detail::builds_started(), started);
  // The most recently asked stay: the last KEPT_SUMMARIES asked need no file.
  for (std::size_t k = kKeys - fendrel::KEPT_SUMMARIES; k < kKeys; ++k) {
    // With the file gone, a record that was not in memory would have to be built and would answer
    // as building, so a ready phase proves it was held.
    std::filesystem::remove(file("2025-06-30", "many" + std::to_string(k)));
    EXPECT_EQ(get("many" + std::to_string(k), "2025-06-30").phase, Phase::kReady) << k;
  }
  EXPECT_EQ(fendrel::detail::builds_started(), started);
}

TEST_F(BreadthGet, FailuresPastTheirHoldLeaveMemory) {
  exchange(10);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(settled("bad" + std::to_string(k), "2025-06-30").phase, Phase::kError);
  // Later builds succeed, which leaves the three failures as the only records that can expire.
  exchange();
  EXPECT_EQ(settled("good", "2025-06-30").phase, Phase::kReady);
  EXPECT_EQ(fendrel::detail::records_held(), 4u);
  clock_.clock().advance(299.0);
  // This finds its record and returns at once, without applying the memory bound. At 299 seconds
  // the failures would be within their hold in any case.
  EXPECT_EQ(get("good", "2025-06-30").phase, Phase::kReady);
  EXPECT_EQ(fendrel::detail::records_held(), 4u);
  clock_.clock().advance(1.0);
  const std::size_t started = fendrel::detail::builds_started();
  // The next record made drops the failures past their hold; a failure asked again is built
  // anew.
  EXPECT_EQ(get("bad0", "2025-06-30").phase, Phase::kBuilding);
  // What remains is good and the new bad0. The failures bad1 and bad2 went when bad0's record was
  // made.
  EXPECT_EQ(fendrel::detail::records_held(), 2u);
  EXPECT_EQ(fendrel::detail::builds_started(), started + 1);
  EXPECT_EQ(settled("bad0", "2025-06-30").phase, Phase::kReady);
}

// The record's key holds mode, host key and day but not the source, so the source matters only to
// the call that starts the build.
TEST_F(BreadthGet, BseSharesTheNseRecordAndReadsBseWhenItBuilds) {
  FakeExchange& ex = exchange();
  const BuildState nse = settled("k4", "2025-06-30");
  const std::size_t started = fendrel::detail::builds_started();
  // Compares the pointers, not the contents: both callers share one summary.
  EXPECT_EQ(get("k4", "2025-06-30", Mode::kReal, groups(), "bse").data, nse.data);
  EXPECT_EQ(fendrel::detail::builds_started(), started);
  EXPECT_EQ(ex.last_reader(), "nse");
  EXPECT_EQ(settled("k5", "2025-06-30", Mode::kReal, "bse").phase, Phase::kReady);
  EXPECT_EQ(ex.last_reader(), "bse");

  FakeExchange& none = exchange(0);
  struct {
    const char* source;
    const char* want;
  } cases[] = {{"bse", "Only 0 sessions of BSE bhavcopy could be read."},
               {"nse", "Only 0 sessions of NSE bhavcopy could be read."},
               {"mcx", "Only 0 sessions of MCX bhavcopy could be read."}};
  for (const auto& c : cases) {
    const BuildState s = settled(std::string("none-") + c.source, "2025-06-30", Mode::kReal, c.source);
    EXPECT_EQ(s.error, c.want) << c.source;
    // Any source other than "bse" reads through the NSE reader, while the error text names the
    // source as it was asked, in capitals.
    EXPECT_EQ(none.last_reader(), std::string(c.source) == "bse" ? "bse" : "nse") << c.source;
  }
}

// An exception with an empty text is shown by its type's name, so the page always has something to
// display. The last case fails inside the builder, not in the groups function.
TEST_F(BreadthGet, FailuresOfTheBuildBecomeItsErrorText) {
  exchange();
  struct {
    const char* key;
    fendrel::GroupsFn groups;
    const char* want;
  } cases[] = {
      {"e1", [] () -> Json { throw common::ValueError(""); }, "ValueError"},
      {"e2", [] () -> Json { throw ellswin::NseError(""); }, "NseError"},
      {"e3", [] () -> Json { throw std::runtime_error(""); }, "std::runtime_error"},
      {"e4", [] () -> Json { throw common::ValueError("no sectors"); }, "no sectors"},
      {"e5", [] { return Json{{"IT", "AAA"}}; }, "Breadth group IT must be a list of symbols."},
  };
  for (const auto& c : cases) {
    get(c.key, "2025-06-30", Mode::kReal, c.groups);
    // These polls pass the fixture's own groups, but the running build keeps the function given by
    // the call that started it, so the failure is still the case's.
    const BuildState s = settled(c.key, "2025-06-30");
    EXPECT_EQ(s.phase, Phase::kError) << c.key;
    EXPECT_EQ(s.error, c.want) << c.key;
    EXPECT_EQ(s.data, nullptr) << c.key;
  }
}

TEST_F(BreadthGet, GroupsAreAskedOnceAfterEnoughSessions) {
  FakeExchange& ex = exchange();
  // Atomic because the groups function runs on the build's thread while the test reads the count.
  std::atomic<int> asked{0};
  fendrel::GroupsFn counted = [&] {
    ++asked;
    // All sessions have been read by the time the groups are asked, and no day beyond the NEED
    // found ones.
    EXPECT_EQ(ex.reads(), NEED);
    return Json::object();
  };
  get("g1", "2025-06-30", Mode::kReal, counted);
  ASSERT_EQ(settled("g1", "2025-06-30").phase, Phase::kReady);
  EXPECT_EQ(asked.load(), 1);
  exchange(10);
  get("g2", "2025-06-30", Mode::kReal, counted);
  EXPECT_EQ(settled("g2", "2025-06-30").phase, Phase::kError);
  // Ten sessions fail the build before it reaches the groups, so the count stays at 1.
  EXPECT_EQ(asked.load(), 1);
}

TEST_F(BreadthGet, MockBuildsTouchNoFileAndKeepApartFromReal) {
  FakeExchange& ex = exchange();
  const BuildState mock = settled("k6", "2025-06-30", Mode::kMock);
  ASSERT_EQ(mock.phase, Phase::kReady);
  EXPECT_EQ((*mock.data)["sessions"], NEED);
  EXPECT_EQ(ex.reads(), 0);
  // Not even the folder is made, as a mock build has no path to write to.
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "cache"));
  const std::size_t started = fendrel::detail::builds_started();
  EXPECT_EQ(get("k6", "2025-06-30").phase, Phase::kBuilding);  // the real record is another
  EXPECT_EQ(fendrel::detail::builds_started(), started + 1);
  fendrel::detail::reset_state();
  // With memory cleared there is no file for a mock record to come back from, so it builds again.
  EXPECT_EQ(get("k6", "2025-06-30", Mode::kMock).phase, Phase::kBuilding);  // built anew
}

// The arguments are checked before any record, path or build is made. Barring '|' also keeps the
// parts of the record's key apart.
TEST_F(BreadthGet, KeysAndDaysThatCannotNameAFileAreRefused) {
  struct {
    const char* key;
    const char* day;
    const char* want;
  } cases[] = {
      {"k", "../../x", "'../../x' is not a day (YYYY-MM-DD)."},
      {"k", "2025-02-30", "'2025-02-30' is not a day (YYYY-MM-DD)."},
      {"k", "2025-6-30", "'2025-6-30' is not a day (YYYY-MM-DD)."},
      {"k", "", "'' is not a day (YYYY-MM-DD)."},
      {"../k", "2025-06-30", "A breadth key is 1 to 64 letters, digits, '_' or '-'."},
      {"a|b", "2025-06-30", "A breadth key is 1 to 64 letters, digits, '_' or '-'."},
      {"", "2025-06-30", "A breadth key is 1 to 64 letters, digits, '_' or '-'."},
      {"k k", "2025-06-30", "A breadth key is 1 to 64 letters, digits, '_' or '-'."},
      {"\xc3\xa9", "2025-06-30", "A breadth key is 1 to 64 letters, digits, '_' or '-'."},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "2025-06-30",
       "A breadth key is 1 to 64 letters, digits, '_' or '-'."},
  };
  const std::size_t started = fendrel::detail::builds_started();
  for (const auto& c : cases) {
    // Mock mode uses no file but refuses the same arguments, so a key valid in one mode is valid
    // in the other.
    for (Mode mode : {Mode::kReal, Mode::kMock}) {
      EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { get(c.key, c.day, mode); }, c.want))
          << c.key << " " << c.day;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "cache"));
  EXPECT_EQ(fendrel::detail::builds_started(), started);
  // Refused calls read nothing, but the accepted one below starts a real build and needs the fake
  // readers.
  exchange();
  // 64 characters is the longest key accepted.
  EXPECT_EQ(get(std::string(64, 'a'), "2025-06-30").phase, Phase::kBuilding);
}

}  // namespace
