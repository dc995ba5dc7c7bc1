/*
 * Checks the day arithmetic at its edges: days around the epoch, leap and impossible dates,
 * malformed text and month numbers just out of range.
 */
#include "common/time/dates.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"

namespace common {
namespace {

TEST(Dates, DayNumbersWeekdaysAndText) {
  EXPECT_EQ(day_number(1970, 1, 1), 0);
  EXPECT_EQ(day_number(1969, 12, 31), -1);
  EXPECT_EQ(day_number(2025, 2, 30), std::nullopt);
  EXPECT_EQ(day_number(2024, 2, 29), 19782);
  EXPECT_EQ(weekday(*day_number(2025, 1, 1)), 2);  // Wednesday
  EXPECT_EQ(weekday(-1), 2);                        // 1969-12-31 was a Wednesday
  EXPECT_EQ(iso_day(*day_number(2025, 1, 6)), "2025-01-06");
  EXPECT_EQ(parse_iso_day("2025-01-06"), day_number(2025, 1, 6));
  for (const char* bad : {"2025-1-06", "2025-13-01", "2025-02-30", "2025/01/06", "", "2025-01-06x"}) {
    EXPECT_EQ(parse_iso_day(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(day_of(-1, 0), -1);
  EXPECT_EQ(day_of(1735669800 - 1, 19800), *day_number(2024, 12, 31));  // 18:29:59 UTC
  // 1735669800 + 19800 is 1735689600, exactly 20089 days, so this second is midnight at that
  // offset and the one before still belongs to 31 December.
  EXPECT_EQ(day_of(1735669800, 19800), *day_number(2025, 1, 1));
}

TEST(Dates, MonthNamesAreEnglish) {
  EXPECT_EQ(month_abbr(1), "Jan");
  EXPECT_EQ(month_abbr(3), "Mar");
  EXPECT_EQ(month_abbr(12), "Dec");
  EXPECT_THROW(month_abbr(0), ValueError);
  EXPECT_THROW(month_abbr(13), ValueError);
}

}  // namespace
}  // namespace common
