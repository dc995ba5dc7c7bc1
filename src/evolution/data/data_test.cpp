/*
 * Checks the build of the data set from hand-made candles: which bars are kept and in what order,
 * how volume and bar length are read, which inputs are refused, and how sessions and masks fall on
 * the Indian, "world" and plain UTC clocks. Small builders make the candles, and most tests walk a
 * table of rows whose name or segment appears in the failure message. Expected minutes, days and
 * masks are literals worked out from kDay0, so moving that date shifts many of them.
 */
#include "evolution/data/data.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;
using testing_support::throws_sentence;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 2024-01-01 00:00 UTC.
constexpr std::int64_t kDay0 = 1704067200;

// Each field is Json, not a number, so rows can pass text, null or NaN where a price or time
// belongs.
Json bar(const Json& time, const Json& o, const Json& h, const Json& l, const Json& c) {
  return Json{{"time", time}, {"open", o}, {"high", h}, {"low", l}, {"close", c}};
}

// The low is close - 1, so the close must be above 1 for the bar to count as valid.
Json bar_at(std::int64_t time, double close = 100.0) { return bar(time, close, close + 1, close - 1, close); }

// Bars every `step` seconds from `start`.
Json bars_every(std::int64_t start, std::int64_t step, std::size_t count) {
  Json out = Json::array();
  for (std::size_t k = 0; k < count; ++k) out.push_back(bar_at(start + step * static_cast<std::int64_t>(k)));
  return out;
}

// Lets expected masks be written as plain 0 and 1 while comparing equal to the stored byte
// vectors.
std::vector<std::uint8_t> mask(std::initializer_list<int> bits) {
  std::vector<std::uint8_t> m;
  for (int b : bits) m.push_back(static_cast<std::uint8_t>(b));
  return m;
}

TEST(DataBuild, KeysAndOrder) {
  const struct {
    const char* name;
    Json bars;
    std::vector<std::int64_t> t;
    std::vector<double> close;
  } rows[] = {
      {"same second, later wins", Json::array({bar(100.2, 1, 2, 1, 1.5), bar(100.9, 1, 2, 1, 1.7)}), {100}, {1.7}},
      {"an invalid bar replaces nothing",
       Json::array({bar(100, 1, 2, 1, 1.5), bar(100, 1, 0.5, 1, 1.7)}),
       {100},
       {1.5}},
      {"newest first", Json::array({bar_at(300, 30), bar_at(200, 20), bar_at(100, 10)}), {100, 200, 300}, {10, 20, 30}},
      {"a duplicate out of order",
       Json::array({bar_at(300, 30), bar_at(100, 10), bar_at(300, 40), bar_at(200, 20)}),
       {100, 200, 300},
       {10, 20, 40}},
      {"empty", Json::array(), {}, {}},
      {"nothing valid", Json::array({1, "x", nullptr, bar(0, 1, 2, 1, 1)}), {}, {}},
  };
  for (const auto& r : rows) {
    const Data d(r.bars, "crypto", 60);
    EXPECT_EQ(d.t(), r.t) << r.name;
    EXPECT_EQ(d.c(), r.close) << r.name;
    EXPECT_EQ(d.n(), r.t.size()) << r.name;
    // Sessions and masks must match the bar count even when nothing is kept, so the empty rows run
    // through here too.
    EXPECT_EQ(d.session().size(), r.t.size()) << r.name;
    EXPECT_EQ(d.entry_ok().size(), r.t.size()) << r.name;
  }
}

