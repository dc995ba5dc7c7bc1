// Background work runs on named jthreads whose loops check their stop token at every wait.
#pragma once

#include <cstddef>
#include <functional>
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

}  // namespace detail

// A pool of `workers` threads made for one call: task(i) runs for every i below n, at most
// `workers` at a time, and the results come back in index order. Every task runs and
// finishes, also after another failed; the failure of the lowest i is then rethrown. The
// calling thread only waits, unless no worker can start, when it runs the tasks itself.
template <class Task>
auto ordered_map(std::size_t n, unsigned workers, Task&& task)
    -> std::vector<std::invoke_result_t<Task&, std::size_t>> {
  using Result = std::invoke_result_t<Task&, std::size_t>;
  std::vector<std::optional<Result>> slots(n);
  detail::run_pool(n, workers, [&](std::size_t i) { slots[i].emplace(task(i)); });
  std::vector<Result> out;
  out.reserve(n);
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

}  // namespace common
