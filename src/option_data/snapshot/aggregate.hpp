// Whole-chain totals of a snapshot and the band cut that the recorder stores.
#pragma once

#include <cstdint>

#include "option_data/snapshot/constants.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// Works out the totals, stores them as the snapshot's `agg` and returns them.
Agg aggregate(ChainSnapshot& snap);

// A copy holding `each_side` strikes either side of the ATM strike of `spot`, with the
// whole-chain `agg` carried unchanged; the input itself when it has no strikes.
SnapshotPtr trim(const SnapshotPtr& snap, std::int64_t each_side = STORE_BAND);

}  // namespace quendal
