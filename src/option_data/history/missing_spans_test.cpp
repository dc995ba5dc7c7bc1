/*
 * Checks missing_spans on fixed inputs: a table of whole cases, the exact edges of the stamp
 * window, and a day that does not exist. Times are built from the fixture's open with at(), so the
 * expected spans read as clock times.
 */
#include "option_data/history/missing_spans.hpp"

#include <gtest/gtest.h>

#include "option_data/recorder/recorder_fixture.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using fixtures::DAY;
using fixtures::OPEN;

// Counts from 09:15 as minute zero: at(10, 0) is (1 * 60 + 0 - 15) * 60 = 2700 s after the open.
std::int64_t at(int hour, int minute) { return static_cast<std::int64_t>(OPEN) + ((hour - 9) * 60 + minute - 15) * 60; }

// The 7 s offset puts each stamp inside its minute, so the cases also depend on flooring to the
// minute start.
std::vector<double> every_minute(std::int64_t from, std::int64_t to) {
  std::vector<double> out;
  for (std::int64_t t = from; t <= to; t += 60) out.push_back(static_cast<double>(t) + 7);
  return out;
}

TEST(MissingSpans, Table) {
  // Leaves out 09:31 and 09:32, a distance of 180 s that a gap of 300 lets pass; 09:40 to 09:50
  // and 09:50 to 10:00 are 600 s each and give the two spans.
  std::vector<double> mixed = every_minute(at(9, 15), at(9, 30));
  for (double t : every_minute(at(9, 33), at(9, 40))) mixed.push_back(t);
  mixed.push_back(at(9, 50));
  std::vector<double> ends = every_minute(at(9, 15), at(15, 20));
  const double past_day = OPEN + 3 * 86400;
  struct {
    const char* name;
    std::vector<double> stamps;
    double now;
    std::int64_t gap;
    std::vector<Span> want;
  } cases[] = {
      {"before the first minute closes", {}, at(9, 15) + 30.0, 300, {}},
      {"three minutes are tolerated", {}, at(9, 17) + 10.0, 300, {}},
      {"five minutes make a span", {}, at(9, 20) + 5.0, 300, {{at(9, 15), at(9, 19)}}},
      {"short hole tolerated, two spans", mixed, at(10, 0) + 20.0, 300,
       {{at(9, 41), at(9, 49)}, {at(9, 51), at(9, 59)}}},
      {"a past day ends at 15:29", ends, past_day, 300, {{at(15, 21), at(15, 29)}}},
      {"two stamps of one minute", {double(at(9, 15) + 5), double(at(9, 15) + 50)}, at(9, 16) + 0.0, 60, {}},
      {"gap 60: every missing minute", {double(at(9, 16)), double(at(9, 18))}, at(9, 20) + 1.0, 60,
       {{at(9, 15), at(9, 15)}, {at(9, 17), at(9, 17)}, {at(9, 19), at(9, 19)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_spans(c.stamps, DAY, c.now, c.gap), c.want) << c.name;
}

TEST(MissingSpans, WindowEdgesOfStamps) {
  const double now = at(9, 25) + 10.0;  // last examined minute 09:24
  const std::int64_t last = at(9, 24);
  // last + 59 counts as a recorded minute; last + 60 (the current minute) does not.
  EXPECT_EQ(missing_spans({double(last + 59)}, DAY, now, 60), (std::vector<Span>{{at(9, 15), at(9, 23)}}));
  EXPECT_EQ(missing_spans({double(last + 60)}, DAY, now, 60), (std::vector<Span>{{at(9, 15), at(9, 24)}}));
  // NaN and a stamp before the open both fall outside the window, so it counts as wholly
  // unrecorded.
  EXPECT_EQ(missing_spans({NAN, double(at(9, 10))}, DAY, now, 300), (std::vector<Span>{{at(9, 15), at(9, 24)}}));
}

TEST(MissingSpans, BadDayRaises) {
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { missing_spans({}, "2025-02-30", OPEN, 300); }, "'2025-02-30' is not a day of the form YYYY-MM-DD."));
}

}  // namespace
}  // namespace quendal
