// A clock that tests move by hand; sleeping advances it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "common/time/clock.hpp"

namespace testing_support {

class FakeClock final : public common::Clock {
 public:
  explicit FakeClock(double start) : now_(start) {}

  double now() override;
  bool sleep_for(double seconds, std::stop_token stop) override;

  void set(double t);
  void advance(double seconds);

 private:
  std::mutex mutex_;
  double now_;
};

// Installs a FakeClock for the scope of a test and restores the previous clock after.
class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(double start);
  ~ScopedFakeClock();
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

  FakeClock& clock() { return *clock_; }

 private:
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<common::Clock> previous_;
};

// A clock that only the test moves: a sleep waits (really) until the test has advanced the
// time to its end or the sleeper is stopped, so a background loop's pauses can be watched
// and stepped through one by one.
class SteppedClock final : public common::Clock {
 public:
  explicit SteppedClock(double start) : now_(start) {}

  double now() override;
  bool sleep_for(double seconds, std::stop_token stop) override;

  void advance(double seconds);
  // The lengths of the sleeps now waiting, in the order they began.
  std::vector<double> sleeping();
  // Waits, at most `limit` of real time, until `n` sleeps are waiting.
  bool wait_sleeping(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  struct Sleeper {
    double length;
    double end;
    std::uint64_t id;
  };
  std::mutex mutex_;
  std::condition_variable_any moved_;
  double now_;
  std::uint64_t next_id_ = 0;
  std::vector<Sleeper> sleepers_;
};

// Installs a SteppedClock for the scope of a test and restores the previous clock after.
class ScopedSteppedClock {
 public:
  explicit ScopedSteppedClock(double start);
  ~ScopedSteppedClock();
  ScopedSteppedClock(const ScopedSteppedClock&) = delete;
  ScopedSteppedClock& operator=(const ScopedSteppedClock&) = delete;

  SteppedClock& clock() { return *clock_; }

 private:
  std::shared_ptr<SteppedClock> clock_;
  std::shared_ptr<common::Clock> previous_;
};

}  // namespace testing_support
