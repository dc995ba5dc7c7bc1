/*
 * Runs the whole analysis from candles and settings to the finished reply and checks what a caller
 * can see: refusal sentences, the settings echo, the shape of the lists and the record times. Most
 * charts come from one seeded generator, so a run repeats exactly, and single candles are then
 * spoiled to reach an edge case. Refusals are compared by their text, which makes the wording part
 * of what these tests hold fixed. The last tests reach the same analysis through the host registry
 * and through the direct text writer, whose output must equal the dumped record.
 */
#include "chart_engines/rivolten/rivolten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"

namespace rivolten {
// Declared by hand because rivolten.hpp does not offer it. It has to stay outside the unnamed
// namespace, or it would name a different, file-local function.
void register_host_entries(common::Registry& r);
namespace {

using common::Json;

// A seeded walk with swings in both directions, 15-minute bars.
Json walk(std::size_t n, std::uint32_t seed = 7) {
  // The unsigned state wraps modulo 2^32, so a seed gives the same chart everywhere. Its upper 24
  // bits divided by 2^24 lie in [0, 1), which makes a random step of -0.001 up to 0.001. The sine
  // adds a drift of at most 0.0004 with a period of about 157 bars, and that gives the swings.
  Json out = Json::array();
  double close = 1.1;
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    const double step = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.002;
    const double open = close;
    close = open + step + 0.0004 * std::sin(static_cast<double>(i) / 25.0);
    out.push_back(Json{{"time", 1700000000 + 900 * static_cast<std::int64_t>(i)},
                       {"open", open},
                       {"high", std::max(open, close) + 0.0003},
                       {"low", std::min(open, close) - 0.0003},
                       {"close", close}});
  }
  return out;
}

// An accepted chart returns "no refusal", so a missing throw shows up as a text mismatch.
// Exceptions other than ValueError pass through and fail the test.
std::string refusal(const Json& candles, const Json& cfg) {
  try {
    analyse(candles, cfg);
  } catch (const common::ValueError& e) {
    return e.what();
  }
  return "no refusal";
}

TEST(Analyse, MinimumCandlesCountsAcceptedOnes) {
  EXPECT_EQ(refusal(walk(31), Json::object()), "Rivolten needs at least 32 candles.");
  EXPECT_EQ(analyse(walk(32), Json::object())["bars"], 32);

  // Forty candles go in, but a text close drops ten of them (0, 4, up to 36). The 30 left fall
  // below the minimum, although the list itself is long enough.
  Json mixed = walk(40);
  for (std::size_t i = 0; i < 10; ++i) mixed[i * 4]["close"] = "1.1";
  EXPECT_EQ(refusal(mixed, nullptr), "Rivolten needs at least 32 candles.");
}

TEST(Analyse, CandleAcceptance) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    const char* name;
    Json candle;
    bool kept;
  } cases[] = {
      {"integer prices", Json{{"open", 1}, {"high", 2}, {"low", 0}, {"close", 1}}, true},
      {"boolean price", Json{{"open", true}, {"high", 2}, {"low", 0}, {"close", 1}}, true},
      {"zero prices", Json{{"open", 0}, {"high", 0}, {"low", 0}, {"close", 0}}, true},
      {"open missing", Json{{"high", 2}, {"low", 0}, {"close", 1}}, false},
      {"null low", Json{{"open", 1}, {"high", 2}, {"low", nullptr}, {"close", 1}}, false},
      {"NaN high", Json{{"open", 1}, {"high", nan}, {"low", 0}, {"close", 1}}, false},
      {"text close", Json{{"open", 1}, {"high", 2}, {"low", 0}, {"close", "1"}}, false},
      {"not a record", Json::array({1, 2, 0, 1}), false},
  };
  for (const auto& c : cases) {
    // One good candle is swapped for the candidate, leaving 31 good ones. The candidate alone
    // decides between reaching the minimum of 32 and being refused.
    Json candles = walk(32);
    candles.push_back(c.candle);
    candles.erase(candles.begin());
    if (c.kept) {
      EXPECT_EQ(analyse(candles, nullptr)["bars"], 32) << c.name;
    } else {
      EXPECT_EQ(refusal(candles, nullptr), "Rivolten needs at least 32 candles.") << c.name;
    }
  }
}

