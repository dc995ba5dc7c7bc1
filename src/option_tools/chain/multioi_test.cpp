/*
 * Checks which contracts the multi-strike OI page draws and what their lines hold. The strikes
 * come from the request, or from the band around ATM of `shown`, while the points of a line come
 * from `day`, so the two can be varied apart.
 */
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

class MultiOi : public fixtures::ChainPage {};

// Joins strike and side of the lines in reply order, so one comparison covers selection, order and
// duplicates. Dumping the strike also shows that a requested 24000 comes back as 24000.0.
std::string line_heads(const Json& lines) {
  std::string out;
  for (const Json& l : lines) out += common::dump(l["strike"]) + l["side"].get<std::string>() + " ";
  return out;
}

TEST_F(MultiOi, ChosenStrikesSidesAndCap) {
  day = {shown};
  const struct {
    const char* name;
    Json params;
    std::string want;
  } cases[] = {
      {"default band", Json::object(),
       "23900.0ce 23900.0pe 23950.0ce 23950.0pe 24000.0ce 24000.0pe 24050.0ce 24050.0pe 24100.0ce 24100.0pe "},
      {"only dropped items", {{"strikes", {0, nullptr, "x", Json::object()}}, {"side", "pe"}},
       "23900.0pe 23950.0pe 24000.0pe 24050.0pe 24100.0pe "},
      {"text and number, calls", {{"strikes", {"24000", 23950}}, {"side", "ce"}}, "24000.0ce 23950.0ce "},
      {"capitals pick both", {{"strikes", {24000}}, {"side", "CE"}}, "24000.0ce 24000.0pe "},
      {"duplicates kept", {{"strikes", {24000, 24000.0}}, {"side", "pe"}}, "24000.0pe 24000.0pe "},
  };
  for (const auto& c : cases) EXPECT_EQ(line_heads(call("multioi", c.params)["lines"]), c.want) << c.name;

  // The two unusable items go first and the cap of 12 applies to the 15 left, so the last line is
  // 23000 + 50 * 11 = 23550. None of these strikes is in the chain, yet they still get lines.
  Json fifteen = Json::array({"no", 0});
  for (int k = 0; k < 15; ++k) fifteen.push_back(23000 + 50 * k);
  const Json r = call("multioi", {{"strikes", fifteen}, {"side", "ce"}});
  ASSERT_EQ(r["lines"].size(), 12u) << "dropped items do not count";
  EXPECT_EQ(r["lines"][11]["strike"], 23550.0);
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("multioi", {{"strikes", "24000"}}); },
                                                   "The strikes must be a list of strike prices."));
}

TEST_F(MultiOi, LinesThroughTheDay) {
  // Here 23950 sits at index 0, but in `shown` at index 1. Its line reads 1000 then 1100 only if
  // the strike is found by value at each point.
  auto early = chain_snap(kShown - 60.0, 3, 23950.0);  // lacks 23900
  // A null previous OI blanks the change of that minute and leaves its OI in place.
  early->ce.prevOi[0] = quendal::NULL_VALUE;
  day = {early, shown};
  const Json r = call("multioi", {{"strikes", {23900, 23950, 99999}}, {"side", "ce"}});
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ts", "lines", "strikes", "spot", "meta"}));
  EXPECT_EQ(common::dump(r["ts"]), "[1736138640, 1736138700]");
  EXPECT_EQ(common::dump(r["lines"][0]), R"({"strike": 23900.0, "side": "ce", "oi": [null, 1000], "chg": [null, 50]})");
  EXPECT_EQ(common::dump(r["lines"][1]), R"({"strike": 23950.0, "side": "ce", "oi": [1000, 1100], "chg": [null, 50]})");
  EXPECT_EQ(common::dump(r["lines"][2]["oi"]), "[null, null]") << "a strike not in the chain";
  EXPECT_EQ(r["strikes"].size(), 5u) << "the shown chain's strikes";
  EXPECT_EQ(common::dump(r["spot"]), "[24010.0, 24010.0]");

  // With no series the strikes still come from `shown`: five strikes on two sides make ten lines,
  // their arrays empty.
  day.clear();
  const Json empty = call("multioi", {{"interval", "15"}});
  EXPECT_EQ(empty["ts"], Json::array());
  ASSERT_EQ(empty["lines"].size(), 10u) << "the lines are still listed";
  EXPECT_EQ(empty["lines"][0]["oi"], Json::array());
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("multioi", {{"interval", "abc"}}); },
                                                   "The interval must be a whole number, not 'abc'."));
}

}  // namespace
}  // namespace tolvex
