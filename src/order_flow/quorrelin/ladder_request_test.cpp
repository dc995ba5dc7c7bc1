/*
 * Runs whole charts through the ladder and checks how a request is taken in: which input is
 * refused and with which sentence, how settings are clamped, and which rows are kept and in what
 * order. A case builds its own chart, often spoils one thing, and reads either the JSON reply or
 * the sentence of the thrown error. Because the checks go mostly through the full run, a change to
 * the sort, the cut to the newest rows or the number test shows up in the reply's bars.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.hpp"
#include "order_flow/quorrelin/ladder_fixture.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::kNaN;
using testing_support::LadderChart;
using testing_support::throws_sentence;

// Keeps the order of the reply, so comparing the result with a list checks the sort as well as the
// values.
std::vector<std::int64_t> bar_times(const Json& reply) {
  std::vector<std::int64_t> out;
  for (const Json& b : reply["bars"]) out.push_back(b["time"].get<std::int64_t>());
  return out;
}

TEST(LadderRequest, TooLittleDataIsRefusedWithTheSentence) {
  LadderChart two;
  // Both bars have a sample, so only the row count, 2 against the least of 3, can cause the
  // refusal.
  two.flat(2).sample(0, 105, 1, 1).sample(60, 105, 1, 1);
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { two.run(); }, NOT_ENOUGH_FLOW));

  LadderChart no_samples;
  // The reverse case: three rows pass the row check, and the lack of samples gives the same
  // sentence.
  no_samples.flat(3);
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { no_samples.run(); }, NOT_ENOUGH_FLOW));

  // With too few rows the samples are not looked at, however malformed.
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { analyse(Json{{"t", {1}}}, two.rows, 60, Json::object(), "x"); }, NOT_ENOUGH_FLOW));

  // The boundary that passes: three rows and a single sample.
  LadderChart enough;
  enough.flat(3).sample(0, 105, 1, 1);
  EXPECT_EQ(enough.run()["bars"].size(), 3U);
}

TEST(LadderRequest, SettingsAreClampedAndCut) {
  // Each wanted record lists lookback, rows, imb_ratio, imb_stack and trail_len in that order. The
  // clamp comes before the cut: 59.9 lies inside 10 to 300 and is cut to 59, while 45.9 is first
  // held to 45. The ratio is not a count, so 2.25 keeps its fraction. NaN and null fall back to
  // the default, but the text "12" is read as the number 12.
  const struct {
    Json cfg;
    LadderSettings want;
  } cases[] = {
      {Json::object(), {60, 30, 3.0, 3, 6}},
      {{{"lookback", 500}}, {300, 30, 3.0, 3, 6}},
      {{{"lookback", 7}}, {10, 30, 3.0, 3, 6}},
      {{{"lookback", 59.9}}, {59, 30, 3.0, 3, 6}},
      {{{"rows", 45.9}}, {60, 45, 3.0, 3, 6}},
      {{{"imbRatio", 0.5}}, {60, 30, 1.5, 3, 6}},
      {{{"imbRatio", 2.25}}, {60, 30, 2.25, 3, 6}},
      {{{"imbStack", 8.7}}, {60, 30, 3.0, 8, 6}},
      {{{"trailLen", kNaN}}, {60, 30, 3.0, 3, 6}},
      {{{"trailLen", "12"}, {"rows", nullptr}}, {60, 30, 3.0, 3, 12}},
  };
  for (const auto& c : cases) {
    const LadderSettings got = read_ladder_settings(c.cfg);
    EXPECT_EQ(got.lookback, c.want.lookback) << c.cfg.dump();
    EXPECT_EQ(got.rows, c.want.rows) << c.cfg.dump();
    EXPECT_EQ(got.imb_ratio, c.want.imb_ratio) << c.cfg.dump();
    EXPECT_EQ(got.imb_stack, c.want.imb_stack) << c.cfg.dump();
    EXPECT_EQ(got.trail_len, c.want.trail_len) << c.cfg.dump();
  }
  // The cut values must also reach the reply, not only the settings record.
  LadderChart chart;
  chart.flat(3).sample(0, 105, 1, 1);
  chart.cfg = {{"lookback", 59.9}, {"rows", 45.9}};
  const Json reply = chart.run();
  EXPECT_EQ(reply["lookback"], 59);
  EXPECT_EQ(reply["rowsCount"], 45);
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { read_ladder_settings(Json::array()); },
                                                  "The ladder settings must be a record."));
}

TEST(LadderRequest, RowsAreSortedStablyAndCutToTheNewest) {
  LadderChart many;
  // Of 450 rows 60 seconds apart the newest 400 stay, so the first 50 go and the first kept time
  // is 50 * 60 = 3000.
  many.flat(450).sample(0, 105, 1, 1);
  const auto times = bar_times(many.run());
  ASSERT_EQ(times.size(), 400U);
  EXPECT_EQ(times.front(), 50 * 60);
  EXPECT_EQ(times.back(), 449 * 60);

  LadderChart reversed;
  // The row at 60.5 stands before the one at 60 on purpose. If times were cut before the sort,
  // both would be 60, the stable sort would keep the input order, and the bar at index 1 would
  // open at 1 instead of 3.
  reversed.row(120, 1, 2, 1, 2).row(60.5, 1, 2, 1, 2).row(0, 1, 2, 1, 2).row(60, 3, 4, 3, 4).sample(0, 1, 1, 1);
  const Json reply = reversed.run();
  EXPECT_EQ(bar_times(reply), (std::vector<std::int64_t>{0, 60, 60, 120}));
  // 60 sorts before 60.5, compared before either is cut.
  EXPECT_EQ(reply["bars"][1]["open"], 3.0);

  LadderChart same;
  // Rows of equal time are neither merged nor swapped: the opens 1 and 5 must follow in input
  // order, which needs a stable sort.
  same.row(60, 1, 2, 1, 2).row(60, 5, 6, 5, 6).row(0, 1, 2, 1, 2).sample(0, 1, 1, 1);
  const Json dup = same.run();
  EXPECT_EQ(bar_times(dup), (std::vector<std::int64_t>{0, 60, 60}));
  EXPECT_EQ(dup["bars"][1]["open"], 1.0);
  EXPECT_EQ(dup["bars"][2]["open"], 5.0);
}

TEST(LadderRequest, TheNumberTestKeepsAndDropsRows) {
  const Json base = {{"time", 0}, {"open", 1}, {"high", 2}, {"low", 1}, {"close", 2}};
  // Changes one field in a copy, so that base stays valid for the next case.
  const auto with = [&](const char* key, Json value) {
    Json r = base;
    r[key] = std::move(value);
    return r;
  };
  // A field that is absent must drop the row just as a null one does.
  Json no_low = base;
  no_low.erase("low");
  const struct {
    const char* name;
    Json row;
    bool kept;
  } cases[] = {
      {"close null", with("close", nullptr), false},   {"no low", no_low, false},
      {"open text", with("open", "1"), false},          {"high true", with("high", true), true},
      {"low NaN", with("low", kNaN), true},             {"open a list", with("open", Json::array()), false},
  };
  // The tested row comes with two good ones, so keeping it gives 3 bars and dropping it leaves 2,
  // which is too few. A dropped row is therefore seen as the refusal. The sample sits at 60, in a
  // good bar, so it is there whether or not the tested row is kept.
  for (const auto& c : cases) {
    LadderChart chart;
    chart.row(c.row).row(60, 1, 2, 1, 2).row(120, 1, 2, 1, 2).sample(60, 1, 1, 1);
    if (!c.kept) {
      EXPECT_TRUE(throws_sentence<common::ValueError>([&] { chart.run(); }, NOT_ENOUGH_FLOW)) << c.name;
      continue;
    }
    const Json reply = chart.run();
    ASSERT_EQ(reply["bars"].size(), 3U) << c.name;
  }
  // A boolean passes the number test and is then stored as a real, so true becomes a high of 1.0.
  LadderChart high_true;
  high_true.row(with("high", true)).row(60, 1, 2, 1, 2).row(120, 1, 2, 1, 2).sample(60, 1, 1, 1);
  EXPECT_EQ(high_true.run()["bars"][0]["high"], 1.0);
  // A NaN price counts as a number too: the row stays and the NaN reaches the reply unchanged.
  LadderChart low_nan;
  low_nan.row(with("low", kNaN)).row(60, 1, 2, 1, 2).row(120, 1, 2, 1, 2).sample(60, 1, 1, 1);
  EXPECT_TRUE(std::isnan(low_nan.run()["bars"][0]["low"].get<double>()));
}

TEST(LadderRequest, BarTimesAreCutTowardZero) {
  LadderChart chart;
  // Cutting toward zero turns -0.5 into 0, where rounding down would give -1; 59.9 becomes 59.
  chart.row(-0.5, 1, 2, 1, 2).row(59.9, 1, 2, 1, 2).row(120, 1, 2, 1, 2).sample(120, 1, 1, 1);
  EXPECT_EQ(bar_times(chart.run()), (std::vector<std::int64_t>{0, 59, 120}));
}

TEST(LadderRequest, BadArgumentsAreRefusedBeforeAnyCast) {
  // Each spoil function breaks one thing in a chart that would otherwise run, so the sentence must
  // come from that one fault. The time 1e19 lies above the 64-bit limit of about 9.22e18. The row
  // 5 is pushed after three good ones, and positions count from 0, hence position 3.
  const struct {
    const char* name;
    std::function<void(LadderChart&)> spoil;
    const char* sentence;
  } cases[] = {
      {"interval 0", [](LadderChart& c) { c.interval = 0; }, "The bar interval must be a positive whole number, not 0."},
      {"interval -60", [](LadderChart& c) { c.interval = -60; },
       "The bar interval must be a positive whole number, not -60."},
      {"now NaN", [](LadderChart& c) { c.now = kNaN; }, "The reference time nan is not a finite number of seconds."},
      {"now infinite", [](LadderChart& c) { c.now = INFINITY; },
       "The reference time inf is not a finite number of seconds."},
      {"time past 64 bits", [](LadderChart& c) { c.rows[2]["time"] = 1e19; },
       "The bar time 1e+19 is not a finite whole number of the 64-bit range."},
      {"time NaN", [](LadderChart& c) { c.rows[2]["time"] = kNaN; },
       "The bar time nan is not a finite whole number of the 64-bit range."},
      {"samples without n", [](LadderChart& c) { c.n = nullptr; }, "The samples' \"n\" must be a list."},
      {"volume text", [](LadderChart& c) { c.volume(1, "many"); },
       "The volume 'many' of the bar at 60 is not a number."},
      {"rows not a list", [](LadderChart& c) { c.rows = Json::object(); }, "The chart rows must be a list."},
      {"row not a record", [](LadderChart& c) { c.rows.push_back(5); },
       "The chart row at position 3 is not a record."},
      {"settings not a record", [](LadderChart& c) { c.cfg = Json::array(); }, "The ladder settings must be a record."},
  };
  for (const auto& c : cases) {
    LadderChart chart;
    chart.flat(3).sample(0, 105, 1, 1);
    c.spoil(chart);
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { chart.run(); }, c.sentence)) << c.name;
  }
  // A second volume makes v two long while the other arrays hold one entry; the sentence must give
  // every length.
  LadderChart uneven;
  uneven.flat(3).sample(0, 105, 1, 1);
  uneven.v.push_back(2);
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { uneven.run(); }, "The samples' arrays differ in length: t 1, p 1, v 2, s 1, n 1."));
}

TEST(LadderRequest, TheReferenceTimeIsTheCallersOrTheClock) {
  // Set up before the loop, so that the charts without a usable time of their own read 5000.75.
  testing_support::ScopedFakeClock clock(5000.75);
  const struct {
    std::optional<double> now;
    std::int64_t updated;
  } cases[] = {{std::nullopt, 5000}, {0.0, 5000}, {100.0, 100}, {100.9, 100}};
  // A missing time and a time of 0.0 both fall back to the clock. The result is cut to whole
  // seconds from either source: 5000.75 gives 5000 and 100.9 gives 100.
  for (const auto& c : cases) {
    LadderChart chart;
    chart.flat(3).sample(0, 105, 1, 1);
    chart.now = c.now;
    EXPECT_EQ(chart.run()["updated"], c.updated) << c.updated;
  }
}

}  // namespace
}  // namespace quorrelin
