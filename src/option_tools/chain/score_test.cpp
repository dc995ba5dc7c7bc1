/*
 * Runs the "score" and "best" pages through the fixture's call() and checks their replies. A test
 * first sets `shown`, the snapshot on display, and where it needs an earlier base also `day`, the
 * series the base is looked up in. The score page ranks the contracts around the ATM strike and
 * compares each with its own score and premium in that base. The best page is checked as a
 * shortened view of the score page's top lists, so the two have to agree.
 */
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

class Score : public fixtures::ChainPage {};

TEST_F(Score, DefaultsAndKeyOrder) {
  // Ten rows are five strikes with two sides each. The 18 keys are the 16 that _score_rows gives
  // plus chg and ltpPct, which stay null here because no base exists.
  const Json r = call("score");
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"rows", "top", "movePct", "trend", "atmIv", "weights", "em",
                                                  "emPct", "under", "window", "base", "meta"}));
  EXPECT_EQ(r["window"], 15);
  EXPECT_TRUE(r["base"].is_null()) << "an empty series";
  EXPECT_EQ(r["rows"].size(), 10u);
  for (const Json& row : r["rows"]) {
    EXPECT_EQ(keys_of(row).size(), 18u);
    EXPECT_EQ(keys_of(row).back(), "ltpPct");
    EXPECT_TRUE(row["chg"].is_null() && row["ltpPct"].is_null());
  }
  EXPECT_EQ(r["weights"], dunmere::score_weights_json());
  EXPECT_EQ(r["movePct"], 0.25) << "24010 against 23950";
  EXPECT_EQ(r["atmIv"], 13.0);
  EXPECT_EQ(r["em"], 107.1);
  // 107.1 / 24010 is 0.446 %, shown as 0.45.
  EXPECT_EQ(r["emPct"], 0.45);
  EXPECT_EQ(common::dump(r["under"]), "24010.0");
}

// Knobs are cut to whole numbers and held in range, window to 5..120 and strikes to 2..30 per
// side. So 4.5 becomes 4 and then 5. A band of n strikes per side gives 2 x (2n + 1) rows: 34 for
// the default 8, 10 for 2 and 122 for 30.
TEST_F(Score, KnobTable) {
  // Forty strikes on either side of the ATM leave room for the widest band of 30; a shorter chain
  // would cut the row counts.
  shown = chain_snap(kShown, 81, 22000.0);  // ATM 24000 at index 40
  const struct {
    const char* name;
    Json params;
    Json window;
    std::size_t rows;
  } cases[] = {
      {"window 3 gives 5", {{"window", 3}}, 5, 34},
      {"500 gives 120", {{"window", 500}}, 120, 34},
      {"7.9 gives 7", {{"window", 7.9}}, 7, 34},
      {"text 30", {{"window", "30"}}, 30, 34},
      {"4.5 gives 5", {{"window", 4.5}}, 5, 34},
      {"120.9 gives 120", {{"window", 120.9}}, 120, 34},
      {"strikes 1 gives 2", {{"strikes", 1}}, 15, 10},
      {"strikes 45 gives 30", {{"strikes", 45}}, 15, 122},
  };
  for (const auto& c : cases) {
    const Json r = call("score", c.params);
    EXPECT_EQ(r["window"], c.window) << c.name;
    EXPECT_EQ(r["rows"].size(), c.rows) << c.name;
  }
}

// With the default window of 15 minutes a base must be at least 900 s old and at most 2100 s, both
// ends included. An older snapshot is refused, so a change across a recording gap is not passed
// off as a recent one.
TEST_F(Score, GapRuleAtBothEnds) {
  const struct {
    const char* name;
    double age;  // seconds before the minute shown
    bool base;
  } cases[] = {
      {"exactly the window", 900.0, true},   {"a second short", 899.0, false},
      {"exactly 35 minutes", 2100.0, true},  {"a second beyond", 2101.0, false},
      {"a recording gap", 2400.0, false},
  };
  for (const auto& c : cases) {
    // The older snapshot is the sole candidate, so its age alone decides whether there is a base.
    day = {chain_snap(kShown - c.age), shown};
    const Json r = call("score");
    EXPECT_EQ(r["base"], c.base ? Json(kShown - c.age) : Json(nullptr)) << c.name;
  }
}

