// Source routing: which source serves a request (the broker Dhan, the exchange's public
// chain, the store or the MOCK market), the expiries each offers, and the snapshot or the
// day's minutes a tool shows in live, historical and previous-day modes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "option_data/snapshot/snapshot.hpp"
#include "option_data/store/store.hpp"

namespace quendal {

using SeriesPtr = std::shared_ptr<const MinuteSeries>;

// "dhan", "nse" or "mock" for the requested source ("auto", any text, or empty).
std::string resolve_source(std::string_view source, const std::string& symbol = "");

// The ISO expiries the resolved source offers, oldest first; an empty day is today.
std::vector<std::string> expiries_for(const std::string& symbol, const std::string& source,
                                      const std::string& day = "");

// The current snapshot of a live source. Under Auto (`fallback`) a failed broker chain is
// replaced by a copy of the public one carrying "fallback": "Dhan: " + the broker's sentence.
SnapshotPtr live_any(const std::string& symbol, const std::string& expiry, const std::string& source,
                     bool fallback = false);

// The snapshot a tool shows: live now, or the minute `ts` (nullopt or 0: the last) of a
// stored or synthetic day. DataError "NO_DATA" when nothing is stored.
SnapshotPtr chain_at(const std::string& symbol, const std::string& expiry, const std::string& source,
                     const std::string& mode, const std::string& day, std::optional<double> ts,
                     bool fallback = false);

// The day's minutes, oldest first; may be empty.
SeriesPtr day_series(const std::string& symbol, const std::string& expiry, const std::string& source,
                     const std::string& day);

// The last minute stamped no later than ts + 30 s (the first when all are later; the last
// for no ts). DataError "NO_DATA" for an empty series.
SnapshotPtr _pick(const MinuteSeries* snaps, std::optional<double> ts);

// The store the stored modes read: STORE() unless another is installed (nullptr restores
// it); returns the previous one.
Store* set_routing_store(Store* store);

}  // namespace quendal
