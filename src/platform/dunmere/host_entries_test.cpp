/*
 * Checks the host entries from the caller's side: each test fills a fresh registry, parses JSON
 * text into arguments, calls an entry by name and compares the reply or the refusal sentence. The
 * first test covers replies, null handling and list lengths; the second covers how the side of an
 * option is given and which argument is named when several are wrong. The sentences are spelled
 * out here, so rewording an error in the entries or the option math means changing it here too.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace dunmere {
// Declared by hand here, so a change to the function's signature must be repeated on this line or
// the test no longer links.
void register_host_entries(common::Registry& r);
namespace {

TEST(HostEntries, JsonCallsAndBadInput) {
  common::Registry r;
  register_host_entries(r);
  const auto call = [&](const char* name, const char* args) {
    return testing_support::call_entry(r, name, common::Json::parse(args));
  };
  EXPECT_EQ(call("dunmere.b76", "[100, 100, 1, 0, 0.2, 1]").size(), 5u);
  // The price is that of an at-the-money call with sigma 0.2, so the solver must return 0.2.
  EXPECT_NEAR(call("dunmere.implied_vol", "[7.965567455405804, 100, 100, 1, 0, 1]").get<double>(), 0.2, 1e-12);
  EXPECT_TRUE(call("dunmere.implied_vol", "[null, 100, 100, 1, 0, 1]").is_null());
  // A call on a forward of 100 cannot be worth 200: the normalised price is 200 / 100 = 2, above
  // its limit of 1, so no volatility fits and the reply is null.
  EXPECT_TRUE(call("dunmere.implied_vol", "[200, 100, 100, 1, 0, 1]").is_null());
  EXPECT_EQ(call("dunmere.atm_index", "[[100, 110, 120], 112]"), 1);
  EXPECT_EQ(call("dunmere.band_indices", "[[100, 110, 120], 1, null]"), common::Json::parse("[0, 1, 2]"));
  // Call OI sits only at 110 and put OI only at 100, so settling at either strike pays holders
  // nothing; the tie goes to 100.
  EXPECT_EQ(call("dunmere.max_pain", "[[100, 110], [null, 5], [5, null]]").get<double>(), 100.0);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("dunmere.b76", "[null, 100, 1, 0, 0.2, 1]"); }, "The forward must be a number."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("dunmere.atm_index", "[[], 100]"); }, "The chain has no strikes."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("dunmere.pain_curve", "[[100, 110], [1], [1, 2]]"); },
      "The call OI list must be as long as the strikes."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("dunmere.payoff_at", "[[100], [{\"type\": \"CE\"}], 1, 0, 0, 0]"); },
      "Each leg needs a numeric strike."));
  const auto legs = R"([[90, 100, 110], [{"type": "CE", "strike": 100, "side": 1, "qty": 1,
                         "expiry": "2024-06-27", "premium": 4, "ltp": null, "iv": 0.2}], 1])";
  // One long call struck at 100 for a premium of 4: below and at the strike the 4 is lost, at 110
  // it earns 10 - 4 = 6.
  EXPECT_EQ(call("dunmere.payoff_at_expiry", legs), common::Json::parse("[-4.0, -4.0, 6.0]"));
  EXPECT_TRUE(call("dunmere.gex", "[[100], [1], [1], [null], [0.01], 50, 100]")["net"][0].is_null());
}

// Sides come in as cp numbers or "CE" / "PE" texts and are checked here, once.
TEST(HostEntries, SidesAsCallersGiveThem) {
  common::Registry r;
  register_host_entries(r);
  const auto call = [&](const std::string& name, const char* args) {
    return testing_support::call_entry(r, name, common::Json::parse(args));
  };
  const auto b76_call = b76(100, 100, 1, 0, 0.2, OptionType::kCall);
  const common::Json call_row = {b76_call.price, b76_call.delta, b76_call.gamma, b76_call.theta, b76_call.vega};
  EXPECT_EQ(call("dunmere.b76", "[100, 100, 1, 0, 0.2, 1]"), call_row);
  // Only the sign of cp counts, so 2.5 gives the same row as 1.
  EXPECT_EQ(call("dunmere.b76", "[100, 100, 1, 0, 0.2, 2.5]"), call_row);
  EXPECT_EQ(call("dunmere.b76", "[100, 100, 1, 0, 0.2, -1]")[1], b76(100, 100, 1, 0, 0.2, OptionType::kPut).delta);
  EXPECT_EQ(call("dunmere.breakeven", R"(["pe", 24000, 150])"), 23850.0);
  // Breakeven is 24000 + 150 = 24150, which is 200 above 23950, or 2 moves of 100.
  EXPECT_EQ(call("dunmere.reach", R"(["Ce", 24000, 150, 23950, 100])"), 2.0);
  // option_score reads any side but "PE" as a call.
  const char* score_args = R"(, 100, 0.45, 0.1, 0.2, 0, 1, -1, "Long Buildup", 0])";
  // The side goes in front of score_args, which starts with a comma and closes the array.
  EXPECT_EQ(call("dunmere.option_score", (std::string(R"(["xx")") + score_args).c_str()),
            call("dunmere.option_score", (std::string(R"(["CE")") + score_args).c_str()));
  EXPECT_NE(call("dunmere.option_score", (std::string(R"(["pe")") + score_args).c_str()),
            call("dunmere.option_score", (std::string(R"(["CE")") + score_args).c_str()));
  // implied_vol reads anything not above 0 as a put.
  EXPECT_EQ(call("dunmere.implied_vol", "[1.0, 100, 100, 1, 0, 0]"), call("dunmere.implied_vol", "[1.0, 100, 100, 1, 0, -1]"));
  // Each row pairs an entry and its arguments with the exact sentence expected. Rows with several
  // bad arguments pin the order of the checks in the entries, so reordering the reads there can
  // fail here.
  const struct {
    const char* name;
    const char* args;
    const char* sentence;
  } refusals[] = {
      {"dunmere.b76", "[100, 100, 1, 0, 0.2, 0]", "cp must be +1 (call) or -1 (put)."},
      // With several wrong, the first is named.
      {"dunmere.b76", R"(["x", null, 1, 0, 0.2, 0])", "The forward must be a number."},
      {"dunmere.b76", R"([100, null, 1, "r", 0.2, 0])", "The strike must be a number."},
      {"dunmere.b76", R"([100, 100, 1, 0, null, "cp"])", "The sigma must be a number."},
      {"dunmere.breakeven", R"(["XX", 24000, 150])", "The side must be CE or PE."},
      {"dunmere.breakeven", R"(["XX", null, null])", "The side must be CE or PE."},
      {"dunmere.breakeven", R"(["CE", null, null])", "The strike must be a number."},
      {"dunmere.breakeven", "[3, 24000, 150]", "The side must be text."},
      {"dunmere.reach", R"(["XX", 24000, 150, 23950, null])", "The side must be CE or PE."},
      {"dunmere.reach", R"(["XX", 24000, 150, null, 1])", "The side must be CE or PE."},
      {"dunmere.reach", R"(["PE", 24000, null, null, 1])", "The premium must be a number."},
      {"dunmere.reach", R"(["PE", 24000, 150, null, 1])", "The underlying must be a number."},
      {"dunmere.band_indices", R"([5, 1e300, 2])", "The strikes must be a list."},
      {"dunmere.band_indices", R"([[1, 2], 1e300, 2])", "The centre must be a whole number."},
      {"dunmere.move_band", R"([[1, 2], 1e300, 7, "x", [1]])", "The ATM positions must be whole numbers."},
      {"dunmere.move_band", R"([[1, 2], 0, 7, "x", [1]])", "The last strikes must be a list."},
      {"dunmere.smart_oi", R"([[100], {"ce": [1], "pe": [1]}, {"CE": [1], "PE": [1]}, 80, 2147483648, 2])",
       "The OI change must be a list."},
      {"dunmere.gex", R"([[1], [1], "x", [1], null, "lot", 1])", "The put OI must be a list."},
      {"dunmere.payoff_summary", R"([[], "lot", null, 1736150000, 0.065])", "The lot must be a number."},
  };
  for (const auto& c : refusals) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { call(c.name, c.args); }, c.sentence))
        << c.name << " " << c.args;
  }
}

}  // namespace
}  // namespace dunmere
