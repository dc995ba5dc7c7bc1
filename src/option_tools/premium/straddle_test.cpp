/*
 * Checks the straddle tool on a small recorded day by comparing the printed text of reply fields,
 * so 137 and 137.0 count as different results. The fixture stores minutes with known spot and leg
 * prices; a test then sends parameters, and sometimes a chosen minute, through `call` and reads
 * the series, candles and summary of the answer. Expected numbers follow from the stored prices:
 * the two legs add up to the straddle, and 0.85 of that is the expected move. A day without
 * recorded minutes covers the empty case.
 */
#include "option_tools/premium/premium_fixture.hpp"

#include "common/errors.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using namespace fixtures;

// Four minutes at 0, 1, 2 and 6 after the open. The gap puts the last one in a second five-minute
// candle, and a third strike gives the ATM choice somewhere to move: 24020 is nearer to 24000,
// 24030 nearer to 24050.
class Straddle : public PremiumDay {
 protected:
  // Spot moves from 24000's side to 24050's between the second and third minute.
  void SetUp() override {
    // GoogleTest runs just the overriding SetUp, so the base preparation has to be called here.
    PremiumDay::SetUp();
    const Json k = {23950, 24000, 24050};
    store(*chain_minute(minute(0), 24010.0, k, {110.0, 80.0, 55.0}, {45.0, 70.0, 95.0}));
    store(*chain_minute(minute(1), 24020.0, k, {112.0, 82.25, 56.0}, {44.0, 69.5, 94.0}));
    store(*chain_minute(minute(2), 24030.0, k, {115.0, 85.0, 60.0}, {42.0, 66.0, 90.0}));
    store(*chain_minute(minute(6), 24040.0, k, {118.0, 88.0, 62.5}, {40.0, 64.0, 75.0}));
  }
};

TEST_F(Straddle, AtmLineSummaryAndKeyOrder) {
  const Json r = call("straddle", Json::object());
  // The list comparison also fixes the key order; `meta` comes last because `run` adds it after
  // the handler has answered.
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"series", "candles", "now", "open", "chgPct", "em", "emPct",
                                                  "range", "strikes", "factor", "meta"}));
  EXPECT_EQ(keys_of(r["series"]), (std::vector<std::string>{"ts", "strike", "ce", "pe", "straddle", "em", "spot"}));
  EXPECT_EQ(text(r["series"]["ts"]), "[1736135100, 1736135160, 1736135220, 1736135460]");
  EXPECT_EQ(text(r["series"]["strike"]), "[24000.0, 24000.0, 24050.0, 24050.0]") << "the ATM strike moves with spot";
  EXPECT_EQ(text(r["series"]["ce"]), "[80.0, 82.25, 60.0, 62.5]") << "legs as stored";
  EXPECT_EQ(text(r["series"]["straddle"]), "[150.0, 151.75, 150.0, 137.5]");
  EXPECT_EQ(text(r["series"]["em"]), "[127.5, 128.99, 127.5, 116.88]");
  EXPECT_EQ(text(r["series"]["spot"]), "[24010.0, 24020.0, 24030.0, 24040.0]");
  // Minutes 0 to 2 share the 09:15 candle, with 151.75 as its high. Minute 6 opens the next one,
  // stamped 300 seconds later at the start of its bucket, not at its own time.
  EXPECT_EQ(text(r["candles"]),
            R"([{"time": 1736135100, "open": 150.0, "high": 151.75, "low": 150.0, "close": 150.0}, )"
            R"({"time": 1736135400, "open": 137.5, "high": 137.5, "low": 137.5, "close": 137.5}])");
  EXPECT_EQ(text(r["now"]), "137.5");
  EXPECT_EQ(text(r["open"]), "150.0");
  EXPECT_EQ(text(r["chgPct"]), "-8.33");
  EXPECT_EQ(text(r["em"]), "116.88");
  EXPECT_EQ(text(r["emPct"]), "0.49");
  // The band uses the unrounded move, 137.5 x 0.85 = 116.875, around spot 24040. Its ends,
  // 23923.125 and 24156.875, are ties, and both go to the even last digit.
  EXPECT_EQ(text(r["range"]), "[23923.12, 24156.88]");
  EXPECT_EQ(text(r["strikes"]), "[23950.0, 24000.0, 24050.0]");
  EXPECT_EQ(text(r["factor"]), "0.85");
}

// Minutes 2 and 6 are stored but lie after the chosen one, so `now` is the 151.75 of minute 1 and
// spot is 24020.
TEST_F(Straddle, ChosenMinuteGivesSpotAndEndsTheLine) {
  const Json r = call("straddle", Json::object(), minute(1));
  EXPECT_EQ(text(r["series"]["straddle"]), "[150.0, 151.75]");
  EXPECT_EQ(text(r["chgPct"]), "1.17") << "(151.75 / 150 - 1) x 100";
  EXPECT_EQ(text(r["emPct"]), "0.54") << "128.9875 / 24020 x 100";
}