// Clamping shows in two ways: in the echo, or in the minimum a too short chart is refused with.
// The expected minimums fit length + left + right + 10: 14 + 5 + 3 + 10 = 32 by default, 118 once
// length 250 is cut to 100, and 170 with both sides at 30. Zone names ignore case but are not
// trimmed, so " classic" falls back to adaptive.
TEST(Analyse, SettingsAreClampedAndEchoed) {
  struct {
    const char* name;
    Json cfg;
    std::string want;  // echo, or the refusal
  } cases[] = {
      {"null cfg", nullptr, R"({"length":14,"zones":"adaptive","left":5,"right":3})"},
      {"cfg a list", Json::array({1}), R"({"length":14,"zones":"adaptive","left":5,"right":3})"},
      {"length 1", Json{{"length", 1}}, R"({"length":2,"zones":"adaptive","left":5,"right":3})"},
      {"length 14.9", Json{{"length", 14.9}}, R"({"length":14,"zones":"adaptive","left":5,"right":3})"},
      {"length text", Json{{"length", "20"}}, R"({"length":20,"zones":"adaptive","left":5,"right":3})"},
      {"length 250", Json{{"length", 250}}, "Rivolten needs at least 118 candles."},
      {"widest", Json{{"length", 100}, {"left", 30}, {"right", 30}}, "Rivolten needs at least 170 candles."},
      {"zones capitals", Json{{"zones", "Percentile"}}, R"({"length":14,"zones":"percentile","left":5,"right":3})"},
      {"zones classic", Json{{"zones", "CLASSIC"}}, R"({"length":14,"zones":"classic","left":5,"right":3})"},
      {"zones blank", Json{{"zones", " classic"}}, R"({"length":14,"zones":"adaptive","left":5,"right":3})"},
      {"zones unknown", Json{{"zones", "median"}}, R"({"length":14,"zones":"adaptive","left":5,"right":3})"},
      {"zones number", Json{{"zones", 7}}, R"({"length":14,"zones":"adaptive","left":5,"right":3})"},
      {"zones empty", Json{{"zones", ""}}, R"({"length":14,"zones":"adaptive","left":5,"right":3})"},
  };
  const Json candles = walk(100);
  for (const auto& c : cases) {
    std::string got;
    try {
      got = analyse(candles, c.cfg)["settings"].dump();
    } catch (const common::ValueError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

int hidden_count(const Json& reply) {
  int count = 0;
  for (const auto& d : reply["divergences"]) count += d["hidden"].get<bool>();
  return count;
}

TEST(Analyse, SwitchesAreOffOnlyForFalse) {
  const Json candles = walk(3000);
  const int base = hidden_count(analyse(candles, Json::object()));
  // Without at least one hidden divergence in the base run, the comparisons below would hold for
  // any handling of the switch.
  ASSERT_GT(base, 0);
  for (const Json& v : {Json(0), Json(nullptr), Json("false"), Json("")}) {
    EXPECT_EQ(hidden_count(analyse(candles, Json{{"hidden", v}})), base) << v.dump();
  }
  EXPECT_EQ(hidden_count(analyse(candles, Json{{"hidden", false}})), 0);
  auto regular_off = analyse(candles, Json{{"regular", false}});
  // With regular ones off, the hidden count equals the size of the list, so no regular divergence
  // is left in it.
  EXPECT_EQ(hidden_count(regular_off), static_cast<int>(regular_off["divergences"].size()));
  auto both_off = analyse(candles, Json{{"regular", false}, {"hidden", false}});
  EXPECT_TRUE(both_off["divergences"].empty());
  EXPECT_TRUE(both_off["status"]["lastDivergence"].is_null());
}

TEST(Analyse, ReplyShapeAndRounding) {
  const Json reply = analyse(walk(300), Json{{"zones", "percentile"}});
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"rsi", "signal", "ob", "os", "trend", "divergences",
                                            "signals", "status", "bars", "settings"}));
  for (const char* key : {"rsi", "signal", "ob", "os", "trend"}) {
    EXPECT_EQ(reply[key].size(), 300u) << key;
  }
  // RSI of length 14 needs 14 price changes, so bar 14 is its first value. The signal line
  // averages nine RSI values, bars 14 to 22, and therefore starts at bar 22.
  EXPECT_TRUE(reply["rsi"][13].is_null());
  EXPECT_TRUE(reply["rsi"][14].is_number_float());
  EXPECT_TRUE(reply["signal"][21].is_null());
  EXPECT_TRUE(reply["signal"][22].is_number_float());
  EXPECT_TRUE(reply["ob"][13].is_null());
  for (const auto& v : reply["rsi"]) {
    if (v.is_null()) continue;
    // Rounding a value that already has three decimals changes nothing, so equality proves the
    // reply was rounded.
    EXPECT_EQ(common::round_to(v.get<double>(), 3), v.get<double>());
  }
  const auto& status = reply["status"];
  EXPECT_TRUE(status["rsi"].is_number());
  EXPECT_NE(status["zone"], "\u2014");
  EXPECT_FALSE(status["momentum"].is_null());
}

