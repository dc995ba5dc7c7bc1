#include "host/workers.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/waiting.hpp"

namespace {

using host::CallSize;
using host::Waits;
using host::Workers;
using testing_support::wait_until;

// Tasks that hold their worker until the test lets them go.
class Gate {
 public:
  std::function<void()> held(std::atomic<int>& running, std::atomic<int>& most) {
    return [this, &running, &most] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::unique_lock lock(mutex_);
      open_.wait(lock, [this] { return opened_; });
      --running;
    };
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
    }
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool opened_ = false;
};

// Outside waits leave one worker free; large calls run on at most the cores and leave an
// eighth of the workers free.
TEST(Workers, TheSharesAreAtLeastOneAndLeaveWorkersFree) {
  using Runs = Workers::Runs;
  struct {
    std::size_t workers, outside, cores;
    Runs runs;
    std::size_t outside_share, large_share;
  } cases[] = {{1, 5, 4, Runs::kAnyCall, 1, 1},      {4, 0, 0, Runs::kAnyCall, 1, 1},
               {4, 9, 8, Runs::kAnyCall, 3, 3},      {64, 48, 15, Runs::kAnyCall, 48, 15},
               {64, 48, 128, Runs::kAnyCall, 48, 56}, {8, 1, 16, Runs::kAnyCall, 1, 7},
               {2, 2, 4, Runs::kAnyCall, 1, 1},      {0, 0, 4, Runs::kAnyCall, 1, 1},
               // A pool of outside waits alone leaves none free: every worker may take one.
               {32, 32, 15, Runs::kOnlyOutsideWaits, 32, 15}, {4, 9, 9, Runs::kOnlyOutsideWaits, 4, 4}};
  for (const auto& c : cases) {
    const Workers w(c.workers, c.outside, c.runs, c.cores);
    EXPECT_EQ(w.outside_share(), c.outside_share) << c.workers << " " << c.outside;
    EXPECT_EQ(w.large_share(), c.large_share) << c.workers << " workers, " << c.cores << " cores";
  }
}

// The cores a host may use are those its affinity allows (taskset), not all the machine has.
TEST(Workers, CoresAvailableFollowTheAffinity) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one core only";
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &before)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t cores = Workers::cores_available();
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(cores, 1u);
  EXPECT_EQ(Workers::cores_available(), static_cast<std::size_t>(CPU_COUNT(&before)));
}