// Each row is checked twice, through _bar_ok and through a one-bar data set, so the predicate and
// the constructor cannot drift apart. The limits are tested on both sides: high equal to low is
// kept and a low of 0 is not, while a time of 0.5 is kept and 0 is not.
TEST(DataBuild, ValidityRules) {
  const struct {
    const char* name;
    Json bar;
    bool kept;
  } rows[] = {
      {"plain", bar(100, 100, 101, 99, 100.5), true},
      {"high equal to low", bar(100, 5, 5, 5, 5), true},
      {"open above the high", bar(100, 120, 101, 99, 100), true},
      {"high below low", bar(100, 100, 98, 99, 100), false},
      {"low 0", bar(100, 1, 2, 0, 1), false},
      {"low negative", bar(100, 1, 2, -1, 1), false},
      {"NaN price", bar(100, kNaN, 2, 1, 1), false},
      {"infinite price", bar(100, 1, kInf, 1, 1), false},
      {"time 0", bar(0, 1, 2, 1, 1), false},
      {"time negative", bar(-5, 1, 2, 1, 1), false},
      {"time NaN", bar(kNaN, 1, 2, 1, 1), false},
      {"time missing", Json{{"open", 1}, {"high", 2}, {"low", 1}, {"close", 1}}, false},
      {"time 0.5", bar(0.5, 1, 2, 1, 1), true},
      {"numeric text", bar("100", "1.5", " 2 ", "1", "1.25"), true},
      {"price text no number", bar(100, "abc", 2, 1, 1), false},
      {"price null", bar(100, nullptr, 2, 1, 1), false},
      {"close missing", Json{{"time", 100}, {"open", 1}, {"high", 2}, {"low", 1}}, false},
      {"not a record", Json::array({100, 1, 2, 1, 1}), false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(_bar_ok(r.bar), r.kept) << r.name;
    const Data d(Json::array({r.bar}), "crypto", 60);
    EXPECT_EQ(d.n(), r.kept ? 1U : 0U) << r.name;
  }
  // The time test runs before the fraction is cut, so a valid bar can end up with key 0.
  const Data half(Json::array({bar(0.5, 1, 2, 1, 1)}), "crypto", 60);
  EXPECT_EQ(half.t(), std::vector<std::int64_t>{0});
  // Numeric text must arrive as real numbers in the arrays, not merely pass the check.
  const Data text(Json::array({bar("100", "1.5", " 2 ", "1", "1.25")}), "crypto", 60);
  EXPECT_EQ(text.o(), std::vector<double>{1.5});
  EXPECT_EQ(text.c(), std::vector<double>{1.25});
}

// Null, false, empty text and an empty list count as no volume, but true reads as 1 and "12.5" as
// a number. Non-empty values that are not numbers are covered in Refusals.
TEST(DataBuild, VolumeRules) {
  const struct {
    const char* name;
    std::optional<Json> volume;
    double want;
  } rows[] = {
      {"missing", std::nullopt, 0.0}, {"null", Json(nullptr), 0.0},       {"negative", Json(-5), 0.0},
      {"NaN", Json(kNaN), 0.0},       {"text", Json("12.5"), 12.5},       {"false", Json(false), 0.0},
      {"empty text", Json(""), 0.0},  {"empty list", Json::array(), 0.0}, {"true", Json(true), 1.0},
      {"zero text", Json("0"), 0.0},  {"plain", Json(300), 300.0},
  };
  for (const auto& r : rows) {
    Json b = bar_at(100);
    // An absent optional leaves the field out altogether, which is a different case from a field
    // holding null.
    if (r.volume) b["volume"] = *r.volume;
    const Data d(Json::array({b}), "crypto", 60);
    EXPECT_EQ(d.v(), std::vector<double>{r.want}) << r.name;
  }
}

// The rows sit on the 80% line: 8 of 10 and 4 of 5 are exactly at it and fail, one bar more
// passes. A data set without bars has no volume.
TEST(DataBuild, HasVolume) {
  const struct {
    std::size_t bars;
    std::size_t with_volume;
    bool want;
  } rows[] = {{10, 9, true}, {10, 8, false}, {5, 5, true}, {5, 4, false}, {0, 0, false}};
  for (const auto& r : rows) {
    Json bars = bars_every(kDay0, 60, r.bars);
    // The remaining bars get an explicit 0, which counts as being without volume.
    for (std::size_t k = 0; k < r.bars; ++k) bars[k]["volume"] = k < r.with_volume ? 10 : 0;
    const Data d(bars, "crypto", 60);
    EXPECT_EQ(d.has_volume(), r.want) << r.with_volume << " of " << r.bars;
  }
}

// The exact sentence is compared, including how the bad value is printed: null appears as None and
// text in single quotes. An infinite time gets past the validity test, since it is above 0, and is
// refused only when its key is made. The tf rows use an empty list so that no candle can be the
// cause.
TEST(DataBuild, Refusals) {
  Json words = bar_at(100);
  words["volume"] = "lots";
  Json listed = bar_at(100);
  listed["volume"] = Json::array({1});
  const struct {
    const char* name;
    Json bars;
    Json tf;
    const char* sentence;
  } rows[] = {
      {"bars no list", Json::object(), 60, "The candles must be a list of candle records."},
      {"bars null", nullptr, 60, "The candles must be a list of candle records."},
      {"volume words", Json::array({words}), 60, "The candle at time 100 has a volume that is not a number: 'lots'."},
      {"volume list", Json::array({listed}), 60, "The candle at time 100 has a volume that is not a number: [1]."},
      {"time infinite", Json::array({bar(kInf, 1, 2, 1, 1)}), 60,
       "The candle time inf is out of range for a time in seconds."},
      {"time past int64", Json::array({bar(1e19, 1, 2, 1, 1)}), 60,
       "The candle time 1e+19 is out of range for a time in seconds."},
      {"time with no room for the clock", Json::array({bar(9.2233720368547748e18, 1, 2, 1, 1)}), 60,
       "The candle time 9.223372036854775e+18 is out of range for a time in seconds."},
      {"tf text", Json::array(), "hourly", "The bar length tf must be a whole number of seconds, not 'hourly'."},
      {"tf NaN", Json::array(), kNaN, "The bar length tf must be a whole number of seconds, not nan."},
      {"tf huge", Json::array(), 1e30, "The bar length tf must be a whole number of seconds, not 1e+30."},
      {"tf null", Json::array(), nullptr, "The bar length tf must be a whole number of seconds, not None."},
  };
  for (const auto& r : rows) {
    // The data set is built inside the lambda so that the exception is raised where the helper can
    // catch it.
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { Data(r.bars, "crypto", r.tf); }, r.sentence)) << r.name;
  }
  // A bad volume on a bar that a later bar of the same time replaces is never read.
  const Data d(Json::array({words, bar_at(100)}), "crypto", 60);
  EXPECT_EQ(d.n(), 1U);
}

