/*
 * Shows that a give-back run on another thread empties this thread's idle kept value, however
 * large, and leaves a leased one as it was.
 */
#include "common/memory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/threads/thread_kept.hpp"

namespace common {
namespace {

TEST(GiveBackMemory, FreesWhatThreadsKeepUnlessItIsInUse) {
  ThreadKept<std::string> idle;
  ThreadKept<std::string> busy;
  *idle.lease() = std::string(4 << 20, 'x');
  auto held = busy.lease();
  *held = "in use";
  std::thread([] { give_back_memory(); }).join();  // the quiet moment comes on another thread
  EXPECT_EQ(*idle.lease(), "");
  EXPECT_EQ(*held, "in use");
}

}  // namespace
}  // namespace common
