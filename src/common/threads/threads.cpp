/*
 * Spreads indexed work over threads, either made for one call or kept in an OrderedPool. The
 * per-call functions hand out indices from an atomic counter; the pool queues closures under a
 * mutex, and its workers take them in order. In each case a failure is stored in the slot of its
 * index, and the lowest one is rethrown only after the threads have stopped using the caller's
 * locals. part_workers keeps one such pool for the process, started on first use.
 */
#include "common/threads/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <vector>

#include "common/net/http.hpp"
#include "common/threads/thread_kept.hpp"

namespace common {

namespace {

// The failure a loop in index order would have met first, if any.
void rethrow_first(const std::vector<std::exception_ptr>& errors) {
  for (const auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace

namespace {

// Changes the process-wide default, which applies to threads created later without attributes of
// their own. If the current default cannot be read, it stays as it is.
[[maybe_unused]] void set_default_stack(std::size_t bytes) {
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  pthread_attr_setstacksize(&attr, bytes);
  pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

}  // namespace

std::jthread start_thread(const std::string& name, std::function<void(std::stop_token)> body) {
  return std::jthread([name, body = std::move(body)](std::stop_token stop) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    body(stop);
  });
}

void reserve_thread_stacks(std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)bytes;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  (void)bytes;
#else
  set_default_stack(bytes);
#endif
#else
  set_default_stack(bytes);
#endif
}

void in_parallel(std::size_t n, const std::string& name, Parallelism limits,
                 const std::function<void(std::size_t)>& work) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t per_worker = std::max<std::size_t>(1, limits.items_per_worker);
  // With 8 cores, the default limits and n = 40, this is min(8, 40 / 16 + 1, 40) = 3: two helpers
  // and the caller. For n = 0 it is 0, and no helper starts.
  const std::size_t workers =
      std::min<std::size_t>({std::min(cores, std::max(1U, limits.max_workers)), n / per_worker + 1, n});
  std::vector<std::exception_ptr> errors(n);
  std::atomic<std::size_t> next{0};
  // The value n means that nothing has failed yet.
  std::atomic<std::size_t> first_failed{n};
  auto run = [&] {
    // Indices come out increasing, so once one lies past a failure every later one does.
    for (std::size_t i = next.fetch_add(1); i < n && i <= first_failed.load(); i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
        std::size_t seen = first_failed.load();
        // Lowers first_failed to i but never raises it: after a failure at 3, a late one at 5
        // changes nothing. A failed exchange reloads `seen`, so the comparison is made afresh.
        while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(workers);
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      helpers.push_back(start_thread(name, [&run](std::stop_token) { run(); }));
    } catch (const std::system_error&) {
      break;  // fewer helpers; the calling thread still does every item left
    }
  }
  run();
  // The helpers refer to `run` and the locals it captures, so they must end before this frame
  // does.
  for (auto& h : helpers) h.join();
  rethrow_first(errors);
}

namespace detail {

// Unlike in_parallel, a failure does not stop the counter, so the remaining tasks still run.
void run_pool(std::size_t n, unsigned workers, const std::function<void(std::size_t)>& work) {
  std::vector<std::exception_ptr> errors(n);
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  std::vector<std::jthread> pool;
  // Zero workers count as one, and there are never more threads than tasks.
  const std::size_t count = std::min<std::size_t>(std::max(1U, workers), n);
  pool.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    try {
      // Each thread gets a copy of `run`, but its captures are references, so all of them share
      // one counter and one error list.
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // fewer workers share the tasks
    }
  }
  if (pool.empty()) run();
  for (auto& worker : pool) worker.join();
  rethrow_first(errors);
}

}  // namespace detail

OrderedPool::OrderedPool(const std::string& name, unsigned workers, std::stop_token stop) : stop_(std::move(stop)) {
  for (unsigned i = 0; i < std::max(1U, workers); ++i) {
    try {
      threads_.push_back(start_thread(name, [this](std::stop_token own) { work(own); }));
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;
      break;  // the workers that started share the batches
    }
  }
}

OrderedPool::~OrderedPool() { close(); }

// Swapping the list out under the lock makes run_all refuse new batches and gives a second call
// nothing to join. The joins happen outside the lock because workers need the mutex to finish.
void OrderedPool::close() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard guard(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.request_stop();
  ready_.notify_all();
  for (auto& t : threads) t.join();
}

// The queued closures refer to `task` and `errors` in this frame, so it may not return before they
// have run. A task must not hand a batch to its own pool: running_ still counts that task, and the
// wait would never end.
void OrderedPool::run_all(std::size_t n, const std::function<void(std::size_t)>& task) {
  std::vector<std::exception_ptr> errors(n);
  {
    std::lock_guard guard(mutex_);
    if (threads_.empty()) throw std::logic_error("The worker pool is closed.");
    for (std::size_t i = 0; i < n; ++i) {
      queue_.push_back([&task, &errors, i] {
        try {
          task(i);
        } catch (...) {
          errors[i] = std::current_exception();
        }
      });
    }
    // Raised under the same lock that queues the tasks, so no worker can lower it first.
    running_ += n;
  }
  ready_.notify_all();
  {
    std::unique_lock guard(mutex_);
    // running_ counts the whole pool, so a batch handed in meanwhile by another thread prolongs
    // this wait too.
    finished_.wait(guard, [this] { return running_ == 0; });
  }
  rethrow_first(errors);
}

void OrderedPool::work(std::stop_token own) {
  // `stop_` is the job's token and affects the requests of tasks; `own` is the worker's token and
  // ends this loop.
  const http::StopScope requests(stop_);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock guard(mutex_);
      // A closing pool still ends what was handed to it: run_all waits for every task.
      ready_.wait(guard, own, [this] { return !queue_.empty(); });
      // The wait returns with an empty queue only when a stop was requested, so this is the
      // worker's exit.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // What a task builds is often freed on the thread that handed it out, into this
    // thread's heap: the heap is marked, so the quiet moment trims it as well.
    mark_thread_heap();
    task();
    {
      std::lock_guard guard(mutex_);
      // Lowered after the task has stored any error, and under the mutex, so run_all sees that
      // error once it reads 0.
      --running_;
    }
    finished_.notify_all();
  }
}

namespace {

std::atomic<bool> part_workers_up{false};

// The flag goes up after the pool member is built and comes down before that member is destroyed,
// since a destructor's body runs ahead of its members' destructors.
struct PartWorkers {
  OrderedPool pool{"part-workers", static_cast<unsigned>(part_worker_count())};
  PartWorkers() { part_workers_up = true; }
  ~PartWorkers() { part_workers_up = false; }
};

}  // namespace

std::size_t part_worker_count() {
  // hardware_concurrency may report 0 when it does not know, which gives 2 here; 64 cores give 16.
  static const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
  return n;
}

OrderedPool* part_workers() {
  try {
    static PartWorkers workers;  // a start that failed is tried again on the next call
    return &workers.pool;
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// Reads the flag alone, so asking does not start the pool.
bool part_workers_alive() { return part_workers_up; }

}  // namespace common
