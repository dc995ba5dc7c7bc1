/*
 * Drives mutate through each of its bands with scripted draws and checks the text, the draws, the
 * changed part of the child and the untouched parent. The bands are chosen by the first number of
 * a script, often set right on a bound to show which side it belongs to. A second test covers
 * parents that a band cannot work on.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/genome/test_rng.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// The low end lies under the smallest k the repair allows, so a switched stop can show the repair
// at work.
const StopK STOP_K{0.9, 1.6};

// Carries the keys "_id", "_op", "_parents" and "_gen" besides the seven genes, so that the tests
// can see them left out of the child.
Json plain(Json trigger = {{"type", "ema_cross"}, {"fast", 9}, {"slow", 21}}) {
  return Json{{"trigger", std::move(trigger)},
              {"filters", Json::array()},
              {"side", "long"},
              {"stop", {{"type", "atr"}, {"k", 2.0}}},
              {"target", 2.5},
              {"trail", 0.0},
              {"maxBars", 20},
              {"_id", "0a1b2c3d"},
              {"_op", "first idea"},
              {"_parents", Json::array()},
              {"_gen", 1}};
}

// Takes the genome by value, so the caller's own copy is not changed.
Json with(Json g, const char* gene, Json value) {
  g[gene] = std::move(value);
  return g;
}

Json filtered() {
  return with(plain(), "filters",
              Json::array({Json{{"type", "trend"}, {"n", 50}}, Json{{"type", "htf"}, {"n", 30}}}));
}

// Keys are sorted here because the child is read back from the sorted key text. A record made
// during the mutation keeps the order it was built in, as in {"type": "volume", "min": 1.8}.
const char* const TWO_FILTERS = R"([{"n": 50, "type": "trend"}, {"n": 30, "type": "htf"}])";

TEST(Mutate, EachBandDrawsInOrder) {
  const Space one_side(FNO, ALL_BLOCKS, "long", 3, nullptr);  // at most two filters
  const Space both(FNO, ALL_BLOCKS, "both", 3, nullptr);
  // A uniform takes its script number as a fraction of the range, so 1.0 in uniform(-0.2, 0.2)
  // means +0.2, and fast 9 becomes 10.8, rounded to 11. Bounds belong to the band above: a roll of
  // 0.3 draws a new trigger, 0.45 adjusts a filter, 0.9 scales the target. In the repaired case
  // the text says 30, yet the child holds 25 - 5 = 20 and 30 + 5 = 35, because the repair runs
  // after the text is made.
  struct {
    const char* name;
    Json parent;
    const Space& space;
    std::vector<double> script;
    std::string what;
    Calls calls;
    const char* path;  // what the child holds there
    const char* held;
  } cases[] = {
      {"a: a trigger period", plain(), one_side, {0.1, 0, 1.0, 0.5}, "fast 9 -> 11",
       {"random()", R"(choice(["fast", "slow"]))", "uniform(-0.2, 0.2)", "random()"}, "/trigger",
       R"({"fast": 11, "slow": 21, "type": "ema_cross"})"},
      {"a: repaired after the text", plain({{"type", "ema_cross"}, {"fast", 27}, {"slow", 25}}), one_side,
       {0.29, 0, 1.0, 0.5}, "fast 27 -> 30",
       {"random()", R"(choice(["fast", "slow"]))", "uniform(-0.2, 0.2)", "random()"}, "/trigger",
       R"({"fast": 20, "slow": 35, "type": "ema_cross"})"},
      {"a: a trigger without parameters", plain({{"type", "vwap"}}), one_side, {0.2, 0}, "trigger kept",
       {"random()", R"(choice(["-"]))"}, "/trigger", R"({"type": "vwap"})"},
      {"b: a new trigger", plain(), one_side, {0.3, 4, 33}, "new trigger donchian",
       {"random()",
        R"(choices(["ema_cross", "pullback", "rsi_cross", "macd", "donchian", "squeeze", "supertrend", "renko", "vwap", )"
        R"("orb"], [1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0]))",
        "randint(10, 60)"},
       "/trigger", R"({"type": "donchian", "n": 33})"},
      {"c: a filter parameter", filtered(), one_side, {0.45, 0, 0, 0.5, 0.9}, "trend n adjusted",
       {"random()", std::string("choice(") + TWO_FILTERS + ")", R"(choice(["n"]))", "uniform(-0.2, 0.2)", "random()"},
       "/filters/0", R"({"n": 50, "type": "trend"})"},
      {"d at 0.50 without filters", plain(), one_side, {0.5, 5, 0.5}, "+ volume filter",
       {"random()",
        R"(choice(["trend", "htf", "vol_up", "vol_down", "window", "volume", "renko_dir", "st_dir", "rsi_zone"]))",
        "uniform(1.1, 2.5)"},
       "/filters", R"([{"type": "volume", "min": 1.8}])"},
      {"d with the list full", filtered(), one_side, {0.65}, "filter kept", {"random()"}, "/filters", TWO_FILTERS},
      {"e: a filter dropped", filtered(), one_side, {0.75, 1}, "- htf filter", {"random()", "randrange(2)"},
       "/filters", R"([{"n": 50, "type": "trend"}])"},
      {"f at 0.75 without filters: k jittered", plain(), one_side, {0.75, 0.5, 0.875}, "stop 2.0 -> 2.3 ATR",
       {"random()", "random()", "uniform(-0.2, 0.2)"}, "/stop", R"({"k": 2.3, "type": "atr"})"},
      {"f: an ATR stop switched", plain(), one_side, {0.85, 0.8, 7}, "stop type swing",
       {"random()", "random()", "randint(3, 20)"}, "/stop", R"({"type": "swing", "n": 7})"},
      {"f: a swing stop switched and repaired", with(plain(), "stop", {{"type", "swing"}, {"n", 5}}), one_side,
       {0.89, 0.0}, "stop type atr", {"random()", "uniform(0.9, 1.6)"}, "/stop", R"({"type": "atr", "k": 1.0})"},
      {"g: capped", with(plain(), "target", 3.8), one_side, {0.9, 1.0}, "target 3.8R -> 4.0R",
       {"random()", "uniform(-0.25, 0.25)"}, "/target", "4.0"},
      {"g: floored", with(plain(), "target", 1.3), one_side, {0.95, 0.0}, "target 1.3R -> 1.2R",
       {"random()", "uniform(-0.25, 0.25)"}, "/target", "1.2"},
      {"h: trail on", plain(), one_side, {0.96, 0.25}, "trail on", {"random()", "uniform(1.0, 3.0)"}, "/trail", "1.5"},
      {"h: trail off", with(plain(), "trail", 1.5), one_side, {0.99}, "trail off", {"random()"}, "/trail", "0.0"},
      {"side drawn", plain(), both, {0.9, 0.5, 0.01, 1}, "target 2.5R -> 2.5R",
       {"random()", "uniform(-0.25, 0.25)", "random()", R"(choice(["long", "short", "both"]))"}, "/side",
       R"("short")"},
      {"side kept at 0.05", plain(), both, {0.9, 0.5, 0.05}, "target 2.5R -> 2.5R",
       {"random()", "uniform(-0.25, 0.25)", "random()"}, "/side", R"("long")"},
  };
  for (auto& c : cases) {
    // Taken before the call, to prove below that the parent did not change.
    const Json before = c.parent;
    ScriptedRng rng(c.script);
    const Mutation m = mutate(rng, c.parent, c.space, STOP_K);
    EXPECT_EQ(m.what, c.what) << c.name;
    // The side draw shows up only for a space open to both sides; for the others the log ends with
    // the band's own draws.
    EXPECT_EQ(rng.calls, c.calls) << c.name;
    EXPECT_TRUE(rng.exhausted()) << c.name;
    // The path picks out one part of the child, so a case states just what its band should have
    // changed.
    EXPECT_EQ(common::dump(m.child[Json::json_pointer(c.path)]), c.held) << c.name;
    EXPECT_EQ(common::dump(c.parent), common::dump(before)) << c.name;
    for (const char* key : {"_id", "_op", "_parents", "_gen"}) EXPECT_FALSE(m.child.contains(key)) << c.name;
  }
}

TEST(Mutate, AFailedBandLeavesTheParent) {
  const Space space(FNO, ALL_BLOCKS, "long", 3, nullptr);
  // The parameter names come from the gene's definition and not from the record, so "slow" can be
  // drawn (index 1) although this trigger lacks it.
  Json g = plain({{"type", "macd"}, {"fast", 12}, {"sig", 9}});  // no "slow"
  const Json before = g;
  ScriptedRng rng({0.1, 1});
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { mutate(rng, g, space, STOP_K); }), "The genome's trigger has no \"slow\".");
  // The refusal comes in the middle of a mutation, and the parent is still whole because only the
  // copy was being edited.
  EXPECT_EQ(common::dump(g), common::dump(before));

  // An unknown type is refused right after the band roll, so the script needs just one number.
  ScriptedRng unknown({0.1});
  EXPECT_THROW(mutate(unknown, plain({{"type", "bollinger"}}), space, STOP_K), common::ValueError);
}

}  // namespace
}  // namespace marnix