TEST(Analyse, NewestCandlesAndRecordsAreKept) {
  Json candles = walk(50000, 11);
  const Json reply = analyse(candles, nullptr);
  // The oldest 10000 candles are dropped, and the record lists stop at 300 signals and 200
  // divergences. The status must still point at the final entry of each list.
  EXPECT_EQ(reply["bars"], 40000);
  EXPECT_EQ(reply["rsi"].size(), 40000u);
  ASSERT_EQ(reply["signals"].size(), 300u);
  ASSERT_EQ(reply["divergences"].size(), 200u);
  EXPECT_EQ(reply["status"]["lastSignal"], reply["signals"].back());
  EXPECT_EQ(reply["status"]["lastDivergence"], reply["divergences"].back());
  // bar fields count in the analysed bars: the first kept candle is input candle 10000
  const auto& last = reply["signals"].back();
  EXPECT_EQ(last["time"], 1700000000 + 900 * (10000 + last["i"].get<std::int64_t>()));
}

TEST(Analyse, BarTimes) {
  struct {
    const char* name;
    Json time;
    std::int64_t want;
  } cases[] = {
      {"missing", Json(), 7},        {"zero", 0, 7},          {"false", false, 7},
      {"empty text", "", 7},         {"fraction", 60.9, 60},  {"negative fraction", -60.9, -60},
      {"integer text", " 120 ", 120}, {"true", true, 1},
  };
  for (const auto& c : cases) {
    Json candles = walk(40);
    // A null in the table stands for a candle without the field, so the time is erased first and
    // set only for the other cases. Missing, zero, false and empty times fall back to the bar's
    // index, 7, while fractions are cut toward zero.
    candles[7].erase("time");
    if (!c.time.is_null()) candles[7]["time"] = c.time;
    candles[7]["close"] = 5.0;  // a spike that turns out of the zone at the next bar
    // The fall to 0.1 takes the two-bar RSI close to 0 at bar 6. The jump to 5.0 then lifts it to
    // about 90, since the average gain is near 2.45 against a loss near 0.25. That crossing of the
    // bottom line is the signal looked for at bar 7.
    candles[6]["close"] = 0.1;
    candles[8]["close"] = 0.2;
    const Json reply = analyse(candles, Json{{"length", 2}});
    bool found = false;
    for (const auto& s : reply["signals"]) {
      if (s["i"] != 7) continue;
      found = true;
      EXPECT_EQ(s["time"], c.want) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
}

TEST(Analyse, UnreadableInputGetsASentence) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string bad_time =
      "A candle time must be a number of seconds or a text holding a whole number.";
  // A fraction is accepted as a number but refused as text, so "12.5" fails here while 60.9 is cut
  // to 60 in the test above. One bad time refuses the whole chart, unlike a bad price, which only
  // drops its candle.
  for (const Json& t : {Json(inf), Json(std::numeric_limits<double>::quiet_NaN()), Json("12.5"),
                        Json("abc"), Json::array({1}), Json(1e300)}) {
    Json candles = walk(40);
    candles[3]["time"] = t;
    EXPECT_EQ(refusal(candles, nullptr), bad_time) << t.dump();
  }
  EXPECT_EQ(refusal(nullptr, nullptr), "Rivolten needs the candles as a list.");
  EXPECT_EQ(refusal(12, nullptr), "Rivolten needs the candles as a list.");
  // A record or a text passes the list check but yields no usable candles, so it gets the
  // minimum-count sentence instead.
  EXPECT_EQ(refusal(Json{{"a", 1}}, nullptr), "Rivolten needs at least 32 candles.");
  EXPECT_EQ(refusal("candles", nullptr), "Rivolten needs at least 32 candles.");
}

TEST(Analyse, DegeneratePricesNeverFail) {
  Json flat = Json::array();
  for (int i = 0; i < 60; ++i) flat.push_back(Json{{"open", 0}, {"high", 0}, {"low", 0}, {"close", 0}});
  const Json reply = analyse(flat, Json{{"zones", "percentile"}});
  // With no losses at all the RSI is 100 and not a division by zero, and that puts the last bar in
  // the overbought zone.
  EXPECT_EQ(reply["rsi"][59], 100.0);
  EXPECT_EQ(reply["status"]["zone"], "Overbought");

  Json huge = walk(80);
  for (std::size_t i = 0; i < huge.size(); ++i) {
    const double sign = i % 2 ? 1.0 : -1.0;
    // High minus low would be 3.4e308, beyond the largest double, so ranges and close-to-close
    // changes overflow to infinity. The test asks only that the analysis finishes with all 80
    // bars.
    huge[i]["high"] = 1.7e308;
    huge[i]["low"] = -1.7e308;
    huge[i]["close"] = sign * 1.7e308;
  }
  EXPECT_EQ(analyse(huge, Json{{"zones", "percentile"}, {"lookback", 50}})["bars"], 80);
}

TEST(Analyse, HostEntry) {
  common::Registry r;
  register_host_entries(r);
  const auto* entry = r.find("rivolten.analyse");
  ASSERT_NE(entry, nullptr);
  // The host passes its arguments as one list, candles first and settings second.
  const Json reply = (*entry)(Json::array({walk(40), Json{{"zones", "classic"}}}));
  EXPECT_EQ(reply["settings"]["zones"], "classic");
  EXPECT_EQ(reply["bars"], 40);
}

// The reply text written from the typed results is the Json record's text, byte for byte.
TEST(Analyse, ReplyTextMatchesTheRecord) {
  common::WriteOptions page = common::default_text();
  // Not-a-number and infinite values become null under these options, so the two writers are also
  // compared with that setting.
  page.non_finite = common::NonFinite::kNull;
  const Json cfgs[] = {Json::object(), Json{{"zones", "percentile"}, {"lookback", 50}},
                       Json{{"zones", "classic"}, {"hidden", false}, {"length", 5}}};
  const Json candles = walk(3000, 11);
  const common::CandleTable table = common::candle_table(candles);
  for (const common::WriteOptions& o : {common::default_text(), common::compact_text(), page}) {
    for (const Json& cfg : cfgs) {
      EXPECT_EQ(analyse_text(table, cfg, o), common::dump(analyse(candles, cfg), o)) << cfg.dump();
    }
  }
  // The text path must refuse a short chart by throwing too, not by returning a partial text.
  EXPECT_THROW(analyse_text(common::candle_table(walk(5)), Json::object(), page), common::ValueError);
  // A long chart's series lists are written apart on threads and joined.
  const Json chart = walk(20011, 5);
  const common::CandleTable long_table = common::candle_table(chart);
  for (const common::WriteOptions& o : {common::default_text(), page}) {
    EXPECT_EQ(analyse_text(long_table, cfgs[1], o), common::dump(analyse(chart, cfgs[1]), o));
  }
}

}  // namespace
}  // namespace rivolten
