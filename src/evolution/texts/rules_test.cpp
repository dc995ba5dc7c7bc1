/*
 * Checks the exact wording of the rule texts, called directly with JSON genes and genomes. Each
 * test walks a table of inputs and wanted strings, and a failing row is printed with something
 * that identifies it. The helper genome builds a complete record, so a test can vary a few values,
 * or swap or erase a key, to reach one branch or one error.
 */
#include "evolution/texts/rules.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// -1441 is a day and a minute before midnight: the hour is floor(-1441 / 60) = -25, which wraps to
// 23, and the minute is 59. At the other end, 1500 has hour 25, which becomes 01.
TEST(Hhmm, WrapsBothWays) {
  struct {
    std::int64_t m;
    const char* want;
  } cases[] = {{555, "09:15"}, {1439, "23:59"}, {1440, "00:00"}, {-1, "23:59"},
               {0, "00:00"},   {1500, "01:00"}, {-30, "23:30"},  {-1441, "23:59"}};
  for (const auto& c : cases) EXPECT_EQ(_hhmm(c.m), c.want) << c.m;
}

// On the sell side the levels 30, 35 and 30.5 turn into 70, 65 and 69.5, which shows that a whole
// number stays whole and a fraction survives.
TEST(DescribeTrigger, EverySentenceBothSides) {
  // The supertrend rows differ only in m, 3.0 against 3, and the text must keep that difference.
  // zigzag has no sentence, so its own name comes back and its n goes unused.
  struct {
    Json t;
    const char* buy;
    const char* sell;
  } cases[] = {
      {{{"type", "ema_cross"}, {"fast", 9}, {"slow", 21}}, "EMA 9 crosses above EMA 21", "EMA 9 crosses below EMA 21"},
      {{{"type", "pullback"}, {"ema", 50}, {"rsi", 7}, {"level", 30}},
       "price is above EMA 50 and RSI 7 crosses up through 30",
       "price is below EMA 50 and RSI 7 crosses down through 70"},
      {{{"type", "pullback"}, {"ema", 50}, {"rsi", 7}, {"level", 35}},
       "price is above EMA 50 and RSI 7 crosses up through 35",
       "price is below EMA 50 and RSI 7 crosses down through 65"},
      {{{"type", "rsi_cross"}, {"n", 14}, {"level", 35}}, "RSI 14 crosses up through 35",
       "RSI 14 crosses down through 65"},
      {{{"type", "rsi_cross"}, {"n", 14}, {"level", 30.5}}, "RSI 14 crosses up through 30.5",
       "RSI 14 crosses down through 69.5"},
      {{{"type", "macd"}, {"fast", 12}, {"slow", 26}, {"sig", 9}}, "MACD 12/26/9 crosses above its signal line",
       "MACD 12/26/9 crosses below its signal line"},
      {{{"type", "donchian"}, {"n", 20}}, "the close breaks above the highest high of the last 20 candles",
       "the close breaks below the lowest low of the last 20 candles"},
      {{{"type", "squeeze"}, {"n", 20}, {"pct", 15}},
       "after a squeeze (Bollinger 20 width in its lowest 15%) the close breaks above the upper band",
       "after a squeeze (Bollinger 20 width in its lowest 15%) the close breaks below the lower band"},
      {{{"type", "supertrend"}, {"p", 10}, {"m", 3.0}}, "Supertrend 10 \u00b7 3.0 turns up",
       "Supertrend 10 \u00b7 3.0 turns down"},
      {{{"type", "supertrend"}, {"p", 10}, {"m", 3}}, "Supertrend 10 \u00b7 3 turns up",
       "Supertrend 10 \u00b7 3 turns down"},
      {{{"type", "renko"}, {"mult", 1.25}}, "the Renko brick (1.25\u00d7 the normal range) turns up",
       "the Renko brick (1.25\u00d7 the normal range) turns down"},
      {{{"type", "vwap"}}, "the close crosses above the session VWAP", "the close crosses below the session VWAP"},
      {{{"type", "orb"}, {"bars", 3}}, "the close breaks above the first 3 candles' range of the session",
       "the close breaks below the first 3 candles' range of the session"},
      {{{"type", "zigzag"}, {"n", 5}}, "zigzag", "zigzag"},
  };
  for (const auto& c : cases) {
    // Leaving out the side must equal asking for buy, which pins the default argument.
    EXPECT_EQ(describe_trigger(c.t), c.buy) << c.t.dump();
    EXPECT_EQ(describe_trigger(c.t, Side::kBuy), c.buy) << c.t.dump();
    EXPECT_EQ(describe_trigger(c.t, Side::kSell), c.sell) << c.t.dump();
  }
}