// The cut value is what counts afterwards. A bar length of exactly 86400 is no longer intraday.
TEST(DataBuild, TfIsCutToWholeSeconds) {
  const Data d(Json::array({bar_at(kDay0)}), "crypto", 899.9);
  EXPECT_EQ(d.tf(), 899);
  EXPECT_TRUE(d.intraday());
  EXPECT_FALSE(Data(Json::array(), "crypto", 86400).intraday());
}

// A single bar is also the last one, so entry is refused in each segment. It is forced out only
// when the segment forms sessions and the bars are intraday: "india-fno" with daily bars is not,
// nor is "other", which names no segment.
TEST(DataSessions, OneBar) {
  const struct {
    const char* segment;
    std::int64_t tf;
    int force;
  } rows[] = {{"india-index", 900, 1}, {"world", 60, 1}, {"crypto", 60, 0}, {"india-fno", 86400, 0}, {"other", 60, 0}};
  for (const auto& r : rows) {
    // 13500 seconds is 03:45 UTC, or 09:15 in India, so the late-day rules play no part in the
    // forced exit.
    const Data d(Json::array({bar_at(kDay0 + 13500)}), r.segment, r.tf);
    EXPECT_EQ(d.entry_ok(), mask({0})) << r.segment;
    EXPECT_EQ(d.force_exit(), mask({r.force})) << r.segment;
  }
}

