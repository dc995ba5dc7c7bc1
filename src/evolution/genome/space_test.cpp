/*
 * Checks which genes a space offers, how it settles the side and the filter limit, and how family
 * weights steer a trigger pick. The broad cases are tables run in a loop, with the row's name or
 * input printed on failure. Picks are tested with a scripted generator, which shows the exact
 * call, and with a seeded one, which pins a real sequence. Tests that change weights keep their
 * own pointer to the table the space holds.
 */
#include "evolution/genome/space.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "evolution/genome/test_rng.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// Side and rule limit are fixed because they have no part in choosing the genes.
Space space_on(const DataTraits& data, const std::vector<std::string>& blocks = ALL_BLOCKS) {
  return Space(data, blocks, "both", 4, nullptr);
}

// Array equality includes order, so the rows also check catalog order: blocks named as "Volume",
// "Higher TF" still give "htf" before "volume". Daily bars lose "vwap", "orb" and "window";
// missing volume removes "vwap" and "volume" but keeps "orb".
TEST(Space, UsableGenesByBlocksAndData) {
  const Json all_triggers = {"ema_cross", "pullback", "rsi_cross", "macd", "donchian",
                             "squeeze",   "supertrend", "renko",   "vwap", "orb"};
  const Json all_filters = {"trend", "htf", "vol_up", "vol_down", "window", "volume", "renko_dir", "st_dir", "rsi_zone"};
  // Expected wherever no trigger passes the filters: blocks that hold only filters for the given
  // data, or a block name in the wrong case.
  const Json fallback = {"ema_cross", "donchian", "pullback"};
  struct {
    const char* name;
    DataTraits data;
    std::vector<std::string> blocks;
    Json triggers, filters;
  } cases[] = {
      {"india-fno intraday", {"india-fno", true, true}, ALL_BLOCKS, all_triggers, all_filters},
      {"india-index intraday, all blocks named", {"india-index", true, true},
       {"Trend", "Momentum", "Breakout", "Renko", "Volatility", "Session time", "Volume", "Higher TF"},
       all_triggers, all_filters},
      {"india-fno daily", {"india-fno", false, true}, ALL_BLOCKS,
       {"ema_cross", "pullback", "rsi_cross", "macd", "donchian", "squeeze", "supertrend", "renko"},
       {"trend", "htf", "vol_up", "vol_down", "volume", "renko_dir", "st_dir", "rsi_zone"}},
      {"crypto intraday", {"crypto", true, true}, ALL_BLOCKS,
       {"ema_cross", "pullback", "rsi_cross", "macd", "donchian", "squeeze", "supertrend", "renko"}, all_filters},
      {"world intraday without volume", {"world", true, false}, ALL_BLOCKS,
       {"ema_cross", "pullback", "rsi_cross", "macd", "donchian", "squeeze", "supertrend", "renko", "orb"},
       {"trend", "htf", "vol_up", "vol_down", "window", "renko_dir", "st_dir", "rsi_zone"}},
      {"volume and higher TF", {"crypto", true, true}, {"Volume", "Higher TF"}, fallback, {"htf", "volume"}},
      {"volume and higher TF, no volume", {"crypto", true, false}, {"Higher TF", "Volume"}, fallback, {"htf"}},
      {"session time on daily bars", {"india-index", false, true}, {"Session time"}, fallback, Json::array()},
      {"a lower-case name", {"india-index", true, true}, {"trend"}, fallback, Json::array()},
  };
  for (const auto& c : cases) {
    const Space s = space_on(c.data, c.blocks);
    EXPECT_EQ(s.triggers(), c.triggers) << c.name;
    EXPECT_EQ(s.filters(), c.filters) << c.name;
  }
}

TEST(Space, SideAndFilterLimit) {
  const DataTraits data{"crypto", true, true};
  struct {
    std::string side;
    std::string want;
  } sides[] = {{"long", "long"}, {"short", "short"}, {"both", "both"}, {"LONG", "both"}, {"", "both"}, {"up", "both"}};
  for (const auto& c : sides) EXPECT_EQ(Space(data, ALL_BLOCKS, c.side, 4, nullptr).side(), c.want) << c.side;
  // The limit is capped at 3 and floored at 0. INT64_MIN is here because subtracting 1 from it
  // would overflow.
  struct {
    std::int64_t max_rules, want;
  } limits[] = {{4, 3}, {1, 0}, {0, 0}, {-5, 0}, {2, 1}, {3, 2}, {10, 3}, {INT64_MIN, 0}, {INT64_MAX, 3}};
  for (const auto& c : limits) {
    EXPECT_EQ(Space(data, ALL_BLOCKS, "both", c.max_rules, nullptr).max_filters(), c.want) << c.max_rules;
  }
}

