// The three engine tools through the request entry, on the synthetic market
// and on a stored day.
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_tools/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;

using testing_support::keys_of;

// The order counts, as these lists are compared with the reply's keys in sequence. This one covers
// just the first twelve keys of the expiry reply.
const std::vector<std::string> kExpiryKeys = {"spot",   "ts",    "expiry", "expiries",  "settle",      "secondsLeft",
                                              "expiryToday", "atmIv", "expectedMove", "strikes", "lot", "model"};
// Compared with the whole vimmer reply, so adding, dropping or moving a key there means changing
// this list too.
const std::vector<std::string> kVimmerKeys = {"rows",   "premium",  "bullish", "bearish", "net",   "netPath", "blocks",
                                              "sweeps", "spotPath", "strikes", "block",   "rules", "view",    "meta"};

class EnginesRun : public fixtures::DataDirTest {
 protected:
  testing_support::ScopedFakeClock clock{kMondayOpen + 3600.0};
};

TEST_F(EnginesRun, OnTheSyntheticMarket) {
  const Json expiry = run(Json{{"tool", "expiry"}, {"source", "mock"}, {"params", {{"strikes", 5}}}});
  const auto keys = keys_of(expiry);
  // Stops the test before the iterator arithmetic below could run past the keys. At least these 12
  // leading and 4 closing keys must be there; others may stand between them.
  ASSERT_GE(keys.size(), kExpiryKeys.size() + 4);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 12), kExpiryKeys);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"positioning", "gamma", "theta", "meta"}));
  // Five strikes on each side plus the one at the money: 5 + 1 + 5 = 11.
  EXPECT_EQ(expiry["strikes"].size(), 11u);
  EXPECT_FALSE(expiry.contains("_snap"));
  EXPECT_EQ(expiry["meta"]["source"], "MOCK");

  const Json vimmer = run(Json{{"tool", "vimmer"}, {"source", "mock"}});
  EXPECT_EQ(keys_of(vimmer), kVimmerKeys);
  // No "block" is given, so this is the default for the default symbol: 25 lakh, at 100,000 to the
  // lakh. Comparing the dumped text also checks that the value is written as a float.
  EXPECT_EQ(common::dump(vimmer["block"]), "2500000.0");
  EXPECT_GE(vimmer["spotPath"].size(), 1u);

  const Json traps = run(Json{{"tool", "traps"}, {"source", "mock"}});
  const auto tk = keys_of(traps);
  ASSERT_GE(tk.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(tk.end() - 2, tk.end()), (std::vector<std::string>{"estimate", "meta"}));
  EXPECT_EQ(traps["estimate"],
            "Estimated from OI and premium: fresh OI is taken as written; OI does not say who opened a position.");
  EXPECT_FALSE(traps.contains("_series"));
}

// The store is the process's own: a symbol no other test stores keeps the days apart.
TEST_F(EnginesRun, OnAStoredDayTheClockIsTheChosenMinute) {
  const Json stock = {{"symbol", "RELIANCE"}};
  // Stores minutes 0 to 21, one more than the chosen minute 20. The 21 points expected below are
  // minutes 0 to 20, so a reply that ran past the chosen minute would show 22.
  for (int m = 0; m < 22; ++m) quendal::STORE().put(*fixtures::snap_at(kMondayOpen + 60.0 * m, stock));
  const double chosen = kMondayOpen + 60.0 * 20;
  const Json body = {{"tool", "expiry"}, {"symbol", "RELIANCE"}, {"source", "dhan"}, {"mode", "hist"},
                     {"day", "2025-01-06"}, {"expiry", "2025-01-09"}, {"ts", chosen}};
  const Json expiry = run(body);
  EXPECT_EQ(expiry["ts"], static_cast<std::int64_t>(chosen));
  // Counted from the chosen minute, 09:35, and not from the fake clock's 10:15: 280500 seconds, or
  // 3 days, 5 hours and 55 minutes, to the settlement.
  EXPECT_EQ(expiry["secondsLeft"], static_cast<std::int64_t>(1736416800.0 - chosen));
  EXPECT_EQ(expiry["theta"]["points"].size(), 21u) << "the day up to the chosen minute";
  EXPECT_EQ(keys_of(expiry).back(), "meta");

  Json tb = body;
  tb["tool"] = "traps";
  // Both values lie outside the knobs' stated ranges, 1 to 30 and 4 to 25, and the tool must still
  // give a full reply.
  tb["params"] = {{"interval", 45}, {"strikes", 2}};
  const Json traps = run(tb);
  EXPECT_EQ(keys_of(traps).end()[-2], "estimate");
  EXPECT_EQ(keys_of(traps).back(), "meta");

  Json vb = body;
  vb["tool"] = "vimmer";
  const Json vimmer = run(vb);
  EXPECT_EQ(keys_of(vimmer), kVimmerKeys);
  // 10 lakh here against 25 lakh above: the default block depends on the underlying.
  EXPECT_EQ(common::dump(vimmer["block"]), "1000000.0");
  EXPECT_EQ(vimmer["spotPath"].size(), 21u);
}

}  // namespace
}  // namespace tolvex
