// The exchange's public live chain of one underlying and expiry, enriched and totalled
// like the broker's, each built snapshot reused for 15 s.
#pragma once

#include <cstdint>
#include <string>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// The chain of `expiry`, or of the `slot`-th live expiry when it is empty; DataError with
// a sentence for the user when it cannot be had.
SnapshotPtr nse_live_chain(const std::string& symbol, const std::string& expiry = "", std::int64_t slot = 0);

namespace detail {
// Empties the live chain and context caches between tests.
void clear_nse_caches();
}  // namespace detail

}  // namespace quendal
