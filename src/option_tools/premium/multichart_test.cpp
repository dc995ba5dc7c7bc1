/*
 * Runs the multichart tool on small chains with hand-picked premiums and checks which contracts it
 * draws, their totals, the point spacing and the refusals. The stored fixture holds four chain
 * minutes, and call asks for the last one unless a test names another. Many replies are compared
 * as JSON text, so key order, null against 0.0 and 24050.0 against a whole 25500 all count.
 */
#include "option_tools/premium/premium_fixture.hpp"

#include "common/errors.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using namespace fixtures;

class MultiChart : public PremiumDay {
 protected:
  // The forward is set, then 0, then null; 24050 leaves the stored band at 09:17.
  void SetUp() override {
    // The base SetUp has to run first: it opens the store that store() writes to.
    PremiumDay::SetUp();
    const Json k = {23950, 24000, 24050};
    store(*chain_minute(minute(0), 24010.0, k, {110.0, 80.0, 55.0}, {45.0, 70.0, 95.0}, {{"fwd", 24030.5}}));
    store(*chain_minute(minute(1), 24020.0, k, {112.0, 82.25, 0.0}, {44.0, 69.5, 94.0}, {{"fwd", 0}}));
    store(*chain_minute(minute(2), 24030.0, {23950, 24000}, {115.0, 85.0}, {42.0, 66.0}, {{"fwd", nullptr}}));
    // No fwd is given, so chain_minute sets it to the spot, 24040; the nearest strike is 24050,
    // the ATM of the default request.
    store(*chain_minute(minute(6), 24040.0, k, {118.0, 88.0, 62.5}, {40.0, 64.0, 75.0}));
  }
};

std::vector<std::string> legs_of(const Json& r) {
  std::vector<std::string> out;
  for (const Json& l : r["legs"]) out.push_back(text(l["strike"]) + ":" + l["side"].get<std::string>());
  return out;
}

TEST_F(MultiChart, AtmPairTotalsTableAndKeyOrder) {
  const Json r = call("multichart", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ts", "fut", "legs", "calls", "puts", "combined", "table", "atm",
                                                  "max", "strikes", "meta"}));
  EXPECT_EQ(text(r["ts"]), "[1736135100, 1736135160, 1736135220, 1736135460]");
  EXPECT_EQ(text(r["fut"]), "[24030.5, 24020.0, 24030.0, 24040.0]") << "spot stands in for a forward of 0 or null";
  ASSERT_EQ(r["legs"].size(), 2u);
  // The change runs from open to last: 62.5 / 55.0 - 1 gives 13.64 percent. The null is 09:17,
  // whose chain lacks the strike.
  EXPECT_EQ(text(r["legs"][0]),
            R"({"strike": 24050.0, "side": "CE", "values": [55.0, 0.0, null, 62.5], "open": 55.0, "last": 62.5, "pct": 13.64})");
  EXPECT_EQ(text(r["legs"][1]),
            R"({"strike": 24050.0, "side": "PE", "values": [95.0, 94.0, null, 75.0], "open": 95.0, "last": 75.0, "pct": -21.05})");
  EXPECT_EQ(text(r["calls"]), "[55.0, 0.0, null, 62.5]");
  EXPECT_EQ(text(r["puts"]), "[95.0, 94.0, null, 75.0]");
  EXPECT_EQ(text(r["combined"]), "[150.0, 94.0, null, 137.5]");
  EXPECT_EQ(text(r["table"]), R"([{"strike": 23950.0, "ce": 118.0, "pe": 40.0}, )"
                              R"({"strike": 24000.0, "ce": 88.0, "pe": 64.0}, )"
                              R"({"strike": 24050.0, "ce": 62.5, "pe": 75.0}])");
  EXPECT_EQ(text(r["atm"]), "24050.0");
  EXPECT_EQ(text(r["max"]), "12");
  EXPECT_EQ(text(r["strikes"]), "[23950.0, 24000.0, 24050.0]");
}

TEST_F(MultiChart, LegParsing) {
  const std::vector<std::string> atm = {"24050.0:CE", "24050.0:PE"};
  // The text is split at its first colon and the side is not trimmed, so "24000: CE" and
  // "24000:CE:1" name no side. The record case relies on Json keeping insertion order; sorted keys
  // would put 23950 first.
  const struct {
    const char* name;
    Json legs;
    std::vector<std::string> want;
  } cases[] = {
      {"one contract written three ways", {"24000:CE", "24000:ce", "24000.0:CE"}, {"24000.0:CE"}},
      {"request order kept", {"23950:PE", "24000:CE", "23950:PE"}, {"23950.0:PE", "24000.0:CE"}},
      {"skipped items only",
       {"24000:XE", "24000", "24000: CE", "24000:CE:1", "abc:CE", "25000:CE", 24000, nullptr},
       atm},
      {"no legs", nullptr, atm},
      {"false", false, atm},
      {"zero", 0, atm},
      {"empty list", Json::array(), atm},
      {"a text is walked by its characters", "24000:CE", atm},
      {"a record is walked by its keys", {{"24000:CE", 1}, {"23950:pe", true}}, {"24000.0:CE", "23950.0:PE"}},
  };
  for (const auto& c : cases) EXPECT_EQ(legs_of(call("multichart", {{"legs", c.legs}})), c.want) << c.name;
}

