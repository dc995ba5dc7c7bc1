/*
 * Pins down which random draws new_genome and _add_filter make, in what order, and which genome
 * comes out of them. A ScriptedRng hands out prepared values and logs every call as text, so a
 * test can compare the whole log and then check that the script is used up. SeededRng covers the
 * other side: equal seeds must breed equal genomes, down to the exact text.
 */
#include "evolution/genome/genome.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "evolution/genome/test_rng.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// The order matters in these lists: a scripted choice is an index into them, so 8 picks "vwap"
// from the triggers and 7 picks "st_dir" from the filters.
const char* const TEN_TRIGGERS =
    R"(["ema_cross", "pullback", "rsi_cross", "macd", "donchian", "squeeze", "supertrend", "renko", "vwap", "orb"])";
const char* const NINE_FILTERS =
    R"(["trend", "htf", "vol_up", "vol_down", "window", "volume", "renko_dir", "st_dir", "rsi_zone"])";
// "both" stands twice, so it is drawn half of the time.
const char* const FOUR_SIDES = R"(choice(["long", "short", "both", "both"]))";
const char* const BAR_LIMITS = "choice([0, 0, 0, 10, 20, 40])";

std::string picks_of_ten() {
  return std::string("choices(") + TEN_TRIGGERS + ", [1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0])";
}
std::string filter_choice() { return std::string("choice(") + NINE_FILTERS + ")"; }

TEST(NewGenome, DrawsInOrder) {
  // A limit of 4 rules includes the trigger, hence randint(0, 3) for the number of filter
  // attempts.
  const Space space(FNO, ALL_BLOCKS, "both", 4, nullptr);
  // ema_cross 9/21, side long, ATR stop, target, no trail, 20 bars, two filter attempts:
  // trend 50, then trend again (spent).
  ScriptedRng rng({0, 9, 21, 0, 0.5, 0.5, 0.5, 0.9, 4, 2, 0, 50, 0});
  const Json g = new_genome(rng, space, {1.5, 2.5});
  // The second trend costs its choice but no randint, since a filter type already held is given up
  // before its parameters are drawn.
  EXPECT_EQ(rng.calls, (Calls{picks_of_ten(), "randint(5, 30)", "randint(20, 120)", FOUR_SIDES, "random()",
                              "uniform(1.5, 2.5)", "uniform(1.2, 4.0)", "random()", BAR_LIMITS, "randint(0, 3)",
                              filter_choice(), "randint(20, 200)", filter_choice()}));
  EXPECT_TRUE(rng.exhausted());
  EXPECT_EQ(common::dump(g),
            R"({"trigger": {"type": "ema_cross", "fast": 9, "slow": 21}, "filters": [{"type": "trend", "n": 50}], )"
            R"("side": "long", "stop": {"type": "atr", "k": 2.0}, "target": 2.6, "trail": 0.0, "maxBars": 20})");
}

TEST(NewGenome, OtherBranches) {
  // Each case checks draws that are skipped as well as those made. A space with one side spends no
  // draw on it, and a space without filters still draws the number of attempts but nothing for the
  // attempts. The EMA case draws 30/20, which the repair turns into 20 - 5 = 15 and 30 + 5 = 35.
  struct {
    const char* name;
    Space space;
    std::vector<double> script;
    StopK stop_k;
    Calls calls;
    const char* want;
  } cases[] = {
      {"vwap, one side, swing stop at 0.75, trail at 0.4, no filters allowed",
       Space(FNO, ALL_BLOCKS, "short", 1, nullptr),
       {8, 0.75, 3, 0, 0.4, 0, 0},
       {1.5, 2.5},
       {picks_of_ten(), "random()", "randint(3, 20)", "uniform(1.2, 4.0)", "random()", BAR_LIMITS, "randint(0, 0)"},
       R"({"trigger": {"type": "vwap"}, "filters": [], "side": "short", "stop": {"type": "swing", "n": 3}, )"
       R"("target": 1.2, "trail": 0.0, "maxBars": 0})"},
      {"trail on, stop k repaired, a space without filters",
       Space({"crypto", false, false}, {"Breakout"}, "long", 3, nullptr),
       {0, 20, 0.1, 0.0, 1.0, 0.2, 0.25, 5, 2},
       {0.93, 1.7},
       {R"(choices(["donchian", "squeeze"], [1.0, 1.0]))", "randint(10, 60)", "random()", "uniform(0.93, 1.7)",
        "uniform(1.2, 4.0)", "random()", "uniform(1.0, 3.0)", BAR_LIMITS, "randint(0, 2)"},
       R"({"trigger": {"type": "donchian", "n": 20}, "filters": [], "side": "long", )"
       R"("stop": {"type": "atr", "k": 1.0}, "target": 4.0, "trail": 1.5, "maxBars": 40})"},
      {"an EMA cross repaired",
       Space(FNO, {"Trend"}, "long", 1, nullptr),
       {0, 30, 20, 0.8, 20, 0.5, 0.5, 3, 0},
       {1.5, 2.5},
       {R"(choices(["ema_cross"], [1.0]))", "randint(5, 30)", "randint(20, 120)", "random()", "randint(3, 20)",
        "uniform(1.2, 4.0)", "random()", BAR_LIMITS, "randint(0, 0)"},
       R"({"trigger": {"type": "ema_cross", "fast": 15, "slow": 35}, "filters": [], "side": "long", )"
       R"("stop": {"type": "swing", "n": 20}, "target": 2.6, "trail": 0.0, "maxBars": 10})"},
  };
  for (auto& c : cases) {
    ScriptedRng rng(c.script);
    const Json g = new_genome(rng, c.space, c.stop_k);
    EXPECT_EQ(rng.calls, c.calls) << c.name;
    // A script with values left over means that an expected draw was never made.
    EXPECT_TRUE(rng.exhausted()) << c.name;
    EXPECT_EQ(common::dump(g), c.want) << c.name;
  }
}

