// Background work runs on named jthreads whose loops check their stop token at every wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

// Starts `body(stop_token)` on a jthread whose OS name is `name` cut to 15 characters.
// Throws std::system_error when the thread cannot start.
std::jthread start_thread(const std::string& name, std::function<void(std::stop_token)> body);

// Threads started from now on reserve `bytes` of stack (the system's default is 8 MiB a
// thread, which a host of a hundred threads holds in address space however little it
// uses). Sanitizer builds keep the default: their frames are several times larger.
void reserve_thread_stacks(std::size_t bytes);

// How many threads in_parallel may use: at most `max_workers` (the calling thread
// included), and one per `items_per_worker` items.
struct Parallelism {
  unsigned max_workers = 8;
  std::size_t items_per_worker = 16;
};

// Runs work(i) for every i below n, the calling thread included, and joins the helpers
// (named `name`) before returning. A failure is rethrown as a loop in order would have met
// it: the error of the lowest i that failed. Items past a failed one need not run. A
// helper that cannot start leaves its share to the others.
void in_parallel(std::size_t n, const std::string& name, Parallelism limits,
                 const std::function<void(std::size_t)>& work);

namespace detail {

// Runs work(i) for every i below n on at most `workers` unnamed threads made for this call
// and joins them all; then rethrows the failure of the lowest i that failed.
void run_pool(std::size_t n, unsigned workers, const std::function<void(std::size_t)>& work);

// Hands `run` a step that keeps task(i) in slot i, then gives the kept results by index.
// `run` must call the step once for every i below n, or throw.
template <class Result, class Run, class Task>
std::vector<Result> results_by_index(std::size_t n, Run&& run, Task& task) {
  std::vector<std::optional<Result>> slots(n);
  run([&](std::size_t i) { slots[i].emplace(task(i)); });
  std::vector<Result> out;
  out.reserve(n);
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

}  // namespace detail

// A pool of `workers` threads made for one call: task(i) runs for every i below n, at most
// `workers` at a time, and the results come back in index order. Every task runs and
// finishes, also after another failed; the failure of the lowest i is then rethrown. The
// calling thread only waits, unless no worker can start, when it runs the tasks itself.
template <class Task>
auto ordered_map(std::size_t n, unsigned workers, Task&& task)
    -> std::vector<std::invoke_result_t<Task&, std::size_t>> {
  using Result = std::invoke_result_t<Task&, std::size_t>;
  return detail::results_by_index<Result>(
      n, [&](const std::function<void(std::size_t)>& step) { detail::run_pool(n, workers, step); }, task);
}

// A fixed set of named workers kept for a whole job that hands out its work in batches
// (ordered_map makes its threads anew on every call): `map` runs a batch and gives its
// results in the batch's own order once every task of it has ended. The workers are
// joined by close() or the destructor, so none outlives the job; while
// `stop` is requested, every request a task sends fails at once (common::http::StopScope).
class OrderedPool {
 public:
  // Throws std::system_error when not one worker can start.
  OrderedPool(const std::string& name, unsigned workers, std::stop_token stop = {});
  ~OrderedPool();
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // f(0) ... f(n - 1) on the workers; after all of them have ended, the error of the lowest
  // index that failed is rethrown, else the results come back by index.
  template <class R>
  std::vector<R> map(std::size_t n, const std::function<R(std::size_t)>& f) {
    return detail::results_by_index<R>(
        n, [&](const std::function<void(std::size_t)>& step) { run_all(n, step); }, f);
  }

  // Idempotent: joins the workers; no task is running once it returns.
  void close();

 private:
  void run_all(std::size_t n, const std::function<void(std::size_t)>& task);
  void work(std::stop_token own);

  std::stop_token stop_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::condition_variable finished_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  std::vector<std::jthread> threads_;
};

// The kept workers that read and write the parts of one large request or reply (a long
// candle list read in parts, long reply lists written apart), one per core (2 to 16),
// started by the first use: a call then costs no thread start. Their tasks send no
// request. Null when not one worker can start (the work is then done in place).
OrderedPool* part_workers();
// How many part_workers there are (or would be).
std::size_t part_worker_count();
// False before the first use and once the workers are gone (at exit): work is then done in
// place.
bool part_workers_alive();

}  // namespace common
