// The header strip's market context of an underlying from the exchange's public pages.
#pragma once

#include <string>

#include "common/value/json.hpp"

namespace quendal {

// HeaderContext {spotPrev, vix, vixChg, fut, futExpiry, futChg}: best effort, a failing
// group of keys is left out; kept for 20 s. Shared: callers only read it.
common::Json nse_context(const std::string& symbol);

namespace detail {
void clear_nse_context_cache();
}  // namespace detail

}  // namespace quendal