// A strike is fixed when the mode matches "fixed" exactly and the strike reads as a finite number
// other than zero. Other input falls back to the ATM line without an error.
TEST_F(Straddle, StrikeKnob) {
  const struct {
    const char* name;
    Json params;
    const char* strikes;
  } cases[] = {
      {"fixed strike as text", {{"mode", "fixed"}, {"strike", "24000"}}, "[24000.0, 24000.0, 24000.0, 24000.0]"},
      {"fixed strike as a number", {{"mode", "fixed"}, {"strike", 24050}}, "[24050.0, 24050.0, 24050.0, 24050.0]"},
      {"capital F is ATM mode", {{"mode", "Fixed"}, {"strike", 24000}}, "[24000.0, 24000.0, 24050.0, 24050.0]"},
      {"trailing blank is ATM mode", {{"mode", "fixed "}, {"strike", 24000}}, "[24000.0, 24000.0, 24050.0, 24050.0]"},
      {"missing strike", {{"mode", "fixed"}}, "[24000.0, 24000.0, 24050.0, 24050.0]"},
      {"zero strike", {{"mode", "fixed"}, {"strike", 0}}, "[24000.0, 24000.0, 24050.0, 24050.0]"},
      {"text abc", {{"mode", "fixed"}, {"strike", "abc"}}, "[24000.0, 24000.0, 24050.0, 24050.0]"},
      {"text inf", {{"mode", "fixed"}, {"strike", "inf"}}, "[24000.0, 24000.0, 24050.0, 24050.0]"},
      {"a strike without fixed mode", {{"strike", 24000}}, "[24000.0, 24000.0, 24050.0, 24050.0]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(call("straddle", c.params)["series"]["strike"]), c.strikes) << c.name;
  }
  const Json fixed = call("straddle", {{"mode", "fixed"}, {"strike", "24000"}});
  // From the third minute on this differs from the ATM line: 85 + 66 = 151 and 88 + 64 = 152 at
  // 24000.
  EXPECT_EQ(text(fixed["series"]["straddle"]), "[150.0, 151.75, 151.0, 152.0]");
}

// With no leg prices each straddle is null. Candles skip null values, and the summary finds
// neither an opening nor a latest price to work from.
TEST_F(Straddle, FixedStrikeTheChainLacks) {
  const Json r = call("straddle", {{"mode", "fixed"}, {"strike", 24100}});
  EXPECT_EQ(text(r["series"]["ce"]), "[null, null, null, null]");
  EXPECT_EQ(text(r["series"]["straddle"]), "[null, null, null, null]");
  EXPECT_EQ(text(r["series"]["em"]), "[null, null, null, null]");
  EXPECT_EQ(text(r["candles"]), "[]");
  for (const char* key : {"now", "open", "chgPct", "em", "emPct", "range"}) EXPECT_TRUE(r[key].is_null()) << key;
}

// Blank widths take the default of 5. The number 7.9 is cut to 7, which puts minutes 0 to 6 in one
// candle, while a width of 2 gives candles at minutes 0, 2 and 6.
TEST_F(Straddle, CandleWidth) {
  const struct {
    Json interval;
    std::size_t candles;
  } cases[] = {{nullptr, 2}, {0, 2}, {"", 2}, {false, 2}, {"15", 1}, {7.9, 1}, {1, 4}, {"2", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("straddle", {{"interval", c.interval}})["candles"].size(), c.candles) << c.interval.dump();
  }
  EXPECT_EQ(text(call("straddle", {{"interval", 4.9}})["candles"][1]["time"]), "1736135340") << "4-minute buckets";
  // The text "0" is not blank, unlike the number 0, so it counts as a width below 1; 0.5 is cut to
  // 0 and ends the same way.
  for (const Json& bad : {Json("0"), Json(-3), Json(0.5)}) {
    try {
      call("straddle", {{"interval", bad}});
      ADD_FAILURE() << bad.dump();
    } catch (const common::ValueError& e) {
      // `data()` works as a C string here because the constant views a whole string literal.
      EXPECT_STREQ(e.what(), CANDLE_WIDTH_ERROR.data()) << bad.dump();
    }
  }
  const struct {
    Json bad;
    const char* sentence;
  } refusals[] = {
      {Json("7.5"), "The interval must be a whole number, not '7.5'."},
      {Json("abc"), "The interval must be a whole number, not 'abc'."},
      {Json::array({5}), "The interval must be a whole number, not [5]."},
  };
  for (const auto& c : refusals) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { call("straddle", {{"interval", c.bad}}); }, c.sentence)) << c.bad.dump();
  }
}

TEST_F(Straddle, WholeStoredPricesStayWhole) {
  // The added minute has integer columns, so its ATM straddle 62 + 75 prints as 137, while earlier
  // minutes keep their decimals.
  store(*chain_minute(minute(7), 24040.0, {23950, 24000, 24050}, {118, 88, 62}, {40, 64, 75}));
  const Json r = call("straddle", Json::object());
  EXPECT_EQ(text(r["series"]["straddle"]), "[150.0, 151.75, 150.0, 137.5, 137]");
  EXPECT_EQ(text(r["now"]), "137");
  EXPECT_EQ(text(r["em"]), "116.45");
}

TEST_F(EmptyDay, StraddleNullSummaryAndFilledStrikes) {
  const Json r = call("straddle");
  for (const char* key : {"ts", "strike", "ce", "pe", "straddle", "em", "spot"}) {
    EXPECT_EQ(text(r["series"][key]), "[]") << key;
  }
  EXPECT_EQ(text(r["candles"]), "[]");
  for (const char* key : {"now", "open", "chgPct", "em", "emPct", "range"}) EXPECT_TRUE(r[key].is_null()) << key;
  // The strikes come from the loaded snapshot and not from the series, so they are filled even
  // when no minute is recorded.
  EXPECT_EQ(text(r["strikes"]), "[23900.0, 23950.0, 24000.0, 24050.0, 24100.0]");
  EXPECT_EQ(text(r["factor"]), "0.85");
}

}  // namespace
}  // namespace tolvex
