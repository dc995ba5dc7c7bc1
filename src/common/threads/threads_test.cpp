/*
 * Runs in_parallel, ordered_map and OrderedPool on real threads and checks what callers lean on:
 * items run once, results come back in index order, and of several failures the one with the
 * lowest index is rethrown. The callbacks record what happened in atomics owned by the test. The
 * asserts read those after the call has returned, so they rely on it blocking until its tasks are
 * done.
 */
#include "common/threads/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/waiting.hpp"

namespace common {
namespace {

TEST(InParallel, RunsEveryItemOnce) {
  for (std::size_t n : {0, 1, 15, 200}) {
    std::vector<std::atomic<int>> seen(n);
    in_parallel(n, "test-par", Parallelism{4, 8}, [&](std::size_t i) { seen[i].fetch_add(1); });
    // A count of 1 rules out both a skipped index (0) and one handed out twice (2).
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << "item " << i << " of " << n;
  }
}

TEST(InParallel, RethrowsTheLowestFailure) {
  try {
    in_parallel(300, "test-par", Parallelism{4, 8}, [](std::size_t i) {
      // Two indexes can throw, so the message shows which failure was chosen.
      if (i == 40 || i == 250) throw std::runtime_error("item " + std::to_string(i));
    });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 40");
  }
}

TEST(OrderedMap, ResultsInIndexOrderWithAtMostNInFlight) {
  for (std::size_t n : {0, 1, 7, 40}) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    const auto got = ordered_map(n, 4, [&](std::size_t i) {
      const int now = running.fetch_add(1) + 1;
      int seen = most.load();
      // Raises the high-water mark without a lock: a failed exchange reloads `seen`, so the loop
      // ends once this count is stored or another thread has stored one at least as high.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Pauses of 0, 200 and 400 microseconds let neighbours finish out of index order.
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 3)));
      running.fetch_sub(1);
      return std::to_string(i);
    });
    ASSERT_EQ(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(got[i], std::to_string(i)) << "result " << i << " of " << n;
    EXPECT_LE(most.load(), 4) << n << " tasks";
  }
}

// Task 1 fails only after task 5 has failed, so the later failure in time is the one
// rethrown, and only once every task has finished.
TEST(OrderedMap, EveryTaskFinishesThenTheFirstFailureInOrderIsRethrown) {
  std::atomic<bool> fifth_failed{false};
  std::vector<std::atomic<int>> finished(12);
  try {
    ordered_map(12, 4, [&](std::size_t i) {
      // The destructor runs on a return and on a throw alike, so tasks 1 and 5 set their flags
      // too.
      struct Done {
        std::atomic<int>& flag;
        ~Done() { flag.store(1); }
      } done{finished[i]};
      if (i == 5) {
        fifth_failed.store(true);
        throw std::runtime_error("task 5");
      }
      if (i == 1) {
        // Task 5 has to start while task 1 still waits here. A limit kept as a window of four from
        // the oldest unfinished task would admit tasks 1 to 4 and hold task 5 back.
        EXPECT_TRUE(testing_support::wait_until([&] { return fifth_failed.load(); }));
        throw std::runtime_error("task 1");
      }
      return static_cast<int>(i);
    });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 1");
  }
  for (std::size_t i = 0; i < finished.size(); ++i) EXPECT_EQ(finished[i].load(), 1) << "task " << i;
}

TEST(OrderedPool, ResultsInBatchOrderWithAtMostItsWorkersAtOnce) {
  OrderedPool pool("test-pool", 4);
  std::atomic<int> busy{0};
  std::atomic<int> most{0};
  for (int batch = 0; batch < 3; ++batch) {
    const auto got = pool.map<int>(8, [&](std::size_t i) {
      const int now = ++busy;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // Later items finish first, so the order can only come from the pool.
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (8 - static_cast<int>(i))));
      --busy;
      // The batch is part of the value (batch 2, item 3 gives 23), so a result left from an
      // earlier batch would show.
      return batch * 10 + static_cast<int>(i);
    });
    ASSERT_EQ(got.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], batch * 10 + i) << "batch " << batch << " item " << i;
  }
  EXPECT_LE(most.load(), 4);
  EXPECT_TRUE(pool.map<int>(0, [](std::size_t) { return 1; }).empty());
}

TEST(OrderedPool, FailureComesBackAfterTheWholeBatchAndThePoolGoesOn) {
  OrderedPool pool("test-pool", 2);
  std::atomic<int> ran{0};
  try {
    pool.map<int>(6, [&](std::size_t i) -> int {
      ++ran;
      if (i == 1 || i == 4) throw std::runtime_error("item " + std::to_string(i));
      return 0;
    });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 1");
  }
  // Items after a failed one still run, so the count reaches 6 although 1 and 4 throw.
  EXPECT_EQ(ran.load(), 6);
  EXPECT_EQ(pool.map<int>(2, [](std::size_t i) { return static_cast<int>(i); }), (std::vector<int>{0, 1}));
  // Closing twice must be harmless; a batch sent afterwards is refused with logic_error.
  pool.close();
  pool.close();
  EXPECT_THROW(pool.map<int>(1, [](std::size_t) { return 0; }), std::logic_error);
}

}  // namespace
}  // namespace common
