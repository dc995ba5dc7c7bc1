// The candle cache, its fetch pools and the spacing of Indian fetches.
#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "screener/service/service.hpp"

namespace screener {

namespace {

std::string error_text(const std::exception& e) {
  // An error without a message falls back to its type name, because _need recognises a failed
  // fetch by a text that is not empty.
  std::string text = common::utf8_prefix(e.what(), Screener::ERROR_CHARS);
  return text.empty() ? common::error_type_name(e) : text;
}

// The newest `bars` candles of what the fetch returned, oldest first.
CachedCandles newest(Json got, int bars) {
  // Thrown inside _run's try block, so a wrong result is recorded like a failed fetch.
  if (!got.is_array()) throw common::ValueError("The candle fetch returned no list.");
  const auto keep = static_cast<std::size_t>(bars);
  if (got.size() <= keep) return std::make_shared<const Json>(std::move(got));
  Json tail = Json::array();
  // Moves only the last `bars` candles over; the older ones are dropped with got.
  tail.get_ref<Json::array_t&>().assign(std::make_move_iterator(got.end() - static_cast<std::ptrdiff_t>(keep)),
                                        std::make_move_iterator(got.end()));
  return std::make_shared<const Json>(std::move(tail));
}

}  // namespace

std::size_t Screener::KeyHash::operator()(const Key& k) const noexcept {
  const std::size_t a = std::hash<std::string>{}(k.first);
  // Mixing in shifts of a makes the order of the two strings count, and keeps two equal strings
  // from cancelling to 0 as a plain xor would.
  return a ^ (std::hash<std::string>{}(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

Screener::Screener(Fetch fetch, std::size_t cache_limit) : fetch_(std::move(fetch)), limit_(cache_limit) {
  if (!fetch_) throw common::ValueError("The screener needs a candle fetch.");
  for (const auto& p : POOLS) {
    pools_.emplace(std::string(p.name), std::make_unique<detail::FetchPool>("screener-" + std::string(p.name), p.workers));
    last_call_.emplace(std::string(p.name), 0.0);
  }
}

Screener::~Screener() { stop(); }

// Joins the workers, so it must not run with lock_ held: a task that is finishing needs that lock
// to store its result. The destructor calls it because the queued tasks hold a pointer to this
// object.
void Screener::stop() {
  for (auto& [name, pool] : pools_) pool->stop();
}

// A third of the interval, held between 20 and 120 seconds: "5m" gives 300 / 3 = 100, while "1h"
// gives 1200 and is cut to 120. An unknown unit letter counts as hours, and an unreadable count as
// one hour in total.
double Screener::ttl(std::string_view interval, bool error) {
  if (error) return 180.0;
  double unit = 3600;
  if (!interval.empty()) {
    for (const auto& [letter, secs] : UNIT_SECONDS) {
      if (interval.back() == letter) unit = static_cast<double>(secs);
    }
  }
  double seconds = 3600;
  if (!interval.empty()) {
    if (const auto count = common::parse_integer(interval.substr(0, interval.size() - 1))) {
      seconds = static_cast<double>(*count) * unit;
    }
  }
  return std::max(20.0, std::min(120.0, seconds / 3));
}

Need Screener::_need(const SymbolSpec& spec, const std::string& interval, int bars, const Json& conn) {
  Key key{spec.key, interval};
  // Held to the end, across submit as well: a fast worker cannot clear the pending mark before it
  // is set, and hit stays valid for the return. The fetch itself runs on a pool thread, so callers
  // get what is cached now, even if stale.
  std::lock_guard guard(lock_);
  const auto hit = cache_.find(key);
  bool stale = true;
  if (hit != cache_.end()) {
    // splice moves the list node without invalidating the iterator kept in the slot.
    order_.splice(order_.begin(), order_, hit->second.at);
    const Entry& e = hit->second.entry;
    // Only a failure that left no candles waits the longer error time; one that still has older
    // candles is retried at the interval's normal pace.
    const bool failed_empty = !e.error.empty() && (!e.candles || e.candles->empty());
    stale = common::now() - e.time > ttl(interval, failed_empty);
  }
  if (stale && !pending_.contains(key)) {
    const auto pool = pools_.find(spec.provider);
    if (pool == pools_.end()) {
      throw common::ValueError("No candle source serves the provider \"" + spec.provider + "\" of " + spec.key + ".");
    }
    if (bars < 1) throw common::ValueError("The number of bars must be at least 1.");
    // Marked pending only once the pool took the task, so a refused one never blocks the key.
    const bool queued = pool->second->submit(
        [this, spec, interval, bars, conn](std::stop_token stop) { _run(spec, interval, bars, conn, stop); });
    if (queued) pending_.insert(std::move(key));
  }
  if (hit == cache_.end()) return {};
  return {hit->second.entry.candles, hit->second.entry.error};
}

// Neither starts a fetch nor marks the entry as recently used, so reading here does not protect it
// from trim.
CachedCandles Screener::cached(const SymbolSpec& spec, const std::string& interval) const {
  std::lock_guard guard(lock_);
  const auto hit = cache_.find(Key{spec.key, interval});
  return hit == cache_.end() ? nullptr : hit->second.entry.candles;
}

bool Screener::space(const std::string& provider, std::stop_token stop) {
  double gap = 0.0;
  for (const auto& p : POOLS) {
    if (p.name == provider) gap = p.spacing;
  }
  if (gap == 0.0) return true;
  // Held through the wait, so spaced fetches pass one at a time and each measures its gap from the
  // one before. With a gap of 0.5, a last call at 10.0 and the clock at 10.2, the wait is 0.3
  // seconds.
  std::lock_guard guard(spacing_lock_);
  double& last = last_call_[provider];
  const double wait = last + gap - common::now();
  if (wait > 0 && !common::sleep_for(wait, stop)) return false;
  // Read again after the sleep, so the next gap counts from the real start of this fetch.
  last = common::now();
  return true;
}

void Screener::_run(const SymbolSpec& spec, const std::string& interval, int bars, const Json& conn,
                    std::stop_token stop) {
  const Key key{spec.key, interval};
  Entry item;
  try {
    if (!space(spec.provider, stop)) {
      std::lock_guard guard(lock_);
      // A stop during the wait is no failed fetch: the mark goes and the cached entry stays
      // unchanged.
      pending_.erase(key);
      return;
    }
    // The pool's stop ends a request in flight, so shutting down never waits on the network.
    common::http::StopScope scope(stop);
    item = Entry{0.0, newest(fetch_(spec, interval, bars, conn), bars), ""};
    // Stamped after the fetch returns, so a slow request does not use up the entry's lifetime.
    item.time = common::now();
  } catch (const std::exception& e) {
    // A failure keeps the candles already cached and adds the error text. The new time holds back
    // the next attempt.
    CachedCandles old;
    {
      std::lock_guard guard(lock_);
      if (const auto it = cache_.find(key); it != cache_.end()) old = it->second.entry.candles;
    }
    item = Entry{common::now(), std::move(old), error_text(e)};
  }
  std::lock_guard guard(lock_);
  // Stored before the pending mark is cleared, so trim cannot drop the entry that has just
  // arrived. Both happen under one lock, so no caller sees the key as neither pending nor
  // refreshed.
  store(key, std::move(item));
  pending_.erase(key);
}

void Screener::store(const Key& key, Entry item) {
  const auto it = cache_.find(key);
  if (it != cache_.end()) {
    it->second.entry = std::move(item);
    order_.splice(order_.begin(), order_, it->second.at);
    return;
  }
  // The key goes in front first because the slot keeps an iterator to it. The caller must hold
  // lock_.
  order_.push_front(key);
  cache_.emplace(key, Slot{std::move(item), order_.begin()});
  trim();
}

// Walks from the least recently used key and skips pending ones, so the cache can stay above its
// limit for a while. With limit 2 and the order C, B, A, newest first, a pending A is kept and B
// goes.
void Screener::trim() {
  auto at = order_.end();
  while (cache_.size() > limit_ && at != order_.begin()) {
    --at;
    if (pending_.contains(*at)) continue;
    // Erased before the list node, since the key is read from that node.
    cache_.erase(*at);
    at = order_.erase(at);
  }
}

std::size_t Screener::pending_count() const {
  std::lock_guard guard(lock_);
  return pending_.size();
}

std::size_t Screener::cache_size() const {
  std::lock_guard guard(lock_);
  return cache_.size();
}

Json specs_json(const std::vector<SymbolSpec>& specs) {
  Json out = Json::array();
  for (const auto& s : specs) out.push_back(spec_json(s));
  return out;
}

namespace detail {

// Only "key" is required; another text field that is missing or no string becomes empty.
SymbolSpec spec_from_json(const Json& spec) {
  const Json& key = common::get(spec, "key");
  if (!key.is_string()) throw common::ValueError("The symbol spec has no \"key\".");
  SymbolSpec s;
  s.key = key.get<std::string>();
  auto text = [&](const char* name) {
    const Json& v = common::get(spec, name);
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  s.provider = text("provider");
  s.symbol = text("symbol");
  s.exchange = text("exchange");
  s.sector = text("sector");
  s.label = text("label");
  for (const char* list : {"alts", "sectors"}) {
    const Json& v = common::get(spec, list);
    if (!v.is_array()) continue;
    std::vector<std::string> names;
    for (const auto& n : v) {
      if (n.is_string()) names.push_back(n.get<std::string>());
    }
    if (std::string_view(list) == "alts") {
      s.alts = std::move(names);
    } else {
      // An empty list still sets the optional, while a spec without a "sectors" list leaves it
      // unset.
      s.sectors = std::move(names);
    }
  }
  return s;
}

}  // namespace detail

}  // namespace screener