TEST_F(MultiChart, LegsThatCannotBeWalked) {
  // Unlike 0 and false, which count as empty and give the ATM pair, these values reach the throw
  // in leg_texts.
  for (const Json& bad : {Json(5), Json(true), Json(2.5)}) {
    try {
      call("multichart", {{"legs", bad}});
      ADD_FAILURE() << bad.dump();
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), "The multichart legs must be a list of contracts such as 22400:CE.") << bad.dump();
    }
  }
}

TEST_F(MultiChart, OnlyCallsAndAStrikeTheLoadedMinuteLacks) {
  const Json calls = call("multichart", {{"legs", {"24000:CE"}}});
  EXPECT_EQ(text(calls["calls"]), "[80.0, 82.25, 85.0, 88.0]");
  EXPECT_EQ(text(calls["puts"]), "[]") << "the total of no lines";
  EXPECT_EQ(text(calls["combined"]), "[80.0, 82.25, 85.0, 88.0]");
  // The 09:17 chain stops at 24000, so the 24050 contract is dropped, nothing remains chosen and
  // the ATM pair at 24000 is drawn instead.
  const Json at_0917 = call("multichart", {{"legs", {"24050:CE"}}}, minute(2));
  EXPECT_EQ(legs_of(at_0917), (std::vector<std::string>{"24000.0:CE", "24000.0:PE"}));
}

TEST_F(MultiChart, PointSpacingAndFirstPremiumZero) {
  // The latest point of a group stands for it. At 15 minutes all four points fall together and
  // 09:21 remains; 2.9 is cut to 2, which joins 09:15 with 09:16. Both 0 and -1 act like the
  // default of 1.
  const struct {
    Json interval;
    const char* ts;
  } cases[] = {
      {nullptr, "[1736135100, 1736135160, 1736135220, 1736135460]"},
      {0, "[1736135100, 1736135160, 1736135220, 1736135460]"},
      {-1, "[1736135100, 1736135160, 1736135220, 1736135460]"},
      {15, "[1736135460]"},
      {"15", "[1736135460]"},
      {2.9, "[1736135160, 1736135220, 1736135460]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(call("multichart", {{"interval", c.interval}})["ts"]), c.ts) << c.interval.dump();
  }
  // The first point is now 09:16, where the call costs 0.0. That is a valid open, but no
  // percentage can be taken from a zero base.
  const Json r = call("multichart", {{"interval", 2}, {"legs", {"24050:CE"}}});
  EXPECT_EQ(text(r["legs"][0]), R"({"strike": 24050.0, "side": "CE", "values": [0.0, null, 62.5], "open": 0.0, )"
                                R"("last": 62.5, "pct": null})");
  const struct {
    Json bad;
    const char* sentence;
  } refusals[] = {
      {Json("5.5"), "The interval must be a whole number, not '5.5'."},
      {Json("abc"), "The interval must be a whole number, not 'abc'."},
      {Json::array({1}), "The interval must be a whole number, not [1]."},
      {Json{{"a", 1}}, "The interval must be a whole number, not {'a': 1}."},
  };
  for (const auto& c : refusals) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { call("multichart", {{"interval", c.bad}}); }, c.sentence)) << c.bad.dump();
  }
}

class MultiChartWide : public ScriptedPremiumDay {
 protected:
  void SetUp() override {
    ScriptedPremiumDay::SetUp();
    script({wide_minute(minute(0), 101, 23000), wide_minute(minute(1), 101, 23000)});
  }
};

TEST_F(MultiChartWide, TwelveLinesAtMostAndTableRows) {
  Json legs = Json::array();
  // Thirteen different contracts; the cap keeps the first twelve, so the last one drawn is 24000 +
  // 50 * 11 = 24550.
  for (int i = 0; i < 13; ++i) legs.push_back(std::to_string(24000 + 50 * i) + (i % 2 ? ":PE" : ":CE"));
  const Json r = call("multichart", {{"legs", legs}});
  ASSERT_EQ(r["legs"].size(), 12u);
  EXPECT_EQ(text(r["legs"][11]["strike"]), "24550.0");
  EXPECT_EQ(text(r["max"]), "12");
  EXPECT_EQ(text(r["atm"]), "25500") << "the chain's own whole strike";
  // The table has 2 * rows + 1 strikes, with rows held to 5 through 40: 3 rises to 5 and gives 11,
  // 100 falls to 40 and gives 81, 7.9 is cut to 7 and gives 15.
  const struct {
    Json rows;
    std::size_t want;
  } rows[] = {{nullptr, 31}, {"abc", 31}, {"3", 11}, {100, 81}, {7.9, 15}, {"12", 25}};
  for (const auto& c : rows) {
    EXPECT_EQ(call("multichart", {{"rows", c.rows}})["table"].size(), c.want) << c.rows.dump();
  }
}

TEST_F(EmptyDay, MultichartEmptyLines) {
  const Json r = call("multichart");
  EXPECT_EQ(text(r["ts"]), "[]");
  EXPECT_EQ(text(r["fut"]), "[]");
  EXPECT_EQ(text(r["legs"][0]),
            R"({"strike": 24000.0, "side": "CE", "values": [], "open": null, "last": null, "pct": null})");
  // The table comes from the loaded chain, not the series, so it has rows even without points.
  EXPECT_EQ(r["table"].size(), 5u);
}

}  // namespace
}  // namespace tolvex
