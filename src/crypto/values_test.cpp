/*
 * Checks the period tables and the small value functions by running lists of inputs with their
 * expected results. These are plain tests without the venue fixture, since nothing here sends a
 * request or reads a clock. NaN never equals itself, so loops that can expect it branch on isnan
 * before comparing. Failure messages carry the input, because one loop covers many cases.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "crypto/zephrin.hpp"

namespace zephrin {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Equal size together with a hit for every period means that a venue table has no extra keys. A
// new period therefore has to be added to all the tables at once.
TEST(Constants, PeriodTablesHaveTheNinePeriods) {
  for (const auto* table : {&BYBIT_KLINE, &BYBIT_OI, &BYBIT_RATIO}) {
    ASSERT_EQ(table->size(), PERIODS.size());
    for (std::string_view p : PERIODS) EXPECT_TRUE(table->contains(p)) << p;
  }
  ASSERT_EQ(PERIOD_SECONDS.size(), PERIODS.size());
  EXPECT_EQ(PERIOD_SECONDS.at("12h"), 43200);
  EXPECT_EQ(BYBIT_KLINE.at("1d"), "D");
  EXPECT_EQ(BYBIT_KLINE.at("2h"), "120");
  EXPECT_EQ(BYBIT_OI.at("2h"), "1h");
  EXPECT_EQ(BYBIT_OI.at("12h"), "4h");
  EXPECT_EQ(BYBIT_RATIO.at("5m"), "5min");
}

// Surrounding spaces and a bare leading or trailing point are accepted; a decimal comma, hex, and
// the words nan and inf are not. Booleans count as 1 and 0.
TEST(Num, ReadsNumbersAndNumericTexts) {
  struct {
    Json input;
    double want;  // NaN: no number
  } cases[] = {
      {" 12 ", 12},   {"-3.5e-2", -0.035}, {".5", 0.5},      {"5.", 5},         {"", kNaN},
      {".", kNaN},    {"abc", kNaN},       {"1,5", kNaN},    {"0x10", kNaN},    {"nan", kNaN},
      {"inf", kNaN},  {nullptr, kNaN},     {Json::array({1}), kNaN},            {Json{{"a", 1}}, kNaN},
      {true, 1},      {false, 0},          {7, 7},           {-2.5, -2.5},      {kInf, kNaN},
      // Too large or too small by the count of digits, not by the exponent's sign.
      {std::string(400, '9') + "e-5", kNaN},                {"0." + std::string(400, '0') + "1e5", 0},
  };
  // In the last two cases, 400 nines with e-5 is about 1e395, beyond a double, and gives NaN. The
  // other is 1e-396, which underflows to 0 and still counts as a number.
  for (const auto& c : cases) {
    const double got = _num(c.input);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.input.dump();
    } else {
      EXPECT_EQ(got, c.want) << c.input.dump();
    }
  }
}

// 2.675 is stored slightly below its decimal text and so rounds to 2.67. 0.125 and 2.5 are exact
// ties and go to the even digit, giving 0.12 and 2.0.
TEST(R, RoundsNumbersOnly) {
  struct {
    Json input;
    int digits;
    Json want;
  } cases[] = {
      {1.23456789, 4, 1.2346}, {2.675, 2, 2.67},  {0.125, 2, 0.12},   {2.5, 0, 2.0},
      {12, 2, 12},             {true, 4, 1},       {false, 4, 0},      {kNaN, 4, nullptr},
      {kInf, 4, nullptr},      {nullptr, 4, nullptr}, {"1.5", 4, nullptr},
  };
  for (const auto& c : cases) {
    const Json got = _r(c.input, c.digits);
    EXPECT_EQ(got, c.want) << c.input.dump() << " at " << c.digits;
    // Json treats 12 and 12.0 as equal, so only the type shows that an integer stayed an integer
    // and that a rounded 2.5 stayed a float.
    EXPECT_EQ(got.type(), c.want.type()) << c.input.dump();
  }
  // Uses the default number of digits. The value rounds to negative zero, which equals 0.0, so the
  // sign needs its own check.
  const Json tiny = _r(-0.00004);
  ASSERT_TRUE(tiny.is_number_float());
  EXPECT_EQ(tiny.get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(tiny.get<double>()));
}

// Only an underscore rules out a text that ends in USDT, so BTC-USDT keeps its dash and gives
// "BTC-". USDC and EUR are in STABLES and are refused as bases.
TEST(CoinOf, TakesTheBaseOfUsdtPerpetuals) {
  struct {
    Json input;
    Json want;
  } cases[] = {
      {"BTCUSDT", "BTC"},   {"btcusdt", "BTC"},    {"1000PEPEUSDT", "1000PEPE"}, {"BTCUSDT_261225", nullptr},
      {"BTC_USDT", nullptr}, {"ETHBTC", nullptr},  {"BTCUSDC", nullptr},        {"USDCUSDT", nullptr},
      {"EURUSDT", nullptr}, {"USDT", nullptr},     {"BTC-USDT", "BTC-"},        {nullptr, nullptr},
      {5, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(coin_of(c.input), c.want) << c.input.dump();
}

// Case and spaces matter. The number 4 is not text and gets the fallback, as null does.
TEST(Period, KnownTextOrTheFallback) {
  struct {
    Json input;
    std::string fallback;
    std::string want;
  } cases[] = {
      {"4h", "1h", "4h"}, {"4H", "1h", "1h"}, {" 4h", "1h", "1h"}, {"3h", "1h", "1h"},
      {"", "1h", "1h"},   {nullptr, "1h", "1h"}, {"3h", "1d", "1d"}, {4, "1h", "1h"},
  };
  for (const auto& c : cases) EXPECT_EQ(_period(c.input, c.fallback), c.want) << c.input.dump();
}

// Fifteen letters are cut to twelve, and "eth/../x?y" loses its path and query characters. The
// values false and 0 are blank and give BTC, while 12 is turned into text and kept.
TEST(Coin, KeepsAsciiLettersAndDigitsUpperCased) {
  struct {
    Json input;
    std::string want;
  } cases[] = {
      {" eth ", "ETH"},       {"btc-usdt", "BTCUSDT"},  {"1000pepe", "1000PEPE"}, {"", "BTC"},
      {nullptr, "BTC"},       {false, "BTC"},           {0, "BTC"},               {"$$", "BTC"},
      {"abcdefghijklmno", "ABCDEFGHIJKL"},              {"eth/../x?y", "ETHXY"},  {"é%20sol", "20SOL"},
      {12, "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(_coin(c.input), c.want) << c.input.dump();
}

// Halving the interval doubles the yearly rate: 10.95 at 8 hours, 21.9 at 4. An infinite interval
// is allowed and gives 0, as 24 divided by infinity is 0.
TEST(Ann, SimpleYearlyRate) {
  struct {
    double rate, hours, want;  // NaN: no rate
  } cases[] = {
      {0.01, 8, 10.95}, {0.01, 4, 21.9}, {0.01, 1, 87.6}, {-0.01, 8, -10.95}, {0.01, 0, kNaN},
      {0.01, -1, kNaN}, {0.01, kNaN, kNaN}, {kNaN, 8, kNaN}, {kInf, 8, kNaN}, {0.01, kInf, 0},
  };
  for (const auto& c : cases) {
    const double got = _ann(c.rate, c.hours);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.rate << " every " << c.hours;
    } else {
      EXPECT_DOUBLE_EQ(got, c.want) << c.rate << " every " << c.hours;
    }
  }
  // Exact equality, unlike the loop above, pins the order of the multiplications in _ann.
  EXPECT_EQ(_ann(0.01, 8), 0.01 * (24 / 8.0) * 365);
}

// The signs alone decide, with no tolerance: 1e-12 already counts as a move. Zero, negative zero,
// NaN or infinity on either side gives Neutral.
TEST(Buildup, ClassesBySigns) {
  struct {
    double price, oi;
    std::string_view want;
  } cases[] = {
      {2.5, 1000, "Long build-up"},   {-2.5, 1000, "Short build-up"}, {2.5, -1000, "Short covering"},
      {-2.5, -1000, "Long unwinding"}, {0, 5, "Neutral"},             {5, 0, "Neutral"},
      {-0.0, 5, "Neutral"},            {kNaN, 5, "Neutral"},          {5, kInf, "Neutral"},
      {1e-12, -1e-12, "Short covering"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildup(c.price, c.oi), c.want) << c.price << ", " << c.oi;
}

}  // namespace
}  // namespace zephrin
