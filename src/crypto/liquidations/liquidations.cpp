// The liquidation store: the 24-hour keep rule, the stream state the venue loops write, and
// the single start of the venue threads.
#include <algorithm>
#include <cmath>

#include "common/time/clock.hpp"
#include "common/setting.hpp"
#include "common/threads/threads.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

// Reads the environment once, on the first call; later changes come through set_stream_addresses.
// The object is never freed, so it can still be used while other statics are being destroyed.
common::Guarded<StreamAddresses>& address_setting() {
  static auto* setting = [] {
    const StreamAddresses defaults;
    return new common::Guarded<StreamAddresses>(StreamAddresses{
        common::env_or("OSTREVANE_BINANCE_FUTURES_STREAM", defaults.binance),
        common::env_or("OSTREVANE_BYBIT_STREAM", defaults.bybit),
        common::env_or("OSTREVANE_OKX_STREAM", defaults.okx)});
  }();
  return *setting;
}

struct VenueStream {
  const char* venue;
  std::string url;
  Liquidations::Subscribe sub;  // empty: the stream needs no subscription
  Liquidations::Parse parse;
};

// Copies the addresses at the moment of the call. Threads that already run keep their old address,
// even across reconnects.
std::vector<VenueStream> venue_table() {
  const StreamAddresses a = stream_addresses();
  return {{"binance", a.binance, nullptr, parse_binance},
          {"bybit", a.bybit, bybit_subscribe, parse_bybit},
          {"okx", a.okx, okx_subscribe, parse_okx}};
}

}  // namespace

StreamAddresses stream_addresses() { return address_setting().get(); }

void set_stream_addresses(StreamAddresses addresses) { address_setting().set(std::move(addresses)); }

Liquidations::Liquidations() : Liquidations(Options{}) {}

Liquidations::Liquidations(Options options) : options_(std::move(options)) {
  // All three venues get an entry, whichever ones options_ selects. set_state changes existing
  // entries and adds none, so a venue missing here would never show as connected.
  for (const char* venue : {"binance", "bybit", "okx"}) state_.emplace_back(venue, StreamState{});
}

// The threads use this object's locks and rows, so they must be joined before the members go.
Liquidations::~Liquidations() { stop(); }

void Liquidations::add(const std::string& venue, const std::optional<std::string>& coin, const std::string& side,
                       double usd, double price, double ts) {
  if (!coin || coin->empty()) return;
  if (side != "long" && side != "short") return;
  // The finite test is needed for NaN, for which usd <= 0 is false.
  if (!std::isfinite(usd) || usd <= 0) return;
  // A time that is no number would stand at the front for ever and hold up all pruning.
  if (!std::isfinite(ts)) return;
  std::lock_guard guard(lock_);
  rows_.push_back(StoredRow{ts, usd, price, name_id(venue), name_id(*coin), side == "long"});
  // Pruning stops at the first row from the front that is young enough. Rows are in order of
  // arrival, not time, so a 90000-second-old row behind a 10-second-old one stays until the front
  // one goes.
  const double cut = common::now() - LIQ_KEEP;
  while (!rows_.empty() && rows_.front().ts < cut) rows_.pop_front();
}

void Liquidations::start() {
  // Set before any thread exists: wanted_ begins at 0, and a thread that saw that would take
  // itself for idle and wait 5 seconds before connecting.
  wanted_.store(common::now());
  bool expected = false;
  // One caller wins the exchange; the others may return before the threads exist. The flag is
  // never cleared, which is why nothing restarts after stop().
  if (!started_.compare_exchange_strong(expected, true)) return;
  std::lock_guard guard(threads_lock_);
  for (const VenueStream& v : venue_table()) {
    if (std::find(options_.venues.begin(), options_.venues.end(), v.venue) == options_.venues.end()) continue;
    // v is captured by value because the table is gone once the loop ends.
    threads_.push_back(common::start_thread(std::string("liq-") + v.venue, [this, v](std::stop_token stop) {
      run(v.venue, v.url, v.sub, v.parse, stop);
    }));
  }
}

