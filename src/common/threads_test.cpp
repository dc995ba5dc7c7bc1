/*
 * Checks in_parallel as reached through common/threads.hpp: the items run once for empty, small
 * and larger counts, and the lowest failing index decides the exception.
 */
#include "common/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace common {
namespace {

TEST(InParallel, RunsEveryItemOnce) {
  for (std::size_t n : {0, 1, 15, 200}) {
    std::vector<std::atomic<int>> seen(n);
    // Items touch separate atomics, so the callback needs no lock; `seen` must outlive the call.
    in_parallel(n, "test-par", Parallelism{4, 8}, [&](std::size_t i) { seen[i].fetch_add(1); });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << "item " << i << " of " << n;
  }
}

TEST(InParallel, RethrowsTheLowestFailure) {
  try {
    in_parallel(300, "test-par", Parallelism{4, 8}, [](std::size_t i) {
      if (i == 40 || i == 250) throw std::runtime_error("item " + std::to_string(i));
    });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 40");
  }
}

}  // namespace
}  // namespace common
