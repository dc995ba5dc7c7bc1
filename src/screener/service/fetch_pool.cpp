#include "screener/service/fetch_pool.hpp"

#include <system_error>
#include <utility>

#include "common/threads/threads.hpp"

namespace screener::detail {

FetchPool::FetchPool(std::string name, int workers) : name_(std::move(name)), workers_(workers) {}

FetchPool::~FetchPool() { stop(); }

void FetchPool::start_workers() {
  for (int i = 0; i < workers_; ++i) {
    try {
      threads_.push_back(common::start_thread(name_, [this](std::stop_token stop) { work(stop); }));
    } catch (const std::system_error&) {
      // The workers that did start share the queue; with none the task cannot be taken.
      if (threads_.empty()) throw;
      return;
    }
  }
}

bool FetchPool::submit(Task task) {
  {
    std::lock_guard guard(mutex_);
    if (stopped_) return false;
    if (threads_.empty()) start_workers();
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void FetchPool::stop() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard guard(mutex_);
    stopped_ = true;
    queue_.clear();
    threads.swap(threads_);
  }
  for (auto& t : threads) t.request_stop();
  ready_.notify_all();
  for (auto& t : threads) t.join();
}

void FetchPool::work(std::stop_token stop) {
  for (;;) {
    Task task;
    {
      std::unique_lock guard(mutex_);
      ready_.wait(guard, stop, [this] { return !queue_.empty(); });
      if (stop.stop_requested()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task handles its own failures; one that escapes must not end the worker.
    try {
      task(stop);
    } catch (...) {
    }
  }
}

}  // namespace screener::detail
