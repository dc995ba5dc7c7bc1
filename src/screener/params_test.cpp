/*
 * Pins down what params() makes of missing, odd and out-of-range settings. Results are mostly
 * compared as dumped JSON text, so key order and number kind count too: a length must print as 14
 * and a fractional knob as 20.0.
 */
#include <gtest/gtest.h>

#include "screener/screener.hpp"

namespace screener {
namespace {

TEST(Params, EmptySettingsGiveTheDefaults) {
  EXPECT_EQ(params(Json::object()).dump(),
            "{\"dmiLen\":14,\"adxSmooth\":14,\"adxThreshold\":20.0,\"rsiLen\":14,\"momLen\":10,\"emaLen\":50,"
            "\"divLookback\":10,\"volSpikeMult\":1.5,\"weights\":{\"m\":1.0,\"h\":1.0,\"r\":1.0,\"s\":1.0,"
            "\"c\":1.0,\"o\":1.0,\"v\":1.0,\"f\":1.0,\"conf\":1.0},\"logic\":\"pro\",\"atrMult\":3.0}");
}

TEST(Params, KnobsAreDefaultedClampedAndRounded) {
  struct {
    const char* key;
    // Parsed before use, so "\"21\"" is a text setting and "21" a number.
    const char* value;  // JSON text
    const char* want;   // JSON text of the knob in the result
  } cases[] = {
      {"dmiLen", "\"21\"", "21"},       {"dmiLen", "1", "2"},           {"dmiLen", "99", "50"},
      {"dmiLen", "14.5", "14"},         {"dmiLen", "15.5", "16"},       {"dmiLen", "\"abc\"", "14"},
      {"dmiLen", "null", "14"},         {"dmiLen", "\"inf\"", "14"},    {"dmiLen", "true", "2"},
      {"dmiLen", "[3]", "14"},          {"dmiLen", "\" 1e1 \"", "10"},  {"emaLen", "3", "5"},
      {"emaLen", "500", "200"},         {"divLookback", "2.5", "3"},    {"adxThreshold", "22.5", "22.5"},
      {"adxThreshold", "60", "50.0"},   {"adxThreshold", "4", "5.0"},   {"adxThreshold", "25", "25.0"},
      {"volSpikeMult", "0.5", "1.0"},   {"volSpikeMult", "9", "5.0"},   {"atrMult", "10", "8.0"},
      {"atrMult", "0", "1.0"},          {"atrMult", "\"-inf\"", "3.0"}, {"rsiLen", "\"NaN\"", "14"},
      {"momLen", "1e300", "50"},        {"adxSmooth", "{}", "14"},
  };
  // Each record holds a single key. Some rows show the order of steps: true reads as 1 and is
  // raised to 2, and 14.5 and 15.5 round to the even 14 and 16.
  for (const auto& c : cases) {
    Json cfg = Json::object();
    cfg[c.key] = Json::parse(c.value);
    EXPECT_EQ(params(cfg)[c.key].dump(), c.want) << c.key << " = " << c.value;
  }
}

// Weights treat non-finite input unlike the knobs: "nan" and "Infinity" end at 5.0 and "-inf" at
// 0.0, while unreadable text or null gives 1.0. The unknown key "zz" is left out, and a weights
// value that is no record gives all nine defaults.
TEST(Params, WeightsAreClampedOneByOne) {
  struct {
    const char* weights;  // JSON text
    const char* want;
  } cases[] = {
      {R"({"m": 2, "h": -1, "r": "x", "s": null, "c": "3", "zz": 4})",
       R"({"m":2.0,"h":0.0,"r":1.0,"s":1.0,"c":3.0,"o":1.0,"v":1.0,"f":1.0,"conf":1.0})"},
      {R"({"m": 7, "h": "nan", "r": "-inf", "s": "Infinity", "conf": 0.25})",
       R"({"m":5.0,"h":5.0,"r":0.0,"s":5.0,"c":1.0,"o":1.0,"v":1.0,"f":1.0,"conf":0.25})"},
      {"[1, 2]", R"({"m":1.0,"h":1.0,"r":1.0,"s":1.0,"c":1.0,"o":1.0,"v":1.0,"f":1.0,"conf":1.0})"},
      {"3", R"({"m":1.0,"h":1.0,"r":1.0,"s":1.0,"c":1.0,"o":1.0,"v":1.0,"f":1.0,"conf":1.0})"},
  };
  for (const auto& c : cases) {
    Json cfg = {{"weights", Json::parse(c.weights)}};
    EXPECT_EQ(params(cfg)["weights"].dump(), c.want) << c.weights;
  }
}

// Neither case nor blanks are normalized, so "Classic" and " classic" both fall back to pro, as
// does a missing key.
TEST(Params, LogicIsClassicOnlyWhenSpelledExactly) {
  struct {
    const char* logic;
    const char* want;
  } cases[] = {{"\"classic\"", "classic"}, {"\"Classic\"", "pro"}, {"\" classic\"", "pro"},
               {"\"pro\"", "pro"},         {"\"x\"", "pro"},       {"null", "pro"}};
  for (const auto& c : cases) {
    Json cfg = {{"logic", Json::parse(c.logic)}};
    EXPECT_EQ(params(cfg)["logic"], c.want) << c.logic;
  }
  EXPECT_EQ(params(Json::object())["logic"], "pro");
}

}  // namespace
}  // namespace screener
