// The India sector member cache: the lists of the last load that brought any, refreshed
// on a background thread at most once every MEMBERS_TTL seconds of the clock.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/sectors/sectors.hpp"
#include "screener/screener.hpp"

namespace screener::detail {

class MemberCache {
 public:
  // Starts a named thread; common::start_thread unless a test counts or fails starts.
  using Starter = std::function<std::jthread(const std::string& name, std::function<void(std::stop_token)> body)>;

  // Finds the `sectors` module at the start of each load. A test hands its cache its own,
  // so it never swaps the process's module under the module cache's load.
  using Importer = std::function<std::optional<sectors::Constituents>()>;

  explicit MemberCache(Starter start, Importer import = &sectors::import_module);
  MemberCache();
  // A running load is stopped between two indices and joined.
  ~MemberCache();
  MemberCache(const MemberCache&) = delete;
  MemberCache& operator=(const MemberCache&) = delete;

  // sector_members() of this cache.
  SectorMembers get();
  // Waits for a running load to end (tests).
  void wait();
  // Ends a running load (its request to the exchange included) and joins it; no load
  // starts afterwards. The host calls it before the process ends.
  void stop();

 private:
  void _load_members(std::stop_token stop);
  void publish(std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> got);

  Starter start_;
  Importer import_;
  std::mutex mutex_;  // guards the fields below
  double at_ = 0.0;
  std::shared_ptr<const Members> data_;
  bool live_ = false;
  bool busy_ = false;
  bool stopped_ = false;
  std::jthread thread_;
};

// The module's cache, built on first use and never destroyed; the host stops its load
// before the process ends.
MemberCache& members_cache();

}  // namespace screener::detail