TEST(Space, WeightsAreTheCallersMap) {
  auto weights = std::make_shared<FamilyWeights>();
  weights->set("run", 1.5);
  weights->set("turn", 1.0);
  const Space s(DataTraits{"india-index", true, true}, ALL_BLOCKS, "both", 4, weights);
  // "ema_cross" reads the "run" weight; "vwap" and "pullback" read "turn".
  EXPECT_EQ(s.trigger_weight("ema_cross"), 1.5);
  EXPECT_EQ(s.trigger_weight("vwap"), 1.0);
  weights->set("turn", 0.25);  // the run rewrites the map between generations
  EXPECT_EQ(s.trigger_weight("pullback"), 0.25);
  EXPECT_EQ(s.to_json()["family_weights"], (Json{{"run", 1.5}, {"turn", 0.25}}));
  // "trend" is a filter, not a trigger, so it throws instead of getting the default weight of 1.0.
  EXPECT_THROW(s.trigger_weight("trend"), common::ValueError);

  const Space unweighted(DataTraits{"crypto", false, false}, ALL_BLOCKS, "both", 4, nullptr);
  EXPECT_EQ(unweighted.trigger_weight("macd"), 1.0);
}

TEST(Space, PickTriggerDrawsOneWeightedPick) {
  auto weights = std::make_shared<FamilyWeights>();
  weights->set("run", 2.0);
  // With "Volume" alone no trigger is usable, so the pick runs over the three fallback triggers
  // and the recorded call stays short.
  const Space s(DataTraits{"crypto", true, true}, {"Volume"}, "both", 4, weights);
  // The scripted answer is the index itself: 2 gives "pullback" although its weight is the lowest.
  // The weights are only recorded.
  ScriptedRng rng({2});
  EXPECT_EQ(s.pick_trigger(rng), "pullback");
  // Comparing the whole call list shows that a pick costs one draw and that the weights follow the
  // order of the triggers.
  EXPECT_EQ(rng.calls, (std::vector<std::string>{R"(choices(["ema_cross", "donchian", "pullback"], [2.0, 2.0, 1.0]))"}));

  // The dynamic language's own generator at seed 7 gives these ten picks.
  SeededRng seeded(7);
  // Any change to the trigger order, the weights passed or the number of draws per pick can shift
  // this sequence. "pullback" has a chance of 1 in 5 per pick, so ten picks without it are not
  // unusual.
  std::vector<std::string> picks;
  for (int i = 0; i < 10; ++i) picks.push_back(s.pick_trigger(seeded));
  EXPECT_EQ(picks, (std::vector<std::string>{"ema_cross", "ema_cross", "donchian", "ema_cross", "donchian", "ema_cross",
                                             "ema_cross", "donchian", "ema_cross", "donchian"}));
}

TEST(Space, PickTriggerRefusesWeightsWithoutAPositiveTotal) {
  auto weights = std::make_shared<FamilyWeights>();
  const Space s(DataTraits{"crypto", true, true}, {"Volume"}, "both", 4, weights);
  struct {
    double run, turn;
    const char* total;
  } cases[] = {{0.0, 0.0, "0.0"}, {-1.0, 1.0, "-1.0"}, {1.0, NAN, "nan"}, {INFINITY, 1.0, "inf"}};
  // Two of the three fallback triggers are of family "run", so the total is run + run + turn: -1.0
  // and 1.0 give -1.0, not 0.0.
  for (const auto& c : cases) {
    weights->set("run", c.run);
    weights->set("turn", c.turn);
    // The script holds one valid answer, so a draw made too early would succeed and show up in
    // `calls`; the empty list proves that the weights are checked first.
    ScriptedRng rng({0});
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { s.pick_trigger(rng); }),
              std::string("The family weights give the usable triggers a total weight of ") + c.total +
                  "; it must be above 0 and finite.");
    EXPECT_TRUE(rng.calls.empty()) << c.total;
  }
}

TEST(FamilyWeights, FromARecord) {
  const FamilyWeights w = FamilyWeights::from_json(Json{{"turn", 2}, {"run", 0.5}});
  EXPECT_EQ(w.to_json(), (Json{{"turn", 2.0}, {"run", 0.5}}));
  // A null record yields an empty table, while the list further down throws: absent and malformed
  // weights are told apart.
  EXPECT_EQ(FamilyWeights::from_json(nullptr).to_json(), Json::object());
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { FamilyWeights::from_json(Json{{"run", "high"}}); }), "The family weight \"run\" must be a number.");
  EXPECT_THROW(FamilyWeights::from_json(Json::array({1})), common::ValueError);
}

}  // namespace
}  // namespace marnix
