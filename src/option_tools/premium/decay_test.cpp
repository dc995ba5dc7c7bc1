/*
 * Runs the decay tool through the fixtures' call helper and compares its lists as text. Stored
 * minutes check the choice of strike, the base of the percent line and the spacing of points,
 * while scripted Greeks make the theta sum exact. An empty day checks that the strike then comes
 * from the chosen minute.
 */
#include "option_tools/premium/premium_fixture.hpp"

#include "common/errors.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using namespace fixtures;

// Four minutes, 09:15, 09:16, 09:17 and 09:21, whose gaps and zeros decide which total becomes the
// base.
class Decay : public PremiumDay {
 protected:
  // The 24000 pair: a null call, a zero total, then 150 and 120 while spot moves on to
  // 24050's side; 24050 is not stored at 09:17.
  void SetUp() override {
    PremiumDay::SetUp();
    const Json k = {23950, 24000, 24050};
    store(*chain_minute(minute(0), 24010.0, k, {110.0, nullptr, 55.0}, {45.0, 70.0, 95.0}));
    store(*chain_minute(minute(1), 24020.0, k, {112.0, 0.0, 56.0}, {44.0, 0.0, 94.0}));
    store(*chain_minute(minute(2), 24030.0, {23950, 24000}, {115.0, 80.0}, {42.0, 70.0}));
    store(*chain_minute(minute(6), 24060.0, k, {118.0, 70.0, 62.5}, {40.0, 50.0, 75.0}));
  }
};

// The totals are null for the missing call, then 0, 80 + 70 = 150 and 70 + 50 = 120. With 150 as
// the base, 0 gives -100 and 120 gives -20. The tool builds the keys up to strikes; meta is not
// among those it sets.
TEST_F(Decay, FirstMinutesAtmPairBaseAndKeyOrder) {
  const Json r = call("decay", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"strike", "ts", "ce", "pe", "total", "pct", "theta", "strikes",
                                                  "meta"}));
  EXPECT_EQ(text(r["strike"]), "24000.0") << "the first minute's ATM strike, though spot moved on";
  EXPECT_EQ(text(r["ts"]), "[1736135100, 1736135160, 1736135220, 1736135460]");
  EXPECT_EQ(text(r["ce"]), "[null, 0.0, 80.0, 70.0]");
  EXPECT_EQ(text(r["pe"]), "[70.0, 0.0, 70.0, 50.0]");
  EXPECT_EQ(text(r["total"]), "[null, 0.0, 150.0, 120.0]");
  EXPECT_EQ(text(r["pct"]), "[null, -100.0, 0.0, -20.0]") << "the base is the first total neither null nor 0";
  // Here the theta follows from the chain's own Greeks, so just its type and sign are checked.
  EXPECT_TRUE(r["theta"].is_number_float());
  EXPECT_LT(r["theta"].get<double>(), 0.0);
  EXPECT_EQ(text(r["strikes"]), "[23950.0, 24000.0, 24050.0]");
}

// A strike that is missing, zero or not a finite number falls back to the first minute's ATM
// strike. One that is read is kept as a float, hence "24050.0" for the text "24050".
TEST_F(Decay, StrikeKnobAndAPairLeavingTheBand) {
  const struct {
    const char* name;
    Json strike;
    const char* want;
  } cases[] = {{"missing", nullptr, "24000.0"}, {"zero", 0, "24000.0"},     {"abc", "abc", "24000.0"},
               {"inf", "inf", "24000.0"},     {"text", "24050", "24050.0"}, {"number", 23950, "23950.0"}};
  for (const auto& c : cases) EXPECT_EQ(text(call("decay", {{"strike", c.strike}})["strike"]), c.want) << c.name;
  // At 24050 the base is 55 + 95 = 150 and the last total is 62.5 + 75 = 137.5, which is -8.33
  // percent. The minute without the strike stays in the lists as null, so they keep the length of
  // ts.
  const Json r = call("decay", {{"strike", "24050"}});
  EXPECT_EQ(text(r["ce"]), "[55.0, 56.0, null, 62.5]");
  EXPECT_EQ(text(r["total"]), "[150.0, 150.0, null, 137.5]");
  EXPECT_EQ(text(r["pct"]), "[0.0, 0.0, null, -8.33]");
}

