/*
 * Drives backfill jobs through a scripted broker, a fake clock and a real store. The fixture's
 * hold flag stops the broker, so a test can look at a job in mid-run; once it is cleared, joining
 * the job threads gives a finished record to check. Most tests compare three results: the record's
 * state and message, the source of each stored minute and the daily row. A full session here is
 * 375 minutes, from 09:15 to 15:29.
 */
#include "option_data/history/backfill.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "common/threads/threads.hpp"

#include "option_data/history/jobs_fixture.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;
using fixtures::DAY;
using fixtures::OPEN;

// The clock stands three days after the session opened, so DAY is past and a backfill writes its
// daily row.
class Backfill : public fixtures::JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    fixtures::can_history(broker(), hold);
    clock().set(OPEN + 3 * 86400);
  }
  void TearDown() override {
    // Released before the base class cleans up, so that a job stopped at the broker can come to
    // its end.
    hold = false;
    JobsTest::TearDown();
  }
  // Joins the job threads before returning, so the record it hands back is final.
  JobPtr run(const std::string& day = DAY) {
    JobPtr job = start_backfill("NIFTY", "2025-01-09", day, 2);
    JOB_THREADS().join_all();
    return job;
  }
  // Atomic because the test's thread sets it while a job's thread may be reading it.
  std::atomic<bool> hold{false};
};

TEST_F(Backfill, RecordShapeAndAWholeDay) {
  hold = true;
  JobPtr job = start_backfill("NIFTY", "2025-01-09", DAY, 2);
  const Json v = job->view();
  EXPECT_EQ(v["key"], "NIFTY:2025-01-09:2025-01-06");
  EXPECT_EQ(v["state"], "running");
  // The job's thread may have gone on by the time the record is read, up to the first
  // option's data, where the held broker stops it.
  EXPECT_TRUE(v["message"] == "Starting..." || v["message"] == "The underlying's 1-minute data..." ||
              v["message"] == "NIFTY 24000 CE (1/10)")
      << v["message"];
  const std::vector<std::string> keys = testing_support::keys_of(v);
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "state", "done", "total", "message", "started"}));
  // Two strikes on each side of the middle one make five, and a call and a put for each make the
  // ten of "(1/10)".
  EXPECT_EQ(start_backfill("NIFTY", "2025-01-09", DAY, 2), job) << "same key: same record";
  try {
    start_backfill("NIFTY", "2025-01-09", "2025-01-03", 2);
    ADD_FAILURE() << "another key started";
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "A backfill is already running. Wait for it to finish.");
  }
  hold = false;
  JOB_THREADS().join_all();
  EXPECT_EQ(job->view()["state"], "done");
  EXPECT_EQ(job->view()["message"], "375 minutes stored.");
  EXPECT_EQ(job->view()["done"], job->view()["total"]);
  EXPECT_EQ(store().day("NIFTY", "2025-01-09", DAY)->size(), 375u);
  EXPECT_EQ(store().daily("NIFTY", 5).size(), 1u);
  JobPtr again = run();
  EXPECT_NE(again, job) << "a finished key starts anew";
  EXPECT_EQ(again->view()["message"], "375 minutes stored.") << "minutes already stored still count as rebuilt";
  EXPECT_EQ(store().day("NIFTY", "2025-01-09", DAY)->size(), 375u);
  // The second run took the place of the first record under the same key, so the list still holds
  // one.
  EXPECT_EQ(jobs_list().size(), 1u);
}

TEST_F(Backfill, RecordedMinutesAreKeptAndTheDailyRowIsRebuilt) {
  // 6050 seconds after the open falls in minute 100, that is 10:55, which is why row 100 is
  // checked below.
  ChainSnapshot recorded = *fixtures::live_snap(OPEN + 60 * 100 + 50);
  store().put(recorded);
  // Figures unlike the rebuilt ones, so it shows whether the row was replaced.
  store().put_daily("NIFTY", DAY, 0.11, 24200.0, 0.9, 24100.0);
  JobPtr job = run();
  EXPECT_EQ(job->view()["message"], "375 minutes stored.") << "the recorded minute counts too";
  const auto day = store().day("NIFTY", "2025-01-09", DAY);
  EXPECT_EQ((*day)[100]->source, "Dhan");
  const Json daily = store().daily("NIFTY", 5);
  ASSERT_EQ(daily.size(), 1u);
  // The last rebuilt minute (15:29) replaces the recorded row.
  EXPECT_EQ(daily[0]["close"], Json((*day)[374]->spot));
  EXPECT_NE(daily[0]["close"], Json(24200.0));
  EXPECT_NE(daily[0]["atmIv"], Json(0.11));
}

TEST_F(Backfill, CountsEveryRebuiltMinute) {
  // The first minute, one in the middle and the last, each recorded ten seconds in: matching goes
  // by minute, not by exact time.
  for (int m : {0, 100, 374}) store().put(*fixtures::live_snap(OPEN + 60 * m + 10));
  EXPECT_EQ(backfill("NIFTY", "2025-01-09", DAY, 2), 375);
  const auto day = store().day("NIFTY", "2025-01-09", DAY);
  ASSERT_EQ(day->size(), 375u);
  for (std::size_t m : {0u, 100u, 374u}) EXPECT_EQ((*day)[m]->source, "Dhan") << m << ": the recorder's row stays";
  EXPECT_EQ((*day)[1]->source, "Dhan history");
}

TEST_F(Backfill, TodayGetsNoDailyRow) {
  // Six hours after the open is 15:15 on DAY itself, so the day counts as today.
  clock().set(OPEN + 6 * 3600);
  EXPECT_EQ(run()->view()["state"], "done");
  EXPECT_EQ(store().daily("NIFTY", 5).size(), 0u);
}

TEST_F(Backfill, FailuresEndTheRecord) {
  broker().connected = false;
  Json v = run()->view();
  EXPECT_EQ(v["state"], "error");
  EXPECT_EQ(v["message"], "Filling a past day needs a Dhan login.");
  EXPECT_EQ(v["done"], 0);
  broker().connected = true;
  broker().chart = [](const Json&) -> Json {
    // The broker's error carries the token, and the record's message is shown to callers, so the
    // text has to lose it on the way.
    throw common::BrokerError(std::string("Dhan is offline for token ") + fixtures::TOKEN, "OFFLINE");
  };
  v = run()->view();
  EXPECT_EQ(v["state"], "error");
  EXPECT_EQ(v["message"].get<std::string>().find(fixtures::TOKEN), std::string::npos) << v["message"];
}

TEST_F(Backfill, AThreadThatCannotStartDoesNotBlockLaterJobs) {
  script([](OutsideCalls& c) {
    c.start_thread = [](const std::string&, std::function<void(std::stop_token)>) -> std::jthread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  });
  // No join is needed: the failed launch has already ended the record when the call returns.
  JobPtr job = start_backfill("NIFTY", "2025-01-09", DAY, 2);
  EXPECT_EQ(job->state(), "error");
  EXPECT_EQ(job->view()["message"].get<std::string>().rfind("The backfill could not start: ", 0), 0u);
  script([](OutsideCalls& c) { c.start_thread = common::start_thread; });
  // Had the first record stayed "running", this call would get that record back and never reach
  // "done".
  EXPECT_EQ(run()->state(), "done");
}

}  // namespace
}  // namespace quendal
