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

// A resolved source: the broker Dhan, the exchange's public chain or the MOCK market.
enum class Source { kDhan, kNse, kMock };
// What a tool shows: the live chain, or a minute of a stored (or synthetic) day.
enum class Mode { kLive, kHistorical, kPreviousDay };
// Whether a failed broker chain may be replaced by the public one (the Auto source).
enum class Fallback { kNone, kPublicChain };

// The texts callers send: "nse" and "mock" name their source, any other text the broker;
// "live" and "prev" name their mode, any other text a historical day.
Source source_of(std::string_view resolved);
Mode mode_of(std::string_view text);

// One snapshot a tool asks for.
struct ChainRequest {
  std::string symbol;
  std::string expiry;  // empty: the nearest listed expiry
  Source source = Source::kDhan;
  Mode mode = Mode::kLive;
  std::string day;           // the stored day (MOCK: empty is the last session)
  std::optional<double> ts;  // the minute of a stored day; nullopt or 0: the last
  Fallback fallback = Fallback::kNone;
};

// One chain's day of minutes.
struct DayRequest {
  std::string symbol;
  std::string expiry;
  Source source = Source::kDhan;
  std::string day;
};

// "dhan", "nse" or "mock" for the requested source ("auto", any text, or empty).
std::string resolve_source(std::string_view source, const std::string& symbol = "");

// The ISO expiries the resolved source offers, oldest first; an empty day is today.
std::vector<std::string> expiries_for(const std::string& symbol, const std::string& source,
                                      const std::string& day = "");

// The current snapshot of a live source (the broker or the public chain). With
// Fallback::kPublicChain a failed broker chain is replaced by a copy of the public one
// carrying "fallback": "Dhan: " + the broker's sentence.
SnapshotPtr live_any(const std::string& symbol, const std::string& expiry, Source source,
                     Fallback fallback = Fallback::kNone);

// The snapshot a tool shows: live now, or the minute `ts` of a stored or synthetic day.
// DataError "NO_DATA" when nothing is stored.
SnapshotPtr chain_at(const ChainRequest& request);

// The day's minutes, oldest first; may be empty.
SeriesPtr day_series(const DayRequest& request);

// The last minute stamped no later than ts + 30 s (the first when all are later; the last
// for no ts). DataError "NO_DATA" for an empty series.
SnapshotPtr _pick(const MinuteSeries* snaps, std::optional<double> ts);

namespace detail {
// Test seam. The store the stored modes read: STORE() unless another is installed (nullptr
// restores it); returns the previous one.
Store* set_routing_store(Store* store);
}  // namespace detail

}  // namespace quendal
