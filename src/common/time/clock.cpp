/*
 * Routes now and sleep_for through one process-wide clock in a mutex-guarded slot, which set_clock
 * swaps. Callers copy the pointer under the lock and use the clock after releasing it, so a long
 * sleep does not hold up others, and a clock replaced meanwhile lives until its callers are done.
 */
#include "common/time/clock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace common {

namespace {

class SystemClock final : public Clock {
 public:
  double now() override {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }

  bool sleep_for(double seconds, std::stop_token stop) override {
    if (seconds <= 0) return !stop.stop_requested();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Nothing notifies the condition variable and the predicate stays false, so the wait ends at
    // the deadline or on a stop request; the last test tells which.
    return !cv.wait_until(lock, stop, until, [] { return false; }) && !stop.stop_requested();
  }
};

std::shared_ptr<Clock>& slot() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Clock> current() {
  std::lock_guard lock(slot_mutex());
  return slot();
}

}  // namespace

std::shared_ptr<Clock> system_clock() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

double now() { return current()->now(); }

bool sleep_for(double seconds, std::stop_token stop) { return current()->sleep_for(seconds, stop); }

std::shared_ptr<Clock> set_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(slot_mutex());
  auto previous = slot();
  slot() = clock ? std::move(clock) : system_clock();
  return previous;
}

}  // namespace common
