// The module's mutable tables and their lock. Each is touched only for one lookup or one
// store at a time, never across a request or a file operation.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>

#include "feeds/hallix/hallix.hpp"

namespace hallix::detail {

struct SearchEntry {
  double fetched_at = 0.0;
  Json rows;
};

struct State {
  std::mutex lock;  // _LOCK: plain, never held twice
  std::map<std::string, GridPair> grid;
  std::map<std::string, SearchEntry> search;
  std::deque<std::string> search_order;  // keys of `search`, earliest insert first
  std::map<std::string, std::string> logo_sources;
  std::map<std::string, double> logo_missing;
};

State& state();

// At most four logo fetches at once; always taken before the lock.
std::counting_semaphore<4>& logo_slots();

}  // namespace hallix::detail
