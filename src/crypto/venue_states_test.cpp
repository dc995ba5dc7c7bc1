/*
 * Checks how requests to the venues track whether a venue can be reached, and how answer envelopes
 * become either a list or an error sentence. The fake clock moves time to the exact edges of the
 * ten-minute windows, and request counts on the loopback server tell a sent request from a cached
 * or refused one. Some tests point a venue at a dead address and then restore it, so that what
 * follows depends on the remembered state alone.
 */
#include <string>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

class DownStates : public VenueTest {};

// A success counts for less than 600 seconds: at 599 the timeout is still 12 seconds, at exactly
// 600 it drops to 3.
TEST_F(DownStates, TimeoutIsLongOnlyWithinTheRetryOfASuccess) {
  server_.reply("/fapi/v1/time", json_reply("{}"));
  // Held by reference, so the later checks see what the request changes in the shared state.
  const detail::DownState& state = detail::binance_state();
  EXPECT_EQ(detail::timeout_for(state, now()), 3.0);  // cold at start
  _bn("/fapi/v1/time", 0);
  advance(599);
  EXPECT_EQ(detail::timeout_for(state, now()), 12.0);
  advance(1);
  EXPECT_EQ(detail::timeout_for(state, now()), 3.0);
}

TEST_F(DownStates, UnreachableBinanceIsRefusedForTenMinutes) {
  server_.reply("/fapi/v1/premiumIndex", json_reply("[]"));
  _bn("/fapi/v1/premiumIndex", 15);  // a fresh entry, not served while down
  const Venues live = venues();
  const std::string dead = dead_base();
  set_venues(Venues{dead, live.bybit, live.okx});
  const std::string sentence = "Could not reach " + detail::netloc(dead) + ". Check the internet.";
  EXPECT_EQ(error_of<DataError>([] { _bn("/fapi/v1/ticker/24hr", 20); }), sentence);
  EXPECT_TRUE(binance_down());
  // The address works again from here on, so the next refusal can come only from the down state,
  // not from the network.
  set_venues(live);
  // Half a second before the end Binance is still refused. The sentence names the address now set,
  // not the dead one that caused the state, and the unchanged count shows that nothing was sent.
  advance(599.5);
  EXPECT_EQ(error_of<DataError>([] { _bn("/fapi/v1/premiumIndex", 15); }), "Could not reach " + host() + ". Check the internet.");
  EXPECT_EQ(server_.count("/fapi/v1/premiumIndex"), 1u);
  // The window ends at exactly 600 seconds.
  advance(0.5);
  EXPECT_FALSE(binance_down());
  EXPECT_EQ(detail::timeout_for(detail::binance_state(), now()), 3.0);  // back cold
  // The first answer is now far older than its 15 seconds, so this call has to reach the server.
  _bn("/fapi/v1/premiumIndex", 15);
  EXPECT_EQ(server_.count("/fapi/v1/premiumIndex"), 2u);
}

// A 429 is an answer from a reachable venue and leaves it up. A body that is not JSON is treated
// like no connection, even with status 200.
TEST_F(DownStates, NotJsonPutsBinanceDownAndARefusalDoesNot) {
  server_.reply("/fapi/v1/limited", json_reply("{}", 429));
  server_.reply("/fapi/v1/html", testing_support::text_reply("<html>", 200, "text/html"));
  EXPECT_EQ(error_of<DataError>([] { _bn("/fapi/v1/limited", 20); }),
            host() + " refused the request (429). Try again in a little while.");
  EXPECT_FALSE(binance_down());
  EXPECT_EQ(error_of<DataError>([] { _bn("/fapi/v1/html", 20); }), "Could not reach " + host() + ". Check the internet.");
  EXPECT_TRUE(binance_down());
  // The refused request was sent once and not repeated.
  EXPECT_EQ(server_.count("/fapi/v1/limited"), 1u);
}

// After 500 seconds the entry is still fresh for its 3600, so the second call sends nothing, yet
// it still moves ok_at to the present. Cached answers thus keep the long timeout going.
TEST_F(DownStates, CacheHitMovesOkAt) {
  server_.reply("/fapi/v1/premiumIndex", json_reply("[]"));
  _bn("/fapi/v1/premiumIndex", 3600);
  advance(500);
  _bn("/fapi/v1/premiumIndex", 3600);
  EXPECT_EQ(detail::binance_state().ok_at.load(), now());
  EXPECT_EQ(server_.count("/fapi/v1/premiumIndex"), 1u);
}

