// The broker's live chain as an enriched, totalled snapshot with its previous close, kept
// a few seconds so the pages and the minute recorder share one broker reading.
#pragma once

#include <cstdint>
#include <string>

#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// How old a reading live_chain may hand back: kFresh is the recorder's reading at its fixed
// second, kCached a page's reading.
enum class Freshness { kCached, kFresh };

// The current chain of `symbol`: of `expiry`, or of the `slot`-th listed expiry when it
// is empty. DataError with the broker's sentence when the reading fails.
SnapshotPtr live_chain(const std::string& symbol, const std::string& expiry = "", std::int64_t slot = 0,
                       const std::string& exchange = "NSE", Freshness freshness = Freshness::kCached);

// Whether live_chain would serve (symbol, expiry) from its cache under the plain 3 s rule.
bool live_cached(const std::string& symbol, const std::string& expiry);

// When the process last asked the broker for an option chain (epoch seconds, 0 before the
// first call): the broker allows one such call every 3 s across every caller.
double last_broker_chain_call();

namespace detail {
void clear_live_cache();
}  // namespace detail

}  // namespace quendal
