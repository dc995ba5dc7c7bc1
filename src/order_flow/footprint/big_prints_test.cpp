#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "order_flow/footprint/cells.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace footprint {
namespace {

// Prints of one window: sizes by bar, each print at price 100 + its place, side +1.
struct Tape {
  std::vector<std::int32_t> bar;
  std::vector<double> price, size;
  std::vector<std::int8_t> side;
  void add(std::int32_t b, double s, std::int8_t sd = 1) {
    bar.push_back(b);
    price.push_back(100.0 + static_cast<double>(price.size()));
    size.push_back(s);
    side.push_back(sd);
  }
  BigPrints run(std::size_t bars) const { return _big_prints(bar, price, size, side, bars); }
};

std::vector<double> sizes_of(const std::vector<Print>& prints) {
  std::vector<double> out;
  for (const Print& p : prints) out.push_back(p.size);
  return out;
}

TEST(BigPrints, SinglePrintAndEqualSizesHaveNoDeviation) {
  Tape one;
  one.add(0, 7.25);
  const BigPrints a = one.run(1);
  EXPECT_EQ(a.mean[0], 7.25);
  EXPECT_EQ(a.sd[0], 0.0);
  EXPECT_TRUE(a.prints[0].empty());
  Tape equal;
  for (int i = 0; i < 50; ++i) equal.add(0, 3.0);
  const BigPrints b = equal.run(1);
  EXPECT_EQ(b.sd[0], 0.0);
  EXPECT_TRUE(b.prints[0].empty());
}

TEST(BigPrints, SizeExactlyOnTheFloorIsBig) {
  // 3 zeros, 9 twos and a 3: mean 21/13, deviation 12/13, floor exactly 3.
  Tape t;
  for (int i = 0; i < 3; ++i) t.add(0, 0.0);
  for (int i = 0; i < 9; ++i) t.add(0, 2.0);
  t.add(0, 3.0, -1);
  const BigPrints b = t.run(1);
  ASSERT_EQ(b.mean[0] + PRINTS_FLOOR_SD * b.sd[0], 3.0);
  ASSERT_EQ(b.prints[0].size(), 1u);
  EXPECT_EQ(b.prints[0][0].side, -1);
  EXPECT_EQ(b.prints[0][0].price, 112.0);
  EXPECT_EQ(b.prints[0][0].size, 3.0);
}

// 1000 prints of 1 and `big` prints of 100 + place (the second and third of equal rounded size).
Tape crowded(int big) {
  Tape t;
  for (int i = 0; i < 1000; ++i) t.add(0, 1.0);
  for (int i = 0; i < big; ++i) t.add(0, i == 2 ? 101.0000001 : 100.0 + i);
  return t;
}

TEST(BigPrints, OverFortyKeepsTheLargestFortyLargestFirst) {
  const Tape t = crowded(41);
  const BigPrints b = t.run(1);
  ASSERT_EQ(b.prints[0].size(), 40u);
  EXPECT_EQ(b.prints[0].front().size, 140.0);
  EXPECT_EQ(b.prints[0][37].size, 103.0);
  // 101 and 101.0000001 round alike and keep their time order; 100 is the one dropped.
  EXPECT_EQ(b.prints[0][38].price, 1101.0);
  EXPECT_EQ(b.prints[0][39].price, 1102.0);
}

TEST(BigPrints, FortyOrFewerStayInTimeOrder) {
  const BigPrints b = crowded(40).run(1);
  ASSERT_EQ(b.prints[0].size(), 40u);
  EXPECT_EQ(sizes_of(b.prints[0])[0], 100.0);
  EXPECT_EQ(sizes_of(b.prints[0])[39], 139.0);
}

TEST(BigPrints, WindowCountsBarsAndZeroSizesPullTheMeanDown) {
  Tape t;
  t.add(0, 1e6);
  for (std::int32_t b = 1; b <= 100; ++b) t.add(b, b == 100 ? 0.0 : 1.0);
  const BigPrints s = t.run(101);
  EXPECT_EQ(s.mean[0], 1e6);
  EXPECT_GT(s.mean[99], 1.0);          // bar 0 is still in bar 99's window
  EXPECT_EQ(s.mean[100], 99.0 / 100);  // bars 1..100: the zero counts
  EXPECT_GT(s.sd[99], 0.0);
}

TEST(BigPrints, NanSizeLeavesItsWindowsWithoutPrints) {
  Tape t;
  for (int i = 0; i < 10; ++i) t.add(0, 1.0);
  t.add(0, 50.0);
  t.add(0, std::nan(""));
  const BigPrints b = t.run(1);
  EXPECT_TRUE(std::isnan(b.mean[0]));
  EXPECT_TRUE(std::isnan(b.sd[0]));
  EXPECT_TRUE(b.prints[0].empty());
}

}  // namespace
}  // namespace footprint
