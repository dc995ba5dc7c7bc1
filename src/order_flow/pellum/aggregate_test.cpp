/*
 * Checks the merging of trades into prints: where a print splits, what its vwap, low and high come
 * to, and what happens for no window, no trades and unequal columns. Small tapes are turned into
 * columns, passed through aggregate and copied back to vectors for comparison.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "testing/sentences.hpp"

namespace {

using pellum::Column;

// Trades as parallel lists, in the order t, p, q, s that the braced cases rely on. The lengths may
// differ, which the test of unequal columns uses.
struct Tape {
  std::vector<std::int64_t> t;
  std::vector<double> p, q;
  std::vector<std::int8_t> s;
};

pellum::Prints prints(const Tape& tape, std::int64_t window) {
  return pellum::aggregate(Column<std::int64_t>(tape.t), Column<double>(tape.p), Column<double>(tape.q),
                           Column<std::int8_t>(tape.s), window);
}

template <class T>
std::vector<T> values(const Column<T>& c) {
  return {c.begin(), c.end()};
}

// The window is inclusive: a gap of 100 under a window of 100 still merges, and 101 splits. A
// change of side splits even within one millisecond, and a buy after a sell does not rejoin the
// earlier buy.
TEST(Aggregate, PrintsSplitOnSideAndOnGapsOverTheWindow) {
  struct {
    const char* name;
    Tape tape;
    std::int64_t window;
    std::vector<std::int64_t> t, fills;
    std::vector<double> q;
  } cases[] = {
      {"buys at 0/80/160/240", {{0, 80, 160, 240}, {1, 1, 1, 1}, {1, 2, 3, 4}, {1, 1, 1, 1}}, 100, {0}, {4}, {10}},
      {"gap of exactly the window", {{0, 100}, {1, 1}, {1, 1}, {1, 1}}, 100, {0}, {2}, {2}},
      {"gap one over", {{0, 101}, {1, 1}, {1, 1}, {1, 1}}, 100, {0, 101}, {1, 1}, {1, 1}},
      {"buy and sell in one ms", {{5, 5}, {1, 1}, {1, 1}, {1, -1}}, 100, {5, 5}, {1, 1}, {1, 1}},
      {"buy sell buy", {{0, 5, 10}, {1, 1, 1}, {1, 1, 1}, {1, -1, 1}}, 100, {0, 5, 10}, {1, 1, 1}, {1, 1, 1}},
      {"one trade", {{7}, {3}, {2}, {-1}}, 50, {7}, {1}, {2}},
  };
  for (const auto& c : cases) {
    const pellum::Prints r = prints(c.tape, c.window);
    EXPECT_EQ(values(r.t), c.t) << c.name;
    EXPECT_EQ(values(r.fills), c.fills) << c.name;
    EXPECT_EQ(values(r.q), c.q) << c.name;
  }
}

TEST(Aggregate, VwapLowAndHighOfAMergedPrint) {
  // The vwap is (100 * 1 + 101 * 3) / 4 = 100.75, weighted by size and not the plain mean of
  // 100.5.
  const pellum::Prints r = prints({{0, 10}, {100, 101}, {1, 3}, {1, 1}}, 100);
  EXPECT_EQ(values(r.vwap), (std::vector<double>{100.75}));
  EXPECT_EQ(values(r.low), (std::vector<double>{100}));
  EXPECT_EQ(values(r.high), (std::vector<double>{101}));
  EXPECT_EQ(values(r.q), (std::vector<double>{4}));
  EXPECT_EQ(values(r.side), (std::vector<std::int8_t>{1}));
  // Both sizes are 0, so the price sum is 0 as well and the vwap comes out as 0, not NaN.
  const pellum::Prints zero = prints({{0, 10}, {100, 101}, {0, 0}, {-1, -1}}, 100);
  EXPECT_EQ(values(zero.vwap), (std::vector<double>{0.0}));
  EXPECT_EQ(values(zero.q), (std::vector<double>{0.0}));
}

// Same storage, not just equal values: the columns are shared and only the fill counts are built
// anew. A negative window acts like 0.
TEST(Aggregate, NoWindowHandsTheInputsBack) {
  const Column<std::int64_t> t(std::vector<std::int64_t>{0, 1, 2});
  const Column<double> p(std::vector<double>{1, 2, 3}), q(std::vector<double>{0, 1, 1});
  const Column<std::int8_t> s(std::vector<std::int8_t>{1, 1, -1});
  for (std::int64_t window : {0, -5}) {
    const pellum::Prints r = pellum::aggregate(t, p, q, s, window);
    EXPECT_TRUE(r.t.same_storage(t));
    EXPECT_TRUE(r.vwap.same_storage(p));
    EXPECT_TRUE(r.q.same_storage(q));
    EXPECT_TRUE(r.side.same_storage(s));
    EXPECT_TRUE(r.low.same_storage(p));
    EXPECT_TRUE(r.high.same_storage(p));
    EXPECT_EQ(values(r.fills), (std::vector<std::int64_t>{1, 1, 1}));
  }
}

TEST(Aggregate, EmptyInputGivesSevenEmptyArrays) {
  // Covers both routes, since the empty check comes before the window is looked at.
  for (std::int64_t window : {0, 100}) {
    const pellum::Prints r = prints({}, window);
    EXPECT_TRUE(r.t.empty() && r.vwap.empty() && r.q.empty() && r.side.empty() && r.low.empty() && r.high.empty() &&
                r.fills.empty());
  }
}

TEST(Aggregate, UnequalLengthsAreRefused) {
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [] { prints({{0, 1}, {1}, {1, 1}, {1, 1}}, 100); },
      "aggregate needs t, p, q and s of one length; got 2, 1, 2 and 2."));
}

// In 64 bits this difference would wrap to -1, which is under the window, and the two trades would
// merge into one print.
TEST(Aggregate, ExtremeTimesDoNotOverflowTheGap) {
  const pellum::Prints r = prints({{INT64_MIN, INT64_MAX}, {1, 1}, {1, 1}, {1, 1}}, 100);
  EXPECT_EQ(r.t.size(), 2u);
}

}  // namespace
