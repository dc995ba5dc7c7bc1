/*
 * Checks the exchange calls at two levels. The first tests send _https_get to loopback HTTPS
 * servers and look at headers, connection reuse, weight holds and errors. The middle ones put the
 * Tries hook in place of _https_get, so that binance_json's choice between spot host and mirror
 * can be followed without a network. The last ones cover the page URLs of binance_fetch and the
 * refusals of configure. Settings, idle connections, holds, the mirror window and the hook are
 * shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/time/clock.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"
#include "testing/sentences.hpp"

namespace {

using common::Json;
using testing_support::HttpServer;
using testing_support::json_reply;
using testing_support::Reply;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A spot host (127.0.0.1), a futures host (the same server as localhost) and a mirror,
// all over HTTPS with connections kept open.
struct Exchange : ::testing::Test {
  HttpServer spot{HttpServer::Mode::kHttps, HttpServer::Connections::kKeepOpen};
  HttpServer mirror{HttpServer::Mode::kHttps, HttpServer::Connections::kKeepOpen};
  pellum::ExchangeSettings saved = pellum::exchange_settings();
  std::string ca = ::testing::TempDir() + "pellum-ca-" + std::to_string(spot.port()) + ".pem";

  void SetUp() override {
    // The two servers have a CA file each but the settings take a single path, so both texts go
    // into one PEM file. The temporary stream closes at the end of this statement, which puts the
    // file on disk before configure names it.
    std::ofstream(ca) << read_text(spot.ca_file()) << read_text(mirror.ca_file());
    pellum::detail::reset_exchange_state();
    pellum::configure({{"spot", spot.base_url()},
                       {"futures", spot.base_url_as("localhost")},
                       {"mirror", mirror.base_url()},
                       {"caFile", ca}});
  }
  void TearDown() override {
    // The hook installed by Tries points at an object local to the test body, already destroyed
    // here, so it must go before anything else can call it.
    pellum::detail::set_https_get({});
    pellum::detail::reset_exchange_state();
    pellum::configure(pellum::settings_json(saved));
    std::remove(ca.c_str());
  }
  std::string spot_netloc() const { return "127.0.0.1:" + std::to_string(spot.port()); }
  std::string futures_netloc() const { return "localhost:" + std::to_string(spot.port()); }
};

// An empty page that reports `weight` as the request weight used in the current minute, the figure
// from which _https_get decides on a hold.
Reply weighted(int weight, int status = 200) {
  Reply r = json_reply("[]", status);
  r.headers.emplace_back("X-MBX-USED-WEIGHT-1M", std::to_string(weight));
  return r;
}

TEST_F(Exchange, SendsThePathAndQueryAndOnlyItsTwoHeaders) {
  spot.reply("/api/v3/ping", json_reply("{}"));
  // The three URLs differ in their tail: no query, a bare "?" and a query with a fragment. The
  // first two must arrive with an empty query, the third without "#frag".
  pellum::_https_get(spot.base_url() + "/api/v3/ping", 5);
  pellum::_https_get(spot.base_url() + "/api/v3/ping?", 5);
  pellum::_https_get(spot.base_url() + "/api/v3/ping?a=1#frag", 5);
  const auto got = spot.requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].query, "");
  EXPECT_EQ(got[1].query, "");
  EXPECT_EQ(got[2].query, "a=1");
  EXPECT_EQ(got[0].headers.at("User-Agent"), "Ostrevane/1.0");
  EXPECT_EQ(got[0].headers.at("Connection"), "keep-alive");
  EXPECT_EQ(got[0].headers.count("Accept-Encoding"), 0u);
  EXPECT_EQ(got[0].headers.count("Accept"), 0u);
  // One connection served all three.
  EXPECT_EQ(got[0].remote_port, got[2].remote_port);
  EXPECT_EQ(pellum::detail::idle_connections(spot_netloc()), 1u);
}

TEST_F(Exchange, UsedWeightAtTheLimitHoldsTheHost) {
  testing_support::ScopedFakeClock clock(1'700'000'012.3);
  struct {
    const char* name;
    bool futures;
    int weight;
    bool held;
  } cases[] = {
      {"futures at 2280", true, 2280, true}, {"futures at 2279", true, 2279, false},
      {"spot at 5400", false, 5400, true},   {"spot at 5399", false, 5399, false},
  };
  for (const auto& c : cases) {
    // Clears the hold left by the case before, which would otherwise delay this request and still
    // be there when an unheld case expects 0.
    pellum::detail::reset_exchange_state();
    spot.reply("/w", weighted(c.weight));
    const std::string base = c.futures ? spot.base_url_as("localhost") : spot.base_url();
    pellum::_https_get(base + "/w", 5);
    const double hold = pellum::detail::weight_hold(c.futures ? futures_netloc() : spot_netloc());
    // A hold ends half a second into the next minute: 1700000012.3 lies in the minute that starts
    // at 1699999980, so the host is held until 1700000040.5.
    EXPECT_EQ(hold, c.held ? (std::floor(1'700'000'012.3 / 60) + 1) * 60 + 0.5 : 0.0) << c.name;
  }
  // The mirror has no weight limit, so even 99999 sets no hold.
  mirror.reply("/w", weighted(99999));
  pellum::_https_get(mirror.base_url() + "/w", 5);
  EXPECT_EQ(pellum::detail::weight_hold("127.0.0.1:" + std::to_string(mirror.port())), 0.0);
}

TEST_F(Exchange, AHeldHostIsSleptOutAtMost61Seconds) {
  spot.reply("/w", json_reply("[]"));
  // `ahead` is how far the hold lies in the future, in seconds. A hold 90 s away is slept for 61 s
  // and the request then goes out all the same; one already past costs nothing.
  struct {
    double ahead;
    double slept;
  } cases[] = {{10, 10}, {90, 61}, {-5, 0}};
  for (const auto& c : cases) {
    testing_support::ScopedFakeClock clock(1'700'000'000.0);
    pellum::detail::set_weight_hold(spot_netloc(), 1'700'000'000.0 + c.ahead);
    pellum::_https_get(spot.base_url() + "/w", 5);
    // Sleeping moves the fake clock, so its advance is the time slept. The tolerance covers
    // rounding of doubles near 1.7e9.
    EXPECT_NEAR(clock.clock().now() - 1'700'000'000.0, c.slept, 1e-6) << c.ahead;
  }
}

TEST_F(Exchange, An429WithAHoldRaisesAndKeepsItsConnection) {
  // 6000 is above the spot limit of 5400, so this reply must both set a hold and raise. Its body
  // is still read to the end, which is what lets the connection go back to the pool.
  Reply r = weighted(6000, 429);
  r.headers.emplace_back("Retry-After", "7");
  spot.reply("/w", r);
  try {
    pellum::_https_get(spot.base_url() + "/w", 5);
    FAIL() << "no error";
  } catch (const pellum::HttpError& e) {
    EXPECT_EQ(e.code(), 429);
    EXPECT_EQ(e.header("retry-after"), "7");
    EXPECT_EQ(e.body(), "[]");
    EXPECT_STREQ(e.what(), "HTTP Error 429: Too Many Requests");
  }
  // No fake clock runs here, so the end of the hold depends on the real time and can only be
  // checked as being set.
  EXPECT_GT(pellum::detail::weight_hold(spot_netloc()), 0.0);
  EXPECT_EQ(pellum::detail::idle_connections(spot_netloc()), 1u);
}

TEST_F(Exchange, ADroppedKeptOpenConnectionIsReplacedOnce) {
  spot.reply("/w", json_reply("[1]"));
  pellum::_https_get(spot.base_url() + "/w", 5);
  ASSERT_EQ(pellum::detail::idle_connections(spot_netloc()), 1u);
  // As the server's idle time-out would, some time later.
  spot.close_idle_connections();
  // The pool still lists the connection that the server has closed. The call has to notice this,
  // open a new one and succeed; the differing remote ports prove the change.
  EXPECT_EQ(pellum::_https_get(spot.base_url() + "/w", 5), "[1]");
  const auto got = spot.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].remote_port, got[1].remote_port);
}

TEST_F(Exchange, AtMostFourIdleConnectionsPerHost) {
  Reply slow = json_reply("[]");
  // The delay makes the five calls overlap, so that none can reuse another's connection. Five are
  // then open at once, and the pool keeps four of them.
  slow.delay = 0.3;
  spot.reply("/slow", slow);
  std::vector<std::thread> calls;
  for (int i = 0; i < 5; ++i) calls.emplace_back([&] { pellum::_https_get(spot.base_url() + "/slow", 5); });
  for (auto& t : calls) t.join();
  EXPECT_EQ(pellum::detail::idle_connections(spot_netloc()), 4u);
}

TEST_F(Exchange, AReplyThatClosesIsNotPooled) {
  Reply closing = json_reply("[]");
  closing.headers.emplace_back("Connection", "close");
  spot.reply("/c", closing);
  pellum::_https_get(spot.base_url() + "/c", 5);
  EXPECT_EQ(pellum::detail::idle_connections(spot_netloc()), 0u);
}

TEST_F(Exchange, ANewConnectionThatFailsIsReportedAtOnce) {
  // Relies on nothing listening on port 1 of the loopback address, so that connecting fails.
  const std::string dead = "https://127.0.0.1:1/w";
  EXPECT_THROW(pellum::_https_get(dead, 2), pellum::NetworkError);
}

// binance_json's tries, as (url, time-out), with canned answers per target.
struct Tries {
  std::vector<std::pair<std::string, double>> seen;
  // Keyed by origin. A request to an origin without an entry makes at() throw, so an unexpected
  // host fails the test.
  std::map<std::string, std::function<std::string()>> answers;
  void install() {
    // Captures `this`, so the object must stay alive and in place while the hook is installed. The
    // try is recorded before its answer runs, which means that tries that throw are counted too.
    pellum::detail::set_https_get([this](const std::string& url, double timeout) {
      seen.emplace_back(url, timeout);
      // Cuts the URL down to its origin, the part before "/api" or else "/fapi". A futures path
      // does not match the first search, because an "f" follows its slash.
      const std::string base = url.substr(0, url.find("/api") == std::string::npos ? url.find("/fapi") : url.find("/api"));
      return answers.at(base)();
    });
  }
};

// Being [[noreturn]], it can be the whole body of a lambda that is declared to return a string.
[[noreturn]] void refuse(long code) {
  throw pellum::HttpError("u", code, "Refused", {}, "");
}

TEST_F(Exchange, FuturesCallsAreNeverMirrored) {
  Tries t;
  // No answer is set for the mirror, so a call to it would throw instead of passing unnoticed.
  t.answers[spot.base_url_as("localhost")] = [] { return std::string("[]"); };
  t.install();
  pellum::binance_json(pellum::FUTURES_PAGE_BASE() + "symbol=X");
  ASSERT_EQ(t.seen.size(), 1u);
  EXPECT_EQ(t.seen[0].second, 12.0);
}

TEST_F(Exchange, SpotFallsBackToTheMirrorAndThenAsksItFirst) {
  testing_support::ScopedFakeClock clock(1'700'000'000.0);
  Tries t;
  t.answers[spot.base_url()] = [] () -> std::string { throw pellum::NetworkError("down"); };
  t.answers[mirror.base_url()] = [] { return std::string("[1]"); };
  t.install();
  EXPECT_FALSE(pellum::binance_mirrored());
  EXPECT_EQ(pellum::binance_json(pellum::SPOT_API() + "aggTrades?symbol=X"), Json::array({1}));
  ASSERT_EQ(t.seen.size(), 2u);
  // With a mirror to fall back on, the spot host gets only 3 s of the default 12; the mirror then
  // gets the full 12.
  EXPECT_EQ(t.seen[0], std::make_pair(pellum::SPOT_API() + "aggTrades?symbol=X", 3.0));
  EXPECT_EQ(t.seen[1], std::make_pair(pellum::MIRROR_API() + "aggTrades?symbol=X", 12.0));
  EXPECT_TRUE(pellum::binance_mirrored());
  t.seen.clear();
  // The mirror's answer opened its window, so it is now asked first, with the caller's whole
  // time-out, and the spot host is not tried.
  pellum::binance_json(pellum::SPOT_API() + "time", 2);
  ASSERT_EQ(t.seen.size(), 1u);
  EXPECT_EQ(t.seen[0], std::make_pair(pellum::MIRROR_API() + "time", 2.0));
  // 21600 s is the full six hours; the window is already closed at that exact moment.
  clock.clock().advance(21600);
  EXPECT_FALSE(pellum::binance_mirrored());
}

TEST_F(Exchange, AShortTimeoutHoldsForBothTries) {
  Tries t;
  t.answers[spot.base_url()] = [] () -> std::string { throw pellum::NetworkError("down"); };
  t.answers[mirror.base_url()] = [] { return std::string("[]"); };
  t.install();
  // The first try gets the smaller of 3 s and the caller's time-out, here 2 s, so a short limit is
  // never lengthened.
  pellum::binance_json(pellum::SPOT_API() + "time", 2);
  ASSERT_EQ(t.seen.size(), 2u);
  EXPECT_EQ(t.seen[0].second, 2.0);
  EXPECT_EQ(t.seen[1].second, 2.0);
}

TEST_F(Exchange, EachFailureOfTheFirstTryMovesOnOrNot) {
  // `tries` counts hosts asked: 1 means that the spot host's result was final, 2 that the mirror
  // was asked as well. A body that is not valid JSON counts as a failure, while a JSON error
  // record is passed on as the answer.
  struct {
    const char* name;
    std::function<std::string()> spot_answer;
    std::size_t tries;
    bool raises;
  } cases[] = {
      {"400 is raised at once", [] () -> std::string { refuse(400); }, 1, true},
      {"429 moves on", [] () -> std::string { refuse(429); }, 2, false},
      {"418 moves on", [] () -> std::string { refuse(418); }, 2, false},
      {"500 moves on", [] () -> std::string { refuse(500); }, 2, false},
      {"HTML moves on", [] { return std::string("<html>proxy</html>"); }, 2, false},
      {"empty body moves on", [] { return std::string(); }, 2, false},
      {"non-UTF-8 moves on", [] { return std::string("[\"\xff\"]"); }, 2, false},
      {"an error record is an answer", [] { return std::string("{\"code\": -1121}"); }, 1, false},
  };
  for (const auto& c : cases) {
    // A case that reached the mirror leaves its window open. Without this reset the next case
    // would start at the mirror and its count would be wrong.
    pellum::detail::reset_exchange_state();
    Tries t;
    t.answers[spot.base_url()] = c.spot_answer;
    t.answers[mirror.base_url()] = [] { return std::string("[]"); };
    t.install();
    bool raised = false;
    try {
      pellum::binance_json(pellum::SPOT_API() + "aggTrades");
    } catch (const pellum::HttpError&) {
      raised = true;
    }
    EXPECT_EQ(t.seen.size(), c.tries) << c.name;
    EXPECT_EQ(raised, c.raises) << c.name;
  }
}

TEST_F(Exchange, TheLastTrysFailureReachesTheCaller) {
  Tries t;
  t.answers[spot.base_url()] = [] () -> std::string { refuse(503); };
  t.answers[mirror.base_url()] = [] { return std::string("<html>"); };
  t.install();
  EXPECT_THROW(pellum::binance_json(pellum::SPOT_API() + "aggTrades"), common::ValueError);
  // The installed hook looks answers up at call time, so a changed entry takes effect without a
  // new install. 502 is the mirror's code and 503 the spot host's, which shows whose failure came
  // through.
  t.answers[mirror.base_url()] = [] () -> std::string { refuse(502); };
  try {
    pellum::binance_json(pellum::SPOT_API() + "aggTrades");
  } catch (const pellum::HttpError& e) {
    EXPECT_EQ(e.code(), 502);
  }
}

TEST_F(Exchange, FetchAsksThePageOfItsKind) {
  spot.reply("/api/v3/aggTrades", json_reply("[]"));
  spot.reply("/fapi/v1/aggTrades", json_reply("[]"));
  pellum::binance_fetch("BTCUSDT", "futures", Json::object());
  pellum::binance_fetch("BTCUSDT", "spot", {{"fromId", 5}});
  // Only the exact text "futures" selects the futures page, so "Futures" goes to spot. A given
  // limit replaces the default 1000 in its place, and the query order stays symbol, limit, fromId.
  pellum::binance_fetch("BTCUSDT", "Futures", {{"limit", 10}, {"fromId", 7}});
  pellum::binance_fetch("ÄB C", "spot", Json::object());
  const auto got = spot.requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].path, "/fapi/v1/aggTrades");
  EXPECT_EQ(got[0].query, "symbol=BTCUSDT&limit=1000");
  EXPECT_EQ(got[1].path, "/api/v3/aggTrades");
  EXPECT_EQ(got[1].query, "symbol=BTCUSDT&limit=1000&fromId=5");
  EXPECT_EQ(got[2].path, "/api/v3/aggTrades");
  EXPECT_EQ(got[2].query, "symbol=BTCUSDT&limit=10&fromId=7");
  // The symbol is form-encoded from its UTF-8 bytes: "Ä" becomes %C3%84 and the space a plus sign.
  EXPECT_EQ(got[3].query, "symbol=%C3%84B+C&limit=1000");
}

TEST_F(Exchange, ConfigureRefusesUnknownAndBadSettings) {
  struct {
    Json record;
    const char* sentence;
  } cases[] = {
      {{{"spot", 5}}, "pellum setting \"spot\" must be a text."},
      {{{"spot", "ftp://x"}}, "pellum setting \"spot\" must be an http(s) address, not 'ftp://x'."},
      {{{"proxy", "x"}}, "pellum has no setting \"proxy\"."},
      {Json::array(), "pellum settings must be a record."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { pellum::configure(c.record); }, c.sentence));
  }
  // The trailing slash is dropped because the REST bases are built by appending paths that begin
  // with one.
  EXPECT_EQ(pellum::configure({{"archive", "https://127.0.0.1:9/"}}).archive, "https://127.0.0.1:9");
}

}  // namespace
