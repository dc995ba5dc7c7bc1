/*
 * Pins down the schedule with fixed times and small job lists: the minute a reading counts for,
 * the second each job gets, and the wait until a symbol's next reading. Only the last RecordDue
 * check goes through the shared recorder; the others pass their plan in.
 */
#include "option_data/recorder/record_schedule.hpp"

#include <gtest/gtest.h>

#include "option_data/recorder/recorder.hpp"
#include "option_data/recorder/recorder_fixture.hpp"

namespace quendal {
namespace {

using fixtures::OPEN;

TEST(RecordSlot, ReadingsCountForTheMinuteTheyClose) {
  const double m = OPEN + 46 * 60;  // 10:01:00 IST
  // Times are cut to whole seconds first, so 44.9 counts as 44 and misses the window that opens at
  // 45, while 11.9 counts as 11 and still closes the previous minute.
  struct {
    double ts;
    std::optional<std::int64_t> want;
  } cases[] = {
      {m + 50, std::int64_t(m)},      {m + 45, std::int64_t(m)},      {m + 44.9, std::nullopt},
      {m + 12, std::nullopt},         {m + 11.9, std::int64_t(m - 60)}, {m + 65, std::int64_t(m)},
      {m + 60, std::int64_t(m)},      {m + 30, std::nullopt},         {NAN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(record_slot(c.ts), c.want) << "ts " << c.ts - m;
}

TEST(RecordPlan, ListedSecondsThenFreeSecondsInCallerOrder) {
  // The two slot 1 jobs have no listed second, so they take 24.5 and 21 in caller order; sorting
  // then reverses them.
  const Plan plan = record_plan({{"NIFTY", 0}, {"BANKNIFTY", 0}, {"FINNIFTY", 1}, {"SENSEX", 0}, {"MIDCPNIFTY", 1}});
  EXPECT_EQ(plan_json(plan), common::Json::parse(R"([[21.0,"MIDCPNIFTY",1],[24.5,"FINNIFTY",1],
      [49.0,"BANKNIFTY",0],[52.5,"SENSEX",0],[56.0,"NIFTY",0]])"));
}

TEST(RecordPlan, FreeSecondsRunOutAtTwo) {
  std::vector<RecordJob> jobs;
  for (int i = 0; i < 8; ++i) jobs.push_back({"X" + std::to_string(i), 0});
  const Plan plan = record_plan(jobs);
  std::vector<double> seconds;
  for (const auto& e : plan) seconds.push_back(e.second);
  EXPECT_EQ(seconds, (std::vector<double>{2.0, 2.0, 7.0, 10.5, 14.0, 17.5, 21.0, 24.5}));
  // X6 and X7 find the ladder empty and share 2.0, and the symbol breaks the tie.
  EXPECT_EQ(plan[0].symbol, "X6");
}

TEST(RecordDue, NearestEntryOfTheSymbolEitherSlot) {
  const Plan plan = record_plan({{"NIFTY", 0}, {"NIFTY", 1}, {"BANKNIFTY", 0}});
  // Slot 1 is read at 45.5 and slot 0 at 56, so the nearest entry changes from one to the other
  // between these two checks.
  EXPECT_DOUBLE_EQ(record_due(plan, "NIFTY", OPEN + 40), 5.5);
  EXPECT_DOUBLE_EQ(record_due(plan, "NIFTY", OPEN + 50), 6.0);
  EXPECT_DOUBLE_EQ(record_due(plan, "NIFTY", OPEN + 58), 47.5);
  EXPECT_EQ(record_due(plan, "SENSEX", OPEN), -1);
  EXPECT_EQ(record_due(Plan{}, "NIFTY", OPEN), -1);
  EXPECT_EQ(record_due("NIFTY", OPEN), -1);  // the recorder has no plan before its first pass
}

TEST(JobName, NextExpiryIsNamed) {
  EXPECT_EQ(Recorder::job_name("NIFTY", 0), "NIFTY");
  EXPECT_EQ(Recorder::job_name("NIFTY", 1), "NIFTY next");
}

}  // namespace
}  // namespace quendal
