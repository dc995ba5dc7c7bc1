// Wall-clock time for every module, replaceable in tests so a simulated session minute
// runs in milliseconds.
#pragma once

#include <memory>
#include <stop_token>

namespace common {

class Clock {
 public:
  virtual ~Clock() = default;
  // Epoch seconds with fraction.
  virtual double now() = 0;
  // Sleeps up to `seconds`; returns false when `stop` was requested first.
  virtual bool sleep_for(double seconds, std::stop_token stop) = 0;
};

double now();
// Sleeps `seconds` on the current clock; false when stopped early.
bool sleep_for(double seconds, std::stop_token stop = {});

// Installs `clock` for the whole process (nullptr restores the system clock) and returns
// the previous one.
std::shared_ptr<Clock> set_clock(std::shared_ptr<Clock> clock);

// The system clock as an object, for wrappers.
std::shared_ptr<Clock> system_clock();

}  // namespace common
