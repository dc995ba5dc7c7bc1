// Waiting in tests without hanging them: a bounded poll, and a server thread that is stopped
// and joined however the test ends.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Polls `done` every millisecond for at most `limit`; true once it holds.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs `serve` on a thread; the destructor calls `stop` and joins, so an assertion that
// leaves the test early cannot leave the thread running (or end the process).
class ServingThread {
 public:
  ServingThread(std::function<void()> serve, std::function<void()> stop)
      : stop_(std::move(stop)), thread_(std::move(serve)) {}
  ~ServingThread() {
    stop_();
    if (thread_.joinable()) thread_.join();
  }
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

 private:
  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace testing_support
