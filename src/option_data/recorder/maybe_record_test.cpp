/*
 * Runs maybe_record against a real store in a test directory and reads the rows back. The cases
 * cover which minute a reading counts for, which of two readings of one minute wins, what is
 * refused, and what a stored row and its daily row contain. The memory of stored minutes outlives
 * a single call, so tests that reuse a minute call forget_recorded first.
 */
#include "option_data/recorder/maybe_record.hpp"

#include <gtest/gtest.h>

#include "option_data/store/calendar.hpp"
#include "option_data/recorder/recorder_fixture.hpp"

namespace quendal {
namespace {

using fixtures::live_snap;
using fixtures::OPEN;

class MaybeRecord : public fixtures::JobsTest {
 protected:
  std::vector<double> stored_ts(const std::string& expiry = "2025-01-09") {
    std::vector<double> out;
    const auto day = store().day("NIFTY", expiry, fixtures::DAY);
    for (const auto& s : *day) out.push_back(s->ts);
    return out;
  }
};

const double M1001 = OPEN + 46 * 60;  // 10:01:00 IST

TEST_F(MaybeRecord, MinuteAndStoredTimeOfPageAndExactReadings) {
  // All of these count for 10:01. A page reading at 10:02:05 belongs to the minute before, so its
  // stored time is pulled back to 10:01:59; one inside its own minute keeps its time, cut to a
  // whole second.
  struct {
    const char* name;
    double ts;
    bool exact;
    bool want;
    double stored;
  } cases[] = {
      {"page at :50", M1001 + 50, false, true, M1001 + 50},
      {"page early next minute", M1001 + 65, false, true, M1001 + 59},
      {"page at the next minute's start", M1001 + 60, false, true, M1001 + 59},
      {"page mid-minute", M1001 + 30, false, false, 0},
      {"exact truncated", M1001 + 49.6, true, true, M1001 + 49},
      {"exact mid-minute", M1001 + 30.2, true, true, M1001 + 30},
  };
  for (const auto& c : cases) {
    // Without this the second case would be refused, because the first has already claimed 10:01.
    forget_recorded();
    EXPECT_EQ(maybe_record(live_snap(c.ts), c.exact), c.want) << c.name;
    if (c.want) {
      EXPECT_EQ(stored_ts(), std::vector<double>{c.stored}) << c.name;
    }
  }
}

TEST_F(MaybeRecord, OnlyAnExactReadingReplacesAPageReadingOfItsMinute) {
  struct {
    const char* name;
    bool first, second, want_second;
  } cases[] = {
      {"page then exact", false, true, true},
      {"exact then page", true, false, false},
      {"exact then exact", true, true, false},
      {"page then page", false, false, false},
  };
  for (const auto& c : cases) {
    // Only the memory is emptied. The row stays in the store, and the next case's first write
    // replaces it.
    forget_recorded();
    EXPECT_TRUE(maybe_record(live_snap(M1001 + 50), c.first)) << c.name;
    EXPECT_EQ(maybe_record(live_snap(M1001 + 55), c.second), c.want_second) << c.name;
  }
  EXPECT_EQ(stored_ts(), std::vector<double>{M1001 + 50});  // the last row written
}

TEST_F(MaybeRecord, NeverStoresAnOlderMinuteAfterANewerOne) {
  EXPECT_TRUE(maybe_record(live_snap(M1001 + 60 + 50), false));  // 10:02
  // 10:01 itself was never stored, but the chain's memory already stands at 10:02 and does not go
  // back.
  EXPECT_FALSE(maybe_record(live_snap(M1001 + 65), false));      // counts for 10:01
}

TEST_F(MaybeRecord, SkipsMockClosedMinutesAndChainsWithoutVolume) {
  ChainSnapshot mock = *live_snap(M1001 + 50);
  mock.mock = true;
  // Passed as exact, so the time within the minute cannot be the reason for the refusal.
  EXPECT_FALSE(maybe_record(std::make_shared<const ChainSnapshot>(mock), true));
  // 09:14:50 is before the open: the minute is closed though 09:15:05's page reading is in the session.
  EXPECT_FALSE(maybe_record(live_snap(OPEN + 5), false));
  ChainSnapshot quiet = *live_snap(M1001 + 50);
  quiet.agg->ceVol = 0;
  quiet.agg->peVol = 0;
  EXPECT_FALSE(maybe_record(std::make_shared<const ChainSnapshot>(quiet), true));
  // The memory is untouched, so a reading of that minute with volume is stored.
  EXPECT_TRUE(maybe_record(live_snap(M1001 + 51), true));
}

TEST_F(MaybeRecord, RecordingOffStoresNothing) {
  save_config({{"record", false}});
  EXPECT_FALSE(maybe_record(live_snap(M1001 + 50), true));
  EXPECT_TRUE(stored_ts().empty());
}

TEST_F(MaybeRecord, StoresTheBandAndTheDailyRow) {
  SnapshotPtr snap = live_snap(M1001 + 50, 120);
  ASSERT_TRUE(maybe_record(snap, true));
  const auto day = store().day("NIFTY", "2025-01-09", fixtures::DAY);
  ASSERT_EQ(day->size(), 1u);
  EXPECT_EQ((*day)[0]->strikes.size(), 45u) << "the ATM strike is the fifth: 4 + 1 + 40";
  // Trimming cuts only the strike list; the totals still describe all 120 strikes.
  EXPECT_EQ((*day)[0]->agg->strikes, 120);
  const common::Json daily = store().daily("NIFTY", 5);
  ASSERT_EQ(daily.size(), 1u);
  EXPECT_EQ(daily[0]["day"], fixtures::DAY);
  EXPECT_EQ(daily[0]["close"], snap->spot);
  EXPECT_EQ(daily[0]["pcr"], *snap->agg->pcr);
}

TEST_F(MaybeRecord, TwoExpiriesAreRememberedApart) {
  EXPECT_TRUE(maybe_record(live_snap(M1001 + 50), true));
  // The same minute again, but the memory is keyed by symbol and expiry, so the first chain's
  // claim does not block this one.
  EXPECT_TRUE(maybe_record(live_snap(M1001 + 52, 5, "2025-01-16"), true));
  EXPECT_EQ(stored_ts("2025-01-16"), std::vector<double>{M1001 + 52});
}

TEST_F(MaybeRecord, AFailedWriteLeavesTheMinuteFree) {
  std::filesystem::create_directories(dir() / "a-directory");
  // A directory cannot be opened as a database file, so the write throws after the minute has been
  // claimed.
  Store broken(dir() / "a-directory");
  script([&](OutsideCalls& c) { c.store = &broken; });
  EXPECT_ANY_THROW(maybe_record(live_snap(M1001 + 50), true));
  script([&](OutsideCalls& c) { c.store = &store(); });
  // An exact reading is refused once its minute is held by another exact one, so success here
  // shows that the failed write gave its claim back.
  EXPECT_TRUE(maybe_record(live_snap(M1001 + 51), true));
  EXPECT_EQ(stored_ts(), std::vector<double>{M1001 + 51});
}

}  // namespace
}  // namespace quendal