TEST_F(Score, ChangesAgainstTheBaseRow) {
  auto base = chain_snap(kShown - 900.0);
  base->ce.ltp[2] = 60.0;  // now 72
  base->pe.ltp[3] = 0.0;   // unpriced then
  // Of the three earlier snapshots the one 900 s back must win: it is the newest that is old
  // enough.
  day = {chain_snap(kShown - 1200.0), base, chain_snap(kShown - 600.0), shown};
  const Json r = call("score");
  EXPECT_EQ(r["base"], kShown - 900);
  // Scores the base over the strikes of the snapshot shown, with the page's default band of 8.
  // These rows are in chain order, not ranked, so the 24000 call is items[4], after two rows each
  // for 23900 and 23950. The unpriced 24050 put comes later and does not shift it.
  const ScoreRows then = _score_rows(*base, chain_detail::band_strikes(*shown, 8));
  for (const Json& row : r["rows"]) {
    const bool lacks = row["strike"] == 24050.0 && row["side"] == "PE";
    EXPECT_EQ(row["ltpPct"].is_null(), lacks) << row["strike"] << row["side"];
    if (row["strike"] == 24000.0 && row["side"] == "CE") {
      // 60 to 72 is a rise of 12 / 60 = 20 %.
      EXPECT_EQ(row["ltpPct"], 20.0);
      EXPECT_EQ(row["chg"], _r(row["score"].get<double>() - then.items[4]["score"].get<double>(), 1));
    }
  }
}

// Rows fall by score; ties go to the lower strike, and at one strike to the call before the put.
// Equal premiums and zero IVs are there to produce such ties.
TEST_F(Score, StableRankingAndTopMatchTheBestTool) {
  shown = chain_snap(kShown, 41, 23000.0);
  for (std::size_t i = 0; i < 41; ++i) {  // identical contracts: equal scores on each side
    shown->ce.ltp[i] = shown->pe.ltp[i] = 50.0;
    shown->ce.iv[i] = shown->pe.iv[i] = 0.0;
  }
  const Json r = call("score");
  const Json& rows = r["rows"];
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const Json &a = rows[k - 1], &b = rows[k];
    ASSERT_GE(a["score"].get<double>(), b["score"].get<double>()) << k;
    if (a["score"] != b["score"]) continue;
    EXPECT_LE(a["strike"].get<double>(), b["strike"].get<double>()) << k;
    if (a["strike"] == b["strike"]) {
      EXPECT_EQ(a["side"], "CE") << k;
    }
  }
  const Json best = call("best");
  EXPECT_EQ(keys_of(best), (std::vector<std::string>{"best", "under", "em", "emPct", "atmIv", "meta"}));
  for (const char* side : {"CE", "PE"}) {
    ASSERT_EQ(r["top"][side].size(), 3u);
    ASSERT_EQ(best["best"][side].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const Json& pick = best["best"][side][k];
      EXPECT_EQ(keys_of(pick), (std::vector<std::string>{"strike", "side", "score", "ltp", "breakeven", "needPct",
                                                         "delta", "reach"}));
      // Goes over the pick's keys, since the score page's row holds more fields than the best page
      // passes on.
      for (const auto& [key, v] : pick.items()) EXPECT_EQ(v, r["top"][side][k][key]) << side << k << key;
    }
  }
  for (const char* key : {"under", "em", "emPct", "atmIv"}) EXPECT_EQ(best[key], r[key]) << key;
}

TEST_F(Score, BestKnobAndNulls) {
  shown = chain_snap(kShown, 81, 22000.0, {{"spotPrev", nullptr}});
  for (std::size_t i = 0; i < 81; ++i) shown->pe.ltp[i] = 0.0;
  // Index 40 is the ATM strike 24000. Both sides lose their IV, so neither can supply an ATM
  // figure.
  shown->ce.iv[40] = shown->pe.iv[40] = 0.0;
  const struct {
    Json strikes;
    std::size_t picks;
  } cases[] = {{nullptr, 3}, {1, 3}, {45, 3}, {12.7, 3}};
  // A missing, too small, too large or fractional knob still yields three calls, as the list stops
  // at 3 however wide the band is.
  for (const auto& c : cases) {
    const Json r = call("best", {{"strikes", c.strikes}});
    EXPECT_EQ(r["best"]["CE"].size(), c.picks);
    EXPECT_EQ(r["best"]["PE"], Json::array()) << "no priced put";
    EXPECT_TRUE(r["atmIv"].is_null()) << "no ATM IV";
    EXPECT_TRUE(r["em"].is_null() && r["emPct"].is_null()) << "no straddle without the put";
  }
}

}  // namespace
}  // namespace tolvex
