// How the live sources reach the minute recorder: its schedule query and its
// store-a-live-minute step, replaceable so tests can script them.
#pragma once

#include <functional>
#include <string>

#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

struct LiveHooks {
  // Seconds until the recorder next reads `symbol`, in [0, 60), or -1 when it does not.
  std::function<double(const std::string& symbol)> record_due;
  // Stores the live minute if the recorder has not; returns whether it stored.
  std::function<bool(const SnapshotPtr& snap)> maybe_record;
};

namespace detail {
// Test seam. Installs the hooks (an empty function means the recorder's own) and returns
// the previous ones.
LiveHooks set_live_hooks(LiveHooks hooks);
}  // namespace detail

// The installed hooks, else the recorder's record_due and maybe_record.
double live_record_due(const std::string& symbol);
bool live_maybe_record(const SnapshotPtr& snap);

}  // namespace quendal
