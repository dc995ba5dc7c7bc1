// A clock that tests move by hand; sleeping advances it at once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "common/clock.hpp"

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

}  // namespace testing_support
