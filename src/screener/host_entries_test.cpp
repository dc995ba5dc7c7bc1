/*
 * Calls the screener's entries the way a host does, by name and with a JSON argument array, and
 * checks the replies and the exact refusal sentences. Where a result is too large to spell out, it
 * is compared with a direct call of the underlying function. The last part runs in a child process
 * and proves that the exit hooks end a member load stuck on a silent server.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "common/json/json_text.hpp"
#include "platform/ellswin/ellswin.hpp"
#include "platform/sectors/sectors.hpp"
#include "screener/members.hpp"
#include "screener/screener.hpp"
#include "screener/scan/test_scans.hpp"

namespace screener {
// Declared by hand, so it must be kept in step with the definition in host_entries.cpp.
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

// Registers everything afresh on each call and uses the parsed-JSON form. The registry is new each
// time, but the member cache behind it is shared by the whole process. An unknown name throws
// runtime_error, which refusal() doesn't catch, so a misspelt name can't pass for a refusal.
Json call(const std::string& name, const Json& args) {
  common::Registry r;
  register_host_entries(r);
  const common::Entry* entry = r.find(name);
  if (entry == nullptr) throw std::runtime_error("no entry " + name);
  return (*entry)(args);
}

// An empty result means nothing was refused, so it can't match an expected sentence.
std::string refusal(const std::string& name, const Json& args) {
  try {
    call(name, args);
  } catch (const common::ValueError& e) {
    return e.what();
  }
  return "";
}

TEST(HostEntries, SeriesTakeAListAndALength) {
  EXPECT_EQ(call("screener.sma", Json::parse("[[1, 2, 3, 4], 2]")).dump(), "[null,1.5,2.5,3.5]");
  // The first value is the mean of 1, 2 and 3, which is 2. Each later one moves halfway to the new
  // item, as 2 / (3 + 1) = 0.5: 4 gives 3 and 5 gives 4.
  EXPECT_EQ(call("screener.ema", Json::parse("[[1, 2, 3, 4, 5], 3]")).dump(), "[null,null,2.0,3.0,4.0]");
  // The null between 2 and 4 is passed over without restarting the count, so the first average is
  // (2 + 4) / 2 = 3.
  EXPECT_EQ(call("screener.rma", Json::parse("[[null, 2, null, 4], 2]")).dump(), "[null,null,null,3.0]");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[[1, \"x\"], 2]")),
            "Every item of the series must be a number or null.");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[5, 2]")), "The series must be a list of numbers.");
  // The series comes before the length, so with both wrong the series is named.
  EXPECT_EQ(refusal("screener.sma", Json::parse("[5]")), "The series must be a list of numbers.");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[[1]]")), "The argument \"length\" must be a whole number.");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[[1], 1.5]")), "The argument \"length\" must be a whole number.");
  // Zero is a whole number, so it passes the argument check and is refused with the sentence about
  // averages instead.
  EXPECT_EQ(refusal("screener.ema", Json::parse("[[1], 0]")), "The length of an average must be at least 1.");
}

TEST(HostEntries, ParamsTakeTheSettingsRecord) {
  // A fractional length is cut to a whole number, not refused.
  EXPECT_EQ(call("screener.params", Json::parse(R"([{"dmiLen": 14.5}])"))["dmiLen"], 14);
  EXPECT_EQ(call("screener.params", Json::array())["emaLen"], 50);
  EXPECT_EQ(refusal("screener.params", Json::parse("[[1]]")), "The settings must be a record.");
}

TEST(HostEntries, UniverseWatchlistAndMembers) {
  const Json u = call("screener.universe", Json::parse(R"(["WATCHLIST", "nse:tcs"])"));
  EXPECT_EQ(u.dump(),
            R"([[{"key":"NSE:TCS","provider":"indian","symbol":"TCS","exchange":"NSE","sector":"WATCH","label":"TCS","alts":[]}],)"
            R"({"key":"NSE:NIFTY","provider":"indian","symbol":"NIFTY","exchange":"NSE","sector":"INDEX","label":"NIFTY","alts":[]}])");
  // The count is fixed, so adding or removing a crypto symbol means changing it here.
  EXPECT_EQ(call("screener.universe", Json::parse(R"(["CRYPTO"])"))[0].size(), 39u);
  EXPECT_EQ(refusal("screener.universe", Json::parse(R"(["WATCHLIST", null])")),
            "The watchlist is empty. Add symbols in Settings, e.g. NSE:RELIANCE, BINANCE:BTCUSDT, MT5:EURUSD");
  EXPECT_EQ(refusal("screener.universe", Json::parse("[5]")), "The argument \"market\" must be a text.");
  // Both spellings name the same pair and must collapse into one entry.
  EXPECT_EQ(call("screener.parse_watchlist", Json::parse(R"(["BTCUSDT, BTC/USDT"])")).size(), 1u);
  EXPECT_EQ(call("screener.parse_watchlist", Json::array()).dump(), "[]");
  // This uses the process-wide cache and may start a real background load. Whether the lists are
  // live depends on that load, so only the flag's type is checked.
  const Json m = call("screener.sector_members", Json::array());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].size(), 12u);
  EXPECT_EQ(m[0].begin().key(), "NIFTY BANK");
  EXPECT_TRUE(m[1].is_boolean());
}

TEST(HostEntries, IntervalsBarTimingAndWeeks) {
  EXPECT_EQ(call("screener.scan_interval", Json::parse(R"([" 15M "])")), "15m");
  EXPECT_EQ(call("screener.scan_interval", Json::array()), "1d");
  const Json candles = Json::parse(R"([{"time": 1735516800}])");
  EXPECT_EQ(call("screener.bar_open", Json::array({candles, "15m", "binance", 1735516800 + 899})), true);
  EXPECT_EQ(call("screener.bar_open", Json::array({candles, "15m", "binance", 1735516800 + 900})), false);
  EXPECT_EQ(refusal("screener.bar_open", Json::array({candles, "15m", "binance", "soon"})),
            "The argument \"now\" must be a number or null.");
  EXPECT_EQ(refusal("screener.bar_open", Json::array({candles, 15, "binance"})),
            "The argument \"interval\" must be a text.");
  // A single daily candle makes up its week alone and comes back unchanged.
  EXPECT_EQ(call("screener.weekly", Json::array({candles})), candles);
  EXPECT_EQ(refusal("screener.weekly", Json::array()), "The daily candles must be a list.");
}

TEST(HostEntries, EngineGradeAndMovePower) {
  const Json candles = test_scans::walk(60);
  const Json p = params(Json::object());
  const Json row = call("screener.engine", Json::array({candles, p}));
  EXPECT_EQ(row, engine(candles, p));
  EXPECT_EQ(call("screener.engine", Json::array({candles, p, true})), engine(candles, p, NewestBar::forming));
  EXPECT_EQ(call("screener.engine", Json::array({candles, p, nullptr})), row);
  // 29 candles are too few for a row, and the answer is null, not an error.
  EXPECT_EQ(call("screener.engine", Json::array({test_scans::walk(29), p})), nullptr);
  EXPECT_EQ(refusal("screener.engine", Json::array({candles, p, 1})), "The argument \"forming\" must be true or false.");
  // The text form reads the candles straight from the request and answers the same bytes.
  common::Registry r;
  register_host_entries(r);
  const common::TextEntry* text = r.find_text("screener.engine");
  ASSERT_NE(text, nullptr);
  const std::string body = common::dump(Json::array({candles, p, true}), common::compact_text());
  const auto reply = (*text)(body, common::compact_text());
  // An empty reply would mean the text form had declined the request, so this shows that it really
  // handled it.
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, common::dump(engine(candles, p, NewestBar::forming), common::compact_text()));

  EXPECT_EQ(call("screener.grade", Json::array({row})), grade(row));
  EXPECT_EQ(call("screener.grade", Json::array()), "");
  EXPECT_EQ(call("screener.move_power", Json::array({row})), move_power(row, "High"));
  EXPECT_EQ(call("screener.move_power", Json::array({row, "Low"})), move_power(row, "Low"));
  // The number becomes the text "5", which is neither High nor Low.
  EXPECT_EQ(call("screener.move_power", Json::array({row, 5})), move_power(row, "5"));
  EXPECT_EQ(refusal("screener.move_power", Json::array({Json::object()})), "Move power needs the row's \"net\".");
}

// A port on 127.0.0.1 that takes connections and never answers: the kernel completes them
// in the backlog, so no thread of the test serves them.
int silent_port() {
  // The socket is deliberately left open, since closing it would make connections fail at once
  // instead of hanging.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left at zero, so the system picks a free one and getsockname reads it back. Exit
  // code 3 makes a setup failure differ from a slow stop, which exits with 2.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::exit(3);
  return ntohs(a.sin_port);
}

// The host's exit hooks end a member load that still waits on the exchange, so the process
// ends promptly and no load outlives the state it uses.
void exit_while_a_load_waits() {
  // The address and the module must be in place before get() below, because that call starts the
  // load that uses them.
  ellswin::set_nse_base("http://127.0.0.1:" + std::to_string(silent_port()));
  sectors::ScopedModule live{sectors::Constituents(&sectors::constituents)};
  common::Registry r;
  register_host_entries(r);
  detail::members_cache().get();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first request is out
  ::alarm(10);  // a load left running would hold wait() for minutes
  const auto start = std::chrono::steady_clock::now();
  // This runs the hook that register_host_entries added, which calls stop() on the cache.
  r.run_exit_hooks();
  detail::members_cache().wait();  // returns at once: the hooks joined the load
  // Code 0 needs the hooks to finish within three seconds. If they hang, the alarm kills the
  // process by signal, which doesn't count as a normal exit either.
  std::exit(std::chrono::steady_clock::now() - start < std::chrono::seconds(3) ? 0 : 2);
}

TEST(HostEntriesDeathTest, ExitHooksEndAMemberLoadWaitingOnTheExchange) {
  // This style runs the test binary again for the child, so it doesn't fork a process that already
  // has threads. The changed address and the cache's permanent stop stay in the child and can't
  // affect other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_while_a_load_waits(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace screener
