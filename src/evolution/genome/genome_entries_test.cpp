/*
 * Calls the genome entries by name with a JSON argument list, through a registry, and checks both
 * their replies and the sentences they refuse with. Small builders make a valid space record,
 * which the tests then alter one detail at a time. Replies feed later calls: a bred genome goes on
 * to the key, crossover and mutate entries, so what one entry returns must be readable by the
 * next.
 */
#include "evolution/genome/genome_entries.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "evolution/marnix.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// Four bars 900 seconds apart, in step with "tf", so the last one is at 1704080700 + 2700 =
// 1704083400.
Json fno_data() {
  Json bars = Json::array();
  for (int i = 0; i < 4; ++i) {
    bars.push_back(Json{{"time", 1704080700 + 900 * i}, {"open", 100}, {"high", 101}, {"low", 99}, {"close", 100.5},
                        {"volume", 10}});
  }
  return Json{{"bars", bars}, {"segment", "india-fno"}, {"tf", 900}};
}

// Null blocks put no limit on the draw: seed 1 breeds the same genome from this record as from
// ALL_BLOCKS in genome_test.cpp. Both parameters are Json, which lets a test pass a value of the
// wrong kind, such as the text "many".
Json space_record(Json blocks = nullptr, Json max_rules = 4) {
  return Json{{"data", fno_data()},
              {"blocks", std::move(blocks)},
              {"side", "both"},
              {"max_rules", std::move(max_rules)},
              {"family_weights", {{"run", 1.3}}}};
}

class GenomeEntries : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no test sees entries registered by another.
  GenomeEntries() { register_host_entries(registry); }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(registry, name, args); }
  std::string refusal(const std::string& name, const Json& args) {
    return testing_support::error_of<common::ValueError>([&] { call(name, args); });
  }
  common::Registry registry;
};

TEST_F(GenomeEntries, SpaceReply) {
  // A max_rules of 2.7 is cut to 2, and the trigger takes one of those rules, which leaves a
  // max_filters of 1.
  EXPECT_EQ(common::dump(call("marnix.space", Json::array({space_record(Json::array({"Trend", "Volume"}), 2.7)}))),
            R"({"triggers": ["ema_cross"], "filters": ["trend", "volume"], "side": "both", "max_filters": 1, )"
            R"("family_weights": {"run": 1.3}})");
  // An item that is no text names no block.
  EXPECT_EQ(call("marnix.space", Json::array({space_record(Json::array({5}))}))["triggers"],
            (Json{"ema_cross", "donchian", "pullback"}));
}

TEST_F(GenomeEntries, BreedsFromASeed) {
  const Json first = call("marnix.new_genome", Json::array({1, space_record(), {1.2, 2.8}}));
  EXPECT_EQ(call("marnix.genome_key", Json::array({first})),
            R"({"filters": [{"n": 119, "type": "trend"}, {"mult": 1.71, "type": "renko_dir"}], "maxBars": 0, )"
            R"("side": "long", "stop": {"k": 1.92, "type": "atr"}, "target": 3.02, "trail": 0.0, )"
            R"("trigger": {"ema": 117, "level": 33, "rsi": 6, "type": "pullback"}})");
  const Json second = call("marnix.new_genome", Json::array({2, space_record(), {1.2, 2.8}}));
  const Json child = call("marnix.crossover", Json::array({7, first, second, space_record()}));
  // The seed travels in the arguments, so a repeated call has to give an equal child; no generator
  // state may survive between calls.
  EXPECT_EQ(child, call("marnix.crossover", Json::array({7, first, second, space_record()})));
  const Json mutated = call("marnix.mutate", Json::array({7, child, space_record(), {1.2, 2.8}}));
  ASSERT_TRUE(mutated.is_array());
  // The reply is a pair, the child and the text of the change. The size is asserted before the
  // second item is read.
  ASSERT_EQ(mutated.size(), 2u);
  EXPECT_TRUE(mutated[1].is_string());
  EXPECT_EQ(mutated, call("marnix.mutate", Json::array({7, child, space_record(), {1.2, 2.8}})));
}

TEST_F(GenomeEntries, RefusesWhatItCannotRead) {
  const Json g = call("marnix.new_genome", Json::array({1, space_record(), {1.2, 2.8}}));
  // Erasing one key from a valid record makes that key the only possible cause of the refusal.
  Json no_rules = space_record();
  no_rules.erase("max_rules");
  Json no_bars = g;
  no_bars.erase("maxBars");
  struct {
    const char* entry;
    Json args;
    const char* sentence;
  } cases[] = {
      {"marnix.new_genome", Json::array({"seven", space_record(), {1.2, 2.8}}), "The seed must be a whole number."},
      {"marnix.new_genome", Json::array({1.5, space_record(), {1.2, 2.8}}), "The seed must be a whole number."},
      {"marnix.new_genome", Json::array({1, space_record(), {1.2}}), "stop_k must be a pair of numbers [low, high]."},
      {"marnix.mutate", Json::array({1, g, no_rules, {1.2, 2.8}}), "The space has no \"max_rules\"."},
      {"marnix.space", Json::array({space_record(nullptr, "many")}), "The space's \"max_rules\" must be a whole number."},
      {"marnix.space", Json::array({space_record("Trend")}), "The space's \"blocks\" must be a list of block names."},
      {"marnix.space", Json::array({Json{{"family_weights", {{"run", "high"}}}, {"data", fno_data()}, {"max_rules", 2}}}),
       "The family weight \"run\" must be a number."},
      {"marnix.genome_key", Json::array({no_bars}), "The genome has no \"maxBars\"."},
      {"marnix.crossover", Json::array({1, no_bars, g, space_record()}), "The genome has no \"maxBars\"."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.entry, c.args), c.sentence) << c.entry << " " << c.args.dump();
}

}  // namespace
}  // namespace marnix
