/*
 * Checks when a MemberCache loads its sector lists, what it publishes, and what it serves when a
 * load fails or is stopped. The fixture hands the cache a starter that records thread names and an
 * importer that returns whatever install() last set, so a test can swap the module between loads.
 * The usual path is get() to start a load, wait() to let it finish, and get() again to read the
 * outcome. Time comes from a fake clock, so expiry is reached by advancing it.
 */
#include "screener/members.hpp"

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "common/threads/threads.hpp"
#include "platform/ellswin/ellswin.hpp"
#include "platform/sectors/sectors.hpp"
#include "testing/http_server.hpp"
#include "testing/fake_clock.hpp"

namespace screener {
namespace {

using detail::MemberCache;
constexpr double START = 1.7e9;

// Members "<prefix>1" ... "<prefix>n".
Json listing(const std::string& prefix, int n) {
  Json out = Json::array();
  for (int i = 1; i <= n; ++i) out.push_back({{"symbol", prefix + std::to_string(i)}});
  return out;
}

// Returns a reference into the mapping held by m, so m must outlive its use. An unknown index
// throws, which fails the test instead of passing for an empty list.
const std::vector<std::string>& list_of(const SectorMembers& m, const std::string& index) {
  for (const auto& [name, symbols] : *m.members) {
    if (name == index) return symbols;
  }
  throw std::runtime_error("no " + index);
}

class Members : public ::testing::Test {
 protected:
  // A cache whose thread starts are counted by name.
  MemberCache::Starter counting() {
    // The starter runs inside get() on the calling thread, so started_ needs no lock, while
    // module_ is also read by loads and does.
    return [this](const std::string& name, std::function<void(std::stop_token)> body) {
      started_.push_back(name);
      return common::start_thread(name, std::move(body));
    };
  }
  // The module this test's caches import; the process's own stays untouched, since the
  // module cache may be loading on another thread.
  MemberCache::Importer importing() {
    // Returns a copy made under the lock, so a later install() cannot change the function a
    // running load already holds.
    return [this] {
      std::lock_guard lock(module_mutex_);
      return module_;
    };
  }
  void install(std::optional<sectors::Constituents> fn) {
    std::lock_guard lock(module_mutex_);
    module_ = std::move(fn);
  }