// Sentences about volatility, time and volume have no direction, so those rows expect the same
// text for both sides.
TEST(DescribeFilter, EverySentenceBothSides) {
  // An htf n of 50.9 is cut to 50 before it is multiplied by 4, giving 200 and not 203.6. A cap of
  // 70.0 keeps its decimal for buy but gives a plain 30 for sell.
  struct {
    Json f;
    const char* buy;
    const char* sell;
  } cases[] = {
      {{{"type", "trend"}, {"n", 50}}, "the close is above EMA 50", "the close is below EMA 50"},
      {{{"type", "htf"}, {"n", 50}}, "the higher-timeframe trend (EMA 200) is up",
       "the higher-timeframe trend (EMA 200) is down"},
      {{{"type", "htf"}, {"n", 50.9}}, "the higher-timeframe trend (EMA 200) is up",
       "the higher-timeframe trend (EMA 200) is down"},
      {{{"type", "vol_up"}, {"n", 30}}, "volatility is rising (ATR above its 30-candle average)",
       "volatility is rising (ATR above its 30-candle average)"},
      {{{"type", "vol_down"}, {"n", 30}}, "volatility is calm (ATR below its 30-candle average)",
       "volatility is calm (ATR below its 30-candle average)"},
      {{{"type", "window"}, {"start", 555}, {"len", 150}}, "the time is between 09:15 and 11:45",
       "the time is between 09:15 and 11:45"},
      {{{"type", "window"}, {"start", 1439}, {"len", 60}}, "the time is between 23:59 and 00:59",
       "the time is between 23:59 and 00:59"},
      {{{"type", "volume"}, {"min", 1.5}}, "volume is at least 1.5\u00d7 its 20-candle average",
       "volume is at least 1.5\u00d7 its 20-candle average"},
      {{{"type", "renko_dir"}, {"mult", 2.0}}, "the Renko trend (2.0\u00d7 the normal range) is up",
       "the Renko trend (2.0\u00d7 the normal range) is down"},
      {{{"type", "st_dir"}, {"p", 7}, {"m", 2.5}}, "Supertrend 7 \u00b7 2.5 is up", "Supertrend 7 \u00b7 2.5 is down"},
      {{{"type", "rsi_zone"}, {"n", 14}, {"cap", 70}}, "RSI 14 is below 70 (not chasing)",
       "RSI 14 is above 30 (not chasing)"},
      {{{"type", "rsi_zone"}, {"n", 14}, {"cap", 70.0}}, "RSI 14 is below 70.0 (not chasing)",
       "RSI 14 is above 30 (not chasing)"},
      {{{"type", "mystery"}}, "mystery", "mystery"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_filter(c.f), c.buy) << c.f.dump();
    EXPECT_EQ(describe_filter(c.f, Side::kSell), c.sell) << c.f.dump();
  }
}

// The parameters are Json and not numbers or strings, so a test can pass a wrong kind, such as a
// text for filters, and can choose between 0 and 0.0. The donchian trigger needs just one value,
// n, which keeps the expected sentences short.
Json genome(Json side, Json stop, Json trail, Json max_bars, Json filters = Json::array()) {
  return Json{{"trigger", {{"type", "donchian"}, {"n", 20}}},
              {"filters", std::move(filters)},
              {"side", std::move(side)},
              {"stop", std::move(stop)},
              {"target", 2.4},
              {"trail", std::move(trail)},
              {"maxBars", std::move(max_bars)}};
}

