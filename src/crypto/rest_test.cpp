/*
 * Checks the caching and the error sentences of _get, the query and headers sent through _bybit,
 * and the eviction order of UrlCache. The Rest tests count the requests that reach a local server
 * and move the clock with advance(), so a second request means the cache did not answer. The
 * UrlCache tests need neither: they pass the store times by hand to a cache of their own.
 */
#include <string>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;
using testing_support::text_reply;

class Rest : public VenueTest {};

// A ttl of 0 skips both the lookup and the store, hence two requests and an empty cache.
TEST_F(Rest, TtlZeroNeitherReadsNorWrites) {
  server_.reply("/a", json_reply("[1]"));
  const std::string url = server_.base_url() + "/a";
  _get(url, 0);
  _get(url, 0);
  EXPECT_EQ(server_.count("/a"), 2u);
  EXPECT_EQ(detail::url_cache().size(), 0u);
}

TEST_F(Rest, FreshMeansYoungerThanTheTtl) {
  server_.reply("/a", json_reply("{\"x\": 1}"));
  const std::string url = server_.base_url() + "/a";
  const Shared first = _get(url, 20);
  advance(19.5);
  EXPECT_EQ(_get(url, 20), first);  // the same value object
  EXPECT_EQ(server_.count("/a"), 1u);
  advance(0.5);  // exactly 20 s old: stale
  // The JSON is equal but the pointer is not. Since first is still held, the new answer cannot
  // take over its address.
  EXPECT_NE(_get(url, 20), first);
  EXPECT_EQ(server_.count("/a"), 2u);
}

TEST_F(Rest, EachCallJudgesTheEntryByItsOwnTtl) {
  server_.reply("/a", json_reply("[]"));
  const std::string url = server_.base_url() + "/a";
  _get(url, 3600);
  advance(30);
  _get(url, 3600);
  EXPECT_EQ(server_.count("/a"), 1u);
  // An entry records when it was stored and not for how long it is good. At 30 s old it passes the
  // 3600 s test above and fails this one of 20 s.
  _get(url, 20);
  EXPECT_EQ(server_.count("/a"), 2u);
}

TEST_F(Rest, FailuresAreNeverStored) {
  int calls = 0;
  server_.on("/a", [&](const testing_support::Received&) {
    return ++calls == 1 ? json_reply("[1]") : json_reply("{}", 500);
  });
  const std::string url = server_.base_url() + "/a";
  const Shared first = _get(url, 10);
  // At exactly 10 s the entry is stale, so the next call goes out and meets the 500.
  advance(10);
  EXPECT_EQ(error_of<DataError>([&] { _get(url, 10); }),
            host() + " refused the request (500). Try again in a little while.");
  // find does not look at the age, so it still returns the stale entry. The failed request threw
  // before the store and left the old answer in place.
  const auto kept = detail::url_cache().find(url);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value, first);
}

TEST_F(Rest, SendsTheTwoHeadersAndTheQueryInOrder) {
  server_.reply("/v5/market/tickers", json_reply(R"({"retCode": 0, "result": {"list": []}})"));
  _bybit("/v5/market/tickers", 15, {{"symbol", "BTC USDT"}, {"category", "linear"}, {"a/b", "é"}});
  const auto got = server_.requests().at(0);
  // The parameters keep the order given; a space becomes a plus, and é is escaped as its two UTF-8
  // bytes.
  EXPECT_EQ(got.query, "symbol=BTC+USDT&category=linear&a%2Fb=%C3%A9");
  EXPECT_EQ(got.headers.at("User-Agent"), "Ostrevane/2.0");
  EXPECT_EQ(got.headers.at("Accept"), "application/json");
  for (const char* absent : {"Accept-Encoding", "Expect"}) EXPECT_FALSE(got.headers.contains(absent)) << absent;
  _bybit("/v5/market/tickers", 15, {});
  // The question mark is sent even without parameters, which makes this a different URL and so a
  // different cache key.
  EXPECT_EQ(server_.requests().at(1).query, "");
  // The same parameters in another order are another key.
  _bybit("/v5/market/tickers", 15, {{"category", "linear"}, {"symbol", "BTC USDT"}, {"a/b", "é"}});
  EXPECT_EQ(server_.count("/v5/market/tickers"), 3u);
}

TEST_F(Rest, FailureSentencesNameHostAndPort) {
  // A 200 whose body is not JSON gives the same sentence as a host that cannot be reached.
  server_.reply("/html", text_reply("<html>busy</html>", 200, "text/html"));
  server_.reply("/limited", json_reply("{}", 429));
  server_.reply("/blocked", json_reply("{}", 451));
  const std::string unreachable = "Could not reach " + host() + ". Check the internet.";
  EXPECT_EQ(error_of<DataError>([&] { _get(server_.base_url() + "/html"); }), unreachable);
  EXPECT_EQ(error_of<DataError>([&] { _get(server_.base_url() + "/limited"); }),
            host() + " refused the request (429). Try again in a little while.");
  EXPECT_EQ(error_of<DataError>([&] { _get(server_.base_url() + "/blocked"); }),
            host() + " refused the request (451). Try again in a little while.");
  const std::string dead = dead_base();
  EXPECT_EQ(error_of<DataError>([&] { _get(dead + "/x"); }),
            "Could not reach " + detail::netloc(dead) + ". Check the internet.");
  // The host in the sentence is cut from the URL text, up to the first slash after the scheme, so
  // the space in the port shows up as written.
  EXPECT_EQ(error_of<DataError>([&] { _get("http://127.0.0.1:1 2/x"); }),
            "Could not reach 127.0.0.1:1 2. Check the internet.");
}

TEST(UrlCache, The601stStoreLeaves401) {
  detail::UrlCache cache;
  // Times fall for the first 300 URLs, so the oldest are not the first inserted.
  for (int k = 0; k < 600; ++k) cache.store("u" + std::to_string(k), k < 300 ? 1000.0 - k : 2000.0, nullptr);
  cache.store("u0", 5000.0, nullptr);  // replaced: newer, and keeps its first place
  EXPECT_EQ(cache.size(), 600u);
  // This makes 601 entries, one over the limit; 200 are dropped and 401 stay.
  cache.store("new", 6000.0, nullptr);
  EXPECT_EQ(cache.size(), 401u);
  // find returns an optional entry, so it tests true although the stored value is null.
  EXPECT_TRUE(cache.find("new"));
  EXPECT_TRUE(cache.find("u0"));
  // The oldest 200 are u299 (701) up to u100 (900).
  EXPECT_FALSE(cache.find("u299"));
  EXPECT_FALSE(cache.find("u100"));
  // u99 was stored at 901, just after the last time dropped.
  EXPECT_TRUE(cache.find("u99"));
  EXPECT_TRUE(cache.find("u300"));
}

TEST(UrlCache, EqualTimesGoByFirstInsertion) {
  detail::UrlCache cache;
  for (int k = 0; k < 600; ++k) cache.store("u" + std::to_string(k), 7.0, nullptr);
  // Storing again at the same time keeps the slot's first place, so u5 is still sixth in line and
  // goes with u0 to u199.
  cache.store("u5", 7.0, nullptr);
  cache.store("last", 7.0, nullptr);
  EXPECT_EQ(cache.size(), 401u);
  EXPECT_FALSE(cache.find("u5"));
  EXPECT_FALSE(cache.find("u199"));
  EXPECT_TRUE(cache.find("u200"));
  EXPECT_TRUE(cache.find("last"));
}

}  // namespace
}  // namespace zephrin
