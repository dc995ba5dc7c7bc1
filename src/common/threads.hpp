// Background work runs on named jthreads whose loops check their stop token at every wait.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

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

}  // namespace common