// Covers both stop wordings, the three sides, and the two optional exits present and absent. A
// genome for both sides with a swing stop speaks of the low, as a long one does.
TEST(Describe, StopsExitsAndSides) {
  const Json atr{{"type", "atr"}, {"k", 2.5}};
  const Json swing{{"type", "swing"}, {"n", 5}};
  const char* const two[] = {"half at 1R, then the stop moves to the entry", "the rest at 2.4R"};
  struct {
    const char* name;
    Json g;
    const char* rules;
  } cases[] = {
      {"both sides, ATR stop, two exits", genome("both", atr, 0.0, 0),
       R"j({"buy": ["the close breaks above the highest high of the last 20 candles"], )j"
       R"j("sell": ["the close breaks below the lowest low of the last 20 candles"], "stop": "2.5 \u00d7 ATR", )j"
       R"j("exits": ["half at 1R, then the stop moves to the entry", "the rest at 2.4R"]})j"},
      {"long, swing low, bar limit", genome("long", swing, 0.0, 20, Json::array({{{"type", "trend"}, {"n", 50}}})),
       R"j({"buy": ["the close breaks above the highest high of the last 20 candles", "the close is above EMA 50"], )j"
       R"j("sell": [], "stop": "beyond the last 5 candles' low (at least 1 \u00d7 ATR)", )j"
       R"j("exits": ["half at 1R, then the stop moves to the entry", "the rest at 2.4R", "or after 20 candles"]})j"},
      {"short, swing high, trail and bar limit", genome("short", swing, 1.5, 40),
       R"j({"buy": [], "sell": ["the close breaks below the lowest low of the last 20 candles"], )j"
       R"j("stop": "beyond the last 5 candles' high (at least 1 \u00d7 ATR)", )j"
       R"j("exits": ["half at 1R, then the stop moves to the entry", "the rest at 2.4R", "or trailed by 1.5 \u00d7 ATR", )j"
       R"j("or after 40 candles"]})j"},
      {"both sides say low", genome("both", swing, 2, 0),
       R"j({"buy": ["the close breaks above the highest high of the last 20 candles"], )j"
       R"j("sell": ["the close breaks below the lowest low of the last 20 candles"], )j"
       R"j("stop": "beyond the last 5 candles' low (at least 1 \u00d7 ATR)", )j"
       R"j("exits": ["half at 1R, then the stop moves to the entry", "the rest at 2.4R", "or trailed by 2 \u00d7 ATR"]})j"},
  };
  for (const auto& c : cases) {
    const RuleTexts r = describe(c.g);
    // Comparing dumped text checks the key order too, and that the side left out is written as an
    // empty list and not dropped.
    EXPECT_EQ(common::dump(r.to_json()), c.rules) << c.name;
  }
  // The first genome again, checked on the struct: with trail and bar limit zero, exits holds
  // these two entries and no third.
  EXPECT_EQ(describe(genome("both", atr, 0.0, 0)).exits, (std::vector<std::string>{two[0], two[1]}));
}

