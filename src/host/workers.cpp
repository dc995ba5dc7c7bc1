#include "host/workers.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "common/threads/threads.hpp"

namespace host {

Workers::Workers(std::size_t workers, std::size_t outside) {
  workers = std::max<std::size_t>(workers, 1);
  outside_ = std::clamp<std::size_t>(outside, 1, workers > 1 ? workers - 1 : 1);
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    threads_.push_back(common::start_thread("host-worker", [this](std::stop_token stop) { work(stop); }));
  }
}

Workers::~Workers() {
  for (auto& t : threads_) t.request_stop();
  for (auto& t : threads_) t.join();
}

void Workers::submit(Waits kind, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  auto& queue = kind == Waits::kNothingOutside ? plain_ : waiting_;
  queue.push_back({next_order_++, std::move(task)});
  wake_one();
}

void Workers::wake_one() {
  if (idle_.empty()) return;
  Idle* idle = idle_.back();
  idle_.pop_back();
  idle->woken = true;
  idle->wake.notify_one();
}

bool Workers::take(std::function<void()>& task, bool& outside) {
  const bool may_wait = !waiting_.empty() && outside_running_ < outside_;
  if (plain_.empty() && !may_wait) return false;
  outside = may_wait && (plain_.empty() || waiting_.front().order < plain_.front().order);
  auto& queue = outside ? waiting_ : plain_;
  task = std::move(queue.front().task);
  queue.pop_front();
  if (outside) ++outside_running_;
  return true;
}

void Workers::work(std::stop_token stop) {
  // A worker woken for a call must not preempt the network thread that woke it: with every
  // core busy computing, the network thread would wait its turn behind the calls and every
  // other client with it. The share of the processor stays what it was.
  sched_param batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  while (!stop.stop_requested()) {
    std::function<void()> task;
    bool outside = false;
    {
      std::unique_lock lock(mutex_);
      while (!take(task, outside)) {
        Idle me;
        idle_.push_back(&me);
        const bool woken = me.wake.wait(lock, stop, [&] { return me.woken; });
        if (!woken) {
          std::erase(idle_, &me);
          return;  // stopping
        }
      }
      // More waiting work than this worker takes: pass the word on.
      if (!plain_.empty() || (!waiting_.empty() && outside_running_ < outside_)) wake_one();
    }
    task();
    task = nullptr;  // what the call held is released before the next one is taken
    if (outside) {
      // A call that waited for the share may run now: this worker takes it (or passes it on).
      std::lock_guard lock(mutex_);
      --outside_running_;
    }
  }
}

}  // namespace host
