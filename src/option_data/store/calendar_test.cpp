/*
 * Checks the calendar functions at their turning points: IST midnight, the session's first and
 * last minute, weekends and the 09:15 open. Expected stamps are worked out from UTC midnights, and
 * refusals are compared by their full sentence.
 */
#include "option_data/store/calendar.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

// 2025-01-06 00:00 UTC.
constexpr double JAN6 = 1736121600.0;

TEST(Calendar, IstDayChangesAt1830Utc) {
  EXPECT_EQ(ist_day(1735669799.0), "2024-12-31");  // 2024-12-31 18:29:59 UTC
  EXPECT_EQ(ist_day(1735669800.0), "2025-01-01");  // 18:30:00 UTC
  // A fraction just short of midnight must not round up into the next day.
  EXPECT_EQ(ist_day(1735669799.999), "2024-12-31");
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { ist_day(std::nan("")); }, "A time must be a finite number of epoch seconds."));
}

TEST(Calendar, SessionStartAndMinutes) {
  EXPECT_EQ(session_start("2025-01-01"), 1735703100);  // 03:45 UTC
  // The pieces are parsed as integers, so a missing leading zero changes nothing.
  EXPECT_EQ(session_start("2025-1-6"), session_start("2025-01-06"));
  const auto minutes = session_minutes("2025-01-06");
  ASSERT_EQ(minutes.size(), 375u);
  // 13500 seconds are 3 h 45 min, so the first stamp is 03:45 UTC, or 09:15 IST.
  EXPECT_EQ(minutes.front(), JAN6 + 13500);
  EXPECT_EQ(minutes.back(), JAN6 + 9 * 3600 + 59 * 60);  // 15:29 IST
  // Covers a wrong number of pieces, dates that do not exist and a piece that is no number.
  const struct {
    const char* day;
    const char* sentence;
  } cases[] = {
      {"2025-01-06-", "'2025-01-06-' is not a day of the form YYYY-MM-DD."},
      {"2025-01", "'2025-01' is not a day of the form YYYY-MM-DD."},
      {"2025-02-30", "'2025-02-30' is not a day of the form YYYY-MM-DD."},
      {"2025-13-01", "'2025-13-01' is not a day of the form YYYY-MM-DD."},
      {"x-1-1", "'x-1-1' is not a day of the form YYYY-MM-DD."},
      {"", "'' is not a day of the form YYYY-MM-DD."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { session_start(c.day); }, c.sentence))
        << '"' << c.day << '"';
  }
}

// Monday, Sunday and Saturday all lead to the same Friday, and the last row crosses a year's end.
TEST(Calendar, PrevWeekday) {
  struct {
    const char* day;
    const char* want;
  } cases[] = {{"2025-01-06", "2025-01-03"}, {"2025-01-05", "2025-01-03"}, {"2025-01-04", "2025-01-03"},
               {"2025-01-07", "2025-01-06"}, {"2025-01-01", "2024-12-31"}};
  for (const auto& c : cases) EXPECT_EQ(prev_weekday(c.day), c.want) << c.day;
  // Unlike session_start, prev_weekday insists on the full ISO form with leading zeros.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { prev_weekday("2025-1-6"); }, "Invalid isoformat string: '2025-1-6'"));
}

TEST(Calendar, LastSessionDayTurnsAtTheOpen) {
  // IST runs 19800 seconds (5 h 30 min) ahead of UTC, so its midnight comes that much earlier.
  const double ist_midnight = JAN6 - 19800;  // Monday 00:00 IST
  struct {
    double at;
    const char* want;
  } cases[] = {
      {ist_midnight + 9 * 3600 + 14 * 60 + 59, "2025-01-03"},
      {ist_midnight + 9 * 3600 + 15 * 60, "2025-01-06"},
      {ist_midnight + 23 * 3600 + 59 * 60, "2025-01-06"},
      {ist_midnight - 86400 + 12 * 3600, "2025-01-03"},      // Sunday noon
      {ist_midnight - 2 * 86400 + 10 * 3600, "2025-01-03"},  // Saturday 10:00
  };
  // The first two rows lie one second apart, on either side of the open.
  for (const auto& c : cases) EXPECT_EQ(last_session_day(c.at), c.want) << c.at;
}

}  // namespace
}  // namespace quendal
