/*
 * Runs the thinning and cutting functions on short series built from minute offsets and compares
 * the times that survive. Series are made with series_at and turned back into plain times with
 * times_of, so most cases read as times in and times out. Snapshot pointers themselves are
 * compared only where sharing is checked.
 */
#include <gtest/gtest.h>

#include "option_tools/test_support.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using fixtures::series_at;
using fixtures::times_of;
using Times = std::vector<double>;

// Minutes after the Monday open.
double at(double minutes, double seconds = 0.0) { return kMondayOpen + minutes * 60.0 + seconds; }

// Both ends count: minutes(0, 9) gives ten times.
Times minutes(int from, int to) {
  Times out;
  for (int m = from; m <= to; ++m) out.push_back(at(m));
  return out;
}

TEST(PerMinute, NewestReadingOfEachMinute) {
  const struct {
    const char* name;
    Times in, want;
  } rows[] = {
      {"empty", {}, {}},
      {"two readings of one minute", {at(45, 5), at(45, 40)}, {at(45, 40)}},
      {"59.9 and 60 differ", {59.9, 60.0}, {59.9, 60.0}},
      {"only neighbours merge", {at(45), at(46), at(45, 10)}, {at(45), at(46), at(45, 10)}},
      {"stored row and a live reading", {at(45), at(45, 45)}, {at(45, 45)}},
  };
  for (const auto& row : rows) EXPECT_EQ(times_of(per_minute(series_at(row.in))), row.want) << row.name;
}

TEST(Resample, LastOfEachBucketAndClockMarks) {
  // Ten snapshots fill two five-minute buckets. resample keeps the last of each, minutes 4 and 9;
  // resample_marks keeps the first, 0 and 5, and then adds the newest minute.
  const Series nine_to_24 = series_at(minutes(0, 9));
  EXPECT_EQ(times_of(resample(nine_to_24, 5)), (Times{at(4), at(9)}));
  EXPECT_EQ(times_of(resample_marks(nine_to_24, 5)), (Times{at(0), at(5), at(9)}));
  EXPECT_EQ(times_of(resample_marks(series_at(minutes(0, 52)), 15)),
            (Times{at(0), at(15), at(30), at(45), at(52)}));
  EXPECT_EQ(times_of(resample_marks(series_at(minutes(0, 45)), 15)), (Times{at(0), at(15), at(30), at(45)}))
      << "the newest minute on a mark comes once";
  // No snapshot sits on the first mark, so minute 2 stands for bucket 0. Minute 31 shares bucket 2
  // with minute 30 and is there only as the newest.
  EXPECT_EQ(times_of(resample_marks(series_at(minutes(2, 31)), 15)), (Times{at(2), at(15), at(30), at(31)}));
  EXPECT_EQ(times_of(resample_marks(series_at({at(3)}), 15)), (Times{at(3)}));
  // Minute -7 is -420 s, and -420 / 900 floors to -1, so it does not merge with minutes 0 and 1 in
  // bucket 0.
  const Series pre_open = series_at({at(-7), at(0), at(1)});
  EXPECT_EQ(times_of(resample(pre_open, 15)), (Times{at(-7), at(1)})) << "09:08 is bucket -1";
  EXPECT_EQ(times_of(resample_marks(pre_open, 15)), (Times{at(-7), at(0), at(1)}));
}

TEST(Resample, IntervalOneOrLessIsPerMinute) {
  // The first two readings share a clock minute, so three times are left.
  const Series s = series_at({at(0), at(0, 30), at(1), at(2)});
  const Times want = times_of(per_minute(s));
  for (double interval : {1.0, 0.0, -5.0}) {
    EXPECT_EQ(times_of(resample(s, interval)), want) << interval;
    EXPECT_EQ(times_of(resample_marks(s, interval)), want) << interval;
  }
}

TEST(UpTo, ThirtySecondsOfSlackAndAFullScan) {
  const double t = at(10);
  // Minute 8 follows a time beyond the slack: up_to skips that one and goes on, where at_or_before
  // would stop.
  const Series s = series_at({at(9), t + 30, t + 31, at(8)});
  EXPECT_EQ(times_of(up_to(s, t)), (Times{at(9), t + 30, at(8)}));
  for (std::optional<double> none : {std::optional<double>{}, std::optional<double>{0.0}}) {
    const Series all = up_to(s, none);
    ASSERT_EQ(all.size(), s.size());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(all[i], s[i]) << "shared, not copied";
  }
}

TEST(AtOrBefore, StopsAtTheFirstLaterSnapshot) {
  const double t = at(10);
  EXPECT_EQ(at_or_before({}, t), nullptr);
  EXPECT_EQ(at_or_before(series_at({t + 31}), t), nullptr);
  EXPECT_EQ(at_or_before(series_at({at(9), t + 30}), t)->ts, t + 30);
  EXPECT_EQ(at_or_before(series_at({at(9), t + 31, at(9, 30)}), t)->ts, at(9)) << "scan stops";
  EXPECT_EQ(at_or_before(series_at({at(9)}), 0.0), nullptr) << "0 is an ordinary bound";
}

}  // namespace
}  // namespace tolvex
