/*
 * Builds the exchange's public chain for one underlying, going to the network only when no
 * snapshot under 15 s old is cached. On a miss the live expiries, the chain reply and the lot are
 * had in turn and joined into one snapshot, which then gets its previous close, is enriched and is
 * totalled. Storing comes last, so a throw at any step leaves the cache as it was. The cache is
 * not held during the fetches, so two callers that miss together may both build.
 */
#include "option_data/sources/nse_live.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/text/text.hpp"
#include "common/threads/timed_cache.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/sources/nse_chain.hpp"
#include "option_data/sources/nse_context.hpp"
#include "option_data/sources/nse_expiries.hpp"
#include "option_data/sources/source_errors.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace quendal {

namespace {

// kReuse limits the age of a built snapshot, while kChainTtl is handed to the exchange module for
// the raw reply, so the two copies age separately.
constexpr double kReuse = 15.0;
constexpr double kChainTtl = 15.0;

using LiveKey = std::pair<std::string, std::string>;

// _NSE_LIVE: one lookup or one pair of stores under the lock, never a fetch.
common::TimedCache<LiveKey, SnapshotPtr>& cache() {
  static common::TimedCache<LiveKey, SnapshotPtr> c;
  return c;
}

std::string chosen_expiry(const std::string& symbol, const std::string& expiry, std::int64_t slot,
                          const std::vector<std::string>& expiries) {
  if (expiries.empty()) throw common::DataError("No " + symbol + " options on NSE.");
  if (expiry.empty()) {
    // With one listed expiry, slot 0 gives it and slot 1 throws, since 1 <= 1. The cast needs a
    // slot of 0 or more, which nse_live_chain checks first.
    if (expiries.size() <= static_cast<std::size_t>(slot)) {
      throw common::DataError(symbol + ": the next expiry is not listed yet.");
    }
    return expiries[static_cast<std::size_t>(slot)];
  }
  if (std::find(expiries.begin(), expiries.end(), expiry) == expiries.end()) {
    throw common::DataError(symbol + ": the " + expiry + " expiry is not live on NSE.");
  }
  return expiry;
}

// "2025-01-30" -> "30-Jan-2025".
std::string exchange_date(const std::string& iso) {
  const auto n = common::parse_iso_day(iso);
  if (!n) throw common::ValueError("'" + iso + "' is not a day (YYYY-MM-DD).");
  const common::CivilDate d = common::civil_date(*n);
  return (d.day < 10 ? "0" : "") + std::to_string(d.day) + "-" + std::string(common::month_abbr(d.month)) + "-" +
         std::to_string(d.year);
}

ellswin::Reply fetch_chain(const std::string& symbol, const std::string& expiry) {
  const bool index = std::find(INDEX_SYMBOLS.begin(), INDEX_SYMBOLS.end(), symbol) != INDEX_SYMBOLS.end();
  // A bare & in a symbol would start a new query parameter, so M&M goes out as M%26M.
  const std::string path = std::string("option-chain-v3?type=") + (index ? "Indices" : "Equity") +
                           "&symbol=" + common::percent_encode(symbol, "/") + "&expiry=" + exchange_date(expiry);
  try {
    return ellswin::nse_json(path, kChainTtl);
  } catch (const ellswin::NseError& e) {
    detail::rethrow_as_data_error(e);
  }
}

}  // namespace

SnapshotPtr nse_live_chain(const std::string& symbol, const std::string& expiry, std::int64_t slot) {
  if (slot < 0) throw common::ValueError("The expiry slot must be 0 or more.");
  // A request without an expiry is keyed by its slot, such as "#0", which cannot clash with an ISO
  // date.
  const LiveKey key{symbol, expiry.empty() ? "#" + std::to_string(slot) : expiry};
  if (auto hit = cache().get(key, common::now(), kReuse)) return *hit;
  const std::vector<std::string> expiries = nse_expiries(symbol);
  const std::string chosen = chosen_expiry(symbol, expiry, slot, expiries);
  const ellswin::Reply reply = fetch_chain(symbol, chosen);
  const auto [lot, lot_source] = nse_lot(symbol);
  auto snap = std::make_shared<ChainSnapshot>(
      from_nse(*reply, symbol, chosen, expiries, lot, lot_source, common::now()));
  // Tested before the store below, so an empty answer is not reused and the next call builds
  // again.
  if (snap->strikes.empty() || snap->spot == 0.0) {
    throw common::DataError("NSE sent an empty " + symbol + " option chain. It will come again in a little while.");
  }
  const std::optional<double> prev = _f(common::get(nse_context(symbol), "spotPrev"));
  snap->set<Key::spotPrev>(prev ? *prev : NULL_VALUE);
  enrich(*snap);
  aggregate(*snap);
  // Stored under the request's own key and under the expiry it led to: a call for slot 0 also
  // answers a later one for "2025-01-09". A call by date leaves the slot's key alone.
  cache().put_all({key, LiveKey{symbol, snap->expiry}}, snap, common::now());
  return snap;
}

namespace detail {

void clear_nse_caches() {
  cache().clear();
  clear_nse_context_cache();
}

}  // namespace detail

}  // namespace quendal
