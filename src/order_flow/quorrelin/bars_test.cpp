/*
 * Checks how samples are cut into bars: where a bar starts, when a new one begins, what a NaN
 * price does to it, and which inputs are refused with which sentence. Most samples come through
 * the tick builder; the out-of-order case fills the record by hand, because that builder sorts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {

// It stands outside the unnamed namespace, beside Bar, so that argument-dependent lookup finds it
// when a failed comparison prints its bars.
std::ostream& operator<<(std::ostream& os, const Bar& b) {
  return os << "(" << b.time << ", " << b.open << ", " << b.high << ", " << b.low << ", " << b.close << ", "
            << b.volume << ")";
}

namespace {

using testing_support::throws_sentence;

// The side array is sized from t before t is moved away; every tick gets side 1, as the bars never
// read it.
Samples samples_of(std::vector<std::int64_t> t, std::vector<double> p, std::vector<double> v) {
  std::vector<std::int8_t> s(t.size(), 1);
  return samples_from_ticks(std::move(t), std::move(p), std::move(v), std::move(s));
}


TEST(BarsFromSamples, OneBarPerRunOfOneBucket) {
  // With interval 60, times 0, 30 and 59 share bucket 0 and 125 falls in bucket 2, which starts at
  // 120; bucket 1 gets no bar. With the offset 19800, time 0 lies in the day that starts at 0 -
  // 19800. Time -1 floors to bucket -1, so its bar starts at -60.
  struct {
    const char* name;
    Samples samples;
    std::int64_t interval, offset;
    std::vector<Bar> want;
  } cases[] = {
      {"empty", samples_of({}, {}, {}), 60, 0, {}},
      {"one sample", samples_of({5}, {7.5}, {2}), 60, 0, {{0, 7.5, 7.5, 7.5, 7.5, 2}}},
      {"gaps stay gaps", samples_of({0, 30, 59, 125}, {10, 12, 11, 9}, {1, 2, 1, 4}), 60, 0,
       {{0, 10, 12, 10, 11, 4}, {120, 9, 9, 9, 9, 4}}},
      {"a day of UTC+05:30", samples_of({0}, {1}, {1}), 86400, 19800, {{-19800, 1, 1, 1, 1, 1}}},
      {"negative times floor", samples_of({-1, 0}, {1, 2}, {1, 1}), 60, 0,
       {{-60, 1, 1, 1, 1, 1}, {0, 2, 2, 2, 2, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(bars_from_samples(c.samples, c.interval, c.offset), c.want) << c.name;
}

TEST(BarsFromSamples, OutOfOrderKeysAreNotMerged) {
  // Keys 0, 1, 0 in that order: three bars. The builders sort, so the record is made by hand.
  Samples s;
  s.t = {0, 60, 10};
  s.p = {1, 2, 3};
  s.v = {1, 1, 1};
  s.s = {1, 1, 1};
  s.n = {1, 1, 1};
  const std::vector<Bar> bars = bars_from_samples(s, 60);
  ASSERT_EQ(bars.size(), 3U);
  EXPECT_EQ(bars[0].time, 0);
  EXPECT_EQ(bars[1].time, 60);
  EXPECT_EQ(bars[2].time, 0);
  EXPECT_EQ(bars[2].close, 3.0);
}

TEST(BarsFromSamples, NonFinitePricesGoIntoTheBar) {
  // The NaN replaces both extremes, and the later 3 cannot displace it because comparisons with
  // NaN are false. The close is simply the last price, and the volume is 1 - 2 + 1 = 0.
  const std::vector<Bar> bars = bars_from_samples(samples_of({0, 1, 2}, {1, std::nan(""), 3}, {1, -2, 1}), 60);
  ASSERT_EQ(bars.size(), 1U);
  EXPECT_TRUE(std::isnan(bars[0].high));
  EXPECT_TRUE(std::isnan(bars[0].low));
  EXPECT_EQ(bars[0].close, 3.0);
  EXPECT_EQ(bars[0].volume, 0.0);
}

TEST(BarsFromSamples, EdgeFormKeepsTheKeyOrder) {
  const common::Json j = to_json(bars_from_samples(samples_of({0}, {1}, {2}), 60));
  EXPECT_EQ(j.dump(), R"([{"time":0,"open":1.0,"high":1.0,"low":1.0,"close":1.0,"volume":2.0}])");
}

TEST(BarsFromSamples, RefusesBadIntervalsLengthsAndRanges) {
  Samples uneven = samples_of({0, 1}, {1, 2}, {1, 1});
  // The array is shortened after building, so the length check under test is the one in
  // bars_from_samples.
  uneven.v.pop_back();
  const Samples one = samples_of({0}, {1}, {1});
  const Samples late = samples_of({INT64_MAX}, {1}, {1});
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { bars_from_samples(one, 0); },
                                                  "The bar interval must be a positive whole number, not 0."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { bars_from_samples(one, -5); },
                                                  "The bar interval must be a positive whole number, not -5."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { bars_from_samples(uneven, 60); },
                                                  "The samples' arrays differ in length: t 2, p 2, v 1."));
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { bars_from_samples(late, 60, 1); }, "The time 9223372036854775807 with the offset 1 leaves the 64-bit range."));
  // The least 64-bit value divided by 3 floors to -3074457345618258603, and that bucket would
  // start at three times this, one below the range.
  const Samples early = samples_of({INT64_MIN}, {1}, {1});
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { bars_from_samples(early, 3); },
      "The bar of bucket -3074457345618258603 with the interval 3 and the offset 0 leaves the 64-bit range."));
}

}  // namespace
}  // namespace quorrelin
