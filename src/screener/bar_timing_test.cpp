/*
 * Pins scan_interval, which reduces a loose setting to a canonical interval text, and bar_open,
 * which tells whether the newest candle's period is still running. The tables walk both sides of
 * each limit: one second before a bar's end and the end itself. Candles come from newest(), and
 * the current time is passed in, so results don't depend on the machine's clock; one test leaves
 * it out and sets a fake clock instead. Errors are checked by their full sentence, so a reworded
 * message fails here.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "screener/screener.hpp"
#include "testing/fake_clock.hpp"

namespace screener {
namespace {

// Monday 30 December 2024, 00:00 IST.
constexpr double MONDAY = 1735516800 - 19800;
constexpr double DAY = 86400;
// 15:30 IST of the Monday.
constexpr double MONDAY_CLOSE = MONDAY + 15.5 * 3600;

// The limits meet at 28 days: 672h is 672 * 3600 = 2419200 seconds and passes, while 673h falls
// back to 1d. 999m passes and 1000m doesn't, because a count has at most three digits. Capital M
// is lower-cased and so means minutes. The Arabic-Indic five is read as a decimal digit, and the
// answer is rebuilt from the count, which is why it comes back as a plain 15m.
TEST(ScanInterval, ReadsChartIntervals) {
  struct {
    const char* value;  // JSON text
    const char* want;
  } cases[] = {
      {"\" 15M \"", "15m"}, {"\"4H\"", "4h"},    {"\"7m\"", "7m"},   {"\"1M\"", "1m"},     {"\"672h\"", "672h"},
      {"\"28d\"", "28d"},   {"\"4w\"", "4w"},    {"\"999m\"", "999m"}, {"\"673h\"", "1d"}, {"\"29d\"", "1d"},
      {"\"5w\"", "1d"},     {"\"1000m\"", "1d"}, {"\"0m\"", "1d"},   {"\"05m\"", "1d"},    {"\"30s\"", "1d"},
      {"\"1mo\"", "1d"},    {"\"15 m\"", "1d"},  {"\"15\"", "1d"},   {"15", "1d"},         {"\"\"", "1d"},
      {"null", "1d"},       {"0", "1d"},         {"false", "1d"},    {"\"m\"", "1d"},      {"\"1\u0665m\"", "15m"},
      {"\"\u00a04h\"", "4h"}, {"[\"1h\"]", "1d"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_interval(Json::parse(c.value)), c.want) << c.value;
}

// Puts an older bar with time 0 in front, so a bar_open that read the first candle would give
// wrong answers. A null time leaves the key out altogether, which is how the "no time" cases are
// made.
Json newest(const Json& time) {
  Json candle = {{"open", 1}, {"close", 1}};
  if (!time.is_null()) candle["time"] = time;
  return Json::array({{{"time", 0}}, candle});
}

// Monday's Indian daily bar closes at 15:30 IST whether it is stamped 00:00 or 09:15, and 2d
// closes that same day because the count isn't used there. A week stamped Saturday or Sunday goes
// back to the Friday before. A missing time counts as 0, so a 15m bar ends at 900. The provider is
// matched exactly: "Indian" gets the plain 24-hour rule and is still open after 15:30.
TEST(BarOpen, NewestBarAgainstItsEnd) {
  const double T = 1735516800;
  struct {
    const char* name;
    Json candles;
    const char* interval;
    const char* provider;
    double now;
    bool want;
  } cases[] = {
      {"empty list", Json::array(), "15m", "binance", 0, false},
      {"binance before its end", newest(T), "15m", "binance", T + 899, true},
      {"binance at its end", newest(T), "15m", "binance", T + 900, false},
      {"mt5 before its end", newest(T), "15m", "mt5", T + 899.5, true},
      {"indian hours", newest(T), "1h", "indian", T + 3600, false},
      {"indian minutes", newest(T), "15m", "indian", T + 899, true},
      {"indian day at midnight", newest(MONDAY), "1d", "indian", MONDAY_CLOSE - 1, true},
      {"indian day at 09:15", newest(MONDAY + 33300), "1d", "indian", MONDAY_CLOSE - 1, true},
      {"indian day at its close", newest(MONDAY), "1d", "indian", MONDAY_CLOSE, false},
      {"indian 2d closes on its own date", newest(MONDAY), "2d", "indian", MONDAY_CLOSE, false},
      {"indian week until Friday", newest(MONDAY), "1w", "indian", MONDAY_CLOSE + 4 * DAY - 1, true},
      {"indian week at Friday's close", newest(MONDAY), "1w", "indian", MONDAY_CLOSE + 4 * DAY, false},
      {"indian week dated Saturday", newest(MONDAY + 5 * DAY), "1w", "indian", MONDAY + 5 * DAY, false},
      {"indian week dated Sunday", newest(MONDAY + 6 * DAY), "1w", "indian", MONDAY_CLOSE + 4 * DAY - 1, true},
      {"no time, generic", newest(nullptr), "15m", "binance", 899, true},
      {"no time, any clock", newest(nullptr), "15m", "binance", 1.7e9, false},
      {"no time, indian day", newest(nullptr), "1d", "indian", 15.5 * 3600 - 19800 - 1, true},
      {"empty time text", newest(""), "1d", "indian", 36000, false},
      {"fractional time cut", newest(T + 0.9), "1m", "binance", T + 60, false},
      {"time as text", newest("1735516800"), "15m", "binance", T + 899, true},
      {"time text not whole", newest("1735516800.5"), "15m", "binance", T, false},
      {"time NaN", newest(std::nan("")), "15m", "binance", T, false},
      {"upper-case unit", newest(T), "1D", "binance", T, false},
      {"capitalised provider", newest(MONDAY), "1d", "Indian", MONDAY + DAY - 1, true},
      {"empty interval", newest(T), "", "binance", T, false},
      {"count not whole", newest(T), "xm", "binance", T, false},
      {"unknown unit", newest(T), "15s", "binance", T, false},
      {"huge count", newest(T), "99999999999999999999999m", "binance", T, true},
  };
  for (const auto& c : cases) EXPECT_EQ(bar_open(c.candles, c.interval, c.provider, c.now), c.want) << c.name;
}

// With no time passed, bar_open asks the clock. At 899 seconds the 900-second bar is open, and one
// more second reaches its end, which already counts as closed.
TEST(BarOpen, ClockDecidesWithoutNow) {
  testing_support::ScopedFakeClock clock(1735516800 + 899);
  EXPECT_TRUE(bar_open(newest(1735516800), "15m", "binance"));
  clock.clock().advance(1);
  EXPECT_FALSE(bar_open(newest(1735516800), "15m", "binance"));
}

// The time 253402300799 is the last second of 9999 in UTC but already 1 January 10000 in IST. That
// day is a Saturday, which the week rule would move back to Friday 31 December 9999, so the
// refusal must happen before that move.
TEST(BarOpen, BadCandlesAreRefused) {
  struct {
    Json candles;
    const char* provider;
    const char* want;
  } cases[] = {
      {Json::array({1}), "binance", "The newest candle must be a record."},
      {Json::object(), "binance", "The candles must be a list."},
      {Json::array({{{"time", Json::array({1})}}}), "binance", "The newest candle's time must be a number."},
      {newest(1e15), "indian", "The date lies outside the years 1 to 9999."},
      {newest(-1e15), "indian", "The date lies outside the years 1 to 9999."},
      {newest(1e300), "binance", "The newest candle's time is out of range."},
      {newest(253402300799), "indian", "The date lies outside the years 1 to 9999."},
  };
  // The sentence is compared only in the catch block, so the ADD_FAILURE after the call is what
  // catches a case that throws nothing.
  for (const auto& c : cases) {
    try {
      bar_open(c.candles, "1w", c.provider, 0.0);
      ADD_FAILURE() << "no error for " << c.candles.dump();
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), c.want) << c.candles.dump();
    }
  }
  // A generic bar far in the future is simply open.
  EXPECT_TRUE(bar_open(newest(1e15), "1w", "binance", 0.0));
}

}  // namespace
}  // namespace screener