  testing_support::ScopedFakeClock clock_{START};
  std::vector<std::string> started_;
  std::mutex module_mutex_;
  std::optional<sectors::Constituents> module_;  // nullopt: a module that cannot be imported
};

TEST_F(Members, FirstCallServesBuiltInListsAndStartsOneLoad) {
  // Declared before the cache and so destroyed after it: the installed function uses all three by
  // reference from the loading thread.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  install([&](const std::string& index) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    // Characters 6 and 7 of the index name become the prefix: "NIFTY IT" gives IT1, IT2 and IT3,
    // so each list can be traced to its index.
    return listing(index.substr(6, 2), 3);
  });
  MemberCache cache(counting(), importing());
  const SectorMembers first = cache.get();
  EXPECT_FALSE(first.live);
  ASSERT_EQ(first.members->size(), 12u);
  EXPECT_EQ(list_of(first, "NIFTY BANK").front(), "HDFCBANK");
  EXPECT_EQ(started_, std::vector<std::string>{"screener-sectors"});
  EXPECT_FALSE(cache.get().live);  // still loading: nothing new starts
  EXPECT_EQ(started_.size(), 1u);
  {
    // Setting the flag under the waiter's mutex keeps the wake-up from being lost between its test
    // of release and its sleep. Later index calls find release true and do not block.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  cache.wait();
  const SectorMembers loaded = cache.get();
  EXPECT_TRUE(loaded.live);
  EXPECT_EQ(list_of(loaded, "NIFTY IT"), (std::vector<std::string>{"IT1", "IT2", "IT3"}));
  EXPECT_EQ(cache.get().members.get(), loaded.members.get());  // the mapping itself
  EXPECT_EQ(started_.size(), 1u);
}

TEST_F(Members, NextLoadOnlyAfterTheTtl) {
  install([](const std::string&) { return listing("S", 2); });
  MemberCache cache(counting(), importing());
  cache.get();
  cache.wait();
  clock_.clock().advance(MEMBERS_TTL);
  cache.get();
  EXPECT_EQ(started_.size(), 1u);  // exactly the ttl: not older than it
  // A double near START has steps of about 2.4e-7, so adding 0.001 is not rounded away and puts
  // the age just past the ttl.
  clock_.clock().advance(0.001);
  cache.get();
  cache.wait();
  EXPECT_EQ(started_.size(), 2u);
}

TEST_F(Members, WhatALoadPublishes) {
  struct {
    const char* name;
    sectors::Constituents fn;
    bool live;
    // Left empty for the 55-member case, which the loop checks by size and last symbol instead.
    std::vector<std::string> it;  // the NIFTY IT list after the load
  } cases[] = {
      {"every index", [](const std::string&) { return listing("S", 2); }, true, {"S1", "S2"}},
      {"55 members cut to 40", [](const std::string&) { return listing("S", 55); }, true, {}},
      {"eleven of twelve",
       [](const std::string& i) -> Json {
         if (i == "NIFTY IT") throw std::runtime_error("down");
         return listing("S", 1);
       },
       false,
       {"TCS", "INFY", "HCLTECH", "WIPRO", "TECHM", "LTIM", "PERSISTENT", "COFORGE", "MPHASIS", "OFSS"}},
      {"an empty answer counts as loaded",
       [](const std::string& i) { return i == "NIFTY IT" ? Json::array() : listing("S", 1); }, true, {}},
      {"a member without a symbol fails its index",
       [](const std::string& i) { return i == "NIFTY IT" ? Json::parse(R"([{"name": "TCS"}])") : listing("S", 1); },
       false,
       {"TCS", "INFY", "HCLTECH", "WIPRO", "TECHM", "LTIM", "PERSISTENT", "COFORGE", "MPHASIS", "OFSS"}},
      {"unsafe symbols are dropped",
       [](const std::string&) {
         // Of these nine records three survive. Letters outside ASCII, "&" and "-" pass; the empty
         // text, the blank, the semicolon, the slash path, the number 5 and the 25-letter symbol
         // are dropped. Unlike a record with no symbol key, a bad symbol does not fail its index,
         // so the load is still live.
         return Json::parse(R"([{"symbol": "M&M"}, {"symbol": ""}, {"symbol": "A B"}, {"symbol": "X;DROP"},
             {"symbol": 5}, {"symbol": "ABCDEFGHIJKLMNOPQRSTUVWXY"}, {"symbol": "BAJAJ-AUTO"}, {"symbol": "ÄB"},
             {"symbol": "../X"}])");
       },
       true,
       {"M&M", "BAJAJ-AUTO", "ÄB"}},
  };
  for (auto& c : cases) {
    install(c.fn);
    // A new cache per case, since a live mapping outlasts a failed load and would hide the
    // built-in lists the failing cases expect.
    MemberCache cache(counting(), importing());
    cache.get();
    cache.wait();
    const SectorMembers got = cache.get();
    EXPECT_EQ(got.live, c.live) << c.name;
    if (std::string(c.name) == "55 members cut to 40") {
      EXPECT_EQ(list_of(got, "NIFTY IT").size(), 40u);
      EXPECT_EQ(list_of(got, "NIFTY IT").back(), "S40");
    } else {
      EXPECT_EQ(list_of(got, "NIFTY IT"), c.it) << c.name;
    }
  }
}

TEST_F(Members, ModuleThatCannotBeImported) {
  install(std::nullopt);
  MemberCache cache(counting(), importing());
  cache.get();
  cache.wait();
  const SectorMembers got = cache.get();
  EXPECT_FALSE(got.live);
  EXPECT_EQ(list_of(got, "NIFTY MEDIA"), (std::vector<std::string>{"ZEEL", "SUNTV", "PVRINOX", "NETWORK18", "NAZARA"}));
  // got still holds its mapping here, so the new one cannot land on the same address by reuse.
  EXPECT_NE(cache.get().members.get(), got.members.get());  // built-in lists are new each call
  // A failed load uses up the ttl like a good one: the repeated calls at the same clock time start
  // nothing, and the second start comes only after the advance below.
  EXPECT_EQ(started_.size(), 1u);
  clock_.clock().advance(MEMBERS_TTL + 1);
  cache.get();
  cache.wait();
  EXPECT_EQ(started_.size(), 2u);
}

