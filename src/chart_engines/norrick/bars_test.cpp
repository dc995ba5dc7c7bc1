/*
 * Tests the route from raw JSON to typed bars: tolerant settings, candle filtering, the history
 * minimum, time conversion and ATR smoothing. Some cases go through analyse to check what a caller
 * sees, while others chain candle_table, usable_candles and build_bars to look at single bars.
 * That chain stays within one full expression, so the temporary table outlives the time pointers
 * taken from it.
 */
#include "chart_engines/norrick/bars.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "chart_engines/norrick/norrick.hpp"
#include "chart_engines/norrick/test_bars.hpp"
#include "common/errors.hpp"

namespace norrick {
namespace {

using common::Json;
using fixtures::candles_of;
using fixtures::flat;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Results are compared as dumped text because the number type matters too: "7" is read as 7.0,
// while 1 is below the range and gives the integer bound 2. A value equal to a bound also returns
// the bound itself. Unreadable or non-finite input falls back to the default 5.
TEST(NorrickClamp, ReadsTolerantlyAndReturnsBoundsAsGiven) {
  struct {
    Json value;
    const char* want;
  } cases[] = {
      {"7", "7.0"},   {7.9, "7.9"},    {1, "2"},      {100, "50"},    {nullptr, "5"},
      {"abc", "5"},   {"nan", "5"},    {"inf", "5"},  {NaN, "5"},     {INF, "5"},
      {Json::array({3}), "5"},         {" 1e1 ", "10.0"},             {true, "2"},
      {2, "2"},       {50, "50"},      {-0.0, "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_clamp(c.value, 5, 2, 50).dump(), c.want) << c.value.dump();
  }
  // Negative zero compares equal to the bound 0, so the integer bound comes back and no "-0.0"
  // reaches the echo.
  EXPECT_EQ(_clamp(-0.0, 0.25, 0, 10).dump(), "0") << "max(low, -0.0) keeps the bound";
}

TEST(NorrickSettings, EchoHoldsTheValuesUsed) {
  // The swing of 100 below is clamped to 50, which needs 155 candles, so 200 bars are enough for
  // every case here.
  const Json candles = candles_of(flat(200, 100));
  struct {
    Json cfg;
    const char* want;
  } cases[] = {
      {Json::object(),
       R"({"swing":5,"blocks":5,"gaps":5,"minGapAtr":0.25,"bodyBlocks":false,"keepMitigated":false})"},
      {{{"swing", "7"}, {"blocks", 25}, {"gaps", -3}, {"minGapAtr", "0.5"}},
       R"({"swing":7,"blocks":20,"gaps":0,"minGapAtr":0.5,"bodyBlocks":false,"keepMitigated":false})"},
      {{{"swing", 7.9}, {"blocks", 2.7}, {"minGapAtr", -1}, {"bodyBlocks", "false"}},
       R"({"swing":7,"blocks":2,"gaps":5,"minGapAtr":0,"bodyBlocks":true,"keepMitigated":false})"},
      {{{"swing", 1}, {"minGapAtr", 12}, {"bodyBlocks", 0}, {"keepMitigated", Json::array({0})}},
       R"({"swing":2,"blocks":5,"gaps":5,"minGapAtr":10,"bodyBlocks":false,"keepMitigated":true})"},
      {{{"swing", 100}, {"minGapAtr", 3}, {"keepMitigated", ""}},
       R"({"swing":50,"blocks":5,"gaps":5,"minGapAtr":3.0,"bodyBlocks":false,"keepMitigated":false})"},
      {{{"swing", nullptr}, {"blocks", "abc"}, {"gaps", "nan"}},
       R"({"swing":5,"blocks":5,"gaps":5,"minGapAtr":0.25,"bodyBlocks":false,"keepMitigated":false})"},
  };
  for (const auto& c : cases) {
    // The comparison covers key order and number types as well: a minGapAtr of 12 is echoed as the
    // bound 10, but an in-range 3 as 3.0.
    EXPECT_EQ(analyse(candles, c.cfg)["settings"].dump(), c.want) << c.cfg.dump();
  }
}

// The expected minimums all fit three times the clamped swing plus 5: the default 5 gives 20, 7
// gives 26, 1 is raised to 2 and gives 11, and 100 is lowered to 50 and gives 155.
TEST(NorrickIntake, RefusesTooFewUsableCandles) {
  struct {
    Json cfg;
    std::size_t count;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {Json::object(), 20, nullptr},
      {Json::object(), 19, "Norrick needs at least 20 candles."},
      {{{"swing", "7"}}, 25, "Norrick needs at least 26 candles."},
      {{{"swing", "7"}}, 26, nullptr},
      {{{"swing", 1}}, 10, "Norrick needs at least 11 candles."},
      {{{"swing", 100}}, 154, "Norrick needs at least 155 candles."},
  };
  for (const auto& c : cases) {
    const Json candles = candles_of(flat(c.count, 100));
    if (!c.error) {
      EXPECT_EQ(analyse(candles, c.cfg)["bars"], c.count) << c.cfg.dump();
      continue;
    }
    try {
      analyse(candles, c.cfg);
      ADD_FAILURE() << "accepted " << c.count << " candles with " << c.cfg.dump();
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Starts one candle short of the minimum of 20, so the call would succeed if even one of the seven
// bad records were counted. A price given as text is refused although it spells a number.
TEST(NorrickIntake, RejectedCandlesDoNotCount) {
  Json candles = candles_of(flat(19, 100));
  Json bad = candles[0];
  for (Json v : {Json("101"), Json(nullptr), Json(NaN), Json(INF)}) {
    bad["close"] = v;
    candles.push_back(bad);
  }
  candles.push_back(5);
  candles.push_back("candle");
  candles.push_back({{"open", 1}, {"high", 2}, {"low", 0}});
  EXPECT_THROW(analyse(candles, Json::object()), common::ValueError);

  Json with_bool = candles[0];
  // A boolean does count as a price. This candle is the twentieth usable one, and its open is
  // stored as 1.0.
  with_bool["open"] = true;
  candles.push_back(with_bool);
  EXPECT_EQ(analyse(candles, Json::object())["bars"], 20);
  EXPECT_EQ(detail::build_bars(detail::usable_candles(common::candle_table(candles))).o.back(), 1.0);
}

TEST(NorrickIntake, NotACandleListGivesTheSentenceAndBadSettingsAreRefused) {
  EXPECT_THROW(analyse(nullptr, Json::object()), common::ValueError);
  EXPECT_THROW(analyse(Json::object(), Json::object()), common::ValueError);
  // Thirty candles are more than the default minimum, so it is the settings that cause the refusal
  // here.
  EXPECT_THROW(analyse(candles_of(flat(30, 100)), nullptr), common::ValueError);
  EXPECT_THROW(analyse(candles_of(flat(30, 100)), Json::array()), common::ValueError);
}

TEST(NorrickIntake, KeepsTheNewestBarsAndCountsPositionsFromTheFirstKept) {
  // Five candles too many means the first five are dropped. The candle at index 7 then becomes bar
  // 2, and having no time it must get 2, not 7.
  Json candles = candles_of(flat(MAX_BARS + 5, 100));
  candles[7].erase("time");
  const Bars b = detail::build_bars(detail::usable_candles(common::candle_table(candles)));
  ASSERT_EQ(b.size(), MAX_BARS);
  EXPECT_EQ(b.times[0], fixtures::time_of(5));
  EXPECT_EQ(b.times[2], 2);
}

// The candle under test sits at position 2, so falsy times give 2, while true gives 1 and is seen
// to be read as a number. Fractions are cut towards zero: -5.5 becomes -5.
TEST(NorrickIntake, TimesAreWholeNumbersOrPositions) {
  struct {
    Json time;
    std::int64_t want;
  } cases[] = {
      {nullptr, 2}, {0, 2},       {false, 2},    {"", 2},          {0.0, 2},
      {100.9, 100}, {-5.5, -5},   {"123", 123},  {" -7 ", -7},     {true, 1},
      {Json::array(), 2},         {Json::object(), 2},             {1.7e9, 1'700'000'000},
  };
  for (const auto& c : cases) {
    Json candles = candles_of(flat(3, 100));
    candles[2]["time"] = c.time;
    EXPECT_EQ(detail::build_bars(detail::usable_candles(common::candle_table(candles))).times[2], c.want)
        << c.time.dump();
  }
  // Text must spell a whole number, so "1.5" fails although the number 100.9 is truncated. 1e300
  // and the largest unsigned 64-bit value do not fit a signed 64-bit time.
  for (Json bad : {Json("abc"), Json("1.5"), Json(NaN), Json(INF), Json(1e300),
                   Json::array({1}), Json(std::numeric_limits<std::uint64_t>::max())}) {
    Json candles = candles_of(flat(3, 100));
    candles[1]["time"] = bad;
    EXPECT_THROW(detail::build_bars(detail::usable_candles(common::candle_table(candles))), common::ValueError)
        << bad.dump();
  }
  Json candles = candles_of(flat(20, 100));
  candles[4]["time"] = "abc";
  try {
    // The same refusal must reach the caller of analyse, with the offending value quoted in the
    // message.
    analyse(candles, Json::object());
    ADD_FAILURE() << "a bad time was accepted";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "Candle time 'abc' is not a whole number.");
  }
}

TEST(NorrickAtr, SeedsWithTheFirstRangeThenSmooths) {
  EXPECT_TRUE(_atr({}, {}, {}).empty());
  EXPECT_EQ(_atr({12}, {10}, {11}), std::vector<double>{2.0});
  // Second bar gaps above the previous close: its true range runs from 11 to 15.
  const auto atr = _atr({12, 15}, {10, 14}, {11, 14.5});
  ASSERT_EQ(atr.size(), 2u);
  EXPECT_EQ(atr[1], 2.0 + (4.0 - 2.0) / 14);
  // The second bar's own range is 1, but its low of 8 is 3 below the previous close of 11, so the
  // true range is 3.
  const auto down = _atr({12, 9}, {10, 8}, {11, 8.5});
  EXPECT_EQ(down[1], 2.0 + (3.0 - 2.0) / 14);
}

}  // namespace
}  // namespace norrick
