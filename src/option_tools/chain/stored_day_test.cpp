// The chain pages through run(body) on the data layer itself: a day recorded into a
// temporary minute store (two expiries), and the synthetic MOCK market.
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

// The minute store stays open for the whole test program, so this day is filed under an
// underlying no other test records.
class StoredDay : public fixtures::DataDirTest {
 protected:
  void SetUp() override {
    fixtures::DataDirTest::SetUp();
    // Records minutes 0 to 40, ten more than call() asks to see, so a page that read past the
    // minute shown would give different figures. The totals make each minute recognisable: the
    // near expiry's call OI and the next expiry's put OI grow by 1 a minute, while the contracts'
    // own OI stays the same.
    for (int m = 0; m <= 40; ++m) {
      auto near = chain_snap(kMondayOpen + 60.0 * m, 5, 23900.0, {{"symbol", "RELIANCE"}});
      set_agg(*near, totals(6000.0 + m, 9000.0));
      auto next = chain_snap(kMondayOpen + 60.0 * m, 5, 23900.0, {{"symbol", "RELIANCE"}, {"expiry", "2025-01-16"}});
      set_agg(*next, totals(1000.0, 1200.0 + m));
      quendal::STORE().put(*near);
      quendal::STORE().put(*next);
    }
  }

  // Asks for the near expiry at 1800 s after the open, which is minute 30.
  Json call(const std::string& tool, Json params) {
    return run(Json{{"tool", tool}, {"symbol", "RELIANCE"}, {"source", "dhan"}, {"mode", "hist"}, {"day", "2025-01-06"},
                    {"expiry", "2025-01-09"}, {"ts", kMondayOpen + 1800.0}, {"params", std::move(params)}});
  }
};

TEST_F(StoredDay, PcrCompareLineOfTheSecondExpiry) {
  const Json r = call("pcr", {{"compare", "2025-01-16"}, {"interval", 10}});
  ASSERT_FALSE(r.contains("noData")) << common::dump(r);
  EXPECT_EQ(r["meta"]["expiry"], "2025-01-09");
  EXPECT_EQ(common::dump(r["compare"]["ts"]), "[1736135640, 1736136240, 1736136840, 1736136900]")
      << "the last minute of each 10-minute bucket up to the minute shown";
  // The second expiry's PCR is (1200 + m) / 1000, so the values name minutes 9, 19, 29 and 30. The
  // last bucket holds just the minute shown.
  EXPECT_EQ(common::dump(r["compare"]["pcr"]), "[1.209, 1.219, 1.229, 1.23]");
  EXPECT_EQ(r["series"]["ts"].size(), 4u);
  // The near expiry at minute 30: 9000 / 6030 = 1.4925, rounded to 3 decimals.
  EXPECT_EQ(r["pcr"], 1.493);
  // The text has to be handled as a plain value: it matches no expiry, comes back unchanged and
  // leaves the line empty. The next call then counts minutes 0 to 30, which are 31 points, to show
  // that the table still holds its rows.
  EXPECT_EQ(common::dump(call("pcr", {{"compare", "x'); DROP TABLE minutes; --"}})["compare"]),
            R"({"expiry": "x'); DROP TABLE minutes; --", "ts": [], "pcr": []})")
      << "an expiry with nothing recorded";
  EXPECT_EQ(call("pcr", Json::object())["series"]["ts"].size(), 31u) << "the store is intact";
}

// Each page counts back from minute 30 in its own way: 15 minutes for the chain gives 900 s after
// the open, 20 for the score gives 600 s, and the OI page is handed its moment directly.
TEST_F(StoredDay, ChainAndScoreAgainstEarlierMinutes) {
  const Json chain = call("chain", {{"vs", 15}});
  EXPECT_EQ(chain["baseTs"], kMondayOpen + 900);
  EXPECT_EQ(chain["rows"][0]["ce"]["oiChg"], 0) << "the same OI a quarter hour earlier";
  const Json score = call("score", {{"window", 20}});
  EXPECT_EQ(score["base"], kMondayOpen + 600);
  const Json oi = call("oi", {{"from", kMondayOpen + 600}});
  EXPECT_EQ(oi["from"], kMondayOpen + 600);
  // Comes from the stored totals, 6030 now against 6010 at minute 10. The single contracts did not
  // change, which is why the chain shows 0.
  EXPECT_EQ(oi["kpi"]["ceChg"], 20.0);
  EXPECT_EQ(oi["read"], "Quiet: little change in positions");
}

class MockDay : public fixtures::DataDirTest {};

// Each page gets a body without symbol, expiry or ts, so defaults have to fill these in. The key
// lists are compared in order, which means that adding, dropping or moving a reply key fails here.
TEST_F(MockDay, EveryPageAnswers) {
  const struct {
    const char* tool;
    Json params;
    std::vector<std::string> keys;
  } pages[] = {
      {"chain", {{"vs", 15}, {"strikes", 5}},
       {"rows", "top", "totals", "atmIv", "straddle", "em", "pcrBand", "vs", "baseTs", "best", "meta"}},
      {"score", Json::object(),
       {"rows", "top", "movePct", "trend", "atmIv", "weights", "em", "emPct", "under", "window", "base", "meta"}},
      {"best", Json::object(), {"best", "under", "em", "emPct", "atmIv", "meta"}},
      {"oi", {{"interval", 5}}, {"bars", "classes", "underlying", "read", "kpi", "series", "from", "meta"}},
      {"multioi", Json::object(), {"ts", "lines", "strikes", "spot", "meta"}},
      {"pcr", Json::object(), {"series", "compare", "pcr", "band", "totals", "bands", "meta"}},
      {"maxpain", Json::object(), {"maxPain", "gap", "gapPct", "curve", "series", "meta"}},
      {"smartoi", {{"window", "open"}}, {"signals", "zones", "timeline", "window", "sizePct", "meta"}},
  };
  for (const auto& p : pages) {
    const Json r = run(Json{{"tool", p.tool}, {"source", "mock"}, {"mode", "hist"}, {"day", "2025-01-03"},
                            {"params", p.params}});
    EXPECT_EQ(keys_of(r), p.keys) << p.tool;
  }
  // A compare text that is no date is the data layer's refusal, not a missing day: it
  // reaches the caller with the data layer's own sentence.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [] {
        // The mock source rejects this text, whereas the recorded day above answers an unknown
        // expiry with an empty line.
        run(Json{{"tool", "pcr"}, {"source", "mock"}, {"mode", "hist"}, {"day", "2025-01-03"},
                 {"params", {{"compare", "abc"}}}});
      },
      "Invalid expiry date: abc."));
}

}  // namespace
}  // namespace tolvex