// The limit is 2.5 bar lengths and must be exceeded. For 60 seconds it is 150, so 150 stays in the
// session and 151 starts a new one; for 300 it is 750, between the 600 and 900 tested.
TEST(DataSessions, WorldGaps) {
  const struct {
    std::int64_t tf;
    std::int64_t gap;
    std::vector<std::int64_t> session;
  } rows[] = {{60, 150, {0, 0, 0}}, {60, 151, {0, 1, 1}}, {300, 600, {0, 0, 0}}, {300, 900, {0, 1, 1}}};
  for (const auto& r : rows) {
    // The third bar follows the second by one bar length, so only the first gap can split the
    // session.
    const Json bars = Json::array({bar_at(kDay0), bar_at(kDay0 + r.gap), bar_at(kDay0 + r.gap + r.tf)});
    const Data d(bars, "world", r.tf);
    EXPECT_EQ(d.session(), r.session) << r.tf << " / " << r.gap;
    // After a split the first bar ends its own session, so it loses its entry and gains a forced
    // exit. The last bar has both in either case.
    const bool split = r.session[1] == 1;
    EXPECT_EQ(d.entry_ok(), mask({split ? 0 : 1, 1, 0})) << r.tf << " / " << r.gap;
    EXPECT_EQ(d.force_exit(), mask({split ? 1 : 0, 0, 1})) << r.tf << " / " << r.gap;
  }
  // Daily "world" bars are cut by UTC day and never forced out.
  const Data daily(bars_every(kDay0, 86400, 3), "world", 86400);
  // kDay0 divided by 86400 is 19723, the day number the other session tests count from.
  EXPECT_EQ(daily.session(), (std::vector<std::int64_t>{19723, 19724, 19725}));
  EXPECT_EQ(daily.force_exit(), mask({0, 0, 0}));
}

// The bars start at 23:30 UTC on day 19722. The session id changes at midnight, yet the 23:45 bar
// keeps its entry and is not forced out, because crypto forms no trading sessions.
TEST(DataSessions, CryptoAcrossMidnight) {
  const Data d(bars_every(kDay0 - 1800, 900, 4), "crypto", 900);
  EXPECT_EQ(d.session(), (std::vector<std::int64_t>{19722, 19722, 19723, 19723}));
  EXPECT_EQ(d.minute(), (std::vector<std::int64_t>{1410, 1425, 0, 15}));
  EXPECT_EQ(d.entry_ok(), mask({1, 1, 1, 0}));
  EXPECT_EQ(d.force_exit(), mask({0, 0, 0, 0}));
}

// The same instant is read on two clocks: 225 minutes in UTC and 225 + 330 = 555 in India.
TEST(DataSessions, IndianClock) {
  const Json at_0345 = Json::array({bar_at(kDay0 + 3 * 3600 + 45 * 60)});
  EXPECT_EQ(Data(at_0345, "india-stock", 900).minute(), std::vector<std::int64_t>{555});
  EXPECT_EQ(Data(at_0345, "world", 900).minute(), std::vector<std::int64_t>{225});
  EXPECT_EQ(Data(at_0345, "crypto", 900).minute(), std::vector<std::int64_t>{225});
  // 20:00 UTC is already the next day in India.
  const Json late = Json::array({bar_at(kDay0 + 20 * 3600)});
  EXPECT_EQ(Data(late, "india-index", 900).day(), std::vector<std::int64_t>{19724});
  EXPECT_EQ(Data(late, "crypto", 900).day(), std::vector<std::int64_t>{19723});
}

