/*
 * Checks search() against a local server: which items become rows, what is sent, how long and how
 * many texts are cached, and which sentence a failure gives. The fake clock moves entries past
 * their ten minutes, and the server's request count tells a cached answer from a new search. The
 * accepted logo host is replaced for each test and put back afterwards.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/test_fixtures.hpp"
#include "testing/fake_clock.hpp"

namespace hallix {
namespace {

using fixtures::error_of;

class HallixSearch : public ::testing::Test {
 protected:
  void SetUp() override { set_logo_host("img.example.test"); }
  void TearDown() override { set_logo_host(std::string(DEFAULT_LOGO_HOST)); }

  fixtures::Services services;
  testing_support::ScopedFakeClock clock{1.7e9};
};

TEST_F(HallixSearch, EmptyTextSendsNothing) {
  // No "q", blanks only and null all come down to an empty text, which is answered without a
  // request.
  for (const Json& body : {Json::object(), Json{{"q", "   "}}, Json{{"q", nullptr}}}) {
    EXPECT_EQ(common::dump(search(body)),
              "{\"provider\": \"world\", \"results\": [], \"total\": 0, \"hasMore\": false, "
              "\"complete\": false, \"scope\": \"provider-search\"}");
  }
  EXPECT_EQ(services.searches(), 0u);
}

// Seven items go in and three rows come out. The currency pair, the symbol with a blank, the
// symbol of 25 letters and the bare string are dropped without an error.
TEST_F(HallixSearch, RowsAreFilteredAndShaped) {
  services.serve_search(Json::array({
      {{"symbol", "aapl"}, {"quoteType", "EQUITY"}, {"shortname", "Apple Inc."}, {"exchange", "NMS"},
       {"exchDisp", "NASDAQ"}, {"logoUrl", "https://img.example.test/apple.png"}},
      {{"symbol", "EURUSD=X"}, {"quoteType", "CURRENCY"}, {"shortname", "EUR/USD"}},
      {{"symbol", "BRK B"}, {"quoteType", "EQUITY"}},
      {{"symbol", std::string(25, 'A')}, {"quoteType", "EQUITY"}},
      {{"symbol", "QQQ"}, {"quoteType", "etf"}, {"longname", std::string(70, 'n')}, {"exchange", "VIE"},
       {"exchDisp", "Vienna"}, {"logoUrl", "http://img.example.test/qqq.png"}},
      {{"symbol", "RELIANCE.NS"}, {"quoteType", "EQUITY"}, {"exchange", "NSI"},
       {"logoUrl", "https://elsewhere.test/r.png"}},
      "not a row",
  }));
  Json reply = search({{"q", " apple "}});
  ASSERT_EQ(reply["total"], 3);
  EXPECT_EQ(common::dump(reply["results"][0]),
            "{\"symbol\": \"AAPL\", \"label\": \"AAPL\", \"name\": \"Apple Inc.\", \"exchange\": "
            "\"NASDAQ\", \"kind\": \"stock\", \"hasLogo\": true}");
  // There is no short name, so the long one is taken and cut from 70 to 60 letters.
  EXPECT_EQ(reply["results"][1]["name"], std::string(60, 'n'));
  EXPECT_EQ(reply["results"][1]["exchange"], "VIENNA");
  EXPECT_EQ(reply["results"][1]["kind"], "etf");
  // Neither name is given, so the symbol fills in.
  EXPECT_EQ(reply["results"][2]["name"], "RELIANCE.NS");
  EXPECT_EQ(reply["results"][2]["label"], "RELIANCE");
  // The address is on a host that is not accepted, yet the flag tells only that the row had one.
  EXPECT_EQ(reply["results"][2]["hasLogo"], true);

  auto got = services.chart.server.requests().back();
  EXPECT_EQ(got.query, "q=apple&quotesCount=25&newsCount=0&listsCount=0&enableFuzzyQuery=false"
                       "&enableLogoUrl=true");
  EXPECT_EQ(got.headers["Accept"], "application/json");
}

TEST_F(HallixSearch, CachedByUpperCaseTextForTenMinutes) {
  services.serve_search(Json::array({{{"symbol", "AAPL"}, {"quoteType", "EQUITY"}}}));
  search({{"q", "apple"}});
  EXPECT_EQ(search({{"q", "APPLE"}})["total"], 1);
  EXPECT_EQ(search({{"q", "\xe3\x80\x80" "apple\xe3\x80\x80"}})["total"], 1);  // ideographic spaces
  EXPECT_EQ(services.searches(), 1u);
  // The limit itself is already stale: an entry aged exactly 600 seconds is fetched again.
  clock.clock().advance(600);
  search({{"q", "Apple"}});
  EXPECT_EQ(services.searches(), 2u);
}

// The seven characters of "a b/c&d" and 33 of the x's make up the 40 that are kept, counted before
// escaping.
TEST_F(HallixSearch, LongTextIsCutAndEncoded) {
  services.serve_search(Json::array());
  search({{"q", "a b/c&d" + std::string(50, 'x')}});
  EXPECT_EQ(services.chart.server.requests().back().query.substr(0, 20), "q=a%20b/c%26dxxxxxxx");
  const std::string sent = services.chart.server.requests().back().query;
  // The typed & went out as %26, so the first literal & ends the value of q.
  EXPECT_EQ(sent.substr(0, sent.find('&', 14)), "q=a%20b/c%26d" + std::string(33, 'x'));
  // Upper case and a tail beyond 40 characters lead to the same key, so the cached entry answers.
  search({{"q", "A B/C&D" + std::string(33, 'X') + "ignored"}});
  EXPECT_EQ(services.searches(), 1u);
}

TEST_F(HallixSearch, KeepsThreeHundredTexts) {
  services.serve_search(Json::array());
  // The loop includes 300, so 301 texts go through a cache that holds 300.
  for (int i = 0; i <= 300; ++i) search({{"q", "q" + std::to_string(i)}});
  EXPECT_EQ(services.searches(), 301u);
  // Asked before q0, because fetching q0 again pushes out the next in line, which is q1.
  search({{"q", "q1"}});  // still cached
  EXPECT_EQ(services.searches(), 301u);
  search({{"q", "q0"}});  // the earliest was pushed out
  EXPECT_EQ(services.searches(), 302u);
}

// Refreshing q0 leaves it first in line, so "new" pushes it out and q1 stays. The last two
// searches then both reach the server: q1 because it is stale, q0 because it is gone. Had the
// refresh moved q0 to the back, it would still be cached and the count would rise by 1 only.
TEST_F(HallixSearch, RefreshKeepsTheRemovalPlace) {
  services.serve_search(Json::array());
  for (int i = 0; i < 300; ++i) search({{"q", "q" + std::to_string(i)}});
  clock.clock().advance(600);
  search({{"q", "q0"}});  // refreshed, still first in line
  search({{"q", "new"}});
  const std::size_t before = services.searches();
  search({{"q", "q1"}});  // kept, though stale: a refetch, not a miss
  search({{"q", "q0"}});
  EXPECT_EQ(services.searches(), before + 2);
  clock.clock().advance(1);
  const std::size_t after = services.searches();
  // Stored one second ago, and still held after q0 came back in.
  search({{"q", "new"}});
  EXPECT_EQ(services.searches(), after);  // fresh
}

TEST_F(HallixSearch, FailureSentencesAndNothingCached) {
  services.chart.server.reply(fixtures::kSearchPath, testing_support::json_reply("{}", 429));
  EXPECT_EQ(error_of([] { search({{"q", "x"}}); }),
            "Stock search did not work just now (HTTP 429). Try again in a moment.");
  services.chart.server.reply(fixtures::kSearchPath, testing_support::text_reply("<html>"));
  EXPECT_EQ(error_of([] { search({{"q", "x"}}); }), "Could not reach stock search. Check the internet.");
  services.chart.server.reply(fixtures::kSearchPath, testing_support::json_reply("[1]"));
  EXPECT_EQ(error_of([] { search({{"q", "x"}}); }), "Could not reach stock search. Check the internet.");
  // The lone \xc3 starts a two-byte character that never ends, so the whole reply is refused
  // although its JSON shape is right.
  services.chart.server.reply(
      fixtures::kSearchPath,
      testing_support::json_reply("{\"quotes\": [{\"symbol\": \"X\", \"quoteType\": \"EQUITY\", "
                                  "\"shortname\": \"\xc3\"}]}"));
  EXPECT_EQ(error_of([] { search({{"q", "x"}}); }), "Could not reach stock search. Check the internet.");
  services.serve_search(Json::array({{{"symbol", "X"}, {"quoteType", "EQUITY"}}}));
  EXPECT_EQ(search({{"q", "x"}})["total"], 1);
  // The same text reached the server all five times, so none of the four failures was cached.
  EXPECT_EQ(services.searches(), 5u);

  // Nothing is expected to listen on port 1, so the connection itself fails. The text is a new one
  // because "x" is cached by now.
  set_search_base("http://127.0.0.1:1");
  EXPECT_EQ(error_of([] { search({{"q", "y"}}); }), "Could not reach stock search. Check the internet.");
}

}  // namespace
}  // namespace hallix
