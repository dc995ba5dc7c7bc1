// A stop may come when memory is short, so what the host's parts do as they go allocates
// nothing: a bad_alloc thrown from a destructor ends the process. Allocations are counted on
// the thread that runs the destructor, through a replaced operator new (so this file has an
// executable of its own).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "host/workers.hpp"
#include "testing/waiting.hpp"

namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using host::CallSize;
using host::Waits;
using host::Workers;
using testing_support::wait_until;

// The pool goes with a call running and calls queued in every lane.
TEST(Destructors, APoolGoesWithoutAllocating) {
  auto pool = std::make_unique<Workers>(1, 1);
  std::atomic<bool> running{false}, release{false};
  pool->submit(Waits::kNothingOutside, [&] {
    running = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(wait_until([&] { return running.load(); }));
  auto held = std::make_shared<int>(0);
  for (const Waits kind : {Waits::kNothingOutside, Waits::kOnOutside}) {
    for (const CallSize size : {CallSize::kSmall, CallSize::kLarge}) {
      pool->submit(kind, size, [held](Workers::Start) {});
    }
  }
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  counting = true;
  pool.reset();
  counting = false;
  releaser.join();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
