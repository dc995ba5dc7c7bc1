#include "option_data/sources/routing.hpp"

#include <algorithm>
#include <atomic>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "option_data/sources/broker_live.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/recorder/live_hooks.hpp"
#include "option_data/mock/mock_market.hpp"
#include "option_data/sources/nse_expiries.hpp"
#include "option_data/sources/nse_live.hpp"
#include "option_data/store/store.hpp"
#include "platform/brokers/tables.hpp"

namespace quendal {

namespace {

constexpr double kPickSlack = 30.0;

std::atomic<Store*> routing_store{nullptr};

Store& store() {
  Store* s = routing_store.load();
  return s ? *s : STORE();
}

bool bse_only(std::string_view symbol) {
  return std::find(BSE_ONLY.begin(), BSE_ONLY.end(), symbol) != BSE_ONLY.end();
}

std::vector<std::string> broker_expiries(const std::string& symbol, const std::string& day) {
  const common::Json master = instrument_master();
  const common::Json& expiries = common::get(common::get(master, symbol), "expiries");
  std::vector<std::string> out;
  if (!expiries.is_object()) return out;
  const std::string from = day.empty() ? ist_day(common::now()) : day;
  for (const auto& [expiry, strikes] : expiries.items()) {
    if (expiry >= from) out.push_back(expiry);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The public chain standing in for a failed broker chain, marked on a copy of its own.
SnapshotPtr fallback_copy(const std::string& symbol, const std::string& expiry, const common::DataError& broker) {
  SnapshotPtr shared = nse_live_chain(symbol, expiry);
  auto copy = std::make_shared<ChainSnapshot>(*shared);
  copy->fallback = "Dhan: " + std::string(broker.what());
  copy->mark(Key::fallback);
  return copy;
}

SnapshotPtr mock_chain(const std::string& symbol, std::string expiry, const std::string& mode,
                       const std::string& day, std::optional<double> ts, double now) {
  const std::string d = day.empty() ? last_session_day(now) : day;
  if (expiry.empty()) {
    const std::vector<std::string> cycle = MOCK().expiries(symbol, d);
    if (cycle.empty()) throw common::DataError("NO_DATA");
    expiry = cycle.front();
  }
  if (mode == "live") return MOCK().chain(symbol, expiry, now);
  DayPtr minutes = MOCK().day(symbol, expiry, d);
  return _pick(minutes.get(), ts);
}

}  // namespace

std::string resolve_source(std::string_view source, const std::string& symbol) {
  const std::string s = common::ascii_lower(source.empty() ? std::string_view("auto") : source);
  if (s == "nse" && bse_only(symbol) && dhan_connected()) return "dhan";
  if (brokers::is_mcx_option_underlying(symbol) && s != "mock") return "dhan";
  if (s == "dhan" || s == "mock" || s == "nse") return s;
  return dhan_connected() ? "dhan" : "nse";
}

std::vector<std::string> expiries_for(const std::string& symbol, const std::string& source, const std::string& day) {
  if (source == "mock") return MOCK().expiries(symbol, day.empty() ? last_session_day(common::now()) : day);
  if (source == "nse") return nse_expiries(symbol);
  return broker_expiries(symbol, day);
}

SnapshotPtr live_any(const std::string& symbol, const std::string& expiry, const std::string& source,
                     bool fallback) {
  if (source == "nse") return nse_live_chain(symbol, expiry);
  try {
    return live_chain(symbol, expiry);
  } catch (const common::DataError& e) {
    if (!fallback || bse_only(symbol) || brokers::is_mcx_option_underlying(symbol)) throw;
    return fallback_copy(symbol, expiry, e);
  }
}

SnapshotPtr chain_at(const std::string& symbol, const std::string& expiry, const std::string& source,
                     const std::string& mode, const std::string& day, std::optional<double> ts, bool fallback) {
  const double now = common::now();
  if (source == "mock") return mock_chain(symbol, expiry, mode, day, ts, now);
  if (mode == "live") {
    SnapshotPtr snap = live_any(symbol, expiry, source, fallback);
    live_maybe_record(snap);
    return snap;
  }
  const auto snaps = store().day(symbol, expiry, day);
  if (!snaps || snaps->empty()) throw common::DataError("NO_DATA");
  return _pick(snaps.get(), ts);
}

SeriesPtr day_series(const std::string& symbol, const std::string& expiry, const std::string& source,
                     const std::string& day) {
  if (source != "mock") return store().day(symbol, expiry, day);
  DayPtr minutes = MOCK().day(symbol, expiry, day);
  if (day != ist_day(common::now())) return minutes;
  auto so_far = std::make_shared<MinuteSeries>();
  for (const SnapshotPtr& snap : *minutes) {
    if (snap->ts <= common::now()) so_far->push_back(snap);
  }
  return so_far;
}

Store* set_routing_store(Store* s) { return routing_store.exchange(s); }

SnapshotPtr _pick(const MinuteSeries* snaps, std::optional<double> ts) {
  if (!snaps || snaps->empty()) throw common::DataError("NO_DATA");
  if (!ts || *ts == 0.0) return snaps->back();
  SnapshotPtr best = snaps->front();
  for (const SnapshotPtr& snap : *snaps) {
    if (!(snap->ts <= *ts + kPickSlack)) break;
    best = snap;
  }
  return best;
}

}  // namespace quendal
