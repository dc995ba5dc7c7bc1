/*
 * Runs the multistraddle tool on stored and scripted days and checks the straddle lines, their
 * combined line and its candles. Requests at minute(4) load the 09:19 chain and leave the 09:23
 * one out of the series; requests without a minute load 09:23, whose chain has no 24050. Lines are
 * compared as JSON text, so whole numbers and decimals are told apart.
 */
#include "option_tools/premium/premium_fixture.hpp"

#include "common/errors.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using namespace fixtures;

class MultiStraddle : public PremiumDay {
 protected:
  // Two readings in the 09:15 minute, then 09:16, 09:19 and a 09:23 chain without 24050.
  void SetUp() override {
    PremiumDay::SetUp();
    const Json k = {23950, 24000, 24050};
    store(*chain_minute(minute(0), 24010.0, k, {110.0, 80.0, 55.0}, {45.0, 70.0, 95.0}));
    // Same minute as the reading before it but with other prices, so the expected values show
    // which of the two is drawn: 81.0 + 69.0 = 150.0 at 24000.
    store(*chain_minute(minute(0, 30), 24012.0, k, {111.0, 81.0, 56.0}, {44.0, 69.0, 94.0}));
    store(*chain_minute(minute(1), 24020.0, k, {112.0, 82.25, 56.0}, {44.0, 69.5, 94.0}));
    store(*chain_minute(minute(4), 24030.0, k, {115.0, 85.0, 60.0}, {42.0, 66.0, 90.0}));
    store(*chain_minute(minute(8), 24030.0, {23950, 24000}, {118.0, 88.0}, {40.0, 64.0}));
  }
};

std::vector<std::string> line_texts(const Json& r) {
  std::vector<std::string> out;
  for (const Json& l : r["lines"]) out.push_back(text(l));
  return out;
}

TEST_F(MultiStraddle, DefaultBandPerMinuteAndKeyOrder) {
  // With no strikes requested the band of two on each side of the ATM is drawn, cut here to the
  // three strikes the chain has.
  const Json r = call("multistraddle", Json::object(), minute(4));
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ts", "lines", "combined", "candles", "strikes", "meta"}));
  EXPECT_EQ(text(r["ts"]), "[1736135130, 1736135160, 1736135340]") << "the newest reading of each minute";
  EXPECT_EQ(line_texts(r), (std::vector<std::string>{R"({"strike": 23950.0, "values": [155.0, 156.0, 157.0]})",
                                                     R"({"strike": 24000.0, "values": [150.0, 151.75, 151.0]})",
                                                     R"({"strike": 24050.0, "values": [150.0, 150.0, 150.0]})"}));
  // At 09:16 the three lines add up to 156.0 + 151.75 + 150.0 = 457.75.
  EXPECT_EQ(text(r["combined"]), "[455.0, 457.75, 458.0]");
  // One five-minute candle covers all three points. Its time is the start of the window, 09:15:00,
  // although the first point is at 09:15:30.
  EXPECT_EQ(text(r["candles"]), R"([{"time": 1736135100, "open": 455.0, "high": 458.0, "low": 455.0, "close": 458.0}])");
  EXPECT_EQ(text(r["strikes"]), "[23950.0, 24000.0, 24050.0]");
}

TEST_F(MultiStraddle, RequestedStrikes) {
  // A repeated strike is drawn and summed twice: 150.0 + 150.0 + 155.0 = 455.0. A strike the chain
  // lacks is not filtered out as multichart does with its contracts; it stays as a line of nulls,
  // and one null leg makes the whole point of the combined line null.
  const struct {
    const char* name;
    Json strikes;
    std::vector<std::string> lines;
    const char* combined;
  } cases[] = {
      {"unusable entries dropped, duplicates kept, order kept",
       {"24000", 0, "abc", "inf", nullptr, 24000, 23950.0},
       {R"({"strike": 24000.0, "values": [150.0, 151.75, 151.0]})",
        R"({"strike": 24000.0, "values": [150.0, 151.75, 151.0]})",
        R"({"strike": 23950.0, "values": [155.0, 156.0, 157.0]})"},
       "[455.0, 459.5, 459.0]"},
      {"a strike the chain lacks nulls every combined value",
       {24000, 24100},
       {R"({"strike": 24000.0, "values": [150.0, 151.75, 151.0]})", R"({"strike": 24100.0, "values": [null, null, null]})"},
       "[null, null, null]"},
      {"nothing usable gives the band",
       {"x", 0, "nan"},
       {R"({"strike": 23950.0, "values": [155.0, 156.0, 157.0]})",
        R"({"strike": 24000.0, "values": [150.0, 151.75, 151.0]})",
        R"({"strike": 24050.0, "values": [150.0, 150.0, 150.0]})"},
       "[455.0, 457.75, 458.0]"},
      {"a value that is no list gives the band",
       "24000",
       {R"({"strike": 23950.0, "values": [155.0, 156.0, 157.0]})",
        R"({"strike": 24000.0, "values": [150.0, 151.75, 151.0]})",
        R"({"strike": 24050.0, "values": [150.0, 150.0, 150.0]})"},
       "[455.0, 457.75, 458.0]"},
  };
  for (const auto& c : cases) {
    const Json r = call("multistraddle", {{"strikes", c.strikes}}, minute(4));
    EXPECT_EQ(line_texts(r), c.lines) << c.name;
    EXPECT_EQ(text(r["combined"]), c.combined) << c.name;
  }
}

