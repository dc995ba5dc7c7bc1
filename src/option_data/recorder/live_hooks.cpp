/*
 * Routes the live sources' two recorder calls through replaceable hooks. Each call copies the
 * hooks under the lock and runs the copy after releasing it, so a hook may itself install others
 * without deadlock. An empty hook falls through to the recorder's own function.
 */
#include "option_data/recorder/live_hooks.hpp"

#include <mutex>

#include "option_data/recorder/maybe_record.hpp"
#include "option_data/recorder/record_schedule.hpp"

namespace quendal {

namespace {

struct Installed {
  std::mutex lock;
  LiveHooks hooks;
};

Installed& installed() {
  static Installed i;
  return i;
}

LiveHooks current() {
  std::lock_guard guard(installed().lock);
  return installed().hooks;
}

}  // namespace

LiveHooks detail::set_live_hooks(LiveHooks hooks) {
  std::lock_guard guard(installed().lock);
  LiveHooks previous = installed().hooks;
  installed().hooks = std::move(hooks);
  return previous;
}

double live_record_due(const std::string& symbol) {
  LiveHooks h = current();
  return h.record_due ? h.record_due(symbol) : record_due(symbol);
}

bool live_maybe_record(const SnapshotPtr& snap) {
  LiveHooks h = current();
  // The fallback leaves `exact` at false, so the page-reading rules apply.
  return h.maybe_record ? h.maybe_record(snap) : maybe_record(snap);
}

}  // namespace quendal
