/*
 * Drives the registered footprint entries by name, the way a host call reaches them, with
 * arguments written as JSON text. Two tables send parsed arguments through call_entry and check
 * the reply or the refusal sentence. The last two tests fetch the text entry of the same name,
 * hand it the raw request text and hold its reply against that of the parsed route, so the two
 * ways in cannot drift apart. Each test fills a fresh registry, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/footprint/footprint.hpp"
#include "testing/sentences.hpp"

namespace footprint {
// Declared in footprint itself and not in the unnamed namespace below, where the name would mean a
// different function and the link would not find the definition.
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

// In the tick case 30.9 is cut to 30 and the side 0.5 to 0, so that trade of volume 1 counts as
// neither buy nor sell; -2.7 becomes a sell, which leaves volume 2 and delta -2. A row of 0.5 on
// tick 0.2 is 2.5 ticks, rounded to the even 2, hence 0.4. Offset 1800 on an hourly grid puts time
// 0 in the bar that starts at -1800.
TEST(HostEntries, ArgumentsByPosition) {
  common::Registry r;
  register_host_entries(r);
  struct {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"footprint.tick_rule_sides", "[[5, 5, 6, 6, 5, 5]]", "[1, 1, 1, 1, -1, -1]"},
      {"footprint.footprint_from_ticks", "[[30.9, 40], [1.15, 1.15], [1, 2], [0.5, -2.7], 60, 0.05, 0, 300]",
       R"({"bars": [{"time": 0, "open": 1.15, "high": 1.15, "low": 1.15, "close": 1.15, "volume": 2.0, "buy": 0.0,
          "sell": 2.0, "delta": -2.0, "poc": 1.15, "levels": [[1.15, 2.0, 0.0]], "prints": [], "pstat": [1.5, 0.5]}],
          "meta": {"rowSize": 0.05, "bars": 1, "printsLookback": 100}})"},
      {"footprint.nice_row", "[0.3]", "0.5"},
      {"footprint.nice_row", "[null]", "1e-09"},
      {"footprint.nice_row", "[0.5, 0.2]", "0.4"},
      {"footprint.auto_row", "[[11.5, 11.5, 10.5], [10, 10, 10], 0.01]", "0.2"},
      {"footprint.auto_row", "[[2, 3, 4], [1, 2, 3], null, 7]", "0.2"},
      {"footprint.footprint_from_bars",
       R"([[{"time": 0, "open": 1, "high": 1, "low": 1, "close": 1, "volume": 2}], 60, 1, 0, 300])",
       R"({"bars": [{"time": 0, "open": 1.0, "high": 1.0, "low": 1.0, "close": 1.0, "volume": 2.0, "buy": 1.0,
          "sell": 1.0, "delta": 0.0, "poc": 1.0, "levels": [[1.0, 1.0, 1.0]]}], "meta": {"rowSize": 1, "bars": 1}})"},
      {"footprint.footprint_from_bars",
       R"([[{"time": 0, "open": 1, "high": 1, "low": 1, "close": 1, "volume": 2}], 3600, 1, null, 300, 1800])",
       R"({"bars": [{"time": -1800, "open": 1.0, "high": 1.0, "low": 1.0, "close": 1.0, "volume": 2.0, "buy": 1.0,
          "sell": 1.0, "delta": 0.0, "poc": 1.0, "levels": [[1.0, 1.0, 1.0]]}], "meta": {"rowSize": 1, "bars": 1}})"},
  };
  for (const auto& c : cases) {
    // Both sides are parsed values, so the line breaks and spacing of the expected text do not
    // matter.
    EXPECT_EQ(testing_support::call_entry(r, c.name, common::parse(c.args)), common::parse(c.want))
        << c.name << " " << c.args;
  }
}

// The grid arguments are read before the footprint function runs, so an empty candle list with a
// null interval is refused for the interval; only with a good grid does the empty list itself get
// its sentence. A limit left off the end is refused like a null one instead of falling back to a
// default.
TEST(HostEntries, RefusalsNameTheArgument) {
  common::Registry r;
  register_host_entries(r);
  struct {
    const char* name;
    const char* args;
    const char* sentence;
  } cases[] = {
      {"footprint.footprint_from_bars", "[[], null, 1, 0, 300]", "The argument \"interval\" must be a whole number."},
      {"footprint.footprint_from_bars", "[[], 60, \"1\", 0, 300]", "The argument \"row\" must be a number or null."},
      {"footprint.footprint_from_bars", "[[], 60, 1, 0]", "The argument \"limit\" must be a whole number."},
      {"footprint.footprint_from_bars", "[[], 60, 1, 0, 300]", "No 1-minute data for the footprint."},
      {"footprint.footprint_from_ticks", "[[NaN], [1], [1], [1], 60, 1, 0, 300]",
       "Every footprint tick time must be a finite number."},
      {"footprint.footprint_from_ticks", "[[1], [1], [1], [1, 1], 60, 1, 0, 300]",
       "The footprint needs one price, volume and side for every tick time."},
      {"footprint.footprint_from_ticks", "[[], [], [], [], 60, 1, 0, 300]", "No ticks for the footprint."},
      {"footprint.tick_rule_sides", "[5]", "The argument \"prices\" must be a list of numbers."},
      {"footprint.nice_row", "[NaN]", "The footprint row size needs a finite height and tick."},
      {"footprint.auto_row", "[[1, 2], [1]]", "The footprint needs one low for every high."},
      {"footprint.auto_row", "[[1, \"2\"], [1, 1]]", "The argument \"highs\" must be a list of numbers."},
      {"footprint.auto_row", "[[2], [1], 0, 0]", "The footprint needs at least 1 row across a bar."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { testing_support::call_entry(r, c.name, common::parse(c.args)); }, c.sentence))
        << c.name << " " << c.args;
  }
}

// The call mixes what the two readers could treat differently: times out of order, a time with a
// fraction, a null side, a null row that has to be worked out, and no offset at the end.
TEST(HostEntries, TickListsReadFromTheTextGiveTheSameReply) {
  common::Registry r;
  register_host_entries(r);
  const common::TextEntry* text = r.find_text("footprint.footprint_from_ticks");
  ASSERT_NE(text, nullptr);
  const char* call = "[[125, 0, 60.5, 61], [10, 10.5, 0, 11], [1, 2, 3, 4], [1, -1, 0.7, null], 60, null, 0.5, 300]";
  // The parsed route sets the expected reply, so this test checks agreement and not the figures
  // themselves.
  const Json want = testing_support::call_entry(r, "footprint.footprint_from_ticks", common::parse(call));
  const auto got = (*text)(call, common::default_text());
  ASSERT_TRUE(got);
  // Compared as written text, which also catches a difference in how numbers are formatted.
  EXPECT_EQ(*got, common::dump(want));
  // The text reader declines a NaN with an empty result and does not throw; the parsed route is
  // the one that answers the same arguments with the tick time sentence.
  EXPECT_FALSE((*text)("[[NaN], [1], [1], [1], 60, 1, 0, 300]", common::default_text()));
}

// The first list holds a candle whose time and open are texts, one with nothing but a time, and a
// bare 7. Whatever the parsed route makes of them, the text route has to give the same. The second
// has a text for buy and an offset that moves the bar start.
TEST(HostEntries, CandlesReadFromTheTextGiveTheSameReply) {
  common::Registry r;
  register_host_entries(r);
  const common::TextEntry* text = r.find_text("footprint.footprint_from_bars");
  ASSERT_NE(text, nullptr);
  const char* calls[] = {
      R"([[{"time": 60, "open": 1, "high": 2, "low": 1, "close": 1.5, "volume": 4, "buy": 3},
          {"time": "0", "open": "1", "high": 1.5, "low": 1, "close": 1, "volume": 2}, {"time": 1}, 7], 60, null, 0.5, 300])",
      R"([[{"time": 0, "open": 1, "high": 1, "low": 1, "close": 1, "volume": 2, "buy": "1"}], 3600, 1, 0, 300, 1800])",
  };
  for (const char* call : calls) {
    const Json want = testing_support::call_entry(r, "footprint.footprint_from_bars", common::parse(call));
    const auto got = (*text)(call, common::default_text());
    ASSERT_TRUE(got) << call;
    EXPECT_EQ(*got, common::dump(want)) << call;
  }
  // An empty candle list is still readable text, so the entry does not decline it: the refusal
  // from footprint_from_bars passes through as an exception.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { (*text)("[[], 60, 0, 0, 300]", common::default_text()); }, kNoMinuteData));
}

}  // namespace
}  // namespace footprint
