/*
 * Calls the registered entries by name, as a host would, and checks replies, error sentences and
 * time limits. The first fixture gives the process its own data directory and empties the store
 * registry around each test. The second adds a local HTTPS server and points the exchange settings
 * at it, restoring them afterwards. The settings, the registry, the directory and the exchange
 * state belong to the whole process, so a test that left one changed would alter the next. The
 * last test runs the full path from the first update to a reload from disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/pellum/fake_exchange.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"
#include "testing/silent_server.hpp"
#include "testing/waiting.hpp"
#include "testing/sentences.hpp"

namespace pellum {
// Declared by hand, so it must match the definition's parameter type, or the test does not link.
void register_host_entries(common::Registry& r);
}

namespace {

using common::Json;
using testing_support::call_entry;

// The host's data directory of this test process, so the entries never touch the user's.
const std::filesystem::path& host_data_dir() {
  // The function runs once for the process, and the process id in the name keeps test processes
  // that run side by side apart.
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("pellum-host-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    ::setenv("OSTREVANE_DATA_DIR", d.c_str(), 1);
    // Leave nothing behind in the temp folder once the test process ends.
    // The copy is never destroyed, so the exit hook can still read it.
    static const auto* doomed = new std::filesystem::path(d);
    // atexit takes a plain function pointer, so the lambda can capture nothing and reaches the
    // path through the static pointer.
    std::atexit([] {
      // With an error code, a failed removal does not throw while the process is ending.
      std::error_code ec;
      std::filesystem::remove_all(*doomed, ec);
    });
    return d;
  }();
  return dir;
}

struct Entries : ::testing::Test {
  common::Registry r;
  void SetUp() override {
    host_data_dir();
    // Emptied so that the entries have to set the directory themselves; they leave one that is
    // already set alone.
    pellum::DISK_DIR().set("");
    pellum::register_host_entries(r);
    // Stores live on in the registry between calls, so each test starts and ends by dropping them.
    pellum::detail::reset_registry();
  }
  void TearDown() override {
    pellum::detail::reset_registry();
    pellum::DISK_DIR().set("");
  }
};

TEST_F(Entries, StoreEntriesAnswerTheRegistrysStore) {
  const Json cov = call_entry(r, "pellum.store_coverage", Json::array({"btc-usdt", "futures"}));
  // Nothing was served here: the single call alone set the directory.
  EXPECT_EQ(pellum::DISK_DIR().get(), (host_data_dir() / "trades").string());
  EXPECT_EQ(cov["trades"], 0);
  // "btc-usdt" was registered as BTCUSDT, so the lookup below by that name reaches the same store,
  // and trades put into it show up in the entries' replies.
  EXPECT_EQ(pellum::detail::registered_keys(), (std::vector<std::string>{"futures:BTCUSDT"}));
  auto s = pellum::store("BTCUSDT", "futures");
  {
    std::lock_guard guard(s->lock);
    s->chunks = {pellum_test::trades({1, 2, 3}, {10, 20, 30})};
  }
  const Json all = call_entry(r, "pellum.store_arrays", Json::array({"BTCUSDT", "futures"}));
  EXPECT_EQ(testing_support::keys_of(all), (std::vector<std::string>{"id", "t", "p", "q", "side"}));
  EXPECT_EQ(all["id"], Json::array({1, 2, 3}));
  EXPECT_EQ(all["side"], Json::array({1, -1, 1}));
  EXPECT_TRUE(all["p"][0].is_number_float());
  EXPECT_EQ(call_entry(r, "pellum.store_slice", Json::array({"BTCUSDT", "futures", 15}))["t"], Json::array({20, 30}));
  // The first slice, from 15 with no end, gives 20 and 30; an end of 25 leaves only 20.
  EXPECT_EQ(call_entry(r, "pellum.store_slice", Json::array({"BTCUSDT", "futures", 15, 25}))["t"], Json::array({20}));
}

TEST_F(Entries, AggregateRepliesSevenArrays) {
  const Json got = call_entry(r, "pellum.aggregate",
                              Json::array({Json::array({0, 10, 500}), Json::array({100.0, 101.0, 99.0}),
                                           Json::array({1.0, 3.0, 2.0}), Json::array({1, 1, -1}), 100}));
  // The prints at 0 and 10 share a side and lie within the window of 100, so they merge: (100 x 1
  // + 101 x 3) / 4 = 100.75, quantity 4, 2 fills. The print at 500 is later and on the other side,
  // and stands alone.
  EXPECT_EQ(got.dump(), "[[0,500],[100.75,99.0],[4.0,2.0],[1,-1],[100.0,99.0],[101.0,99.0],[2,1]]");
}

TEST_F(Entries, AggregateRefusesBadArrays) {
  struct {
    Json args;
    const char* sentence;
  } cases[] = {
      {Json::array({Json::array({0}), Json::array({1.0, 2.0}), Json::array({1.0}), Json::array({1})}),
       "aggregate needs t, p, q and s of one length; got 1, 2, 1 and 1."},
      {Json::array({Json::array({"x"}), Json::array({1.0}), Json::array({1.0}), Json::array({1})}),
       "t[0] is not a whole number of milliseconds."},
      {Json::array({Json::array({0}), Json::array({1.0}), Json::array({1.0}), Json::array({300})}),
       "s[0] is not a side (+1 or -1)."},
      {Json::array({Json::array({0}), "p", Json::array({1.0}), Json::array({1})}), "p must be a list of numbers."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { call_entry(r, "pellum.aggregate", c.args); }, c.sentence))
        << c.args.dump();
  }
}

}  // namespace

namespace {

struct ExchangeEntries : Entries {
  testing_support::HttpServer server{testing_support::HttpServer::Mode::kHttps,
                                     testing_support::HttpServer::Connections::kKeepOpen};
  // Taken when the fixture is built, before SetUp or the test can change the settings, so TearDown
  // can put them back.
  pellum::ExchangeSettings saved = pellum::exchange_settings();
  void SetUp() override {
    Entries::SetUp();
    pellum::detail::reset_exchange_state();
  }
  void TearDown() override {
    pellum::configure(pellum::settings_json(saved));
    pellum::detail::reset_exchange_state();
    Entries::TearDown();
  }
};

TEST_F(ExchangeEntries, ConfigurePointsTheExchangeAtALocalServer) {
  const Json got = call_entry(r, "pellum.configure",
                              Json::array({{{"spot", server.base_url()},
                                            {"mirror", server.base_url_as("localhost")},
                                            {"futures", server.base_url()},
                                            {"caFile", server.ca_file()}}}));
  EXPECT_EQ(got["spot"], server.base_url());
  EXPECT_EQ(got["caFile"], server.ca_file());
  server.reply("/api/v3/aggTrades", testing_support::json_reply(R"([{"a": 1, "T": 2, "p": "3", "q": "4", "m": true}])"));
  const Json page = call_entry(r, "pellum.binance_fetch", Json::array({"BTCUSDT", "spot", {{"fromId", 1}}}));
  EXPECT_EQ(page[0]["a"], 1);
  // The client adds the symbol and a limit of 1000; fromId comes from the caller's params.
  EXPECT_EQ(server.requests().back().query, "symbol=BTCUSDT&limit=1000&fromId=1");
  // The spot address answered, so the mirror was not needed.
  EXPECT_EQ(call_entry(r, "pellum.binance_mirrored", Json::array()), false);
  EXPECT_EQ(call_entry(r, "pellum.binance_json", Json::array({server.base_url() + "/api/v3/aggTrades"}))[0]["T"], 2);
}

TEST_F(ExchangeEntries, RefusalsNameTheStatusAndForeignAddressesAreRefused) {
  pellum::configure({{"spot", server.base_url()}, {"mirror", server.base_url_as("localhost")},
                     {"futures", server.base_url()}, {"caFile", server.ca_file()}});
  server.reply("/fapi/v1/aggTrades", testing_support::json_reply(R"({"code": -1121})", 400));
  // The HTTP refusal reaches the entry's caller as a ValueError with the status line as its text;
  // the body's own code is not shown.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call_entry(r, "pellum.binance_fetch", Json::array({"NOPE", "futures", Json::object()})); },
      "HTTP Error 400: Bad Request"));
  // Refused by comparing the address with the configured origins, which the sentence lists in the
  // order spot, mirror, futures.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call_entry(r, "pellum.binance_json", Json::array({"https://example.org/api/v3/time"})); },
      "url must be an address of the exchange's REST API (" + server.base_url() + ", " +
          server.base_url_as("localhost") + " or " + server.base_url() + ")."));
}

// A spot and mirror address that take the connection and never answer. The host gives
// each call a budget for outside requests; a shorter one stands in for it here, so the
// test does not wait out the real limits.
TEST_F(ExchangeEntries, AnAddressThatNeverAnswersHoldsNoCallPastItsBudget) {
  const testing_support::SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  const std::string netloc = "127.0.0.1:" + std::to_string(silent.port());
  call_entry(r, "pellum.configure", Json::array({{{"spot", silent.base_url()}, {"mirror", silent.base_url()}}}));
  // 120 s is the longest timeout the entry accepts, so an early end can only come from a shorter
  // limit.
  const Json args = Json::array({silent.base_url() + "/api/v3/ping", 120});
  // The entry opens its own, longer budget inside this one, and the test relies on the shorter of
  // the two holding.
  common::http::CallBudget budget(1.0);
  const auto start = std::chrono::steady_clock::now();
  const std::string said =
      testing_support::error_of<common::ValueError>([&] { call_entry(r, "pellum.binance_json", args); });
  // Only the beginning is compared, because the reason in the brackets is not fixed.
  EXPECT_EQ(said.rfind("Could not reach " + netloc + " (", 0), 0u) << said;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Once the budget is spent, a call fails at once.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1100)) std::this_thread::yield();
  // The budget was opened before `start` was read, so 1.1 s after `start` its one second is surely
  // over.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call_entry(r, "pellum.binance_json", args); },
      "Could not reach " + netloc + " (the call's time for outside requests is spent)."));
}

// Each try waits at most 30 s, whatever the caller asks: the first (spot) try 3 s, the
// mirror's the rest of the caller's time up to that bound.
TEST_F(ExchangeEntries, EachTryIsBoundWhateverTheCallersTimeout) {
  // Two different loopback addresses, so the hook below can tell the spot try from the mirror's by
  // the start of the address. The hook replaces the request, so nothing is connected.
  call_entry(r, "pellum.configure", Json::array({{{"spot", "http://127.0.0.1:9"}, {"mirror", "http://127.0.0.2:9"}}}));
  const struct {
    Json timeout;
    std::vector<double> tries;
  } cases[] = {{120, {3.0, 30.0}}, {30.5, {3.0, 30.0}}, {12, {3.0, 12.0}}, {2, {2.0, 2.0}}, {nullptr, {3.0, 12.0}}};
  for (const auto& c : cases) {
    // Each case starts from fresh state, so the failed spot try of the case before has no say in
    // it.
    pellum::detail::reset_exchange_state();
    std::vector<double> seen;
    pellum::detail::set_https_get([&](const std::string& url, double timeout) -> std::string {
      seen.push_back(timeout);
      // Failing the spot address forces the second try, whose timeout is then recorded too.
      if (url.rfind("http://127.0.0.1:9/", 0) == 0) throw pellum::NetworkError("down");
      return "[]";
    });
    call_entry(r, "pellum.binance_json", Json::array({"http://127.0.0.1:9/api/v3/ping", c.timeout}));
    EXPECT_EQ(seen, c.tries) << c.timeout.dump();
  }
  // The hook refers to a local vector of the loop, so it must not stay in place after the test.
  pellum::detail::set_https_get({});
}

// A weight hold that outlasts the call's budget fails at once rather than sleeping it out.
TEST_F(ExchangeEntries, AHoldPastTheBudgetFailsAtOnce) {
  testing_support::ScopedFakeClock clock(1'700'000'000.0);
  server.reply("/api/v3/ping", testing_support::json_reply("{}"));
  pellum::configure({{"spot", server.base_url()}, {"mirror", server.base_url_as("localhost")},
                     {"caFile", server.ca_file()}});
  const std::string netloc = "127.0.0.1:" + std::to_string(server.port());
  // A hold is given as the time at which it ends: here 50 s ahead, more than the 20 s budget.
  pellum::detail::set_weight_hold(netloc, 1'700'000'000.0 + 50.0);
  {
    common::http::CallBudget budget(20.0);
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { pellum::_https_get(server.base_url() + "/api/v3/ping", 5); },
        "Could not reach " + netloc + " (the exchange holds it past the call's time for outside requests)."));
  }
  // The fake clock has not moved, so the call failed without sleeping.
  EXPECT_EQ(clock.clock().now(), 1'700'000'000.0) << "nothing slept";
  // 5 s fits into a fresh budget of 20 s, so this call sleeps, then asks the server and gets its
  // reply.
  pellum::detail::set_weight_hold(netloc, 1'700'000'000.0 + 5.0);
  {
    common::http::CallBudget budget(20.0);
    EXPECT_EQ(pellum::_https_get(server.base_url() + "/api/v3/ping", 5), "{}");
  }
  EXPECT_NEAR(clock.clock().now() - 1'700'000'000.0, 5.0, 1e-6) << "a hold within the budget is slept out";
}

}  // namespace

namespace {

// A market with a trade every 5 s from 2024-03-08 00:00 UTC to 2024-03-10 12:00 UTC.
constexpr std::int64_t kStart = 1709856000000;
constexpr std::int64_t kStep = 5000;
// The number of the last trade: 60 hours are 216,000 s, which makes 43,200 steps of 5 s.
constexpr std::int64_t kLast = (1710072000000 - kStart) / kStep;

TEST_F(ExchangeEntries, AStoreFillsADayFromTheDailyFileAndPagesAndReloadsItsArchive) {
  testing_support::ScopedFakeClock clock(1710072000.0);  // 2024-03-10 12:00 UTC
  const pellum_test::LoopbackMarket market{kStart, kStep, kLast};
  market.serve(server);
  server.reply("/data/spot/daily/aggTrades/BTCUSDT/BTCUSDT-aggTrades-2024-03-09.zip",
               testing_support::text_reply(market.day_file(kStart + 86400000, kStart + 2 * 86400000), 200,
                                           "application/zip"));
  call_entry(r, "pellum.configure",
             Json::array({{{"spot", server.base_url()}, {"mirror", server.base_url_as("localhost")},
                           {"futures", server.base_url()}, {"archive", server.base_url()},
                           {"caFile", server.ca_file()}}}));
  const Json key = Json::array({"BTCUSDT", "spot"});
  // The update comes first because a want on a store without trades starts no filler: there is
  // nothing to work back from.
  call_entry(r, "pellum.store_update", key);
  const std::int64_t day_ago = 1710072000000 - 86400000;
  call_entry(r, "pellum.store_want", Json::array({"BTCUSDT", "spot", day_ago}));
  ASSERT_TRUE(testing_support::wait_until([&] {
    // Both are needed: filling is also false before a run begins, and complete says that the way
    // back has been finished.
    const Json c = call_entry(r, "pellum.store_coverage", key);
    return c["filling"] == false && c.value("complete", false);
  }, std::chrono::seconds(60)));
  const Json cov = call_entry(r, "pellum.store_coverage", key);
  const std::int64_t from = cov["from"].get<std::int64_t>(), to = cov["to"].get<std::int64_t>();
  // The day file gives the trades from 24 h before its own reading of the clock, a moment
  // after the want: the last step back is one REST page.
  EXPECT_LE(from, day_ago);
  // At most one page of 1000 trades, 5000 s, may lie before the start asked for.
  EXPECT_GT(from, day_ago - 1000 * kStep);
  EXPECT_EQ(to, kStart + kLast * kStep);
  // Both ends count, hence the + 1. A gap, or a trade taken from both the file and a page, would
  // change the total.
  EXPECT_EQ(cov["trades"], (to - from) / kStep + 1);  // every trade between, none twice
  EXPECT_TRUE(cov["hole"].is_null());
  EXPECT_EQ(cov["error"], "");
  // The filler tries a day's file only once, however many passes the run takes.
  EXPECT_EQ(server.count("/data/spot/daily/aggTrades/BTCUSDT/BTCUSDT-aggTrades-2024-03-09.zip"), 1u);
  // A fresh store of the market, as a new process would open it, starts from the archive:
  // the trades of the last 24 h.
  pellum::detail::reset_registry();
  const Json again = call_entry(r, "pellum.store_coverage", key);
  // The start of the last 24 h by the same clock the store reads, in milliseconds.
  const std::int64_t cutoff = static_cast<std::int64_t>((common::now() - 86400.0) * 1000.0);
  EXPECT_EQ(again["to"], to);
  EXPECT_GE(again["from"].get<std::int64_t>(), cutoff);
  // Trades are 5 s apart, so the oldest one kept lies less than one step after the cutoff; a later
  // one would mean that the reload lost trades.
  EXPECT_LT(again["from"].get<std::int64_t>(), cutoff + kStep);
  EXPECT_EQ(again["trades"], (to - again["from"].get<std::int64_t>()) / kStep + 1);
}

}  // namespace
