/*
 * Calls the rule entries by name through a registry and checks the JSON or the error text that
 * comes back. The fixture fills the registry, and one shared genome feeds the describing and
 * naming entries. Other cases pin what happens when arguments or gene values are missing or wrong,
 * above all which of several faults is named first.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "evolution/marnix.hpp"
#include "testing/candles.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

class RuleEntries : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees a registry another one changed.
  RuleEntries() { register_host_entries(registry); }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(registry, name, args); }
  common::Registry registry;
};

const Json GENOME = {{"trigger", {{"type", "rsi_cross"}, {"n", 14}, {"level", 30}}},
                     {"filters", Json::array({{{"type", "window"}, {"start", 555}, {"len", 150}}})},
                     {"side", "both"},
                     {"stop", {{"type", "atr"}, {"k", 2.0}}},
                     {"target", 2.5},
                     {"trail", 0.0},
                     {"maxBars", 10}};

TEST_F(RuleEntries, TextsOfAGenome) {
  EXPECT_EQ(common::dump(call("marnix.describe", Json::array({GENOME}))),
            R"j({"buy": ["RSI 14 crosses up through 30", "the time is between 09:15 and 11:45"], )j"
            R"j("sell": ["RSI 14 crosses down through 70", "the time is between 09:15 and 11:45"], )j"
            R"j("stop": "2.0 \u00d7 ATR", "exits": ["half at 1R, then the stop moves to the entry", )j"
            R"j("the rest at 2.5R", "or after 10 candles"]})j");
  const Json t = GENOME["trigger"];
  EXPECT_EQ(call("marnix.describe_trigger", Json::array({t})), "RSI 14 crosses up through 30");
  EXPECT_EQ(call("marnix.describe_trigger", Json::array({t, true})), "RSI 14 crosses up through 30");
  EXPECT_EQ(call("marnix.describe_trigger", Json::array({t, false})), "RSI 14 crosses down through 70");
  // The number 0 is given but not truthy, so it picks the sell side as false does, and the level
  // becomes 100 - 30 = 70.
  EXPECT_EQ(call("marnix.describe_trigger", Json::array({t, 0})), "RSI 14 crosses down through 70");
  const Json f = {{"type", "rsi_zone"}, {"n", 14}, {"cap", 70}};
  EXPECT_EQ(call("marnix.describe_filter", Json::array({f, false})), "RSI 14 is above 30 (not chasing)");
  EXPECT_EQ(call("marnix.name_of", Json::array({GENOME})), "RSI Turn Sniper");
}

TEST_F(RuleEntries, MarketDnaOfHostCandles) {
  const Json bars = testing_support::candle_list(testing_support::flat_rows(300, 100), {}, {1700000000, 900});
  const Json data = {{"bars", bars}, {"segment", "crypto"}, {"tf", 900}};
  const Json dna = call("marnix.market_dna", Json::array({data, 220, 300}));
  EXPECT_EQ(dna["findings"][1], (Json{{"text", "Normal 15m range (median)"}, {"value", "1"}}));
  EXPECT_EQ(dna["stopK"], (Json{1.0, 2.2}));
  // A lo of 0 is accepted, so the failure is about the absent third argument.
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { call("marnix.market_dna", Json::array({data, 0})); }),
            "The argument \"hi\" is required.");
  EXPECT_EQ(testing_support::error_of<common::ValueError>(
                [&] { call("marnix.market_dna", Json::array({data, 0.5, 10})); }),
            "The argument \"lo\" must be a whole number.");
  // Here lo is not whole and hi is absent; lo is read first, so its message wins.
  EXPECT_EQ(testing_support::error_of<common::ValueError>(
                [&] { call("marnix.market_dna", Json::array({data, 0.5})); }),
            "The argument \"lo\" must be a whole number.");
}

// A gene missing several values names the first the sentence uses.
TEST_F(RuleEntries, AGeneMissingSeveralValuesNamesTheFirst) {
  // With fast given, macd goes on to name slow and not sig: the values are read in the order the
  // sentence shows them.
  const struct {
    const char* entry;
    Json gene;
    const char* sentence;
  } cases[] = {
      {"marnix.describe_trigger", {{"type", "macd"}}, "The trigger has no \"fast\"."},
      {"marnix.describe_trigger", {{"type", "macd"}, {"fast", 12}}, "The trigger has no \"slow\"."},
      {"marnix.describe_trigger", {{"type", "ema_cross"}}, "The trigger has no \"fast\"."},
      {"marnix.describe_trigger", {{"type", "pullback"}, {"level", 30}}, "The trigger has no \"ema\"."},
      {"marnix.describe_trigger", {{"type", "squeeze"}}, "The trigger has no \"n\"."},
      {"marnix.describe_trigger", {{"type", "supertrend"}}, "The trigger has no \"p\"."},
      {"marnix.describe_filter", {{"type", "st_dir"}}, "The filter has no \"p\"."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { call(c.entry, Json::array({c.gene})); }), c.sentence)
        << c.gene.dump();
  }
}

}  // namespace
}  // namespace marnix
