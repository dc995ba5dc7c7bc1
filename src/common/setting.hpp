// A setting read and replaced from any thread: the service addresses tests point at a
// loopback server.
#pragma once

#include <cstdlib>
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

// The environment variable `name` when it is set and not empty, else `fallback`: a service
// address given to the host process (OSTREVANE_<SERVICE>_URL).
inline std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::move(fallback);
}

}  // namespace common
