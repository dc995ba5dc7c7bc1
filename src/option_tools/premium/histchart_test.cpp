/*
 * Checks the history of a single contract: its price, OI and IV lists and the candles made from
 * the prices. Stored minutes with a zero price and a missing strike show that the lists keep a
 * place for every snapshot while the candles leave out nulls. Further tests cover the strike, side
 * and width parameters, a mock day, two readings within a minute and an empty day.
 */
#include "option_tools/premium/premium_fixture.hpp"

#include "common/errors.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using namespace fixtures;

// Four minutes, 09:15, 09:17, 09:18 and 09:21, with 09:16 left out so that the lists follow
// snapshots and not the clock.
class HistChart : public PremiumDay {
 protected:
  // 24000 trades at 0 at 09:17 and leaves the stored band at 09:18.
  void SetUp() override {
    PremiumDay::SetUp();
    const Json k = {23950, 24000, 24050};
    // IV is given for this minute only, with 0.1534 at 24000 to show the percent form; the other
    // minutes take the IV that chain_minute fills in.
    store(*chain_minute(minute(0), 24010.0, k, {{"ltp", {110.0, 80.0, 55.0}}, {"iv", {0.14, 0.1534, 0.13}}},
                        {45.0, 70.0, 95.0}));
    store(*chain_minute(minute(2), 24012.0, k, {111.0, 0.0, 56.0}, {44.0, 69.0, 94.0}));
    store(*chain_minute(minute(3), 24020.0, {23950, 24050}, {112.0, 56.0}, {44.0, 94.0}));
    store(*chain_minute(minute(6), 24010.0, k, {118.0, 88.0, 62.5}, {40.0, 64.0, 75.0}));
  }
};

// IV is multiplied by 100 and rounded, so 0.1534 prints as 15.34. OI prints as integers because
// its column is marked whole, unlike the prices.
TEST_F(HistChart, AtmCallThroughEverySnapshot) {
  const Json r = call("histchart", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"strike", "side", "ts", "ltp", "oi", "iv", "candles", "strikes",
                                                  "meta"}));
  EXPECT_EQ(text(r["strike"]), "24000.0");
  EXPECT_EQ(r["side"], "CE");
  EXPECT_EQ(text(r["ts"]), "[1736135100, 1736135220, 1736135280, 1736135460]");
  EXPECT_EQ(text(r["ltp"]), "[80.0, 0.0, null, 88.0]");
  EXPECT_EQ(text(r["oi"]), "[1000, 1000, null, 1000]");
  EXPECT_EQ(text(r["iv"]), "[15.34, 12.0, null, 12.0]");
  // The default width is five minutes. 80 and 0 share the 09:15 candle, and the zero is a traded
  // price that becomes low and close. The null of 09:18 adds nothing, and 09:21 falls into the
  // bucket that starts at 09:20, which is 1736135400.
  EXPECT_EQ(text(r["candles"]),
            R"([{"time": 1736135100, "open": 80.0, "high": 80.0, "low": 0.0, "close": 0.0}, )"
            R"({"time": 1736135400, "open": 88.0, "high": 88.0, "low": 88.0, "close": 88.0}])");
  EXPECT_EQ(text(r["strikes"]), "[23950.0, 24000.0, 24050.0]");
}