TEST_F(Members, LiveMappingSurvivesAFailedLoad) {
  install([](const std::string&) { return listing("S", 2); });
  MemberCache cache(counting(), importing());
  cache.get();
  cache.wait();
  const SectorMembers live = cache.get();
  ASSERT_TRUE(live.live);
  // The same cache imports again for its second load, so replacing the module here is enough to
  // make that load fail.
  install([](const std::string&) -> Json { throw std::runtime_error("down"); });
  clock_.clock().advance(MEMBERS_TTL + 1);
  cache.get();
  cache.wait();
  const SectorMembers after = cache.get();
  EXPECT_TRUE(after.live);
  EXPECT_EQ(after.members.get(), live.members.get());
  // Two starts show that the failing load really ran, so the unchanged mapping above is not just
  // the first load still being fresh.
  EXPECT_EQ(started_.size(), 2u);
}

TEST_F(Members, AThreadThatCannotStartLeavesTheCacheReady) {
  install([](const std::string&) { return listing("S", 2); });
  int attempts = 0;
  MemberCache cache([&](const std::string& name, std::function<void(std::stop_token)> body) -> std::jthread {
    if (++attempts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return common::start_thread(name, std::move(body));
  }, importing());
  // The starter's exception reaches the caller of get(). The failed start must neither leave the
  // cache marked as loading nor use up the ttl, or the next call, at the same clock time, would
  // not make attempt 2.
  EXPECT_THROW(cache.get(), std::system_error);
  cache.get();  // tries again at once
  cache.wait();
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(cache.get().live);
}

TEST_F(Members, StopEndsALoadWaitingOnTheExchangeAndStartsNoOther) {
  // Declared before the cache, so the server is still there while the cache shuts down its thread.
  testing_support::HttpServer exchange;
  exchange.reply("/api/equity-stockIndices", testing_support::Reply{200, R"({"data": []})", "application/json", {}, 10.0});
  ellswin::detail::clear_caches();
  ellswin::set_nse_base(exchange.base_url());
  install(&sectors::constituents);  // the exchange-backed module
  MemberCache cache(counting(), importing());
  cache.get();
  // Polls for at most 200 x 10 ms, about 2 seconds of real time, so a load that never asks fails
  // the assertion below instead of hanging.
  for (int i = 0; i < 200 && exchange.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(exchange.requests().size(), 1u);  // the first index is being asked
  const auto start = std::chrono::steady_clock::now();
  cache.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(exchange.requests().size(), 1u);  // no further index was asked
  // Past the ttl a running cache would load again; a stopped one keeps serving the built-in lists
  // and started_ stays at 1.
  clock_.clock().advance(MEMBERS_TTL + 1);
  const SectorMembers after = cache.get();
  EXPECT_FALSE(after.live);
  EXPECT_EQ(list_of(after, "NIFTY IT").front(), "TCS");
  EXPECT_EQ(started_.size(), 1u);
  ellswin::set_nse_base(std::string(ellswin::DEFAULT_NSE_BASE));
  ellswin::detail::clear_caches();
}

// No test of this binary reaches the exchange: the module's own cache, which universe()
// and the host entries use, finds no `sectors` module, so it serves the built-in lists
// whenever its load runs. Tests in this process hand their caches their own module and
// never install one here.
class NoExchange : public ::testing::Environment {
 public:
  // The outer optional says whether the override is in place; the nullopt handed to it is the
  // module that cannot be imported.
  void SetUp() override { module_.emplace(std::nullopt); }
  void TearDown() override {
    // Wait first: a load still running after the reset could find the real module.
    detail::members_cache().wait();
    module_.reset();
  }

 private:
  std::optional<sectors::ScopedModule> module_;
};
// The initializer registers the environment before the tests run. GoogleTest takes ownership and
// deletes it, so it must not be deleted here.
[[maybe_unused]] const auto* const NO_EXCHANGE = ::testing::AddGlobalTestEnvironment(new NoExchange);

}  // namespace
}  // namespace screener
