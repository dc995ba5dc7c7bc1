/*
 * Checks the repair of a genome and the text that serves as its identity. The repair tests compare
 * written text and not values, so that 15 and 15.0 count as different. The key tests fix the exact
 * form of the text, then what does and does not change it, and last that a copy read back from it
 * loses nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "evolution/genome/genome.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// The defaults already satisfy the repair, so a case changes only the part it is about.
Json genome(Json trigger, Json target = 2.5, Json stop = Json{{"type", "atr"}, {"k", 2.0}}) {
  return Json{{"trigger", std::move(trigger)}, {"filters", Json::array()}, {"side", "long"},
              {"stop", std::move(stop)},       {"target", std::move(target)}, {"trail", 0.0},
              {"maxBars", 20}};
}

// The periods are Json and not int, so a case can mix integers, floats and text.
Json ema(Json fast, Json slow) { return Json{{"type", "ema_cross"}, {"fast", fast}, {"slow", slow}}; }
Json macd(Json fast, Json slow) { return Json{{"type", "macd"}, {"fast", fast}, {"slow", slow}, {"sig", 9}}; }
Json atr(Json k) { return Json{{"type", "atr"}, {"k", k}}; }

TEST(Fix, RepairsPeriodsTargetAndAtrMultiple) {
  // The columns after g are the expected trigger, target and stop. With slow 20.0 the new fast is
  // 15.0, a float, while the new slow is the integer 20 + 5 = 25. Rounding works on the stored
  // double: 2.675 lies slightly below its decimal form and gives 2.67, while 1.125 and 1.375 are
  // exact ties that go to the even digit, 1.12 and 1.38.
  struct {
    const char* name;
    Json g;
    Json trigger, target, stop;
  } cases[] = {
      {"ema equal periods", genome(ema(20, 20)), ema(15, 25), 2.5, atr(2.0)},
      {"ema fast above slow", genome(ema(28, 22)), ema(17, 33), 2.5, atr(2.0)},
      {"ema in order", genome(ema(9, 21)), ema(9, 21), 2.5, atr(2.0)},
      {"ema float slow", genome(ema(20, 20.0)), ema(15.0, 25), 2.5, atr(2.0)},
      {"macd fast above slow", genome(macd(16, 12)), macd(16, 24), 2.5, atr(2.0)},
      {"macd equal", genome(macd(12, 12)), macd(12, 20), 2.5, atr(2.0)},
      {"macd in order", genome(macd(12, 26)), macd(12, 26), 2.5, atr(2.0)},
      {"target above", genome(ema(9, 21), 5), ema(9, 21), 4.0, atr(2.0)},
      {"target below", genome(ema(9, 21), 1), ema(9, 21), 1.2, atr(2.0)},
      {"target rounded", genome(ema(9, 21), 2.3456), ema(9, 21), 2.35, atr(2.0)},
      {"integer target", genome(ema(9, 21), 2), ema(9, 21), 2.0, atr(2.0)},
      {"NaN target", genome(ema(9, 21), NAN), ema(9, 21), 1.2, atr(2.0)},
      {"infinite target", genome(ema(9, 21), INFINITY), ema(9, 21), 4.0, atr(2.0)},
      {"numeric text target", genome(ema(9, 21), "2.5"), ema(9, 21), 2.5, atr(2.0)},
      {"2.675 held below", genome(ema(9, 21), 2.675), ema(9, 21), 2.67, atr(2.0)},
      {"k 1.125 to even", genome(ema(9, 21), 2.5, atr(1.125)), ema(9, 21), 2.5, atr(1.12)},
      {"1.375 to even", genome(ema(9, 21), 1.375), ema(9, 21), 1.38, atr(2.0)},
      {"k below", genome(ema(9, 21), 2.5, atr(0.93)), ema(9, 21), 2.5, atr(1.0)},
      {"k NaN", genome(ema(9, 21), 2.5, atr(NAN)), ema(9, 21), 2.5, atr(1.0)},
      {"k integer above", genome(ema(9, 21), 2.5, atr(7)), ema(9, 21), 2.5, atr(3.0)},
      {"swing untouched", genome(ema(9, 21), 2.5, Json{{"type", "swing"}, {"n", 50}}), ema(9, 21), 2.5,
       Json{{"type", "swing"}, {"n", 50}}},
  };
  for (auto& c : cases) {
    Json& back = _fix(c.g);
    // The returned reference must be the argument itself, not a repaired copy.
    EXPECT_EQ(&back, &c.g) << c.name;
    EXPECT_EQ(common::dump(c.g["trigger"]), common::dump(c.trigger)) << c.name;
    EXPECT_EQ(common::dump(c.g["target"]), common::dump(c.target)) << c.name;
    EXPECT_EQ(common::dump(c.g["stop"]), common::dump(c.stop)) << c.name;
  }
}

TEST(Fix, RefusesWhatItCannotRead) {
  // Each record breaks a single rule, so the sentence can be tied to one cause. The text "9" is
  // refused as a period, though a numeric text is accepted as a target.
  Json no_fast = genome(Json{{"type", "ema_cross"}, {"slow", 21}});
  Json text_fast = genome(ema("9", 21));
  Json no_trigger = genome(ema(9, 21));
  no_trigger.erase("trigger");
  Json no_type = genome(Json{{"fast", 9}});
  Json word_target = genome(ema(9, 21), "high");
  Json word_k = genome(ema(9, 21), 2.5, atr("wide"));
  Json no_k = genome(ema(9, 21), 2.5, Json{{"type", "atr"}});
  Json no_stop = genome(ema(9, 21));
  no_stop.erase("stop");
  // The largest unsigned 64-bit value, far past INT64_MAX. It is tried as fast and as slow, since
  // both are range-checked before they are compared.
  const Json past_signed = std::uint64_t{18446744073709551615u};
  Json huge_fast = genome(ema(past_signed, 5));
  Json huge_slow = genome(macd(5, past_signed));
  struct {
    // Pointers, because the repair takes a mutable genome and edits it in place.
    Json* g;
    const char* sentence;
  } cases[] = {
      {&no_fast, "The genome's trigger has no \"fast\"."},
      {&text_fast, "The genome's trigger has a \"fast\" that is not a number."},
      {&no_trigger, "The genome has no \"trigger\"."},
      {&no_type, "The genome's trigger has no \"type\"."},
      {&word_target, "The genome's target must be a number, not 'high'."},
      {&word_k, "The genome's ATR stop multiple k must be a number, not 'wide'."},
      {&no_k, "The genome's stop has no \"k\"."},
      {&no_stop, "The genome has no \"stop\"."},
      {&huge_fast, "The genome's trigger has a period out of range."},
      {&huge_slow, "The genome's trigger has a period out of range."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _fix(*c.g); }), c.sentence);
  }
}

TEST(GenomeKey, TheCanonicalText) {
  EXPECT_EQ(genome_key(genome(ema(9, 21))),
            R"({"filters": [], "maxBars": 20, "side": "long", "stop": {"k": 2.0, "type": "atr"}, "target": 2.5, )"
            R"("trail": 0.0, "trigger": {"fast": 9, "slow": 21, "type": "ema_cross"}})");

  // Values whose text is easy to get wrong: a double that needs 17 digits, exponents in both
  // directions, and NaN and infinity in a nested record, whose names must be sorted as well.
  Json g = genome(Json{{"type", "renko"}, {"mult", 0.30000000000000004}}, 1e16);
  g["filters"] = Json::array({Json{{"type", "trend"}, {"n", 50}},
                              Json{{"type", "volume"}, {"min", 1e-05}, {"z", Json{{"b", NAN}, {"a", -INFINITY}}}}});
  g["side"] = "lång \xF0\x9F\x98\x80";
  EXPECT_EQ(genome_key(g),
            R"({"filters": [{"n": 50, "type": "trend"}, {"min": 1e-05, "type": "volume", "z": {"a": -Infinity, )"
            R"("b": NaN}}], "maxBars": 20, "side": "l\u00e5ng \ud83d\ude00", "stop": {"k": 2.0, "type": "atr"}, )"
            R"("target": 1e+16, "trail": 0.0, "trigger": {"mult": 0.30000000000000004, "type": "renko"}})");
}

TEST(GenomeKey, WhatCountsForIdentity) {
  const Json plain = genome(ema(9, 21));
  Json kept = plain;
  // Keys beyond the seven genes and the order of names inside the trigger leave the identity as it
  // is.
  kept["_id"] = "0a1b2c3d";
  kept["_op"] = "first idea";
  kept["_parents"] = Json::array();
  kept["_gen"] = 1;
  kept["note"] = "any other key";
  kept["trigger"] = Json{{"slow", 21}, {"type", "ema_cross"}, {"fast", 9}};
  EXPECT_EQ(genome_key(kept), genome_key(plain));

  const Json trend{{"type", "trend"}, {"n", 50}}, htf{{"type", "htf"}, {"n", 30}};
  // The order of filters does count: lists keep their order in the key, and only names are sorted.
  Json one = plain, other = plain;
  one["filters"] = Json::array({trend, htf});
  other["filters"] = Json::array({htf, trend});
  EXPECT_NE(genome_key(one), genome_key(other));

  // A period of 20 and one of 20.0 are written differently, so they make two different genomes.
  EXPECT_NE(genome_key(genome(ema(9, 20))), genome_key(genome(ema(9, 20.0))));

  Json no_bars = plain;
  no_bars.erase("maxBars");
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { genome_key(no_bars); }), "The genome has no \"maxBars\".");
  // A list has no genes to look up and is refused like a record that lacks one.
  EXPECT_THROW(genome_key(Json::array()), common::ValueError);
}

TEST(GenomeKey, ReadsBackExactly) {
  // 0.1 + 0.2 is not the double nearest to 0.3, so a key that wrote fewer digits would read back
  // as another number.
  Json g = genome(ema(9, 21), 0.1 + 0.2, atr(2.0));
  g["filters"] = Json::array({Json{{"type", "volume"}, {"min", 1.35}}});
  const Json copy = copy_through_key(g);
  // The kinds must survive as well, because 9 and 9.0 would give different keys.
  EXPECT_TRUE(copy["trigger"]["fast"].is_number_integer());
  EXPECT_TRUE(copy["stop"]["k"].is_number_float());
  EXPECT_EQ(copy["target"].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(copy["filters"][0]["min"].get<double>(), 1.35);
  EXPECT_EQ(copy.begin().key(), "filters");  // sorted
  // Making the key of the copy gives the same text again, so repeated copying does not drift.
  EXPECT_EQ(genome_key(copy), genome_key(g));
}

}  // namespace
}  // namespace marnix
