/*
 * Runs the pecediff tool and checks its two halves: the series of put-minus-call totals and ATM
 * premium gaps, and the strike table of the loaded minute. The stored minutes differ in which
 * totals, prices and OI values are null or absent, because totals fall back to 0.0 while prices do
 * not.
 */
#include "option_tools/premium/premium_fixture.hpp"

#include "common/errors.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using namespace fixtures;

class PeCeDiff : public PremiumDay {
 protected:
  // Whole-chain totals present, missing, partial and null; the last minute's band holds
  // null OI, a previous OI of 0 and null prices.
  void SetUp() override {
    PremiumDay::SetUp();
    const Json k = {23950, 24000, 24050};
    store(*chain_minute(minute(0), 24010.0, k, {110.0, 110.25, 55.0}, {45.0, 95.5, 95.0},
                        {{"agg", {{"peOi", 500}, {"ceOi", 650}, {"peChg", 100}, {"ceChg", 40}}}}));
    store(*chain_minute(minute(1), 24020.0, k, {112.0, 82.0, 56.0}, {44.0, nullptr, 94.0}));
    store(*chain_minute(minute(2), 24030.0, k, {115.0, 85.0, 60.0}, {42.0, 66.0, 90.0}, {{"agg", {{"peOi", 900}}}}));
    const Json ce = {{"ltp", {110.0, 80.0, 55.0}}, {"oi", {1000, 500, 4000}}, {"prevOi", {900, 200, 3000}}};
    const Json pe = {{"ltp", {45.0, 70.0, nullptr}}, {"oi", {nullptr, 3000, 2500}}, {"prevOi", {800, 0, nullptr}}};
    store(*chain_minute(minute(6), 24010.0, k, ce, pe, {{"agg", nullptr}}));
  }
};

TEST_F(PeCeDiff, SeriesStrikewiseAndKeyOrder) {
  const Json r = call("pecediff", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"series", "strikewise", "meta"}));
  EXPECT_EQ(keys_of(r["series"]), (std::vector<std::string>{"ts", "oi", "chg", "prem", "spot"}));
  EXPECT_EQ(text(r["series"]["ts"]), "[1736135100, 1736135160, 1736135220, 1736135460]");
  EXPECT_EQ(text(r["series"]["oi"]), "[-150.0, 0.0, 900.0, 0.0]") << "always put minus call; missing totals are 0.0";
  EXPECT_EQ(text(r["series"]["chg"]), "[60.0, 0.0, 0.0, 0.0]");
  // The ATM moves with the spot: 24000 gives 95.5 - 110.25 = -14.75 at 09:15, and 24050 gives 90.0
  // - 60.0 = 30.0 at 09:17. The null is the missing put price at 09:16.
  EXPECT_EQ(text(r["series"]["prem"]), "[-14.75, null, 30.0, -10.0]") << "at each point's own ATM strike";
  EXPECT_EQ(text(r["series"]["spot"]), "[24010.0, 24020.0, 24030.0, 24010.0]");
  ASSERT_EQ(r["strikewise"].size(), 3u);
  // The null put OI counts as 0: 0 - 1000 = -1000, and the change is (0 - 800) - (1000 - 900) =
  // -900.
  EXPECT_EQ(text(r["strikewise"][0]), R"({"strike": 23950.0, "oi": -1000, "chg": -900, "prem": -65.0})");
  // A previous OI of 0 is a value, so the put change is 3000 - 0 and the row's is 3000 - 300 =
  // 2700; a null one, as in the next row, makes the change null.
  EXPECT_EQ(text(r["strikewise"][1]), R"({"strike": 24000.0, "oi": 2500, "chg": 2700, "prem": -10.0})");
  EXPECT_EQ(text(r["strikewise"][2]), R"({"strike": 24050.0, "oi": -1500, "chg": null, "prem": null})");
}

TEST_F(PeCeDiff, PointSpacing) {
  EXPECT_EQ(text(call("pecediff", {{"interval", "5"}})["series"]["ts"]), "[1736135220, 1736135460]");
  EXPECT_EQ(call("pecediff", {{"interval", 0}})["series"]["ts"].size(), 4u);
  EXPECT_EQ(call("pecediff", {{"interval", ""}})["series"]["ts"].size(), 4u);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("pecediff", {{"interval", "7.5"}}); }, "The interval must be a whole number, not '7.5'."));
}

class PeCeDiffWide : public ScriptedPremiumDay {
 protected:
  void SetUp() override {
    ScriptedPremiumDay::SetUp();
    script({wide_minute(minute(0), 301, 20000)});
  }
};

TEST_F(PeCeDiffWide, StrikesKnob) {
  const struct {
    Json strikes;
    // Rows are 2 * strikes + 1 with strikes held to 1 through 100, so 0 gives 3 and 500 gives 201.
    // The chain has 150 strikes on each side of the ATM and never cuts the band short.
    std::size_t rows;
  } cases[] = {{nullptr, 21}, {"abc", 21}, {0, 3}, {0.5, 3}, {500, 201}, {7.9, 15}, {"12", 25}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("pecediff", {{"strikes", c.strikes}})["strikewise"].size(), c.rows) << c.strikes.dump();
  }
  // Row 1 is the ATM, the middle of three.
  EXPECT_EQ(text(call("pecediff", {{"strikes", 1}})["strikewise"][1]),
            R"({"strike": 27500, "oi": 0, "chg": 0, "prem": 0.0})");
}

TEST_F(EmptyDay, PecediffEmptySeries) {
  const Json r = call("pecediff");
  for (const char* key : {"ts", "oi", "chg", "prem", "spot"}) EXPECT_EQ(text(r["series"][key]), "[]") << key;
  EXPECT_EQ(r["strikewise"].size(), 5u);
}

}  // namespace
}  // namespace tolvex
