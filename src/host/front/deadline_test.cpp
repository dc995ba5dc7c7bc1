// The request's clock on its own: what it has spent beyond what its activity earned, and that a
// timer it could not arm again from its own handler (no memory) is armed by the loop's next
// turn, so the deadline still ends.
#include "host/front/deadline.hpp"

#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "host/fault_points.hpp"

namespace {

using host::front::Clock;
using host::front::Deadline;
using namespace std::chrono_literals;

TEST(Deadline, SpentCountsTheTimeRunLessWhatActivityEarned) {
  boost::asio::io_context io;
  const auto owner = std::make_shared<int>(0);
  Deadline d(io);
  d.arm(10s, 10s, owner, [] {});
  std::this_thread::sleep_for(20ms);
  EXPECT_GE(d.spent(), 20ms) << "a request that sent nothing";
  d.activity(1h);
  EXPECT_LT(d.spent(), Clock::duration::zero()) << "bytes ahead of the rate";
  d.pause();
  const Clock::duration paused = d.spent();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(d.spent(), paused) << "a wait for room counted";
  d.resume();
  EXPECT_GE(d.spent(), paused);
  d.disarm();
  EXPECT_EQ(d.spent(), Clock::duration::zero());
}

// Its handler finds it extended and arms it again; that arming fails, the fault leaves the
// loop, and the loop's next turn arms it. One that went meanwhile is no longer armed.
TEST(Deadline, ATimerNotArmedAgainIsArmedByTheLoopAndEnds) {
  boost::asio::io_context io;
  const auto owner = std::make_shared<int>(0);
  int ended = 0;
  Deadline kept(io);
  auto gone = std::make_unique<Deadline>(io);
  for (Deadline* d : {&kept, gone.get()}) {
    d->arm(20ms, owner, [&] { ++ended; });
    d->activity(30ms);
  }
  // Each handler's arming fails in its turn.
  host::fail_next_pass(host::FaultStage::kRequestClock);
  int faults = 0;
  for (int turn = 0; turn < 10 && faults < 2; ++turn) {
    try {
      io.restart();
      io.run_for(2s);
    } catch (const std::bad_alloc&) {
      if (++faults < 2) host::fail_next_pass(host::FaultStage::kRequestClock);
    }
  }
  ASSERT_EQ(faults, 2);
  EXPECT_EQ(ended, 0);
  gone.reset();
  Deadline::arm_unarmed(io);
  io.restart();
  io.run_for(2s);
  EXPECT_EQ(ended, 1) << "the deadline left unarmed never ended";
  EXPECT_TRUE(kept.ran_out());
}

}  // namespace
