// How the live sources reach the minute recorder without depending on it: the recorder
// installs its schedule query and its store-a-live-minute step here when it is built.
// Until then no minute is due and nothing is stored.
#pragma once

#include <functional>
#include <string>

#include "option_data/snapshot.hpp"

namespace quendal {

struct LiveHooks {
  // Seconds until the recorder next reads `symbol`, in [0, 60), or -1 when it does not.
  std::function<double(const std::string& symbol)> record_due;
  // Stores the live minute if the recorder has not; returns whether it stored.
  std::function<bool(const SnapshotPtr& snap)> maybe_record;
};

// Installs the hooks (an empty function keeps the default) and returns the previous ones.
LiveHooks set_live_hooks(LiveHooks hooks);

// The installed hooks, or "not due" (-1) and "not stored".
double live_record_due(const std::string& symbol);
bool live_maybe_record(const SnapshotPtr& snap);

}  // namespace quendal