// The side is upper-cased but not trimmed, so "Pe" is the put while " PE" is the call, as is any
// other text. A list is turned into text with its brackets and so does not match either. An
// unusable strike gives the ATM strike of the chosen minute, not of the first one as in the decay
// chart.
TEST_F(HistChart, SideAndStrikeKnobs) {
  const struct {
    const char* name;
    Json params;
    const char* strike;
    const char* side;
    const char* ltp;
  } cases[] = {
      {"pe", {{"side", "pe"}}, "24000.0", "PE", "[70.0, 69.0, null, 64.0]"},
      {"Pe", {{"side", "Pe"}}, "24000.0", "PE", "[70.0, 69.0, null, 64.0]"},
      {"leading blank", {{"side", " PE"}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"P", {{"side", "P"}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"put", {{"side", "put"}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"the number 1", {{"side", 1}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"a list", {{"side", {"PE"}}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"blank side", {{"side", ""}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"strike as text", {{"strike", "24050"}}, "24050.0", "CE", "[55.0, 56.0, 56.0, 62.5]"},
      {"strike as a number", {{"strike", 23950}, {"side", "PE"}}, "23950.0", "PE", "[45.0, 44.0, 44.0, 40.0]"},
      {"strike 0", {{"strike", 0}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"strike abc", {{"strike", "abc"}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"strike inf", {{"strike", "inf"}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"strike null", {{"strike", nullptr}}, "24000.0", "CE", "[80.0, 0.0, null, 88.0]"},
      {"a strike the chain lacks", {{"strike", 25000}}, "25000.0", "CE", "[null, null, null, null]"},
  };
  for (const auto& c : cases) {
    const Json r = call("histchart", c.params);
    EXPECT_EQ(text(r["strike"]), c.strike) << c.name;
    EXPECT_EQ(r["side"], c.side) << c.name;
    EXPECT_EQ(text(r["ltp"]), c.ltp) << c.name;
  }
  // A strike the chain lacks is kept as asked and not replaced by the nearest one. Its lists hold
  // a null for each snapshot, and with nothing but nulls no candle is ever opened.
  const Json none = call("histchart", {{"strike", 25000}});
  EXPECT_EQ(text(none["oi"]), "[null, null, null, null]");
  EXPECT_EQ(text(none["iv"]), "[null, null, null, null]");
  EXPECT_EQ(text(none["candles"]), "[]");
}

// Fifteen minutes from 09:15 hold all four snapshots, hence one candle. One-minute candles number
// three and not four, because the price at 09:18 is null.
TEST_F(HistChart, CandleWidth) {
  EXPECT_EQ(call("histchart", {{"interval", 15}})["candles"].size(), 1u);
  EXPECT_EQ(call("histchart", {{"interval", 15}})["ltp"].size(), 4u) << "the lists keep every snapshot";
  EXPECT_EQ(call("histchart", {{"interval", "1"}})["candles"].size(), 3u);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("histchart", {{"interval", "abc"}}); }, "The interval must be a whole number, not 'abc'."));
  // 0.5 is a number and is cut to 0, so it fails on the width and not as unreadable text like
  // "abc" above.
  for (const Json& bad : {Json(0.5), Json("0"), Json(-15)}) {
    try {
      call("histchart", {{"interval", bad}});
      ADD_FAILURE() << bad.dump();
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), CANDLE_WIDTH_ERROR.data()) << bad.dump();
    }
  }
}

// Prices on a mock day are not fixed here, so the test checks what must hold for any of them:
// lists of equal length, some candles, and no reading later than half a minute past the chosen
// time.
TEST_F(HistChart, OnMockDay) {
  const Json r = run(Json{{"tool", "histchart"}, {"source", "mock"}, {"mode", "hist"}, {"day", kDay},
                          {"ts", minute(30)}, {"params", {{"side", "pe"}}}});
  EXPECT_EQ(r["side"], "PE");
  EXPECT_TRUE(r["meta"]["mock"].get<bool>());
  ASSERT_FALSE(r["ts"].empty());
  EXPECT_EQ(r["ltp"].size(), r["ts"].size());
  EXPECT_FALSE(r["candles"].empty());
  EXPECT_LE(r["ts"].back().get<double>(), minute(30) + 30);
}

class HistChartScripted : public ScriptedPremiumDay {};

// The lists are not thinned to one reading per minute, so 09:15:00 and 09:15:30 both appear. The
// candle joins them: open and low come from 80, high and close from 81.
TEST_F(HistChartScripted, TwoReadingsOfOneMinuteAreTwoPoints) {
  const Json k = {24000, 24050};
  script({chain_minute(minute(0), 24010.0, k, {80, 55}, {70, 95}), chain_minute(minute(0, 30), 24010.0, k, {81, 55}, {70, 95})});
  const Json r = call("histchart");
  EXPECT_EQ(text(r["ts"]), "[1736135100, 1736135130]");
  EXPECT_EQ(text(r["strike"]), "24000") << "the chain's own whole strike";
  EXPECT_EQ(text(r["ltp"]), "[80, 81]") << "whole prices stay whole";
  EXPECT_EQ(text(r["candles"]), R"([{"time": 1736135100, "open": 80, "high": 81, "low": 80, "close": 81}])");
}

// The ATM strike is read from the chosen snapshot, so it is known without a series. _candles
// returns an empty list before it looks for the first time.
TEST_F(EmptyDay, HistchartEmptyLists) {
  const Json r = call("histchart");
  for (const char* key : {"ts", "ltp", "oi", "iv", "candles"}) EXPECT_EQ(text(r[key]), "[]") << key;
  EXPECT_EQ(text(r["strike"]), "24000.0");
}

}  // namespace
}  // namespace tolvex
