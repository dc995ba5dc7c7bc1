/*
 * Pins down how minute values are folded into candles and how the width parameter is read. Grid
 * cases run _candles on hand-made times and compare each candle as JSON text, so the integer or
 * float form of a number counts as well as its size. The remaining tests cover widths below one
 * minute and the reading of the interval parameter by candle_width.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

// 2025-01-06 09:15 IST.
constexpr double S = 1736135100.0;

// Each number gets the flag whole = false, so it prints with a decimal point, as 10.0; an absent
// value becomes a null cell, which _candles skips.
std::vector<Cell> cells(std::initializer_list<std::optional<double>> values) {
  std::vector<Cell> out;
  for (const auto& v : values) out.push_back(v ? Cell(Num{*v, false}) : std::nullopt);
  return out;
}

// The time is cast to an integer because bucket_start returns an integer for a whole time, while
// the prices stay doubles. A mismatch in either form makes the texts differ.
std::string candle(double time, double o, double h, double l, double c) {
  return common::dump(Json{{"time", static_cast<std::int64_t>(time)}, {"open", o}, {"high", h}, {"low", l}, {"close", c}});
}

// Traces of the less plain rows: 09:07 is offset -480 on a 300-second grid, and rounding down
// gives bucket -2, so the start is S - 600. With 7-minute buckets of 420 seconds, offset 86460
// falls into bucket 205, which starts at 205 * 420 = 86100. The 0.0 in the five-minute case is a
// real price and becomes the low; only null is skipped.
TEST(Candles, GridCases) {
  const struct {
    const char* name;
    std::vector<double> ts;
    std::vector<Cell> values;
    std::int64_t interval;
    std::vector<std::string> want;
  } cases[] = {
      {"empty times whatever the values", {}, cells({1.0, 2.0}), 5, {}},
      {"all null", {S, S + 60}, cells({std::nullopt, std::nullopt}), 5, {}},
      {"one bucket of five minutes",
       {S, S + 60, S + 120, S + 180, S + 240},
       cells({10.0, 12.0, 9.0, 0.0, 11.0}),
       5,
       {candle(S, 10, 12, 0, 11)}},
      {"the next bucket opens at S + 300",
       {S + 240, S + 300},
       cells({10.0, 20.0}),
       5,
       {candle(S, 10, 10, 10, 10), candle(S + 300, 20, 20, 20, 20)}},
      {"09:07 falls into the 09:05 bucket", {S - 480}, cells({7.0}), 5, {candle(S - 600, 7, 7, 7, 7)}},
      {"a later day stays on the first day's grid",
       {S, S + 86400 + 60},
       cells({1.0, 2.0}),
       7,
       {candle(S, 1, 1, 1, 1), candle(S + 86100, 2, 2, 2, 2)}},
      {"a null first minute still fixes the day",
       {S - 86400, S + 60},
       cells({std::nullopt, 5.0}),
       7,
       {candle(S - 300, 5, 5, 5, 5)}},
      {"a bucket that comes back forms a second candle",
       {S, S + 300, S + 60},
       cells({1.0, 2.0, 3.0}),
       5,
       {candle(S, 1, 1, 1, 1), candle(S + 300, 2, 2, 2, 2), candle(S, 3, 3, 3, 3)}},
      {"extra times are ignored", {S, S + 60, S + 120}, cells({4.0}), 1, {candle(S, 4, 4, 4, 4)}},
      {"extra values are ignored", {S}, cells({4.0, 5.0}), 1, {candle(S, 4, 4, 4, 4)}},
  };
  for (const auto& c : cases) {
    // Where the two lists differ in length, _candles walks the shorter one.
    const Json got = _candles(c.ts, c.values, c.interval);
    std::vector<std::string> texts;
    for (const Json& k : got) texts.push_back(common::dump(k));
    EXPECT_EQ(texts, c.want) << c.name;
  }
}

// High and low change only on a strict comparison, while close takes each value, so 9.5 ends as
// both low and close. In the second check, 90.5 seconds lies in the one-minute bucket that starts
// at S + 60.
TEST(Candles, ValuesAreCopiedAsTheyCome) {
  // A tie keeps the old value: the integer 10 stays the high against a later 10.0.
  const std::vector<Cell> values = {Num{10.0, true}, Num{10.0, false}, Num{9.5, false}};
  EXPECT_EQ(common::dump(_candles(std::vector<double>{S, S + 60, S + 120}, values, 5)),
            R"([{"time": 1736135100, "open": 10, "high": 10, "low": 9.5, "close": 9.5}])");
  // A time with a fraction gives a float bucket start.
  EXPECT_EQ(common::dump(_candles(std::vector<double>{S + 90.5}, cells({1.25}), 1)),
            R"([{"time": 1736135160.0, "open": 1.25, "high": 1.25, "low": 1.25, "close": 1.25}])");
}

// The width is checked before anything else in _candles. ADD_FAILURE is reached only when no
// exception came.
TEST(Candles, WidthBelowOneMinuteIsRefused) {
  for (std::int64_t width : {0, -1, -5}) {
    try {
      _candles(std::vector<double>{S}, cells({1.0}), width);
      ADD_FAILURE() << width;
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), CANDLE_WIDTH_ERROR.data()) << width;
    }
  }
}

// A missing or blank value, including null, false and the number 0, gives the default 5. Numbers
// are cut to whole ones, 7.9 to 7, and text may carry blanks around it.
TEST(Candles, WidthKnob) {
  const struct {
    Json params;
    std::int64_t want;
  } ok[] = {
      {Json::object(), 5},          {{{"interval", nullptr}}, 5}, {{{"interval", false}}, 5},
      {{{"interval", 0}}, 5},       {{{"interval", ""}}, 5},      {{{"interval", "15"}}, 15},
      {{{"interval", 7.9}}, 7},     {{{"interval", true}}, 1},    {{{"interval", " 3 "}}, 3},
  };
  for (const auto& c : ok) EXPECT_EQ(candle_width(c.params, "interval", 5), c.want) << c.params.dump();
  // The text "0" is not blank, so it does not fall back to 5 but reaches the width check; 0.5 is
  // cut to 0 and is refused there too.
  for (const Json& bad : {Json("0"), Json(-2), Json(0.5), Json("-1")}) {
    try {
      candle_width(Json{{"interval", bad}}, "interval", 5);
      ADD_FAILURE() << bad.dump();
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), CANDLE_WIDTH_ERROR.data()) << bad.dump();
    }
  }
  // Values that cannot be read as a whole number fail earlier, with a sentence that quotes the
  // value. The text "7.5" is refused although the number 7.9 is accepted.
  const struct {
    Json bad;
    const char* sentence;
  } refusals[] = {
      {Json("7.5"), "The interval must be a whole number, not '7.5'."},
      {Json("abc"), "The interval must be a whole number, not 'abc'."},
      {Json::array({1}), "The interval must be a whole number, not [1]."},
      {Json{{"a", 1}}, "The interval must be a whole number, not {'a': 1}."},
  };
  for (const auto& c : refusals) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { candle_width(Json{{"interval", c.bad}}, "interval", 5); }, c.sentence)) << c.bad.dump();
  }
}

}  // namespace
}  // namespace tolvex
