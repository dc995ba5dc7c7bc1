/*
 * Checks the row arithmetic and volume rounding of the footprint grid on their own, without
 * building a footprint. Most tests run a table of inputs against exact expected values. The others
 * make sure that indexes or spans beyond the limits throw the kRowTooSmall sentence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "order_flow/footprint/cells.hpp"
#include "order_flow/footprint/footprint.hpp"
#include "testing/sentences.hpp"

namespace footprint {
namespace {

using testing_support::throws_sentence;

TEST(RowGrid, DecimalsFollowTheRowSize) {
  struct {
    double row;
    int want;
  } cases[] = {{0.00001, 8}, {0.0001, 7}, {0.001, 6}, {0.01, 5}, {0.05, 5}, {0.1, 4}, {0.25, 4},
               {0.5, 4},     {1, 3},      {2, 3},     {2.5, 3},  {5, 3},    {10, 2}, {25, 2},
               {50, 2},      {100, 1},    {250, 1},   {1000, 0}, {2500, 0}, {1e6, 0}};
  for (const auto& c : cases) EXPECT_EQ(row_decimals(c.row), c.want) << "row " << c.row;
}

// Flooring goes towards minus infinity, so -0.01 over 0.1 is row -1, not 0. The small allowance in
// row_of lifts 0.3 over 0.1 to 3 but leaves 2.9 in row 2.
TEST(RowGrid, PriceFallsIntoTheRowAHairAboveIt) {
  struct {
    double price, row;
    std::int64_t want;
  } cases[] = {{1.15, 0.05, 23}, {0.3, 0.1, 3}, {100.05, 0.05, 2001}, {100.0, 0.5, 200}, {101.0, 0.5, 202},
               {0.29, 0.1, 2},   {-0.01, 0.1, -1}, {2600.0, 2500.0, 1}};
  for (const auto& c : cases) EXPECT_EQ(row_of(c.price, c.row), c.want) << c.price << " over " << c.row;
}

TEST(RowGrid, RowPriceIsRoundedToTheRowsDecimals) {
  EXPECT_EQ(row_price(2001, 0.05, row_decimals(0.05)), 100.05);
  EXPECT_EQ(row_price(23, 0.05, row_decimals(0.05)), 1.15);
  // In doubles 3 * 0.1 is 0.30000000000000004; rounding to four decimals brings back 0.3.
  EXPECT_EQ(row_price(3, 0.1, row_decimals(0.1)), 0.3);
  EXPECT_EQ(row_price(3, 2500, row_decimals(2500)), 7500.0);
}

TEST(RowGrid, IndexPastInt64OrSpanOf2To32RowsIsRefused) {
  const char* sentence = kRowTooSmall;
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { row_of(100000.0, 1e-15); }, sentence));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { row_of(std::nan(""), 1.0); }, sentence));
  // The largest span allowed; one more row is refused.
  EXPECT_NO_THROW(check_row_span(0, 4294967295LL));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { check_row_span(0, 4294967296LL); }, sentence));
  // The widest possible span overflows a signed subtraction, but the unsigned one gives 2^64 - 1
  // and is refused.
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [] { check_row_span(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()); },
      sentence));
}

TEST(RoundVolume, SixSignificantDigits) {
  struct {
    double value, want;
  } cases[] = {{12.3456789, 12.3457}, {987.6543, 987.654}, {0.000123456789, 0.000123457},
               {123.4565, 123.457},   {0.0, 0.0},          {12345678.0, 12345700.0}, {100.0004, 100.0}};
  for (const auto& c : cases) EXPECT_EQ(_round_volume(c.value), c.want) << c.value;
  // NaN never equals itself, so this needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(_round_volume(std::nan(""))));
  EXPECT_EQ(_round_volume(INFINITY), INFINITY);
}

}  // namespace
}  // namespace footprint
