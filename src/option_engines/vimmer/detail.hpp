// Snapshot reading shared by the unusual-activity engine's files.
#pragma once

#include "common/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace vimmer::detail {

// ValueError naming `k` when the snapshot lacks it.
void require(const quendal::ChainSnapshot& snap, quendal::Key k);

// The snapshot's time truncated toward zero; the key is required.
std::int64_t whole_ts(const quendal::ChainSnapshot& snap);

// A stored value as the snapshot holds it: whole-number columns come back as integers.
common::Json stored(double v, bool whole);

}  // namespace vimmer::detail
