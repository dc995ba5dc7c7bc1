/*
 * Tests starting, following and stopping background jobs, and the joining of their worker threads.
 * Jobs are either planted in JOBS() with a chosen state, so that no thread is needed, or really
 * started on an empty candle list, which makes the run fail early. The job list and the workers
 * are shared by the whole process, so the fixture empties both before and after each test.
 */
#include "evolution/run/jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/constants.hpp"

namespace marnix {
namespace {

using common::Json;

class RunEntries : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }

  static void clear() {
    // This comes before the guard because join_workers(kStop) takes JOBS_LOCK itself. Once it
    // returns, no worker is left to change a job while the list is cleared.
    join_workers(AtJoin::kStop);
    std::lock_guard guard(JOBS_LOCK());
    JOBS().clear();
  }

  // Registers a job that is already in `state`, as a finished run leaves it.
  static std::string add_job(const std::string& state) {
    auto job = std::make_shared<Job>(Json::object());
    job->update([&](Progress& p) { p.state = state; });
    std::lock_guard guard(JOBS_LOCK());
    JOBS().emplace_back(job->id, job);
    return job->id;
  }

  static std::vector<std::string> ids() {
    std::lock_guard guard(JOBS_LOCK());
    std::vector<std::string> out;
    for (const auto& entry : JOBS()) out.push_back(entry.first);
    return out;
  }
};

TEST_F(RunEntries, OneRunAtATime) {
  const std::string busy = add_job("running");
  const std::string done = add_job("done");
  EXPECT_EQ(start(Json::object()), (Json{{"error", std::string(ALREADY_RUNNING)}}));
  // The finished job stays as well: start returns its error before it reaches the pruning.
  EXPECT_EQ(ids(), (std::vector<std::string>{busy, done}));
}

TEST_F(RunEntries, StartKeepsTheThreeNewestFinishedJobs) {
  std::vector<std::string> finished;
  // Five finished jobs are two over the limit of three, so prune drops finished[0] and
  // finished[1], the first in list order. The new job is added after the pruning and does not
  // count towards the three.
  for (const char* state : {"done", "failed", "stopped", "done", "failed"}) finished.push_back(add_job(state));
  const Json reply = start(Json::object());
  ASSERT_TRUE(reply.contains("id")) << reply.dump();
  const std::string fresh = reply["id"].get<std::string>();
  EXPECT_EQ(ids(), (std::vector<std::string>{finished[2], finished[3], finished[4], fresh}));
  EXPECT_EQ(status(finished[0]), (Json{{"error", std::string(UNKNOWN_RUN)}}));
  EXPECT_EQ(status(finished[2])["state"], "stopped");
}

TEST_F(RunEntries, MalformedCountsCostNoEarlierResult) {
  std::vector<std::string> finished;
  // With five finished jobs, a start that got as far as pruning would drop two. The ids stay whole
  // because making the Job throws first.
  for (int i = 0; i < 5; ++i) finished.push_back(add_job("done"));
  EXPECT_THROW(start(Json{{"generations", "lots"}}), common::ValueError);
  EXPECT_THROW(start(Json{{"population", "1e3"}}), common::ValueError);
  EXPECT_EQ(ids(), finished);
}

TEST_F(RunEntries, StopAnswersOkForAnyId) {
  const std::string done = add_job("done");
  EXPECT_EQ(stop("never-was"), (Json{{"ok", true}}));
  EXPECT_EQ(stop(done), (Json{{"ok", true}}));
  // stop only raises the flag on a finished job; its recorded state is left alone.
  EXPECT_EQ(status(done)["state"], "done");
  EXPECT_EQ(status("never-was"), (Json{{"error", std::string(UNKNOWN_RUN)}}));
}

TEST_F(RunEntries, TooShortAHistoryFailsTheJob) {
  const Json reply = start(Json{{"candles", Json::array()}, {"generations", 5}});
  ASSERT_TRUE(reply.contains("id")) << reply.dump();
  // _run_safe sets the failed state first and logs the failure afterwards, so polling the state
  // would not be enough: the join makes sure the log line is there too.
  join_workers(AtJoin::kLetFinish);
  const Json s = status(reply["id"].get<std::string>());
  const std::string message =
      "Too little history: 0 candles. The Marnix needs at least 1,720 - choose more history or a lower timeframe.";
  EXPECT_EQ(s["state"], "failed");
  EXPECT_EQ(s["error"], message);
  EXPECT_TRUE(s["result"].is_null());
  // The history check throws before the split is logged, so the failure line is the whole log.
  EXPECT_EQ(s["log"], Json::array({"<span class=\"r\">Stopped: " + message + "</span>"}));
  // A finished run lets the next one start.
  EXPECT_TRUE(start(Json{{"candles", Json::array()}}).contains("id"));
}

TEST_F(RunEntries, FinishedWorkersAreJoinedByTheNextStart) {
  for (int run = 0; run < 5; ++run) {
    const Json reply = start(Json{{"candles", Json::array()}});
    ASSERT_TRUE(reply.contains("id")) << reply.dump();
    // The run just started, and at most the previous one whose thread was still ending.
    EXPECT_LE(workers_held(), 2u) << run;
    const std::string id = reply["id"].get<std::string>();
    // Polls for up to 1000 x 10 ms, about ten seconds. Joining here instead would empty the worker
    // list, and the clean-up done by the next start would go untested.
    for (int wait = 0; wait < 1000 && status(id)["state"] == "running"; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(status(id)["state"], "failed");
  }
  join_workers(AtJoin::kLetFinish);
  EXPECT_EQ(workers_held(), 0u);
}

TEST_F(RunEntries, FailureTextIsEscapedInTheLog) {
  const Json reply = start(Json{{"candles", "<none> & more"}});
  join_workers(AtJoin::kLetFinish);
  const Json s = status(reply["id"].get<std::string>());
  ASSERT_EQ(s["state"], "failed");
  const std::string line = s["log"].back().get<std::string>();
  // The search starts at 1 to skip the "<" that opens the span. The next "<" must then belong to
  // the closing tag, which shows that the message added none of its own.
  EXPECT_EQ(line.find('<', 1), line.find("</span>")) << line;
}

}  // namespace
}  // namespace marnix
