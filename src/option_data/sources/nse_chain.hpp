// A snapshot from one reply of the exchange's public option chain, of the same shape as
// the broker's: counts in contracts, previous close and OI derived from the changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// Pure: reads only its arguments. A reply outside the chain's shape raises ValueError.
ChainSnapshot from_nse(const common::Json& data, const std::string& symbol, const std::string& expiry,
                       const std::vector<std::string>& expiries, std::int64_t lot, const std::string& lot_source,
                       double now);

}  // namespace quendal