// Large calls beyond their share queue, whether they wait outside or not, while small calls
// and small outside waits still start at once; the queued large ones run once one ends.
TEST(Workers, LargeCallsBeyondTheirShareQueueAndSmallOnesStillRun) {
  Gate gate;
  std::atomic<int> running{0}, most{0}, small_done{0}, large_done{0};
  {
    Workers w(8, 4, Workers::Runs::kAnyCall, 2);
    ASSERT_EQ(w.large_share(), 2u);
    // Each is told on its worker what its submit returned.
    std::array<std::atomic<int>, 4> told{};
    std::array<Workers::Start, 4> returned{};
    const auto large = [&](int i) {
      returned[i] = w.submit(i % 2 == 0 ? Waits::kNothingOutside : Waits::kOnOutside, CallSize::kLarge,
                             [&, i, task = gate.held(running, most)](Workers::Start how) {
                               told[i] = static_cast<int>(how) + 1;
                               task();
                               ++large_done;
                             });
      return returned[i];
    };
    large(0);
    large(1);
    ASSERT_TRUE(wait_until([&] { return running == 2; }));
    // Told they wait, so the host watches their clients meanwhile.
    EXPECT_EQ(large(2), Workers::Start::kWaitsForWorker);
    EXPECT_EQ(large(3), Workers::Start::kWaitsForWorker);
    w.submit(Waits::kNothingOutside, [&] { ++small_done; });
    w.submit(Waits::kOnOutside, [&] { ++small_done; });
    EXPECT_TRUE(wait_until([&] { return small_done == 2; }));
    EXPECT_EQ(running.load(), 2);
    gate.open();
    EXPECT_TRUE(wait_until([&] { return large_done == 4; }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(told[i] - 1, static_cast<int>(returned[i])) << "call " << i;
  }
  EXPECT_EQ(most.load(), 2);
}

// Waiting calls beyond the share queue; a plain call runs on a worker they leave free.
TEST(Workers, WaitingCallsTakeNoMoreThanTheirShare) {
  Gate gate;
  std::atomic<int> running{0}, most{0}, plain_done{0}, waiting_done{0};
  {
    Workers w(3, 2);
    for (int i = 0; i < 5; ++i) {
      w.submit(Waits::kOnOutside, [&, task = gate.held(running, most)] {
        task();
        ++waiting_done;
      });
    }
    ASSERT_TRUE(wait_until([&] { return running == 2; }));
    w.submit(Waits::kNothingOutside, [&] { ++plain_done; });
    EXPECT_TRUE(wait_until([&] { return plain_done == 1; }));
    EXPECT_EQ(running.load(), 2);
    gate.open();
    EXPECT_TRUE(wait_until([&] { return waiting_done == 5; }));
  }
  EXPECT_EQ(most.load(), 2);
}

// One worker runs the calls in the order they came, whatever their kind.
TEST(Workers, CallsRunInTheOrderTheyCame) {
  Gate gate;
  std::atomic<int> running{0}, most{0};
  std::mutex mutex;
  std::vector<int> order;
  {
    Workers w(1, 1);
    w.submit(Waits::kNothingOutside, gate.held(running, most));
    ASSERT_TRUE(wait_until([&] { return running == 1; }));
    for (int i = 0; i < 6; ++i) {
      w.submit(i % 3 == 0 ? Waits::kOnOutside : Waits::kNothingOutside, [&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
      });
    }
    gate.open();
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(mutex);
      return order.size() == 6;
    }));
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Calls of both kinds run below the thread that queues them, so a crowd of computing calls
// cannot take the network thread's share of a core.
TEST(Workers, CallsRunAFewNiceStepsBelowTheQueuingThread) {
  const int mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  std::atomic<int> plain{-100}, outside{-100};
  {
    Workers w(2, 1);
    w.submit(Waits::kNothingOutside, [&] { plain = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); });
    w.submit(Waits::kOnOutside, [&] { outside = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); });
    ASSERT_TRUE(wait_until([&] { return plain != -100 && outside != -100; }));
  }
  const int expected = std::min(mine + 5, 19);
  EXPECT_EQ(plain.load(), expected);
  EXPECT_EQ(outside.load(), expected);
}

// At the stop, calls no worker has taken are dropped, and what they hold is let go at once,
// while the calls running end first: a queue of calls cannot hold the host's exit.
TEST(Workers, CallsQueuedAtTheStopAreDroppedNotRun) {
  Gate gate;
  std::atomic<int> running{0}, most{0};
  auto workers = std::make_unique<Workers>(1, 1);
  workers->submit(Waits::kNothingOutside, gate.held(running, most));
  ASSERT_TRUE(wait_until([&] { return running.load() == 1; }));
  std::atomic<bool> ran{false};
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  EXPECT_EQ(workers->submit(Waits::kNothingOutside, [&ran, held = std::move(held)] { ran = true; }),
            Workers::Start::kWaitsForWorker);
  std::thread stopping([&] { workers.reset(); });
  EXPECT_TRUE(wait_until([&] { return watch.expired(); }, std::chrono::seconds(20))) << "the queued call was kept";
  gate.open();
  stopping.join();
  EXPECT_FALSE(ran) << "a call queued at the stop ran";
}

// A closed pool takes nothing more: its queued calls are dropped, never run, while the call
// under way runs to its end.
TEST(Workers, AClosedPoolTakesNoMoreCalls) {
  Workers pool(1, 1);
  Gate gate;
  std::atomic<int> running{0}, most{0}, ran_after{0};
  pool.submit(Waits::kNothingOutside, gate.held(running, most));
  ASSERT_TRUE(wait_until([&] { return running.load() == 1; }));
  auto held = std::make_shared<int>(0);
  const struct {
    Waits kind;
    CallSize size;
  } lanes[] = {{Waits::kNothingOutside, CallSize::kSmall},
               {Waits::kNothingOutside, CallSize::kLarge},
               {Waits::kOnOutside, CallSize::kSmall},
               {Waits::kOnOutside, CallSize::kLarge}};
  for (const auto& lane : lanes) {
    EXPECT_EQ(pool.submit(lane.kind, lane.size, [held, &ran_after](Workers::Start) { ++ran_after; }),
              Workers::Start::kWaitsForWorker);
  }
  pool.close();
  EXPECT_EQ(held.use_count(), 1) << "the queued calls were let go";
  gate.open();
  ASSERT_TRUE(wait_until([&] { return running.load() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ran_after.load(), 0);
}

}  // namespace