TEST(Describe, ARecordLackingAKeyIsRefused) {
  const Json atr{{"type", "atr"}, {"k", 2.5}};
  // The atr stop does not ask for the side, so describe gets through the stop, the exits and both
  // lists before it finds the key missing.
  Json no_side = genome("long", atr, 0.0, 0);
  no_side.erase("side");
  struct {
    Json g;
    const char* sentence;
  } cases[] = {
      // The sell list is written too, so a one-sided genome fails on a broken filter.
      {genome("long", atr, 0.0, 0, Json::array({{{"type", "trend"}}})), "The filter has no \"n\"."},
      {genome("long", Json{{"type", "atr"}}, 0.0, 0), "The stop has no \"k\"."},
      {no_side, "The genome has no \"side\"."},
      {genome("long", atr, 0.0, 0, Json::array({{{"n", 5}}})), "The filter has no \"type\"."},
      {genome("long", atr, 0.0, 0, "trend"), "The genome's \"filters\" must be a list."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { describe(c.g); }), c.sentence) << c.g.dump();
  }
  // Sell has to subtract the level from 100, so the text "30" is refused though it looks like a
  // number; the quotes in the message show that it was text.
  EXPECT_EQ(testing_support::error_of<common::ValueError>(
                [] { describe_trigger(Json{{"type", "rsi_cross"}, {"n", 14}, {"level", "30"}}, Side::kSell); }),
            "The trigger's \"level\" must be a number, not '30'.");
}

TEST(NameOf, BaseAndSuffix) {
  const Json atr{{"type", "atr"}, {"k", 2.0}};
  // The base genome's trigger is replaced as a whole. The new ones hold just a type, because
  // name_of reads no other trigger value.
  const auto named = [&](Json trigger, Json trail, Json filters) {
    Json g = genome("both", atr, std::move(trail), 0, std::move(filters));
    g["trigger"] = std::move(trigger);
    return name_of(g);
  };
  const Json trend{{"type", "trend"}, {"n", 50}}, htf{{"type", "htf"}, {"n", 30}};
  const Json window{{"type", "window"}, {"start", 555}, {"len", 60}}, volume{{"type", "volume"}, {"min", 1.5}};
  // The vwap row lists window before htf and still gives Hunter, so the suffix follows precedence
  // and not filter order. The rsi_cross row has a trail and a window, and Rider wins. A volume
  // filter adds no suffix.
  struct {
    Json trigger, trail, filters;
    const char* want;
  } cases[] = {
      {{{"type", "macd"}}, 0.0, Json::array(), "MACD Swing"},
      {{{"type", "ema_cross"}}, 1.5, Json::array({trend}), "Trend Cross Rider"},
      {{{"type", "vwap"}}, 0.0, Json::array({window, htf}), "VWAP Reclaim Hunter"},
      {{{"type", "orb"}}, 0.0, Json::array({window}), "Opening Range Break Sniper"},
      {{{"type", "donchian"}}, 0.0, Json::array({volume}), "Channel Breakout"},
      {{{"type", "zigzag"}}, 0.0, Json::array(), "Strategy"},
      {{{"type", "zigzag"}}, 1.0, Json::array(), "Strategy Rider"},
      {{{"type", "rsi_cross"}}, 2.0, Json::array({window}), "RSI Turn Rider"},
  };
  for (const auto& c : cases) EXPECT_EQ(named(c.trigger, c.trail, c.filters), c.want) << c.want;
  // A trail of 0.0 means none, but an absent trail is an error, so the two must not be treated
  // alike.
  Json no_trail = genome("both", atr, 0.0, 0);
  no_trail.erase("trail");
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { name_of(no_trail); }), "The genome has no \"trail\".");
}

// Division drops the remainder: 5400 / 3600 gives 1, so "1H", and 59 / 60 gives 0, so "0m". The
// rows at 3599 and 86399 sit one second below a change of unit. Days are the largest unit, so
// 604800 is "7D".
TEST(TfName, LabelsBySize) {
  struct {
    std::int64_t s;
    const char* want;
  } cases[] = {{60, "1m"},   {300, "5m"},    {900, "15m"},   {1800, "30m"},    {3600, "1H"},  {5400, "1H"},
               {14400, "4H"}, {86400, "1D"}, {604800, "7D"}, {59, "0m"},       {3599, "59m"}, {86399, "23H"},
               {172800, "2D"}};
  for (const auto& c : cases) EXPECT_EQ(_tf_name(c.s), c.want) << c.s;
}

}  // namespace
}  // namespace marnix
