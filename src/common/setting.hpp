// A setting read and replaced from any thread: the service addresses tests point at a
// loopback server.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace common {

template <class T>
class Guarded {
 public:
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  void set(T value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
  }
  // A copy, so a caller never reads while another thread replaces the value.
  T get() const {
    std::lock_guard guard(lock_);
    return value_;
  }

 private:
  mutable std::mutex lock_;
  T value_;
};

using TextSetting = Guarded<std::string>;

}  // namespace common
