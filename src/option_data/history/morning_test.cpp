/*
 * Drives morning() against a scripted broker and a settable clock: which calls start a rebuild,
 * which return the held record, and when a failed one is tried again. The hold flag keeps chart
 * requests waiting so that a job can be seen "running", while connected and asked script and count
 * the session check.
 */
#include "option_data/history/morning.hpp"

#include <gtest/gtest.h>

#include "option_data/history/jobs_fixture.hpp"

namespace quendal {
namespace {

using common::Json;
using fixtures::DAY;
using fixtures::OPEN;

class Morning : public fixtures::JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    fixtures::can_history(broker(), hold);
    script([this](OutsideCalls& c) {
      c.dhan_connected = [this] {
        ++asked;
        return connected.load();
      };
    });
    clock().set(OPEN + 3600);
  }
  void TearDown() override {
    // The retry test ends with hold still true and its job waiting on a chart request, so the job
    // is released before the base class tears down.
    hold = false;
    JobsTest::TearDown();
  }
  std::atomic<bool> hold{false}, connected{true};
  std::atomic<int> asked{0};
};

TEST_F(Morning, NothingMissingNearTheOpen) {
  EXPECT_EQ(morning("NIFTY", "2025-01-09", DAY, OPEN + 299), nullptr);
  EXPECT_EQ(morning("NIFTY", "2025-01-09", DAY, OPEN - 60), nullptr);
  // The time check comes first, so neither early call reaches the session check.
  EXPECT_EQ(asked, 0);
  hold = true;
  JobPtr job = morning("NIFTY", "2025-01-09", DAY, OPEN + 300);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->view(), Json::parse(R"({"state":"running","snaps":[],"message":"","started":)" +
                                     Json(job->started()).dump() + "}"));
  EXPECT_EQ(morning("NIFTY", "2025-01-09", DAY, OPEN + 300), job);
  EXPECT_NE(morning("NIFTY", "2025-01-09", DAY, OPEN + 300, 6), job) << "another band width";
  hold = false;
  JOB_THREADS().join_all();
  EXPECT_EQ(job->state(), "done");
  EXPECT_EQ(job->snaps()->size(), 375u);
  // Four steps of 50 either side of 24100 would span 23900 to 24300, but the master starts at
  // 24000, which leaves 7.
  EXPECT_EQ(job->snaps()->front()->strikes.size(), 7u) << "24000 to 24300: the range and 4 strikes each side";
  connected = false;
  EXPECT_EQ(morning("NIFTY", "2025-01-09", DAY, OPEN + 300), job) << "done stays, session or not";
}

TEST_F(Morning, AFailureIsRetriedAfterTenMinutes) {
  broker().chart = [](const Json&) -> Json { throw common::BrokerError("down", "OFFLINE"); };
  JobPtr job = morning("NIFTY", "2025-01-16", DAY, OPEN + 900);
  JOB_THREADS().join_all();
  ASSERT_EQ(job->state(), "error");
  EXPECT_EQ(job->get("message"), "down");
  clock().set(job->started() + 599);
  EXPECT_EQ(morning("NIFTY", "2025-01-16", DAY, OPEN + 900), job);
  // The wait is over at exactly 600 s because the comparison is a strict less-than; without a
  // session the answer is then nullptr, not the old record.
  clock().set(job->started() + 600);
  connected = false;
  EXPECT_EQ(morning("NIFTY", "2025-01-16", DAY, OPEN + 900), nullptr);
  connected = true;
  // The retry meets a broker that answers, held, so it is seen running.
  hold = true;
  fixtures::can_history(broker(), hold);
  JobPtr next = morning("NIFTY", "2025-01-16", DAY, OPEN + 900);
  EXPECT_NE(next, job);
  EXPECT_EQ(next->state(), "running");
}

}  // namespace
}  // namespace quendal
