/*
 * Pins the session clock to hand-worked epoch values: settlement instants, refused expiry texts,
 * the year fraction around settlement and the edges of the trading session. Error cases compare
 * the whole sentence, so rewording a message in the clock breaks them. The year-fraction cases
 * take their settlement instant from expiry_timestamp, so they rely on the first test for its
 * absolute value.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace dunmere {
namespace {

TEST(Clock, SettlementIsHalfPastThreeIndiaTime) {
  // 2024-06-27 15:30 IST = 10:00 UTC = 1719482400.
  EXPECT_DOUBLE_EQ(expiry_timestamp("2024-06-27"), 1719482400.0);
  // The time in the text is ignored: midnight still gives the 15:30 settlement.
  EXPECT_DOUBLE_EQ(expiry_timestamp("2024-06-27T00:00:00"), 1719482400.0);
  EXPECT_DOUBLE_EQ(expiry_timestamp("2024-02-29"), 1709200800.0);
  EXPECT_EQ(IST.seconds, 19800);
  EXPECT_EQ(MARKET_OPEN, (std::pair<int, int>{9, 15}));
}

TEST(Clock, BadExpiryTextIsRefused) {
  // The empty text and 2024-6-27 are too short; 27-06-2024, the slashes and the trailing X break
  // the shape. The other four pass the shape check and are refused by day_number, abcd-ef-gh after
  // its parts turn into -1.
  const struct {
    const char* text;
    const char* sentence;
  } cases[] = {
      {"", "Invalid expiry date: ."},
      {"2024-6-27", "Invalid expiry date: 2024-6-27."},
      {"27-06-2024", "Invalid expiry date: 27-06-2024."},
      {"2024-13-01", "Invalid expiry date: 2024-13-01."},
      {"2023-02-29", "Invalid expiry date: 2023-02-29."},
      {"2024-04-31", "Invalid expiry date: 2024-04-31."},
      {"2024-06-27X", "Invalid expiry date: 2024-06-27X."},
      {"abcd-ef-gh", "Invalid expiry date: abcd-ef-gh."},
      {"2024/06/27", "Invalid expiry date: 2024/06/27."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(
        testing_support::throws_sentence<common::ValueError>([&] { expiry_timestamp(c.text); }, c.sentence))
        << '"' << c.text << '"';
  }
}

TEST(Clock, YearFractionCountsDownToSettlement) {
  const double settle = expiry_timestamp("2024-06-27");
  EXPECT_DOUBLE_EQ(year_fraction("2024-06-27", settle - 365 * 86400.0), 1.0);
  EXPECT_GT(year_fraction("2024-06-27", settle - 1.0), 0.0);
  // Exact equality holds because the same double is subtracted from itself.
  EXPECT_EQ(year_fraction("2024-06-27", settle), 0.0);
  EXPECT_LT(year_fraction("2024-06-27", settle + 60.0), 0.0);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { year_fraction("2024-06-27", std::nan("")); }, "The time must be a finite number."));
}

TEST(Clock, MarketOpenOnWeekdaySessionOnly) {
  // 2024-06-27 is a Thursday; its 00:00 IST is 1719426600.
  const double midnight = 1719426600.0;
  // Day offsets count from that Thursday: 2 is Saturday, 3 Sunday, 4 Monday. The half second at
  // 15:29:59.5 shows that time is not rounded up to the close.
  const struct {
    const char* name;
    double ts;
    bool open;
  } cases[] = {
      {"09:14:59", midnight + 9 * 3600 + 14 * 60 + 59, false},
      {"09:15:00", midnight + 9 * 3600 + 15 * 60, true},
      {"12:00", midnight + 12 * 3600, true},
      {"15:29:59.5", midnight + 15 * 3600 + 29 * 60 + 59.5, true},
      {"15:30:00", midnight + 15 * 3600 + 30 * 60, false},
      {"Saturday noon", midnight + 2 * 86400 + 12 * 3600, false},
      {"Sunday noon", midnight + 3 * 86400 + 12 * 3600, false},
      {"Monday 10:00", midnight + 4 * 86400 + 10 * 3600, true},
      {"NaN", std::nan(""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(market_open(c.ts), c.open) << c.name;
}

}  // namespace
}  // namespace dunmere