// The bars of one Indian trading day from 09:15 to 15:25, `step` seconds apart, starting
// `offset` seconds after 09:15, `day` days after the first.
Json indian_day(std::int64_t step, std::int64_t offset = 0, std::int64_t day = 0) {
  const std::int64_t base = kDay0 + 86400 * day;
  const std::int64_t open = base + 3 * 3600 + 45 * 60 + offset;  // 09:15 IST
  const std::int64_t close = base + 10 * 3600;                   // 15:30 IST
  Json out = Json::array();
  // The close is exclusive. Steps of 900 give 25 bars, the last at 15:15; steps of 300 run on to
  // 15:25.
  for (std::int64_t s = open; s < close; s += step) out.push_back(bar_at(s));
  return out;
}

// The index of the bar at an Indian wall-clock minute of the day.
std::size_t bar_at_minute(const Data& d, std::int64_t minute) {
  for (std::size_t i = 0; i < d.n(); ++i) {
    if (d.minute()[i] == minute) return i;
  }
  // A miss records a failure and returns index 0, so the calling test goes on and its later checks
  // may fail as well. With several days the first match is returned.
  ADD_FAILURE() << "no bar at minute " << minute;
  return 0;
}

// Returns -1 when no bar is forced, a value no minute can have.
std::int64_t first_forced_minute(const Data& d) {
  for (std::size_t i = 0; i < d.n(); ++i) {
    if (d.force_exit()[i]) return d.minute()[i];
  }
  return -1;
}

// At 14:45 the next bar starts at 15:00, the latest start allowed, so entry holds; the bar itself
// ends at 15:00 and is not forced. At 15:00 the next bar starts at 15:15, so entry is gone, and
// the bar ends at 15:15, which forces the exit.
TEST(DataSessions, IndianEntryAndExitTimes) {
  const Data d15(indian_day(900), "india-index", 900);
  const std::size_t b1445 = bar_at_minute(d15, 885);
  const std::size_t b1500 = bar_at_minute(d15, 900);
  const std::size_t b1515 = bar_at_minute(d15, 915);
  EXPECT_TRUE(d15.entry_ok()[b1445]);
  EXPECT_FALSE(d15.force_exit()[b1445]);
  EXPECT_FALSE(d15.entry_ok()[b1500]);
  EXPECT_TRUE(d15.force_exit()[b1500]);
  EXPECT_TRUE(d15.force_exit()[b1515]);
  EXPECT_EQ(b1515, d15.n() - 1);
  EXPECT_EQ(first_forced_minute(d15), 900);

  // The first forced bar is the one whose end reaches minute 915: 910 + 5 here, and 855 + 60 for
  // hourly bars.
  EXPECT_EQ(first_forced_minute(Data(indian_day(300), "india-stock", 300)), 910);  // 15:10
  EXPECT_EQ(first_forced_minute(Data(indian_day(3600), "india-fno", 3600)), 855);  // 14:15
  // The same bars in "world" know no Indian times: only the last bar is forced.
  EXPECT_EQ(first_forced_minute(Data(indian_day(900), "world", 900)), 585);
}

// Two identical days are joined to test the seam between them.
TEST(DataSessions, IndianDaysEndTheirSessions) {
  Json two = indian_day(900);
  for (const Json& b : indian_day(900)) {
    Json next = b;
    next["time"] = b["time"].get<std::int64_t>() + 86400;
    two.push_back(next);
  }
  const Data d(two, "india-index", 900);
  // Both days have the same number of bars, so half the count is the index of the second day's
  // first bar.
  const std::size_t per_day = d.n() / 2;
  EXPECT_EQ(d.session()[per_day - 1], 19723);
  EXPECT_EQ(d.session()[per_day], 19724);
  EXPECT_TRUE(d.force_exit()[per_day - 1]);
  // The next bar starts at 09:15, which alone would pass the 15:00 limit; it is the session end
  // that refuses this entry.
  EXPECT_FALSE(d.entry_ok()[per_day - 1]);
  EXPECT_TRUE(d.entry_ok()[per_day]);
  EXPECT_FALSE(d.force_exit()[per_day]);
}

