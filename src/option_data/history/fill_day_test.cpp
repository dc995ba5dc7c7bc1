/*
 * Checks when a day fill starts, which record a caller gets back and what ends up in the store.
 * The broker, the live chain and the starting of threads are scripted, and the fake clock stands
 * at 10:00:20, so 45 whole minutes are missing unless stamps are given. Tests set the hold flag to
 * keep a job running while a second caller asks, and join the job threads where they need the
 * final record. Moving the clock then tests the reuse limits to the second.
 */
#include "option_data/history/fill_day.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "common/threads/threads.hpp"
#include "option_data/history/jobs_fixture.hpp"

namespace quendal {
namespace {

using common::Json;
using fixtures::DAY;
using fixtures::OPEN;

const double T1000 = OPEN + 45 * 60 + 20;  // 10:00:20 IST: 09:15 to 09:59 are missing

class FillDay : public fixtures::JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    fixtures::can_history(broker(), hold);
    script([this](OutsideCalls& c) {
      // Each read is counted, so a test can show that no job got as far as the live chain. The
      // strikes it returns decide how many options the job asks for.
      c.live_chain = [this](const std::string&, const std::string& expiry, std::int64_t, const std::string&, Freshness) {
        ++live_reads;
        return fixtures::live_snap(common::now(), 5, expiry);
      };
    });
    clock().set(T1000);
  }
  void TearDown() override {
    hold = false;
    JobsTest::TearDown();
  }
  // Empty stamps mean that no minute is recorded yet, so the whole morning is one gap.
  JobPtr fill(const std::string& expiry = "2025-01-09", std::vector<double> stamps = {}) {
    return fill_day("NIFTY", expiry, DAY, stamps);
  }
  std::atomic<bool> hold{false};
  std::atomic<int> live_reads{0};
};

TEST_F(FillDay, NothingWithoutASessionOrAGap) {
  broker().connected = false;
  EXPECT_EQ(fill(), nullptr);
  broker().connected = true;
  std::vector<double> all;
  // One stamp for each minute from 09:15 to 09:59; the unfinished 10:00 minute is not missing.
  for (int i = 0; i < 45; ++i) all.push_back(OPEN + 60 * i);
  EXPECT_EQ(fill("2025-01-09", all), nullptr);
  EXPECT_EQ(live_reads, 0);
}

TEST_F(FillDay, FillsTheSpansCountingTheRecordersMinutes) {
  // The caller's stamps do not include this minute, so it is in the wanted span although the store
  // already has it.
  store().put(*fixtures::live_snap(OPEN + 60 * 20 + 50));  // 09:35 stored since the stamps were taken
  JobPtr job = fill();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->get("from"), std::int64_t(OPEN));
  // The end is the last missing minute itself, 09:59, not the one after it.
  EXPECT_EQ(job->get("until"), std::int64_t(OPEN) + 44 * 60);
  JOB_THREADS().join_all();
  const Json v = job->view();
  EXPECT_EQ(v["state"], "done");
  EXPECT_EQ(v["stored"], 45) << "the recorded 09:35 keeps its row and still counts";
  EXPECT_EQ(v["message"], "45 minutes filled from Dhan history.");
  EXPECT_EQ(v["done"], v["total"]);
  // Five strikes, with a call and a put for each, make ten steps.
  EXPECT_EQ(v["total"], 10) << "the live chain's five strikes with open interest";
  const auto day = store().day("NIFTY", "2025-01-09", DAY);
  EXPECT_EQ(day->size(), 45u);
  EXPECT_EQ((*day)[20]->source, "Dhan");
  EXPECT_EQ((*day)[0]->source, "Dhan history");
}

TEST_F(FillDay, ReuseWindows) {
  JobPtr job = fill();
  JOB_THREADS().join_all();
  const double started = job->started();
  // The age runs from the job's start, so these limits are set from started().
  clock().set(started + 899);
  EXPECT_EQ(fill(), job) << "done, 899 s";
  clock().set(started + 900);
  JobPtr next = fill();
  EXPECT_NE(next, job) << "done, 900 s";
  JOB_THREADS().join_all();
  // 15 minutes later 09:15 to 10:14 are missing; the 45 the first job stored count again.
  EXPECT_EQ(next->view()["stored"], 60);
  EXPECT_EQ(next->view()["message"], "60 minutes filled from Dhan history.");
  broker().chart = [](const Json&) -> Json { throw common::BrokerError("down", "OFFLINE"); };
  clock().set(next->started() + 900);
  JobPtr failed = fill();
  JOB_THREADS().join_all();
  EXPECT_EQ(failed->state(), "error");
  EXPECT_EQ(failed->view()["message"], "down");
  // The 0 comes from the starting record; a failure changes just the state and the message.
  EXPECT_EQ(failed->view()["stored"], 0);
  clock().set(failed->started() + 599);
  // A failed record is handed back too, so a chart that keeps asking does not retry at once.
  EXPECT_EQ(fill(), failed) << "error, 599 s";
  clock().set(failed->started() + 600);
  EXPECT_NE(fill(), failed) << "error, 600 s";
}

TEST_F(FillDay, OneJobAtATime) {
  hold = true;
  JobPtr a = fill();
  EXPECT_EQ(fill(), a) << "same key while running";
  // Another expiry is another key, so it has to wait behind the held job.
  JobPtr b = fill("2025-01-16");
  const Json q = b->view();
  EXPECT_EQ(q, Json::parse(R"({"state":"queued","done":0,"total":0,"message":"Another chart is filling first...",
                                "started":)" + common::Json(common::now()).dump() + "}"));
  hold = false;
  JOB_THREADS().join_all();
  EXPECT_EQ(a->state(), "done") << "a record handed out earlier shows the end";
  // Held again so that the new job is still running when its state is read.
  hold = true;
  JobPtr b2 = fill("2025-01-16");
  // The queued record was never registered: asking again gives a new one, and this time a real
  // job.
  EXPECT_NE(b2, b);
  EXPECT_EQ(b2->state(), "running");
}

TEST_F(FillDay, AThreadThatCannotStartDoesNotQueueEveryone) {
  script([](OutsideCalls& c) {
    c.start_thread = [](const std::string&, std::function<void(std::stop_token)>) -> std::jthread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  });
  EXPECT_EQ(fill()->state(), "error");
  script([](OutsideCalls& c) { c.start_thread = common::start_thread; });
  hold = true;  // so the next job is seen before it ends
  // A different key, because the failed one would be reused for 600 seconds. Were the first record
  // still "running", this would be "queued".
  EXPECT_EQ(fill("2025-01-16")->state(), "running");
}

}  // namespace
}  // namespace quendal
