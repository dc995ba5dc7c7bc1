// A snapshot from the broker's live chain, and the data layer's tolerant number reader.
#pragma once

#include <cstdint>
#include <optional>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// The value as a finite double, or nullopt (null, no number, NaN, an infinity). Booleans
// read as 1.0 / 0.0 and text is read as a decimal number.
std::optional<double> _f(const common::Json& value);

// True when the chain's open interest is in quantity (contracts times `lot`): at least 90 %
// of at least 8 positive whole oi / prevOi values are multiples of the lot.
bool _oi_in_quantity(const ChainSnapshot& snap, std::int64_t lot);

// The snapshot of one broker chain read at `now` (epoch seconds). The chain is not changed.
// A chain, row or leg that is not a record raises ValueError.
ChainSnapshot from_broker(const common::Json& chain, double now);

}  // namespace quendal