TEST(AddFilter, WhenItDrawsAndWhenNot) {
  const Space space(FNO, ALL_BLOCKS, "both", 3, nullptr);  // two filters at most
  Json g{{"filters", Json::array({Json{{"type", "htf"}, {"n", 30}}})}};

  // Index 1 is "htf", which the genome already holds: one draw is spent and the list stays as it
  // was.
  ScriptedRng repeat({1});
  _add_filter(repeat, space, g);
  EXPECT_EQ(repeat.calls, (Calls{filter_choice()}));
  EXPECT_EQ(g["filters"].size(), 1u);

  // Index 7 is "st_dir"; its m is 1.5 + 0.5 * (4.0 - 1.5) = 2.75.
  ScriptedRng adds({7, 10, 0.5});
  _add_filter(adds, space, g);
  EXPECT_EQ(adds.calls, (Calls{filter_choice(), "randint(7, 20)", "uniform(1.5, 4.0)"}));
  EXPECT_EQ(common::dump(g["filters"][1]), R"({"type": "st_dir", "p": 10, "m": 2.75})");

  // With two filters held the list is full, and the empty script shows that not even the type is
  // drawn.
  ScriptedRng full;
  _add_filter(full, space, g);
  EXPECT_TRUE(full.calls.empty());
  EXPECT_EQ(g["filters"].size(), 2u);

  // With no usable filter the genome's list is not even read.
  const Space bare({"crypto", false, false}, {"Breakout"}, "both", 4, nullptr);
  Json no_list = Json::object();
  ScriptedRng none;
  _add_filter(none, bare, no_list);
  EXPECT_TRUE(none.calls.empty());
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _add_filter(none, space, no_list); }), "The genome has no \"filters\".");
}

TEST(NewGenome, SameSeedSameGenomes) {
  auto weights = std::make_shared<FamilyWeights>();
  weights->set("run", 1.3);
  const Space space(FNO, ALL_BLOCKS, "both", 4, weights);
  // Two generators run side by side through fifty genomes, so a difference in the number of draws
  // would also show in the genomes that follow.
  SeededRng a(2024), b(2024);
  for (int i = 0; i < 50; ++i) {
    const Json x = new_genome(a, space, {1.2, 2.8});
    const Json y = new_genome(b, space, {1.2, 2.8});
    ASSERT_EQ(common::dump(x), common::dump(y));
    // Four rules less the trigger leave room for three filters.
    ASSERT_LE(x["filters"].size(), 3u);
  }
  // The same text in every process and build (the dynamic language's generator at seed 1
  // breeds this genome too).
  SeededRng c(1);
  EXPECT_EQ(common::dump(new_genome(c, space, {1.2, 2.8})),
            R"({"trigger": {"type": "pullback", "ema": 117, "rsi": 6, "level": 33}, "filters": [{"type": "trend", )"
            R"("n": 119}, {"type": "renko_dir", "mult": 1.71}], "side": "long", "stop": {"type": "atr", "k": 1.92}, )"
            R"("target": 3.02, "trail": 0.0, "maxBars": 0})");
}

}  // namespace
}  // namespace marnix