TEST_F(MultiStraddle, TenStrikesAtMost) {
  // Fifteen entries, twelve of them usable. Unusable ones must go before the cap is applied:
  // cutting to ten entries first would leave eight lines, and the even and odd places checked
  // below would no longer alternate.
  Json strikes = Json::array();
  for (int i = 0; i < 12; ++i) {
    strikes.push_back(i % 2 ? 24000 : 23950);
    if (i % 4 == 0) strikes.push_back("none");
  }
  const Json r = call("multistraddle", {{"strikes", strikes}}, minute(4));
  ASSERT_EQ(r["lines"].size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(r["lines"][i]["strike"], i % 2 ? 24000.0 : 23950.0) << i;
}

TEST_F(MultiStraddle, StrikeLeavingTheBandNullsItsPointsOnly) {
  // The loaded 09:23 chain has no 24050, yet a requested strike is not checked against it, so the
  // line keeps its three earlier values.
  const Json r = call("multistraddle", {{"strikes", {24050, 24000}}});
  EXPECT_EQ(text(r["ts"]), "[1736135130, 1736135160, 1736135340, 1736135580]");
  EXPECT_EQ(text(r["lines"][0]["values"]), "[150.0, 150.0, 150.0, null]");
  EXPECT_EQ(text(r["lines"][1]["values"]), "[150.0, 151.75, 151.0, 152.0]");
  EXPECT_EQ(text(r["combined"]), "[300.0, 301.75, 301.0, null]");
}

TEST_F(MultiStraddle, PointSpacingAndCandleWidth) {
  // The candles are built from the spaced points, so both settings matter. Five-minute spacing
  // leaves 09:19 and 09:23, which fall into two windows of 5 minutes but a single one of 15. With
  // width 3 the windows from 09:15, 09:18 and 09:21 hold two, one and one points.
  const struct {
    Json params;
    const char* ts;
    std::size_t candles;
  } cases[] = {
      {{{"interval", 5}}, "[1736135340, 1736135580]", 2},
      {{{"interval", "5"}, {"candle", 15}}, "[1736135340, 1736135580]", 1},
      {{{"interval", 2.9}}, "[1736135160, 1736135340, 1736135580]", 2},
      {{{"interval", -1}}, "[1736135130, 1736135160, 1736135340, 1736135580]", 2},
      {{{"interval", 0}, {"candle", 1}}, "[1736135130, 1736135160, 1736135340, 1736135580]", 4},
      {{{"interval", nullptr}, {"candle", "3"}}, "[1736135130, 1736135160, 1736135340, 1736135580]", 3},
  };
  for (const auto& c : cases) {
    const Json r = call("multistraddle", c.params.is_null() ? Json::object() : c.params);
    EXPECT_EQ(text(r["ts"]), c.ts) << c.params.dump();
    EXPECT_EQ(r["candles"].size(), c.candles) << c.params.dump();
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("multistraddle", {{"interval", "abc"}}); }, "The interval must be a whole number, not 'abc'."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("multistraddle", {{"candle", "2.5"}}); }, "The candle must be a whole number, not '2.5'."));
  // The text 0 is a whole number and passes that check; the width itself is refused, with a
  // sentence of its own.
  try {
    call("multistraddle", {{"candle", "0"}});
    ADD_FAILURE() << "a zero candle width";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), CANDLE_WIDTH_ERROR.data());
  }
}

class MultiStraddleScripted : public ScriptedPremiumDay {};

TEST_F(MultiStraddleScripted, TwoReadingsOfOneMinuteGiveTheLaterPoint) {
  const Json k = {24000, 24050};
  // Both readings of 09:15 reach the tool here, so it is the tool's own spacing that has to pick
  // the later one, 81 + 70 = 151.
  script({chain_minute(minute(0), 24010.0, k, {80, 55}, {70, 95}), chain_minute(minute(0, 40), 24010.0, k, {81, 55}, {70, 95}),
          chain_minute(minute(1), 24010.0, k, {82, 55}, {70, 95})});
  const Json r = call("multistraddle", {{"strikes", {24000}}});
  EXPECT_EQ(text(r["ts"]), "[1736135140, 1736135160]");
  EXPECT_EQ(text(r["lines"][0]["values"]), "[151, 152]") << "whole legs give a whole straddle";
  EXPECT_EQ(text(r["combined"]), "[151.0, 152.0]") << "the sum starts from 0.0";
}

TEST_F(EmptyDay, MultistraddleEmptyLines) {
  const Json r = call("multistraddle", {{"strikes", {24000}}});
  EXPECT_EQ(text(r["ts"]), "[]");
  // The requested strike still gets its line, with no values in it.
  EXPECT_EQ(text(r["lines"]), R"([{"strike": 24000.0, "values": []}])");
  EXPECT_EQ(text(r["combined"]), "[]");
  EXPECT_EQ(text(r["candles"]), "[]");
}

}  // namespace
}  // namespace tolvex
