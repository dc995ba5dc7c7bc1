// Which entries may wait on outside things (the network, the MT5 Bridge): those calls get
// only a share of the served host's workers, and the bridge's calls workers of their own.
#pragma once

#include <span>
#include <string_view>

#include "host/workers.hpp"

namespace host {

// kNothingOutside for the modules and entries known to compute from what they are sent and
// the local data folder alone; kOnBridge for the MT5 Bridge's; every other entry, a new
// module's included, may wait.
Waits waits_outside(std::string_view entry);

// The modules known to be local, for the check that each is one the host has.
std::span<const std::string_view> local_modules();

}  // namespace host
