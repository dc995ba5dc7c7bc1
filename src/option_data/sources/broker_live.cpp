/*
 * Serves an option chain as a finished snapshot, from a short-lived cache when it can and from the
 * broker otherwise. live_chain forms a key, lets reusable judge the entry's age and, on a miss,
 * reads the chain, adds the previous close, enriches, totals and stores it. An exception on the
 * way leaves the cache as it was. Pages and the recorder share the entries but accept different
 * ages.
 */
#include <atomic>
#include "option_data/sources/broker_live.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "common/time/clock.hpp"
#include "common/threads/timed_cache.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/sources/closes.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/recorder/live_hooks.hpp"
#include "option_data/sources/market_context.hpp"
#include "option_data/sources/source_errors.hpp"
#include "platform/brokers/session.hpp"

namespace quendal {

namespace {

constexpr double kPageReuse = 3.0;
constexpr double kFreshReuse = 0.5;
constexpr double kRecorderReuse = 10.0;
constexpr double kRecorderDue = 3.3;

using LiveKey = std::pair<std::string, std::string>;

// _LIVE and _LIVE_LOCK: held for one lookup or one pair of writes, never for a reading.
using LiveCache = common::TimedCache<LiveKey, SnapshotPtr>;
using Entry = LiveCache::Stamped;

LiveCache& live() {
  static LiveCache c;
  return c;
}

std::optional<Entry> lookup(const LiveKey& key) { return live().find(key); }

// The reuse rules: the recorder's own window, a page's window, and a page's longer window
// while the recorder is about to read the symbol anyway.
SnapshotPtr reusable(const std::optional<Entry>& entry, const std::string& symbol, bool fresh) {
  if (!entry) return nullptr;
  const double age = common::now() - entry->stamp;
  if (fresh ? age < kFreshReuse : age < kPageReuse) return entry->value;
  if (!fresh && age < kRecorderReuse) {
    // Asked only for a page's entry aged from 3 to under 10 seconds. At 7 s old, a recorder due in
    // 2.0 s lets the entry stand, while 3.3 s or a negative answer leads to a new reading.
    const double due = live_record_due(symbol);
    if (due >= 0.0 && due < kRecorderDue) return entry->value;
  }
  return nullptr;
}

std::atomic<double>& last_chain_call() {
  static std::atomic<double> at{0.0};
  return at;
}

std::string slot_expiry(const std::string& symbol, const std::string& exchange, std::int64_t slot) {
  // Stamped before the call, so a call that throws still counts as the last one.
  last_chain_call().store(common::now());
  const common::Json listing = brokers::option_chain(symbol, exchange, "");
  const common::Json& list = common::get(listing, "expiries");
  const std::size_t n = list.is_array() ? list.size() : 0;
  // Slots count from 0: slot 1 with one listed expiry stops here, as 1 <= 1. The cast relies on
  // live_chain having refused negative slots.
  if (n <= static_cast<std::size_t>(slot)) throw common::DataError(symbol + ": the next expiry is not listed yet.");
  const common::Json& e = list[static_cast<std::size_t>(slot)];
  return e.is_string() ? e.get<std::string>() : e.dump();
}

common::Json read_chain(const std::string& symbol, const std::string& exchange, const std::string& expiry,
                        bool fresh) {
  try {
    last_chain_call().store(common::now());
    return brokers::option_chain(symbol, exchange, expiry, fresh ? kFreshReuse : kPageReuse);
  } catch (const common::BrokerError& e) {
    detail::rethrow_as_data_error(e);
  }
}

// Previous close first; the header strip's context when that gives nothing.
double spot_prev(const std::string& symbol) {
  const std::optional<double> prev = previous_close(symbol);
  // A close of 0 counts as none and falls through to the context.
  if (prev && *prev != 0.0) return *prev;
  const std::optional<double> v = _f(common::get(market_context(symbol), "spotPrev"));
  return v ? *v : NULL_VALUE;
}

}  // namespace

SnapshotPtr live_chain(const std::string& symbol, const std::string& expiry, std::int64_t slot,
                       const std::string& exchange, Freshness freshness) {
  const bool fresh = freshness == Freshness::kFresh;
  if (slot < 0) throw common::ValueError("The expiry slot must be 0 or more.");
  // Slot 1 without an expiry becomes "#1"; a given expiry is the key itself, and the slot then
  // plays no part.
  const LiveKey key{symbol, expiry.empty() ? "#" + std::to_string(slot) : expiry};
  if (SnapshotPtr hit = reusable(lookup(key), symbol, fresh)) return hit;
  // Slot 0 goes to the broker as an empty expiry, which saves the listing call that later slots
  // need.
  const std::string chosen = (expiry.empty() && slot != 0) ? slot_expiry(symbol, exchange, slot) : expiry;
  const common::Json chain = read_chain(symbol, exchange, chosen, fresh);
  auto snap = std::make_shared<ChainSnapshot>(from_broker(chain, common::now()));
  snap->set<Key::spotPrev>(spot_prev(snap->symbol));
  enrich(*snap);
  aggregate(*snap);
  // Stored last, so no reader gets a half-filled snapshot. The second key lets a slot's reading
  // answer a later request for its date. The age counts from the end of the reading, not from its
  // start.
  live().put_all({key, LiveKey{symbol, snap->expiry}}, snap, common::now());
  return snap;
}

double last_broker_chain_call() { return last_chain_call().load(); }

bool live_cached(const std::string& symbol, const std::string& expiry) {
  // The text is looked up unchanged, so a slot's own entry is found as "#1".
  const std::optional<Entry> entry = lookup({symbol, expiry});
  return entry && common::now() - entry->stamp < kPageReuse;
}

namespace detail {

void clear_live_cache() { live().clear(); }

}  // namespace detail

}  // namespace quendal
