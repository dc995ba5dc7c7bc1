/*
 * Checks how _bar_slices maps times to bar starts, which times it keeps and where one slice ends
 * and the next begins. A table compares all four outputs for each grid, and a second test holds
 * the refusals.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/errors.hpp"
#include "order_flow/footprint/cells.hpp"
#include "testing/sentences.hpp"

namespace footprint {
namespace {

using I = std::vector<std::int64_t>;
using K = std::vector<std::uint8_t>;

// The limit counts distinct starts, not slices: times 120, 0, 60, 125 with limit 2 drop only the
// 0, and the starts 120, 60, 120 still make three slices. In the case of five and a half hours,
// 66599 plus 19800 is one second short of a day and falls in the bar at -19800, while 66600 opens
// the next.
TEST(BarSlices, CasesOfTheGrid) {
  struct {
    const char* name;
    I times;
    std::int64_t interval, limit, offset;
    K keep;
    I bar_t, starts, ends;
  } cases[] = {
      {"every bar wanted", {0, 30, 59, 60, 125}, 60, 5, 0, {1, 1, 1, 1, 1}, {0, 0, 0, 60, 120}, {0, 3, 4}, {3, 4, 5}},
      {"newest two bars", {0, 30, 59, 60, 125}, 60, 2, 0, {0, 0, 0, 1, 1}, {60, 120}, {0, 1}, {1, 2}},
      {"limit 0 keeps every time", {0, 30, 59, 60, 125}, 60, 0, 0, {1, 1, 1, 1, 1}, {0, 0, 0, 60, 120}, {0, 3, 4},
       {3, 4, 5}},
      {"limit equal to the bars", {0, 60, 120}, 60, 3, 0, {1, 1, 1}, {0, 60, 120}, {0, 1, 2}, {1, 2, 3}},
      {"before zero floors down", {-61, -1, 0}, 60, 5, 0, {1, 1, 1}, {-120, -60, 0}, {0, 1, 2}, {1, 2, 3}},
      {"half past the hour", {0, 1799, 1800, 5399, 5400}, 3600, 5, 1800, {1, 1, 1, 1, 1}, {-1800, -1800, 1800, 1800, 5400},
       {0, 2, 4}, {2, 4, 5}},
      {"midnight five and a half hours ahead", {66599, 66600, 152999, 153000}, 86400, 5, 19800, {1, 1, 1, 1},
       {-19800, 66600, 66600, 153000}, {0, 1, 3}, {1, 3, 4}},
      {"equal times one bar, boundary opens the next", {60, 60, 119, 120}, 60, 5, 0, {1, 1, 1, 1}, {60, 60, 60, 120},
       {0, 3}, {3, 4}},
      {"no times", {}, 60, 5, 0, {}, {}, {0}, {0}},
      {"unsorted: one slice per run", {120, 0, 125}, 60, 5, 0, {1, 1, 1}, {120, 0, 120}, {0, 1, 2}, {1, 2, 3}},
      {"unsorted, newest kept", {120, 0, 60, 125}, 60, 2, 0, {1, 0, 1, 1}, {120, 60, 120}, {0, 1, 2}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    const Slices s = _bar_slices(c.times, c.interval, c.limit, c.offset);
    EXPECT_EQ(s.keep, c.keep) << c.name;
    EXPECT_EQ(s.bar_t, c.bar_t) << c.name;
    // Slices are half-open, so each end equals the start of the slice after it, and the last end
    // is the number of kept times.
    EXPECT_EQ(s.starts, c.starts) << c.name;
    EXPECT_EQ(s.ends, c.ends) << c.name;
  }
}

TEST(BarSlices, RefusesWhatHasNoGrid) {
  using testing_support::throws_sentence;
  const I times{0, 60};
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { _bar_slices(times, 0, 5); },
                                                  "The footprint bar interval must be above 0."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { _bar_slices(times, -60, 5); },
                                                  "The footprint bar interval must be above 0."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { _bar_slices(times, 60, -1); },
                                                  "The footprint bar limit must be 0 (every bar) or more."));
  // Adding the offset of 100 already passes the largest 64-bit value, so the time is refused
  // instead of wrapping to a negative bar.
  const I far{INT64_MAX - 10};
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { _bar_slices(far, 60, 5, 100); },
                                                  "A footprint time lies outside the range of bar times."));
}

}  // namespace
}  // namespace footprint
