/*
 * Decides which source answers a request and hands back the snapshot or series it gives.
 * resolve_source turns the caller's text into a source name from the symbol and the broker's
 * connection; chain_at then takes the mock market first, live chains through live_any, and stored
 * days from the store through _pick. Live snapshots are offered to the recorder before they are
 * returned, mock ones are not. Snapshots are shared between callers, so a change is made on a
 * copy.
 */
#include "option_data/sources/routing.hpp"

#include <algorithm>
#include <atomic>

#include "common/time/clock.hpp"
#include "common/text/text.hpp"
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

// Half a minute, so with stamps a minute apart _pick lands on the nearest one.
constexpr double kPickSlack = 30.0;

// Null means STORE(). The pointer does not own its store, so whoever installs one must keep it
// alive until it is swapped out again.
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
    // ISO dates sort as text in date order, so a plain string comparison keeps that day and later
    // ones.
    if (expiry >= from) out.push_back(expiry);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The public chain standing in for a failed broker chain, marked on a copy of its own.
SnapshotPtr fallback_copy(const std::string& symbol, const std::string& expiry, const common::DataError& broker) {
  SnapshotPtr shared = nse_live_chain(symbol, expiry);
  // The public snapshot sits in a cache that other callers read, so a mark set on it would show
  // the broker's failure to those who asked for the public chain themselves.
  auto copy = std::make_shared<ChainSnapshot>(*shared);
  copy->set<Key::fallback>("Dhan: " + std::string(broker.what()));
  return copy;
}

SnapshotPtr mock_chain(const ChainRequest& request, double now) {
  const std::string d = request.day.empty() ? last_session_day(now) : request.day;
  std::string expiry = request.expiry;
  if (expiry.empty()) {
    const std::vector<std::string> cycle = MOCK().expiries(request.symbol, d);
    if (cycle.empty()) throw common::DataError("NO_DATA");
    expiry = cycle.front();
  }
  // A live mock chain is computed for now: request.ts plays no part, and the day only helped to
  // choose an empty expiry.
  if (request.mode == Mode::kLive) return MOCK().chain(request.symbol, expiry, now);
  DayPtr minutes = MOCK().day(request.symbol, expiry, d);
  return _pick(minutes.get(), request.ts);
}

}  // namespace

Source source_of(std::string_view resolved) {
  if (resolved == "nse") return Source::kNse;
  if (resolved == "mock") return Source::kMock;
  return Source::kDhan;
}

Mode mode_of(std::string_view text) {
  if (text == "live") return Mode::kLive;
  if (text == "prev") return Mode::kPreviousDay;
  return Mode::kHistorical;
}

std::string resolve_source(std::string_view source, const std::string& symbol) {
  const std::string s = common::ascii_lower(source.empty() ? std::string_view("auto") : source);
  // Without a broker connection a BSE-only symbol stays with "nse", where nse_expiries refuses it
  // with a sentence saying what to do.
  if (s == "nse" && bse_only(symbol) && dhan_connected()) return "dhan";
  // Placed before the explicit names so that "nse" for an MCX underlying also becomes "dhan",
  // connected or not; only "mock" is let through.
  if (brokers::is_mcx_option_underlying(symbol) && s != "mock") return "dhan";
  if (s == "dhan" || s == "mock" || s == "nse") return s;
  return dhan_connected() ? "dhan" : "nse";
}

std::vector<std::string> expiries_for(const std::string& symbol, const std::string& source, const std::string& day) {
  if (source == "mock") return MOCK().expiries(symbol, day.empty() ? last_session_day(common::now()) : day);
  // The exchange lists only what is live now, so the day is ignored here.
  if (source == "nse") return nse_expiries(symbol);
  return broker_expiries(symbol, day);
}

// Any source but kNse is read from the broker here, so chain_at takes kMock out beforehand. If the
// public chain fails as well, its own DataError reaches the caller in place of the broker's.
SnapshotPtr live_any(const std::string& symbol, const std::string& expiry, Source source, Fallback fallback) {
  if (source == Source::kNse) return nse_live_chain(symbol, expiry);
  try {
    return live_chain(symbol, expiry);
  } catch (const common::DataError& e) {
    // BSE-only and MCX underlyings have no public chain to fall back on, so the broker's error
    // goes on unchanged even when a fallback is allowed.
    if (fallback == Fallback::kNone || bse_only(symbol) || brokers::is_mcx_option_underlying(symbol)) throw;
    return fallback_copy(symbol, expiry, e);
  }
}

SnapshotPtr chain_at(const ChainRequest& request) {
  const double now = common::now();
  if (request.source == Source::kMock) return mock_chain(request, now);
  if (request.mode == Mode::kLive) {
    SnapshotPtr snap = live_any(request.symbol, request.expiry, request.source, request.fallback);
    live_maybe_record(snap);
    return snap;
  }
  // Stored days are looked up without regard to the source: kDhan and kNse read the same minutes.
  const auto snaps = store().day(request.symbol, request.expiry, request.day);
  if (!snaps || snaps->empty()) throw common::DataError("NO_DATA");
  return _pick(snaps.get(), request.ts);
}

SeriesPtr day_series(const DayRequest& request) {
  if (request.source != Source::kMock) return store().day(request.symbol, request.expiry, request.day);
  DayPtr minutes = MOCK().day(request.symbol, request.expiry, request.day);
  // The mock market makes a whole session at once, so today's is cut at the clock to keep later
  // minutes from showing. The new series shares the snapshots and leaves the original whole.
  if (request.day != ist_day(common::now())) return minutes;
  auto so_far = std::make_shared<MinuteSeries>();
  for (const SnapshotPtr& snap : *minutes) {
    if (snap->ts <= common::now()) so_far->push_back(snap);
  }
  return so_far;
}

Store* detail::set_routing_store(Store* s) { return routing_store.exchange(s); }

SnapshotPtr _pick(const MinuteSeries* snaps, std::optional<double> ts) {
  if (!snaps || snaps->empty()) throw common::DataError("NO_DATA");
  if (!ts || *ts == 0.0) return snaps->back();
  SnapshotPtr best = snaps->front();
  for (const SnapshotPtr& snap : *snaps) {
    // Relies on stamps in ascending order, as the first one too late ends the search. With stamps
    // 1000, 1060 and 1120, a ts of 1030 allows up to 1060 and picks it, while 1029 allows 1059 and
    // picks 1000. A NaN ts fails the comparison at once and gives the first snapshot.
    if (!(snap->ts <= *ts + kPickSlack)) break;
    best = snap;
  }
  return best;
}

}  // namespace quendal
