#include "testing/fake_clock.hpp"

#include <thread>

namespace testing_support {

double FakeClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

bool FakeClock::sleep_for(double seconds, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  {
    std::lock_guard lock(mutex_);
    if (seconds > 0) now_ += seconds;
  }
  // Let other threads run so loops that sleep on a fake clock still interleave.
  std::this_thread::yield();
  return !stop.stop_requested();
}

void FakeClock::set(double t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

void FakeClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += seconds;
}

ScopedFakeClock::ScopedFakeClock(double start)
    : clock_(std::make_shared<FakeClock>(start)), previous_(common::set_clock(clock_)) {}

ScopedFakeClock::~ScopedFakeClock() { common::set_clock(previous_); }

}  // namespace testing_support
