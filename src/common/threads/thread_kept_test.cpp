/*
 * Checks that a kept value survives between leases, is freed by a release only while no lease is
 * held, and leaves the registry when its thread ends.
 */
#include "common/threads/thread_kept.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace common {
namespace {

// The temporary lease lasts until the string has been copied out, so the copy is made under the
// lock.
std::string leased(ThreadKept<std::string>& kept) { return *kept.lease(); }

TEST(ThreadKept, AValueStaysUntilReleasedAndComesBackFresh) {
  ThreadKept<std::string> kept;
  *kept.lease() = "warm";
  EXPECT_EQ(leased(kept), "warm");
  // At least one, as the count covers the whole process.
  EXPECT_GE(release_thread_kept(), 1U);
  EXPECT_EQ(leased(kept), "");
}

TEST(ThreadKept, AValueInUseIsNotFreedUnderItsThread) {
  ThreadKept<std::string> kept;
  {
    auto lease = kept.lease();
    *lease = "warm";
    // Released from another thread because this one holds the value's mutex, and try_lock on a
    // std::mutex the caller already owns is undefined.
    std::thread([] { release_thread_kept(); }).join();
    EXPECT_EQ(*lease, "warm");
  }
  EXPECT_EQ(leased(kept), "warm");
  std::thread([] { release_thread_kept(); }).join();
  EXPECT_EQ(leased(kept), "");
}

TEST(ThreadKept, AThreadThatEndsTakesItsValuesOffTheRegistry) {
  std::thread([] {
    thread_local ThreadKept<std::string> kept;
    *kept.lease() = std::string(1 << 20, 'x');
  }).join();
  // Under the sanitizers, a value left on the registry would be freed here after its end.
  release_thread_kept();
}

}  // namespace
}  // namespace common
