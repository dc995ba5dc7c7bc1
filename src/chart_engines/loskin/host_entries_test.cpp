/*
 * Tests the two loskin calls through a registry, by name and with JSON arguments, as a host would
 * reach them. The analyse tests build candle lists whose indicator rows are known in advance and
 * check the rows, score, trend, strength and refusals that follow. The summary tests feed in
 * trends per timeframe and check the counts, the weighted net and the bias. Errors are compared by
 * their full message, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chart_engines/loskin/loskin.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "testing/sentences.hpp"

namespace loskin {
// Declared here by hand, so the signature must stay the same as the definition's or the test won't
// link.
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

const std::string DASH = "\u2014";

Json call(const std::string& name, const Json& arg) {
  common::Registry r;
  register_host_entries(r);
  return testing_support::call_entry(r, name, Json::array({arg}));
}

Json candle(double close, double spread, double time) {
  return Json{{"time", time}, {"open", close}, {"high", close + spread}, {"low", close - spread}, {"close", close}};
}

// n candles one minute apart whose close climbs by `step` from 100, plus `accel` * i * i.
Json climbing(int n, double step, double spread = 0.5, double accel = 0) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i) out.push_back(candle(100 + step * i + accel * i * i, spread, 60.0 * i));
  return out;
}

// Only ValueError is turned into text; another exception type escapes and fails the test. Success
// gives "no error", so one table can hold both outcomes.
std::string message_of(const std::string& name, const Json& arg) {
  try {
    call(name, arg);
  } catch (const common::ValueError& e) {
    return e.what();
  }
  return "no error";
}

// The key lists are compared as vectors, so the order of the keys counts as well as their names.
TEST(Analyse, ThirtyKeptCandlesAreEnoughAndTwentyNineAreNot) {
  EXPECT_EQ(message_of("loskin.analyse", climbing(29, 1)), "Not enough history");
  Json reply = call("loskin.analyse", climbing(30, 1));
  const std::vector<std::string> keys = testing_support::keys_of(reply);
  EXPECT_EQ(keys, (std::vector<std::string>{"trend", "label", "strong", "score", "strength", "rows", "rsi", "adx",
                                            "price", "time"}));
  const std::vector<std::string> rows = testing_support::keys_of(reply["rows"]);
  EXPECT_EQ(rows, (std::vector<std::string>{"MA20", "MA50", "MA100", "CCI14", "MACD", "ADX14", "BULLS", "BEARS"}));
}

// With 60 candles MA100 has no value and takes no part in the score: seven UP of seven rows give
// 100. No close falls, so the RSI is 100, and the last close is 100 + 59 + 870.25 = 1029.25.
TEST(Analyse, SteadyClimbReadsStrongBullish) {
  // Gathering pace, so the MACD keeps rising over its signal.
  Json reply = call("loskin.analyse", climbing(60, 1, 0.5, 0.25));
  for (const auto& [k, v] : reply["rows"].items()) EXPECT_EQ(v, k == "MA100" ? DASH : "UP") << k;
  EXPECT_EQ(reply["trend"], 1);
  EXPECT_EQ(reply["label"], "BULLISH");
  EXPECT_EQ(reply["strong"], true);
  EXPECT_EQ(reply["score"], 100);
  EXPECT_EQ(reply["strength"], 100);
  EXPECT_EQ(reply["rsi"], 100.0);
  EXPECT_EQ(reply["adx"], 100.0);
  EXPECT_EQ(reply["price"], 159.0 + 0.25 * 59 * 59);
  EXPECT_EQ(reply["time"], 60 * 59);
}

// Seven of eight is 87.5, which rounds to the even 88. Strength starts from the unrounded score:
// 37.5 * 2 * 0.6 = 45, plus 40 from the ADX, is 85. Starting from 88 would give 85.6 instead.
TEST(Analyse, SevenUpOfEightRoundsTheTieToEven) {
  // On a straight line both averages lag by a constant: the MACD equals its signal (DOWN).
  Json reply = call("loskin.analyse", climbing(120, 1));
  EXPECT_EQ(reply["rows"]["MACD"], "DOWN");
  EXPECT_EQ(reply["score"], 88);     // 87.5
  EXPECT_EQ(reply["strength"], 85);  // 37.5 * 2 * 0.6 + 40
  EXPECT_EQ(reply["trend"], 1);
}

// Without any price range the ADX has no value, so it is null and its row is left out of the vote.
// The RSI still reads 100, as there are no losses. Strength is 50 * 2 * 0.6 = 60, the distance of
// score 0 from the middle.
TEST(Analyse, OnePriceThroughoutHasNoDirection) {
  Json reply = call("loskin.analyse", climbing(40, 0, 0));
  EXPECT_EQ(reply["rows"]["ADX14"], DASH);
  EXPECT_TRUE(reply["adx"].is_null());
  EXPECT_EQ(reply["rsi"], 100.0);
  // Equal to every average reads DOWN; the five voting rows all read DOWN.
  EXPECT_EQ(reply["rows"]["MA20"], "DOWN");
  EXPECT_EQ(reply["rows"]["MA50"], DASH);
  EXPECT_EQ(reply["score"], 0);
  EXPECT_EQ(reply["trend"], -1);
  EXPECT_EQ(reply["strong"], false);
  EXPECT_EQ(reply["strength"], 60);  // no ADX part
}

// A text, infinite, missing or null close drops the candle, and so does an entry that isn't a
// record. Price and time must then come from the newest candle kept, the thirtieth, and not from
// the 9e9 entries after it.
TEST(Analyse, BrokenCandlesAreSkippedAlsoAsTheNewest) {
  Json candles = climbing(30, 1);
  candles.insert(candles.begin() + 5, Json{{"open", 1}, {"high", 2}, {"low", 0}, {"close", "101"}});
  candles.insert(candles.begin() + 7, Json("not a candle"));
  candles.push_back(Json{{"time", 9e9}, {"open", 1}, {"high", 2}, {"low", 0},
                         {"close", std::numeric_limits<double>::infinity()}});
  candles.push_back(Json{{"time", 9e9}, {"open", 1}, {"high", 2}, {"low", 0}});
  Json reply = call("loskin.analyse", candles);
  EXPECT_EQ(reply["price"], 129.0);
  EXPECT_EQ(reply["time"], 60 * 29);
  Json short_of_one = climbing(29, 1);
  short_of_one.push_back(Json{{"open", 1}, {"high", 2}, {"low", 0}, {"close", nullptr}});
  EXPECT_EQ(message_of("loskin.analyse", short_of_one), "Not enough history");
}

// A bad time doesn't drop the candle as a bad close does: NaN and infinity refuse the whole call,
// each with its own message.
TEST(Analyse, NewestTimeIsTruncatedZeroWhenMissingAndRefusedWhenNotANumber) {
  Json candles = climbing(30, 1);
  candles.back()["time"] = 1700000000.75;
  EXPECT_EQ(call("loskin.analyse", candles)["time"], 1700000000);
  candles.back().erase("time");
  EXPECT_EQ(call("loskin.analyse", candles)["time"], 0);
  candles.back()["time"] = std::nan("");
  EXPECT_EQ(message_of("loskin.analyse", candles), "The newest candle's time must be a whole number.");
  candles.back()["time"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(message_of("loskin.analyse", candles), "The newest candle's time is out of range.");
  EXPECT_EQ(message_of("loskin.analyse", Json("candles")), "The candles must be a list of candle records.");
}

// MACD gets its first value at the 34th candle. Rows without a value don't vote, so the score
// stays 100 with fewer rows.
TEST(Analyse, ShortSeriesLeaveTheLongRowsEmpty) {
  struct {
    int n;
    bool macd;  // whether MACD has a value
  } cases[] = {{30, false}, {33, false}, {34, true}, {49, true}};
  for (const auto& c : cases) {
    // Gathering pace: every row with a value reads UP, and the ADX set-up holds.
    Json reply = call("loskin.analyse", climbing(c.n, 1, 0.5, 0.25));
    const std::string name = std::to_string(c.n) + " candles";
    EXPECT_EQ(reply["rows"]["MA50"], DASH) << name;
    EXPECT_EQ(reply["rows"]["MA100"], DASH) << name;
    EXPECT_EQ(reply["rows"]["MACD"], c.macd ? "UP" : DASH) << name;
    EXPECT_EQ(reply["score"], 100) << name;
    EXPECT_EQ(reply["trend"], 1) << name;
    // No 50-candle average yet, so no strong set-up.
    EXPECT_EQ(reply["strong"], false) << name;
  }
}

// Closes of 101 and 99 cancel out inside the last 20 candles, so the average stays 100, equal to
// the newest close. UP needs a close strictly above it.
TEST(Analyse, ACloseEqualToItsAverageReadsDown) {
  Json candles = climbing(30, 0, 0.5);
  candles[24]["close"] = 101.0;
  candles[23]["close"] = 99.0;
  Json reply = call("loskin.analyse", candles);
  EXPECT_EQ(reply["rows"]["MA20"], "DOWN");
}

// 120 candles of a sine wave around 100; the phase picks how many rows read UP.
Json wave(double phase) {
  Json out = Json::array();
  for (int i = 0; i < 120; ++i) out.push_back(candle(100 + 3 * std::sin(0.15 * i + phase), 0.5, i));
  return out;
}

// All eight rows have a value at 120 candles, so one UP is worth 12.5. Ties go to the even number:
// 12.5 gives 12, but 37.5 gives 38. A score of 25 already reads bearish and 75 bullish, while 38
// and 62 are sideways.
TEST(Analyse, ScoreAndTrendFollowTheUpRowsOfEight) {
  struct {
    double phase;
    int ups;
    int score;  // ups / 8 * 100, ties to even
    int trend;
  } cases[] = {{0.0, 1, 12, -1}, {0.2, 2, 25, -1}, {0.3, 3, 38, 0},
               {0.5, 5, 62, 0},  {0.6, 6, 75, 1},  {0.9, 7, 88, 1}};
  for (const auto& c : cases) {
    Json reply = call("loskin.analyse", wave(c.phase));
    int ups = 0;
    for (const auto& [k, v] : reply["rows"].items()) ups += v == "UP" ? 1 : 0;
    const std::string name = "phase " + std::to_string(c.phase);
    EXPECT_EQ(ups, c.ups) << name;
    EXPECT_EQ(reply["score"], c.score) << name;
    EXPECT_EQ(reply["trend"], c.trend) << name;
  }
  // 2 and 6 UP decide the trend by the score alone, with no strong set-up.
  EXPECT_EQ(call("loskin.analyse", wave(0.2))["strong"], false);
  EXPECT_EQ(call("loskin.analyse", wave(0.6))["strong"], false);
}

// Sixty candles: ten at 400, a fall to 100 and a climb of 1 a candle, one close 20 above
// the line ten candles before the newest, and a deep lower wick on every other candle.
// The falling lows drive the directional movement down while the closes read UP.
Json wicked_climb() {
  // The candles at 400 are older than the last 50, so they don't lift MA50, which stays below the
  // newest close of 149.
  Json out = Json::array();
  for (int i = 0; i < 60; ++i) {
    double close = i < 10 ? 400 : 100 + (i - 10);
    if (i == 49) close += 20;
    const double wick = i >= 10 && i % 2 == 0 ? 4 : 0.5;
    out.push_back(Json{{"time", 60 * i}, {"open", close}, {"high", close + 0.5}, {"low", close - wick}, {"close", close}});
  }
  return out;
}

// Six UP of seven rows is 85.7, rounded to 86. That score decides the trend although the ADX row
// reads DOWN, and strong stays true.
TEST(Analyse, StrongBearWithAScoreOfSeventyFiveOrMoreReadsBullish) {
  Json reply = call("loskin.analyse", wicked_climb());
  EXPECT_EQ(reply["rows"]["ADX14"], "DOWN");  // -DI over +DI
  EXPECT_GE(reply["adx"].get<double>(), 20.0);
  EXPECT_EQ(reply["score"], 86);              // six of seven
  EXPECT_EQ(reply["trend"], 1);
  EXPECT_EQ(reply["label"], "BULLISH");
  EXPECT_EQ(reply["strong"], true);
}

// These prices are finite, so the candle isn't skipped, yet sums or differences of them can
// overflow: 1.7e308 minus -1.7e308 is infinite. Size counts without its sign, and 1e300 itself
// still passes.
TEST(Analyse, PricesTooLargeForTheAveragesAreRefused) {
  struct {
    const char* name;
    double high, low, close;
    const char* want;
  } cases[] = {
      {"close", 1.7e308, 1.6e308, 1.65e308, "A candle price is too large to read out."},
      {"high and low apart", 1.7e308, -1.7e308, 100, "A candle price is too large to read out."},
      {"negative low", 101, -1e301, 100, "A candle price is too large to read out."},
      {"at the limit", 1e300, 1e300, 1e300, "no error"},
  };
  for (const auto& c : cases) {
    Json candles = climbing(60, 1);
    candles[30]["high"] = c.high;
    candles[30]["low"] = c.low;
    candles[30]["close"] = c.close;
    EXPECT_EQ(message_of("loskin.analyse", candles), c.want) << c.name;
  }
}

Json frames_of(const std::vector<std::pair<std::string, int>>& tagged) {
  Json out = Json::array();
  for (const auto& [tf, trend] : tagged) out.push_back(Json{{"trend", trend}, {"tf", tf}});
  return out;
}

// The seven known timeframes weigh 16 together, with 4 for 1d and 3 for 4h. So 1d alone gives 4 /
// 16 = 0.25, which is still mixed, and both give 7 / 16, rounded to 0.44. Aligned needs all frames
// to lean one way.
TEST(Summary, WeighsTheTimeframes) {
  const auto all = [](int trend) {
    std::vector<std::pair<std::string, int>> out;
    for (std::string_view tf : TIMEFRAMES) out.emplace_back(std::string(tf), trend);
    return out;
  };
  const auto only = [&](std::vector<std::string> bullish) {
    auto out = all(0);
    for (auto& [tf, trend] : out)
      for (const auto& b : bullish) trend = tf == b ? 1 : trend;
    return out;
  };
  struct {
    const char* name;
    Json frames;
    Json want;
  } cases[] = {
      {"empty", Json::array(), Json::parse(R"({"bull":0,"bear":0,"side":0,"net":0.0,"bias":"MIXED","aligned":false})")},
      {"seven bullish", frames_of(all(1)),
       Json::parse(R"({"bull":7,"bear":0,"side":0,"net":1.0,"bias":"BULLISH","aligned":true})")},
      {"seven bearish", frames_of(all(-1)),
       Json::parse(R"({"bull":0,"bear":7,"side":0,"net":-1.0,"bias":"BEARISH","aligned":true})")},
      {"1d alone", frames_of(only({"1d"})),
       Json::parse(R"({"bull":1,"bear":0,"side":6,"net":0.25,"bias":"MIXED","aligned":false})")},
      {"1d and 4h", frames_of(only({"1d", "4h"})),
       Json::parse(R"({"bull":2,"bear":0,"side":5,"net":0.44,"bias":"BULLISH","aligned":false})")},
  };
  auto at_bound = [](int trend) {
    // 7 of 20 weight: 1d and 4h lean one way, the rest (four unknown timeframes of weight 1) sideways.
    auto out = frames_of({{"1m", 0}, {"5m", 0}, {"15m", 0}, {"30m", 0}, {"1h", 0}, {"4h", trend}, {"1d", trend},
                          {"2h", 0}, {"3d", 0}, {"", 0}, {"1w", 0}});
    // A frame without a trend is skipped, so this second 1d adds neither weight nor a count.
    out.push_back(Json{{"tf", "1d"}, {"label", "no trend"}});
    return out;
  };
  Json bull_and_side = frames_of({{"1h", 1}, {"4h", 0}});
  std::vector<std::pair<const char*, std::pair<Json, Json>>> more = {
      {"exactly 0.35", {at_bound(1), Json::parse(R"({"bull":2,"bear":0,"side":9,"net":0.35,"bias":"BULLISH","aligned":false})")}},
      {"exactly -0.35", {at_bound(-1), Json::parse(R"({"bull":0,"bear":2,"side":9,"net":-0.35,"bias":"BEARISH","aligned":false})")}},
      {"bullish and sideways", {bull_and_side, Json::parse(R"({"bull":1,"bear":0,"side":1,"net":0.5,"bias":"BULLISH","aligned":false})")}},
  };
  // Comparing the dumped text also checks key order and number type, as 0.0 and 0 print
  // differently.
  for (const auto& [name, c] : more) EXPECT_EQ(call("loskin.summary", c.first).dump(), c.second.dump()) << name;
  for (const auto& c : cases) {
    Json got = call("loskin.summary", c.frames);
    EXPECT_EQ(got.dump(), c.want.dump()) << c.name;
  }
}

// A missing trend skips a frame, but a missing tf beside a trend is an error. The last trend is
// finite, but weighing it by 4 would overflow.
TEST(Summary, AUsableFrameWithoutTfIsRefused) {
  EXPECT_EQ(message_of("loskin.summary", Json::parse(R"([{"trend":1}])")), "A frame with a trend lacks the key \"tf\".");
  EXPECT_EQ(message_of("loskin.summary", Json("x")), "The frames must be a list of read-outs.");
  EXPECT_EQ(message_of("loskin.summary", Json::array({Json{{"trend", std::nan("")}, {"tf", "1d"}}})),
            "The trend of a frame must be a finite number.");
  EXPECT_EQ(message_of("loskin.summary", Json::array({Json{{"trend", 1.7e308}, {"tf", "1d"}}})),
            "The trends of the frames are too large to weigh.");
}

}  // namespace
}  // namespace loskin
