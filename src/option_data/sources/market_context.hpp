// The header strip's market context of a Dhan underlying: previous close, India VIX and
// the near-month future from one broker quote call, best effort, kept for 5 s.
#pragma once

#include <string>

#include "common/value/json.hpp"

namespace quendal {

// HeaderContext {spotPrev, vix, fut, futExpiry, futChg, vixChg}; keys it could not get are
// missing or null. Never fails; the record is shared, callers only read it.
common::Json market_context(const std::string& symbol);

namespace detail {
void clear_market_context_cache();
}  // namespace detail

}  // namespace quendal
