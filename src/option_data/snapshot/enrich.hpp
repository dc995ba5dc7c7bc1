// Forward, time to expiry and Black-76 implied volatility of a chain snapshot.
#pragma once

#include <optional>

#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// Adds `fwd`, `T` and the solved `iv` columns in place and sets `ivSolved`; a snapshot that
// already carries a non-zero `fwd`, a `T` and `ivSolved` is returned untouched. Without `r`
// the settings' rate is read. A missing required key raises ValueError.
ChainSnapshot& enrich(ChainSnapshot& snap, std::optional<double> r = std::nullopt);

// The mean of the call and put IV present at the ATM strike of `fwd` (else `spot`);
// nullopt when the chain is empty or neither IV is there.
std::optional<double> atm_iv(const ChainSnapshot& snap);

}  // namespace quendal
