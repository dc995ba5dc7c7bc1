/*
 * Drives market_of and the cached chart client against a loopback server, with a fake clock so
 * that cache ages are exact to the half second. A typical chart test builds a ChartServer, which
 * redirects the feed's base address and empties the shared cache, then sets the clock, registers a
 * reply and calls chart. Cache hits are told from fetches in two ways: by comparing the returned
 * pointers and by counting the requests the server saw. Failures are checked by their full
 * sentence, because that text is what the caller gets.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "feeds/yarvell/test_fixtures.hpp"
#include "feeds/yarvell/yarvell.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace yarvell {
namespace {

using fixtures::ChartServer;
using testing_support::json_reply;
using testing_support::ScopedFakeClock;

const char* const kUnreachable = "Could not reach the public data. Check the internet.";
const char* const kEmpty = "The public data reply was empty. It will come back shortly.";

constexpr auto error_of = &testing_support::error_of<common::ValueError>;

// One bar with a null volume is enough here, since these tests look at the request, the cache and
// the errors, not at candles.
Json small_result() {
  return fixtures::chart_result({{1704665400, 100.0, 101.0, 99.0, 100.5, nullptr}},
                                {{"regularMarketPrice", 100.5}});
}

// An empty "market" falls through to "symbol", and "market" wins when both are filled. Case and
// inner spaces do not matter: "bank nifty" becomes BANKNIFTY.
TEST(YarvellMarketOf, ReadsMarketThenSymbol) {
  struct {
    Json body;
    const char* want;
  } cases[] = {
      {{{"market", "bank nifty"}}, "BANKNIFTY"},
      {{{"symbol", "sensex"}}, "SENSEX"},
      {{{"market", ""}, {"symbol", "NIFTY"}}, "NIFTY"},
      {{{"market", "NIFTY"}, {"symbol", "SENSEX"}}, "NIFTY"},
  };
  for (const auto& c : cases) EXPECT_EQ(market_of(c.body), c.want) << c.body.dump();
}

TEST(YarvellMarketOf, RefusesOtherMarkets) {
  const std::string tail = " is not in the public feed (NIFTY, BANKNIFTY, SENSEX).";
  EXPECT_EQ(error_of([] { market_of(Json::object()); }), "This market" + tail);
  // "NIFTY 50" is the display name in NAMES, not a market key. It is normalised to NIFTY50 before
  // the lookup, and the sentence shows that form.
  EXPECT_EQ(error_of([] { market_of({{"market", "NIFTY 50"}}); }), "NIFTY50" + tail);
  EXPECT_EQ(error_of([] { market_of(Json::array()); }), "This market" + tail);
}

TEST(YarvellChart, RequestsTheEncodedAddressWithTheHeaders) {
  ChartServer service;
  ScopedFakeClock clock(1.7e9);
  service.serve("^NSEI", small_result());
  chart("^NSEI", "5m", "60d", 20);
  auto got = service.server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/v8/finance/chart/%5ENSEI");
  EXPECT_EQ(got[0].query, "interval=5m&range=60d&includePrePost=false");
  EXPECT_EQ(got[0].headers["Accept"], "application/json");
  // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
  // the agent text may change.
  EXPECT_EQ(got[0].headers["User-Agent"].rfind("Mozilla/5.0 (Windows NT 10.0;", 0), 0u);

  // Values put into the address cannot add query keys of their own.
  chart("^NSEI", "5m&x=1", "60d#", 20);
  // Unescaped, the & would start a second key and the # would end the query; they arrive as %26
  // and %23.
  EXPECT_EQ(service.last_query(), "interval=5m%26x%3D1&range=60d%23&includePrePost=false");
}

TEST(YarvellChart, ServesAFreshCopyWithoutARequest) {
  ChartServer service;
  ScopedFakeClock clock(1.7e9);
  service.serve("^NSEI", small_result());
  ChartResult first = chart("^NSEI", "5m", "60d", 20);
  clock.clock().advance(19.5);
  // Comparing pointers proves that the same cached object came back; an equal but newly fetched
  // reply would fail here.
  EXPECT_EQ(chart("^NSEI", "5m", "60d", 20).get(), first.get());
  EXPECT_EQ(service.count("^NSEI"), 1u);
  clock.clock().advance(0.5);  // exactly ttl old
  EXPECT_NE(chart("^NSEI", "5m", "60d", 20).get(), first.get());
  EXPECT_EQ(service.count("^NSEI"), 2u);
  // Another interval or range is another entry.
  chart("^NSEI", "1m", "1d", 20);
  // The ticker is unchanged and the clock has not moved, so only the interval and range in the
  // cache key can cause this third request.
  EXPECT_EQ(service.count("^NSEI"), 3u);
}

TEST(YarvellChart, StaleCopyCoversAFailureForTenMinutes) {
  ChartServer service;
  ScopedFakeClock clock(1.7e9);
  // Atomic because the server's handler reads it while answering, and the test body changes it
  // between calls.
  std::atomic<int> status{200};
  service.server.on(fixtures::chart_path("^NSEI"), [&](const testing_support::Received&) {
    return json_reply(fixtures::chart_body(small_result()), status);
  });
  // With ttl 0 no copy counts as fresh, so each such call tries the service first and a cached
  // copy can only serve as cover for a failure.
  ChartResult first = chart("^NSEI", "5m", "60d", 0);
  status = 500;
  clock.clock().advance(599);
  // The count of 2 shows that the request was made and failed; the 599 s old copy then took its
  // place.
  EXPECT_EQ(chart("^NSEI", "5m", "60d", 0).get(), first.get());
  EXPECT_EQ(service.count("^NSEI"), 2u);
  // With ttl 600 or more a copy under 600 s is fresh, so a failure is never covered.
  EXPECT_EQ(chart("^NSEI", "5m", "60d", 600).get(), first.get());
  EXPECT_EQ(service.count("^NSEI"), 2u);
  clock.clock().advance(1);  // the failed calls left the entry as it was: now 600 s old
  // At exactly 600 s the copy is no longer young enough to cover the failure, so the HTTP error
  // reaches the caller.
  EXPECT_EQ(error_of([] { chart("^NSEI", "5m", "60d", 0); }),
            "Public data is not available right now (HTTP 500). It will come back shortly.");
  status = 200;
  EXPECT_NE(chart("^NSEI", "5m", "60d", 0).get(), first.get());
}

// Three kinds of failure are kept apart: an HTTP error names its status, a body that cannot be
// read as JSON counts as unreachable, and valid JSON without a filled first result counts as
// empty.
TEST(YarvellChart, FailureSentences) {
  ChartServer service;
  ScopedFakeClock clock(1.7e9);
  struct {
    const char* ticker;
    testing_support::Reply reply;
    std::string want;
  } cases[] = {
      {"NF404", json_reply("{}", 404),
       "Public data is not available right now (HTTP 404). It will come back shortly."},
      {"NF503", json_reply("{}", 503),
       "Public data is not available right now (HTTP 503). It will come back shortly."},
      {"NOTJSON", testing_support::text_reply("<html>busy</html>"), kUnreachable},
      {"NOTUTF8", json_reply("{\"chart\": {\"result\": [{\"meta\": {\"shortName\": \"\xff\"}}]}}"),
       kUnreachable},
      {"CHARTNULL", json_reply("{\"chart\": null}"), kEmpty},
      {"RESULTNULL", json_reply("{\"chart\": {\"result\": null}}"), kEmpty},
      {"RESULTEMPTY", json_reply("{\"chart\": {\"result\": []}}"), kEmpty},
      {"FIRSTNULL", json_reply("{\"chart\": {\"result\": [null]}}"), kEmpty},
      {"FIRSTEMPTY", json_reply("{\"chart\": {\"result\": [{}]}}"), kEmpty},
      {"FIRSTNUMBER", json_reply("{\"chart\": {\"result\": [5]}}"), kEmpty},
      {"TOPLIST", json_reply("[1, 2]"), kEmpty},
      {"CHARTLIST", json_reply("{\"chart\": [1]}"), kEmpty},
  };
  for (auto& c : cases) {
    // Each row has its own ticker, so nothing cached for one row can answer for another.
    service.serve_raw(c.ticker, c.reply);
    EXPECT_EQ(error_of([&] { chart(c.ticker, "5m", "60d", 20); }), c.want) << c.ticker;
  }
}

TEST(YarvellChart, UnreachableServiceGivesTheSentence) {
  ScopedFakeClock clock(1.7e9);
  std::string base;
  {
    // The server is destroyed at the end of this scope, which leaves an address where it no longer
    // listens.
    testing_support::HttpServer gone;
    base = gone.base_url();
  }
  set_chart_base(base);
  // No ChartServer does the set-up here, so the cache is emptied by hand; a copy left under the
  // same key would answer without a request.
  detail::clear_chart_cache();
  EXPECT_EQ(error_of([] { chart("^NSEI", "5m", "60d", 20); }), kUnreachable);
  // The base address is shared by the whole process, so it must be put back for the tests that
  // follow.
  set_chart_base(std::string(DEFAULT_CHART_BASE));
}

}  // namespace
}  // namespace yarvell