// Each bucket keeps its last snapshot: five minutes give 09:17 and 09:21, and 7.9, cut to 7, puts
// all four into one bucket. A width of -3 keeps every snapshot here, whereas a candle width below
// 1 throws.
TEST_F(Decay, PointSpacing) {
  const struct {
    Json interval;
    const char* ts;
  } cases[] = {
      {nullptr, "[1736135100, 1736135160, 1736135220, 1736135460]"},
      {"", "[1736135100, 1736135160, 1736135220, 1736135460]"},
      {-3, "[1736135100, 1736135160, 1736135220, 1736135460]"},
      {"5", "[1736135220, 1736135460]"},
      {7.9, "[1736135460]"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(call("decay", {{"interval", c.interval}})["ts"]), c.ts) << c.interval.dump();
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("decay", {{"interval", "7.5"}}); }, "The interval must be a whole number, not '7.5'."));
}

// Theta is read from the chosen minute alone, and 09:17 does not list 24050, so it is null. The
// lines are read from the whole series.
TEST_F(Decay, NoThetaForAPairTheChosenMinuteLacks) {
  const Json r = call("decay", {{"strike", 24050}}, minute(2));
  EXPECT_TRUE(r["theta"].is_null()) << "not the ATM strike's theta under the pair's name";
  EXPECT_EQ(text(r["ce"]), "[55.0, 56.0, null]") << "the lines still follow the pair";
}

// Feeds hand-written thetas through a scripted chain, with the other Greeks null.
class DecayTheta : public ScriptedPremiumDay {
 protected:
  // A chosen minute whose Greeks are given, so the theta sum is plain to see.
  Json theta_of(const Json& ce_theta, const Json& pe_theta) {
    const Json nulls = {nullptr, nullptr};
    const Json greeks = {{"ce", {{"delta", nulls}, {"gamma", nulls}, {"theta", ce_theta}, {"vega", nulls}}},
                         {"pe", {{"delta", nulls}, {"gamma", nulls}, {"theta", pe_theta}, {"vega", nulls}}}};
    // Spot 24010 makes 24000 the ATM strike, so the first entry of each list counts. The -1.0
    // entries belong to 24050 and would show up in the sum if the wrong position were read.
    script({chain_minute(minute(0), 24010.0, {24000, 24050}, {80.0, 55.0}, {70.0, 95.0}, {{"_greeks", greeks}})});
    return call("decay")["theta"];
  }
};

// -3.2149 and -2.1 add up to -5.3149, which is rounded to -5.31 after the sum. With no leg
// counted, the whole starting 0 is left and prints without a decimal point.
TEST_F(DecayTheta, LegsThatCount) {
  EXPECT_EQ(text(theta_of({-3.2149, -1.0}, {-2.1, -1.0})), "-5.31");
  EXPECT_EQ(text(theta_of({nullptr, -1.0}, {-2.1, -1.0})), "-2.1");
  EXPECT_EQ(text(theta_of({0.0, -1.0}, {-2.1, -1.0})), "-2.1") << "a zero leg does not count";
  EXPECT_EQ(text(theta_of({nullptr, -1.0}, {nullptr, -1.0})), "0") << "a whole 0 when no leg counts";
}

// With no series there is no first snapshot to ask, so pair_strike must use the chosen one.
TEST_F(EmptyDay, DecayChosenMinutesPair) {
  const Json r = call("decay");
  EXPECT_EQ(text(r["strike"]), "24000.0");
  for (const char* key : {"ts", "ce", "pe", "total", "pct"}) EXPECT_EQ(text(r[key]), "[]") << key;
  EXPECT_TRUE(r["theta"].is_number()) << "from the chosen minute as usual";
}

}  // namespace
}  // namespace tolvex
