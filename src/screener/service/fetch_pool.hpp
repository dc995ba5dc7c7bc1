// A small pool of named worker threads for the screener's background fetches. Threads start
// with the first task; stop() drops what is queued, asks the running tasks to stop through
// their token and joins every worker, so no fetch outlives the object that owns the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace screener::detail {

class FetchPool {
 public:
  using Task = std::function<void(std::stop_token)>;

  // `name` is the workers' thread name (the OS cuts it to 15 characters).
  FetchPool(std::string name, int workers);
  ~FetchPool();
  FetchPool(const FetchPool&) = delete;
  FetchPool& operator=(const FetchPool&) = delete;

  // Queues `task`; false once the pool is stopped. Throws std::system_error when no worker
  // can be started.
  bool submit(Task task);
  // Idempotent; returns once every worker has ended.
  void stop();

 private:
  void work(std::stop_token stop);
  void start_workers();

  const std::string name_;
  const int workers_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Task> queue_;
  bool stopped_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace screener::detail
