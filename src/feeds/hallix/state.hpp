// The module's mutable tables and their lock. Each is touched only for one lookup or one
// store at a time, never across a request or a file operation.
#pragma once

#include <map>
#include <mutex>
#include <semaphore>
#include <string>

#include "common/threads/timed_cache.hpp"
#include "feeds/hallix/hallix.hpp"

namespace hallix::detail {

// Searches kept; a new one beyond this pushes out the earliest.
constexpr std::size_t SEARCH_KEEP = 300;

struct State {
  std::mutex lock;  // _LOCK: plain, never held twice
  std::map<std::string, GridPair> grid;
  common::TimedCache<std::string, Json> search{SEARCH_KEEP};  // rows by query, under a lock of its own
  std::map<std::string, std::string> logo_sources;
  std::map<std::string, double> logo_missing;
};

State& state();

// At most four logo fetches at once; always taken before the lock.
std::counting_semaphore<4>& logo_slots();

}  // namespace hallix::detail
