/*
 * Checks crossover draw by draw. A ScriptedRng hands out the numbers of a script and notes the
 * calls made to it, so a case fixes both the child and the order of the questions asked. The two
 * parents differ in each gene, which shows where a child's gene came from. Further tests cross a
 * genome with itself and refuse parents that lack a gene.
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

// Shares the filter type "trend" with the other parent but with n 50 instead of 80, so a child
// shows whose record won. The "_id" and "_gen" entries must not reach a child.
Json parent_a() {
  return Json{{"trigger", {{"type", "ema_cross"}, {"fast", 9}, {"slow", 21}}},
              {"filters", Json::array({Json{{"type", "trend"}, {"n", 50}}, Json{{"type", "htf"}, {"n", 30}}})},
              {"side", "long"},
              {"stop", {{"type", "atr"}, {"k", 2.0}}},
              {"target", 2.5},
              {"trail", 0.0},
              {"maxBars", 20},
              {"_id", "aaaa0000"},
              {"_gen", 3}};
}

Json parent_b() {
  return Json{{"trigger", {{"type", "macd"}, {"fast", 12}, {"slow", 26}, {"sig", 9}}},
              {"filters", Json::array({Json{{"type", "trend"}, {"n", 80}}, Json{{"type", "volume"}, {"min", 1.5}}})},
              {"side", "short"},
              {"stop", {{"type", "swing"}, {"n", 5}}},
              {"target", 3.0},
              {"trail", 1.5},
              {"maxBars", 40},
              {"_id", "bbbb1111"}};
}

Json without_filters(Json g) {
  g["filters"] = Json::array();
  return g;
}

TEST(Crossover, DrawsInOrder) {
  struct {
    const char* name;
    Json a, b;
    // The fourth argument bounds the filters: with three types pooled, 4 allows up to three, 2
    // allows one and 1 allows none.
    Space space;
    // The first number decides the trigger, the second is the filter count, and the other five
    // stand for stop, target, trail, maxBars and side. A number below 0.5 takes b's gene. In the
    // first case 0.3 takes b's trigger, 2 keeps two filters, 0.49 and 0.1 take b's target 3.0 and
    // bar limit 40, and the rest stays a's. The shuffle uses up no number and leaves the names in
    // their order.
    std::vector<double> script;
    Calls calls;
    const char* want;
  } cases[] = {
      {"b's trigger, two filters, b's target and bar limit",
       parent_a(),
       parent_b(),
       Space(FNO, ALL_BLOCKS, "both", 4, nullptr),
       {0.3, 2, 0.5, 0.49, 0.9, 0.1, 0.7},
       {"random()", R"(shuffle(["trend", "htf", "volume"]))", "randint(0, 3)", "random()", "random()", "random()",
        "random()", "random()"},
       // a's own htf record keeps its key order, and trend is b's record in a's place.
       R"({"filters": [{"type": "trend", "n": 80}, {"type": "htf", "n": 30}], "maxBars": 40, "side": "long", )"
       R"("stop": {"k": 2.0, "type": "atr"}, "target": 3.0, "trail": 0.0, )"
       R"("trigger": {"type": "macd", "fast": 12, "slow": 26, "sig": 9}})"},
      {"parents without filters, draws of exactly 0.5 keep a",
       without_filters(parent_a()),
       without_filters(parent_b()),
       Space(FNO, ALL_BLOCKS, "both", 4, nullptr),
       {0.5, 0, 0.5, 0.5, 0.5, 0.5, 0.5},
       {"random()", "shuffle([])", "randint(0, 0)", "random()", "random()", "random()", "random()", "random()"},
       R"({"filters": [], "maxBars": 20, "side": "long", "stop": {"k": 2.0, "type": "atr"}, "target": 2.5, )"
       R"("trail": 0.0, "trigger": {"fast": 9, "slow": 21, "type": "ema_cross"}})"},
      {"no filters allowed, b's stop and side",
       parent_a(),
       parent_b(),
       Space(FNO, ALL_BLOCKS, "both", 1, nullptr),
       {0.9, 0, 0.1, 0.9, 0.9, 0.9, 0.1},
       {"random()", R"(shuffle(["trend", "htf", "volume"]))", "randint(0, 0)", "random()", "random()", "random()",
        "random()", "random()"},
       R"({"filters": [], "maxBars": 20, "side": "short", "stop": {"type": "swing", "n": 5}, "target": 2.5, )"
       R"("trail": 0.0, "trigger": {"fast": 9, "slow": 21, "type": "ema_cross"}})"},
      {"a long-only space pins the side after the fifth draw",
       parent_a(),
       parent_b(),
       Space(FNO, ALL_BLOCKS, "long", 2, nullptr),
       {0.9, 1, 0.9, 0.9, 0.9, 0.9, 0.1},
       {"random()", R"(shuffle(["trend", "htf", "volume"]))", "randint(0, 1)", "random()", "random()", "random()",
        "random()", "random()"},
       R"({"filters": [{"type": "trend", "n": 80}], "maxBars": 20, "side": "long", )"
       R"("stop": {"k": 2.0, "type": "atr"}, "target": 2.5, "trail": 0.0, )"
       R"("trigger": {"fast": 9, "slow": 21, "type": "ema_cross"}})"},
  };
  for (auto& c : cases) {
    // Copies from before the call, to show that crossover leaves both parents as they were.
    const Json a_before = c.a, b_before = c.b;
    ScriptedRng rng(c.script);
    const Json child = crossover(rng, c.a, c.b, c.space);
    EXPECT_EQ(rng.calls, c.calls) << c.name;
    // A number left over would mean that a draw was skipped.
    EXPECT_TRUE(rng.exhausted()) << c.name;
    // Compared as text so that key order counts: what the child copies from a has its keys sorted,
    // as in "k" before "type", while genes and filters taken from a parent's own records keep
    // their order.
    EXPECT_EQ(common::dump(child), c.want) << c.name;
    EXPECT_EQ(common::dump(c.a), common::dump(a_before)) << c.name;
    EXPECT_EQ(common::dump(c.b), common::dump(b_before)) << c.name;
  }
}

TEST(Crossover, OneGenomeWithItself) {
  const Json a = parent_a();
  // Draws of 0.1 take the genes from the second parent, which is the same genome. Its filters
  // replace their equals in the pool, so there are two to choose from and not four.
  ScriptedRng rng({0.1, 2, 0.1, 0.1, 0.1, 0.1, 0.1});
  const Json child = crossover(rng, a, a, Space(FNO, ALL_BLOCKS, "both", 4, nullptr));
  EXPECT_EQ(common::dump(child["filters"]), R"([{"type": "trend", "n": 50}, {"type": "htf", "n": 30}])");
  // The keys are compared because the order inside the two objects may differ.
  EXPECT_EQ(genome_key(child), genome_key(a));
  EXPECT_FALSE(child.contains("_id"));
  EXPECT_FALSE(child.contains("_gen"));
}

TEST(Crossover, RefusesParentsLackingGenes) {
  const Space space(FNO, ALL_BLOCKS, "both", 4, nullptr);
  Json no_filters = parent_b();
  no_filters.erase("filters");
  Json no_bars = parent_a();
  no_bars.erase("maxBars");
  Json typeless = parent_b();
  // Breaks the second filter, so the refusal comes after the first one was pooled.
  typeless["filters"][1].erase("type");
  struct {
    Json a, b;
    const char* sentence;
  } cases[] = {
      {parent_a(), no_filters, "The genome has no \"filters\"."},
      {no_bars, parent_b(), "The genome has no \"maxBars\"."},
      {parent_a(), typeless, "The genome's filter has no \"type\"."},
  };
  for (const auto& c : cases) {
    // At 0.9 no gene is taken from b, so its missing filters are noticed when the filters are
    // pooled, not when a gene is copied.
    ScriptedRng rng({0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9});
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { crossover(rng, c.a, c.b, space); }), c.sentence);
  }
}

}  // namespace
}  // namespace marnix