TEST_F(DownStates, OkxGoesDownWhenUnreachableAndErrorEnvelopesCountAsAnswers) {
  server_.reply("/api/v5/public/funding-rate", json_reply(R"({"code": "51001", "msg": "Instrument ID does not exist"})"));
  EXPECT_EQ(error_of<DataError>([] { _okx("/api/v5/public/funding-rate", 120, {{"instId", "X"}}); }),
            "OKX: Instrument ID does not exist");
  // The error envelope proves that OKX was reached, so ok_at moves and down_until stays at zero
  // although the call threw.
  EXPECT_EQ(detail::okx_state().ok_at.load(), now());
  EXPECT_EQ(detail::okx_state().down_until.load(), 0.0);
  const std::string dead = dead_base();
  // Only OKX gets the dead address. The last check shows that its down state does not spread to
  // Binance.
  set_venues(Venues{venues().binance, venues().bybit, dead});
  EXPECT_EQ(error_of<DataError>([] { _okx("/api/v5/public/open-interest", 20, {}); }),
            "Could not reach " + detail::netloc(dead) + ". Check the internet.");
  EXPECT_EQ(detail::okx_state().down_until.load(), now() + 600);
  EXPECT_FALSE(binance_down());
}

class Envelopes : public VenueTest {};

// The code may be the text "0" or the number 0. A missing code is an error even if a message is
// present, while missing or null data after a good code is an empty list.
TEST_F(Envelopes, OkxAnswers) {
  struct {
    const char* body;
    std::string want;  // the list as JSON, or the sentence
  } cases[] = {
      {R"({"code": "0"})", "[]"},
      {R"({"code": 0, "data": [{"a": 1}]})", R"([{"a":1}])"},
      {R"({"code": "0", "data": null})", "[]"},
      {R"({"code": "50011", "msg": "Too many requests"})", "OKX: Too many requests"},
      {R"({"msg": "no code"})", "OKX: no code"},
      {R"([1, 2])", "OKX: no answer"},
      {R"("text")", "OKX: no answer"},
      {"null", "OKX: no answer"},
  };
  int k = 0;
  for (const auto& c : cases) {
    // A path of its own keeps each case from being answered by another's cache entry.
    const std::string path = "/api/v5/public/case" + std::to_string(k++);
    server_.reply(path, json_reply(c.body));
    std::string got;
    // The list's text and the error sentence land in the same string, so one column of expected
    // values covers both outcomes.
    try {
      got = _okx(path, 0, {}).dump();
    } catch (const DataError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want) << c.body;
  }
}

// Success rests on retCode, not on the message: without a retCode even "OK" is thrown as an error.
// A missing result or list after a good code gives an empty list.
TEST_F(Envelopes, BybitAnswers) {
  struct {
    const char* body;
    std::string want;
  } cases[] = {
      {R"({"retCode": 0, "result": {"list": [{"s": "x"}]}})", R"([{"s":"x"}])"},
      {R"({"retCode": "0", "result": {}})", "[]"},
      {R"({"retCode": 0})", "[]"},
      {R"({"retMsg": "OK", "result": {"list": [1]}})", "Bybit: OK"},
      {R"({"retCode": 10001, "retMsg": "params error"})", "Bybit: params error"},
      {R"([])", "Bybit: no answer"},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string path = "/v5/market/case" + std::to_string(k++);
    server_.reply(path, json_reply(c.body));
    std::string got;
    try {
      got = _bybit(path, 0, {}).dump();
    } catch (const DataError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want) << c.body;
  }
}

// The envelope is cached as it came and judged again on each read, so both calls throw the same
// sentence from one request.
TEST_F(Envelopes, ErrorEnvelopesAreCachedAndBybitNeverRefusesOnItsOwn) {
  server_.reply("/v5/market/kline", json_reply(R"({"retCode": 10006, "retMsg": "Too many visits"})"));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(error_of<DataError>([] { _bybit("/v5/market/kline", 30, {{"symbol", "BTCUSDT"}}); }),
              "Bybit: Too many visits");
  }
  EXPECT_EQ(server_.count("/v5/market/kline"), 1u);
  // Bybit has no down window: after two failures in a row, the next call to the live address goes
  // through without any advance of the clock.
  point_at(dead_base());
  for (int k = 0; k < 2; ++k) EXPECT_NE(error_of<DataError>([] { _bybit("/v5/market/x", 0, {}); }), "(no error)");
  point_at(server_.base_url());
  // This call has no parameters and a lifetime of 0, so the entry stored above does not answer it
  // and the count rises to 2.
  EXPECT_EQ(error_of<DataError>([] { _bybit("/v5/market/kline", 0, {}); }), "Bybit: Too many visits");
  EXPECT_EQ(server_.count("/v5/market/kline"), 2u);
}

}  // namespace
}  // namespace zephrin
