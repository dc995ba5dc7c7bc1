/*
 * Holds BucketCursor to the answers of bucket_of, which divides for each time. The cursors live
 * through a whole run of times, because the remembered bucket is what could go stale.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/errors.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/quorrelin/buckets.hpp"
#include "testing/sentences.hpp"

namespace quorrelin::detail {
namespace {

using testing_support::throws_sentence;

// The cursor against bucket_of on runs that go forward, back, and to both ends of the range.
TEST(BucketCursor, AgreesWithBucketOfOnEveryRun) {
  constexpr std::int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  struct {
    const char* name;
    std::int64_t offset, interval;
    std::vector<std::int64_t> times;
  } cases[] = {
      {"in order", 0, 60, {0, 30, 59, 60, 119, 125, 125, 600}},
      {"back and forth", 19800, 300, {1000, 999, 700, 699, 1299, 1300, -1, 0, -301, -300}},
      {"negative times floor", 0, 60, {-61, -60, -59, -1, 0, -1}},
      {"interval of one", 7, 1, {0, 0, 1, -1, 5}},
      {"range ends", 0, 3, {kMin, kMin + 1, kMin + 2, kMin + 3, kMax, kMax - 1, kMin}},
      {"an interval wider than half the range", 0, kMax, {kMin, kMax, -1, 0, kMax - 1, kMin + 1, kMin}},
      {"a bucket below the range", 0, 10, {kMin + 1, kMin + 5, kMin + 9, kMin + 8, kMin}},
      {"offset shifts the edges", -5, 10, {4, 5, 14, 15, 4, -6, -5}},
  };
  for (const auto& c : cases) {
    // One cursor serves a whole case, so each lookup after the first starts from the state left by
    // the one before. In "back and forth", 1000 + 19800 = 20800 lies in bucket 69, which starts at
    // 20700; 999 reuses it, while 700 gives 20500 and needs bucket 68.
    BucketCursor cursor(c.offset, c.interval);
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_EQ(cursor.bucket(c.times[i]), bucket_of(c.times[i], c.offset, c.interval)) << c.name << " at " << i;
    }
  }
}

TEST(BucketCursor, AgreesWithBucketOfOnRandomWalks) {
  common::Mt19937 g(3);
  for (std::int64_t interval : {1, 7, 60, 86400}) {
    BucketCursor cursor(19800, interval);
    std::int64_t t = -200000;
    for (int i = 0; i < 4000; ++i) {
      // Steps reach up to three intervals either way, so a time can stay in the remembered bucket
      // or jump past its neighbours.
      t += g.randint(-3 * interval, 3 * interval);
      ASSERT_EQ(cursor.bucket(t), bucket_of(t, 19800, interval)) << "interval " << interval << " step " << i;
    }
  }
}

TEST(BucketCursor, RefusesATimeThatLeavesTheRange) {
  BucketCursor cursor(1, 60);
  EXPECT_EQ(cursor.bucket(0), 0);
  // The sum overflows in shifted_time, before the cursor compares anything with its remembered
  // bucket.
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { cursor.bucket(INT64_MAX); }, "The time 9223372036854775807 with the offset 1 leaves the 64-bit range."));
}

}  // namespace
}  // namespace quorrelin::detail
