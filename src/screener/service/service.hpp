// The screener's service: a candle cache per symbol and interval, refreshed in the
// background on one fetch pool per data provider, and the finished reply to each poll of
// the screener page (rows, skipped symbols, progress, benchmark, breadth, movers, sectors).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "screener/service/fetch_pool.hpp"
#include "screener/screener.hpp"

namespace screener {

// Candles as the cache holds them: shared with the pools and the scanners, never changed.
using CachedCandles = std::shared_ptr<const Json>;

// The host's candle fetcher: (spec, interval, bars wanted, the provider's connection
// record) -> Candle records, oldest first; throws on failure. Runs on a pool thread.
using Fetch = std::function<Json(const SymbolSpec& spec, const std::string& interval, int bars, const Json& conn)>;

// What the cache holds for one symbol and interval: candles (null before any success) and
// the last failure's text ("" after a success).
struct Need {
  CachedCandles candles;
  std::string error;
};

struct ProviderPool {
  std::string_view name;
  int workers;
  double spacing;  // least seconds between two fetch starts
};

class Screener {
 public:
  static constexpr std::array<ProviderPool, 3> POOLS{{{"indian", 2, 0.35}, {"binance", 6, 0.0}, {"mt5", 1, 0.0}}};
  // Entries kept; the least recently used one not being fetched goes first.
  static constexpr std::size_t CACHE_LIMIT = 4000;
  // Characters of a failure's text that an entry keeps.
  static constexpr std::size_t ERROR_CHARS = 160;

  explicit Screener(Fetch fetch, std::size_t cache_limit = CACHE_LIMIT);
  ~Screener();
  Screener(const Screener&) = delete;
  Screener& operator=(const Screener&) = delete;

  // Seconds an entry stays fresh: 180 after a failure without candles, else a third of the
  // interval held between 20 and 120.
  static double ttl(std::string_view interval, bool error);

  // The cached pair at once; queues one fetch when the entry is missing or older than its
  // ttl and none is queued or running. ValueError when a fetch is due for a provider
  // without a pool, or `bars` is below 1.
  Need _need(const SymbolSpec& spec, const std::string& interval, int bars, const Json& conn);

  // The cached candles at once, or null; queues nothing and leaves the entry's place in the
  // eviction order, so a poll can scan ahead of the walk that asks `_need` in its order.
  CachedCandles cached(const SymbolSpec& spec, const std::string& interval) const;

  // One poll's reply from whatever the cache holds; queues what is missing or stale.
  // ValueError for settings that are no record and for an empty watchlist.
  Json snapshot(const Json& cfg, const Json& connections);

  // Ends the pools: queued fetches are dropped, running ones are asked to stop (their
  // requests end) and joined. Later fetches are not queued.
  void stop();

  // How many keys are queued or fetching, and how many entries are held.
  std::size_t pending_count() const;
  std::size_t cache_size() const;

 private:
  using Key = std::pair<std::string, std::string>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    double time = 0.0;
    CachedCandles candles;
    std::string error;
  };
  struct Slot {
    Entry entry;
    std::list<Key>::iterator at;  // place in `order_`
  };

  void _run(const SymbolSpec& spec, const std::string& interval, int bars, const Json& conn, std::stop_token stop);
  // Waits for the provider's turn; false when stopped while waiting.
  bool space(const std::string& provider, std::stop_token stop);
  // Under lock_: stores the entry, marks it newest and trims the cache.
  void store(const Key& key, Entry item);
  void trim();

  const Fetch fetch_;
  const std::size_t limit_;
  mutable std::mutex lock_;
  std::unordered_map<Key, Slot, KeyHash> cache_;
  std::list<Key> order_;  // newest use first
  std::unordered_set<Key, KeyHash> pending_;
  std::mutex spacing_lock_;
  std::map<std::string, double, std::less<>> last_call_;
  // Last, so the workers are joined before the state they use goes.
  std::map<std::string, std::unique_ptr<detail::FetchPool>, std::less<>> pools_;
};

// Spec records of a list of specs, in order.
Json specs_json(const std::vector<SymbolSpec>& specs);

namespace detail {

// A spec record (the form the order-block scanner passes) as a SymbolSpec; ValueError when
// it has no "key".
SymbolSpec spec_from_json(const Json& spec);

// The three summaries of one poll's rows.
Json breadth(const Json& rows);
Json movers(const Json& rows, int side);
Json sector_table(const std::string& market, const Json& rows);

}  // namespace detail

}  // namespace screener
