/*
 * Provides two clocks for tests and the scope objects that install them through common::set_clock
 * and later put the previous clock back. A sleep on FakeClock moves the time itself and returns,
 * whereas one on SteppedClock blocks its thread until advance() reaches its end or a stop is
 * requested.
 */
#include "testing/fake_clock.hpp"

#include <algorithm>
#include <thread>

#include "testing/waiting.hpp"

namespace testing_support {

double FakeClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

bool FakeClock::sleep_for(double seconds, std::stop_token stop) {
  // A stop requested beforehand leaves the time unmoved; one that arrives later still gives false,
  // but the time has moved.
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

double SteppedClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

bool SteppedClock::sleep_for(double seconds, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Sleeps can share length and end, and others may leave the list first, so the id finds this
  // one's entry again.
  const std::uint64_t id = next_id_++;
  const double end = now_ + std::max(seconds, 0.0);
  sleepers_.push_back({seconds, end, id});
  moved_.notify_all();
  // The wait releases mutex_, which lets advance() in. From 100, a sleep of 5 ends at 105:
  // advance(3) leaves it waiting and advance(2) wakes it.
  const bool woke = moved_.wait(lock, stop, [&] { return now_ >= end; });
  sleepers_.erase(std::find_if(sleepers_.begin(), sleepers_.end(), [id](const Sleeper& s) { return s.id == id; }));
  moved_.notify_all();
  return woke && !stop.stop_requested();
}

void SteppedClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += seconds;
  moved_.notify_all();
}

std::vector<double> SteppedClock::sleeping() {
  std::lock_guard lock(mutex_);
  std::vector<double> out;
  for (const Sleeper& s : sleepers_) out.push_back(s.length);
  return out;
}

bool SteppedClock::wait_sleeping(std::size_t n, std::chrono::milliseconds limit) {
  return wait_until([&] { return sleeping().size() >= n; }, limit);
}

ScopedSteppedClock::ScopedSteppedClock(double start)
    : clock_(std::make_shared<SteppedClock>(start)), previous_(common::set_clock(clock_)) {}

ScopedSteppedClock::~ScopedSteppedClock() { common::set_clock(previous_); }

}  // namespace testing_support