void Liquidations::stop() {
  std::vector<std::jthread> ending;
  {
    std::lock_guard guard(threads_lock_);
    // Taken out under the lock but joined outside it, so venue_threads() does not have to wait for
    // the joins.
    ending.swap(threads_);
  }
  // All are asked to stop before the first join, so they wind down side by side.
  for (std::jthread& t : ending) t.request_stop();
  ending.clear();  // joins
}

std::vector<std::pair<std::string, double>> Liquidations::since() const {
  std::lock_guard guard(streams_lock_);
  return since_;
}

std::vector<std::pair<std::string, StreamState>> Liquidations::state() const {
  std::lock_guard guard(streams_lock_);
  return state_;
}

std::uint32_t Liquidations::name_id(const std::string& name) {
  // The next id is the current size of names_, so id and index always agree: the first name gets
  // 0, the second 1. Venues and coins share this one numbering, and names are not removed when
  // their rows go.
  auto [it, fresh] = name_ids_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
  if (fresh) names_.push_back(name);
  return it->second;
}

Liquidations::Snapshot Liquidations::snapshot() const {
  // Rows and names are copied under one lock, so each index in the copied rows has its name in the
  // copy.
  std::lock_guard guard(lock_);
  return Snapshot{{rows_.begin(), rows_.end()}, names_};
}

std::vector<LiquidationRow> Liquidations::rows() const {
  const Snapshot s = snapshot();
  std::vector<LiquidationRow> out;
  out.reserve(s.rows.size());
  for (const StoredRow& r : s.rows) {
    out.push_back({r.ts, s.names[r.venue], s.names[r.coin], r.is_long ? "long" : "short", r.usd, r.price});
  }
  return out;
}

std::size_t Liquidations::venue_threads() const {
  std::lock_guard guard(threads_lock_);
  return threads_.size();
}

bool Liquidations::connected(const std::string& venue) const {
  std::lock_guard guard(streams_lock_);
  for (const auto& [name, s] : state_) {
    if (name == venue) return s.connected;
  }
  // An unknown venue counts as not connected, which also ends a pinger.
  return false;
}

void Liquidations::set_state(const std::string& venue, const std::function<void(StreamState&)>& change) {
  std::lock_guard guard(streams_lock_);
  for (auto& [name, s] : state_) {
    // The callback runs with streams_lock_ held, so it must not call state(), since() or
    // connected(), which take the same lock.
    if (name == venue) change(s);
  }
}

// Not connected; and when the venue was recording, its since entry and its rows go.
void Liquidations::go_idle(const std::string& venue) {
  set_state(venue, [](StreamState& s) { s.connected = false; });
  // The run loop calls this at every idle look. Once the since entry is gone, later looks return
  // early and do not scan the rows again.
  bool recorded = false;
  {
    std::lock_guard guard(streams_lock_);
    auto it = std::find_if(since_.begin(), since_.end(), [&venue](const auto& e) { return e.first == venue; });
    if (it != since_.end()) {
      since_.erase(it);
      recorded = true;
    }
  }
  if (!recorded) return;
  // Declared before the guard, so after the swap the old rows are freed once the lock has been
  // released.
  std::deque<StoredRow> kept;
  std::lock_guard guard(lock_);
  auto id = name_ids_.find(venue);
  // The venue connected but never had a row stored.
  if (id == name_ids_.end()) return;
  for (const StoredRow& row : rows_) {
    if (row.venue != id->second) kept.push_back(row);
  }
  rows_.swap(kept);
}

Liquidations& LIQ() {
  // Never deleted, so its destructor does not run at exit; the threads end through a call to
  // stop().
  static Liquidations* store = new Liquidations;
  return *store;
}

}  // namespace zephrin