TEST(DataSessions, IndianDailyBars) {
  // Stamped 09:45 UTC, 15:15 on the Indian clock: no intraday rule applies to daily bars.
  const Data d(bars_every(kDay0 + 9 * 3600 + 45 * 60, 86400, 3), "india-index", 86400);
  EXPECT_FALSE(d.intraday());
  EXPECT_EQ(d.minute(), (std::vector<std::int64_t>{915, 915, 915}));
  EXPECT_EQ(d.session(), (std::vector<std::int64_t>{19723, 19724, 19725}));
  // Only the last bar is refused, for want of a next bar. On intraday bars minute 915 would have
  // forced an exit.
  EXPECT_EQ(d.entry_ok(), mask({1, 1, 0}));
  EXPECT_EQ(d.force_exit(), mask({0, 0, 0}));
}

// The records a rebuild on a prefix is made of.
Json prefix_records(const Data& d, std::size_t count) {
  // Built from the kept arrays and not from the input, so times are already whole, sorted and
  // unique. The count must not exceed the number of bars.
  Json out = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(Json{{"time", d.t()[i]},
                       {"open", d.o()[i]},
                       {"high", d.h()[i]},
                       {"low", d.l()[i]},
                       {"close", d.c()[i]},
                       {"volume", d.v()[i]}});
  }
  return out;
}

template <class T>
std::vector<T> head(const std::vector<T>& v, std::size_t count) {
  // The count must not exceed the vector's size; 0 gives an empty vector.
  return std::vector<T>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count));
}

// Rebuilding on the first bars must give the same arrays as cutting the full ones, so no value may
// depend on later bars. The second day starts 30 minutes late, which makes the two days differ in
// length (25 and 23 bars).
TEST(DataBuild, PrefixRebuildEqualsThePrefix) {
  for (const char* segment : {"world", "india-index", "crypto"}) {
    Json bars = indian_day(900);
    for (const Json& b : indian_day(900, 1800, 1)) bars.push_back(b);
    for (std::size_t k = 0; k < bars.size(); ++k) {
      // Closes climb to 102.22, above the high of 101. Such bars are still kept, since the close
      // is not held against the high.
      bars[k]["close"] = 100.0 + 0.37 * static_cast<double>(k % 7);
      bars[k]["volume"] = k % 3 == 0 ? 0.0 : 12.5 * static_cast<double>(k);
    }
    const Data full(bars, segment, 900);
    // Half of the 48 bars is 24, which cuts the first day one bar before its end.
    for (std::size_t count : {std::size_t{1}, std::size_t{7}, full.n() / 2, full.n()}) {
      const Data part(prefix_records(full, count), segment, 900);
      const std::string row = std::string(segment) + " " + std::to_string(count);
      // Stops the test here on a wrong count, because the checks below index up to count - 1.
      ASSERT_EQ(part.n(), count) << row;
      EXPECT_EQ(part.t(), head(full.t(), count)) << row;
      EXPECT_EQ(part.o(), head(full.o(), count)) << row;
      EXPECT_EQ(part.h(), head(full.h(), count)) << row;
      EXPECT_EQ(part.l(), head(full.l(), count)) << row;
      EXPECT_EQ(part.c(), head(full.c(), count)) << row;
      EXPECT_EQ(part.v(), head(full.v(), count)) << row;
      EXPECT_EQ(part.minute(), head(full.minute(), count)) << row;
      EXPECT_EQ(part.day(), head(full.day(), count)) << row;
      EXPECT_EQ(part.session(), head(full.session(), count)) << row;
      // The prefix's last bar is left out: it has no next bar and is always refused, while the
      // full data may allow the same bar. With a count of 1 both sides are empty.
      EXPECT_EQ(head(part.entry_ok(), count - 1), head(full.entry_ok(), count - 1)) << row;
      EXPECT_FALSE(part.entry_ok()[count - 1]) << row;
    }
  }
}

}  // namespace
}  // namespace marnix
