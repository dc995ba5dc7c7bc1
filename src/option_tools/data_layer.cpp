// The data layer's calls as the request core makes them, behind one replaceable set.
#include <mutex>

#include "option_data/history/backfill.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/sources/closes.hpp"
#include "option_data/history/fill_day.hpp"
#include "option_data/sources/market_context.hpp"
#include "option_data/history/morning.hpp"
#include "option_data/sources/nse_context.hpp"
#include "option_data/sources/routing.hpp"
#include "option_data/store/store.hpp"
#include "option_data/sources/broker_live.hpp"
#include "option_data/sources/nse_live.hpp"
#include "option_data/mock/mock_market.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

namespace {

// A missing job becomes JSON null, so the caller gets a value either way.
Json job_view(const quendal::JobPtr& job) { return job ? job->view() : Json(nullptr); }

// Builds the full set of real calls. The lambdas capture nothing and reach for the store or the
// sources when they are called, so building the set loads no data.
DataLayer defaults() {
  DataLayer d;
  d.resolve_source = [](const std::string& source, const std::string& symbol) {
    return quendal::resolve_source(source, symbol);
  };
  d.chain_at = [](const std::string& symbol, const std::string& expiry, const std::string& source,
                  const std::string& mode, const std::string& day, std::optional<double> ts, bool fallback) {
    // The request core passes texts and a flag; source, mode and fallback become the data layer's
    // own types here. A true flag asks for the public chain, false for no fallback.
    quendal::ChainRequest request{symbol, expiry, quendal::source_of(source), quendal::mode_of(mode), day, ts,
                                  fallback ? quendal::Fallback::kPublicChain : quendal::Fallback::kNone};
    return quendal::chain_at(request);
  };
  d.day_series = [](const std::string& symbol, const std::string& expiry, const std::string& source,
                    const std::string& day) {
    quendal::SeriesPtr s = quendal::day_series({symbol, expiry, quendal::source_of(source), day});
    // A null series becomes an empty one, so callers need no null check but cannot tell the two
    // apart. The list is copied, so a caller can change its own without touching the shared one.
    return s ? *s : Series{};
  };
  d.expiries_for = [](const std::string& symbol, const std::string& source, const std::string& day) {
    return quendal::expiries_for(symbol, source, day);
  };
  d.fill_day = [](const std::string& symbol, const std::string& expiry, const std::string& day,
                  const std::vector<double>& stamps) -> std::optional<Json> {
    quendal::JobPtr job = quendal::fill_day(symbol, expiry, day, stamps);
    // No job gives nullopt, which the caller can tell from a job whose view holds little.
    if (!job) return std::nullopt;
    return job->view();
  };
  d.morning = [](const std::string& symbol, const std::string& expiry, const std::string& day, double first_ts,
                 std::int64_t each_side) -> std::optional<MorningRecord> {
    quendal::JobPtr job = quendal::morning(symbol, expiry, day, first_ts, each_side);
    if (!job) return std::nullopt;
    // State before minutes: a job finishing in between only shows its minutes one reply early.
    Json state = job->get("state");
    Json message = job->get("message");
    // The shared pointer keeps the minutes alive while they are copied. A job without minutes
    // yields an empty series, while no job at all has already given nullopt.
    std::shared_ptr<const Series> snaps = job->snaps();
    return MorningRecord{std::move(state), std::move(message), snaps ? *snaps : Series{}};
  };
  d.start_backfill = [](const std::string& symbol, const std::string& expiry, const std::string& day,
                        std::int64_t each_side) { return job_view(quendal::start_backfill(symbol, expiry, day, each_side)); };
  d.last_jobs = [](std::size_t n) {
    Json all = quendal::jobs_list();
    Json out = Json::array();
    const std::size_t size = all.is_array() ? all.size() : 0;
    // Takes the tail of the list: with 5 jobs and n = 3 it starts at index 2 and returns entries
    // 2, 3 and 4. The size > n test is needed because the subtraction is unsigned: 2 - 3 would
    // wrap to a huge start index and return nothing. Entries can be moved out because the list is
    // a local value.
    for (std::size_t i = size > n ? size - n : 0; i < size; ++i) out.push_back(std::move(all[i]));
    return out;
  };
  d.master_if_ready = [] { return quendal::master_if_ready(); };
  d.dhan_connected = [] { return quendal::dhan_connected(); };
  d.nse_context = [](const std::string& symbol) { return quendal::nse_context(symbol); };
  d.market_context = [](const std::string& symbol) { return quendal::market_context(symbol); };
  d.daily_rows = [](const std::string& symbol) { return quendal::STORE().daily(symbol); };
  d.daily_closes = [](const std::string& symbol, std::int64_t days) {
    quendal::Candles candles = quendal::daily_closes(symbol, days);
    // No candles become an empty array, not null.
    return candles ? *candles : Json::array();
  };
  d.mock_chain = [](const std::string& symbol, const std::string& expiry, double ts) {
    return quendal::MOCK().chain(symbol, expiry, ts);
  };
  d.nse_live_chain = [](const std::string& symbol, const std::string& expiry) {
    return quendal::nse_live_chain(symbol, expiry);
  };
  d.live_chain = [](const std::string& symbol, const std::string& expiry) { return quendal::live_chain(symbol, expiry); };
  d.live_cached = [](const std::string& symbol, const std::string& expiry) {
    return quendal::live_cached(symbol, expiry);
  };
  d.store_day = [](const std::string& symbol, const std::string& expiry, const std::string& day) {
    const std::shared_ptr<const Series> s = quendal::STORE().day(symbol, expiry, day);
    return s ? *s : Series{};
  };
  d.last_broker_chain_call = [] { return quendal::last_broker_chain_call(); };
  return d;
}

// Built on first use, so it does not depend on the order in which globals are initialised. The
// object stays in place when the calls are replaced, so a reference obtained from data() sees the
// new set.
DataLayer& installed() {
  static DataLayer d = defaults();
  return d;
}

// Takes over an entry if it is set and leaves the default otherwise. Both arguments share the type
// F, so pairing entries of different types does not compile, but two of the same type can be
// swapped unnoticed.
template <class F>
void keep(F& into, F& from) {
  if (from) into = std::move(from);
}

}  // namespace

const DataLayer& data() { return installed(); }

// Installs the given calls over the defaults and returns the former set, which can be passed back
// to restore it. Entries left empty fall back to the defaults, not to what was installed before:
// setting just chain_at and then just day_series puts chain_at back to its default.
DataLayer set_data_layer(DataLayer calls) {
  DataLayer previous = installed();
  DataLayer next = defaults();
  // A new DataLayer member needs a line here as well as in defaults(); without one, a replacement
  // passed in for it is silently dropped.
  keep(next.resolve_source, calls.resolve_source);
  keep(next.chain_at, calls.chain_at);
  keep(next.day_series, calls.day_series);
  keep(next.expiries_for, calls.expiries_for);
  keep(next.fill_day, calls.fill_day);
  keep(next.morning, calls.morning);
  keep(next.start_backfill, calls.start_backfill);
  keep(next.last_jobs, calls.last_jobs);
  keep(next.master_if_ready, calls.master_if_ready);
  keep(next.dhan_connected, calls.dhan_connected);
  keep(next.nse_context, calls.nse_context);
  keep(next.market_context, calls.market_context);
  keep(next.daily_rows, calls.daily_rows);
  keep(next.daily_closes, calls.daily_closes);
  keep(next.mock_chain, calls.mock_chain);
  keep(next.nse_live_chain, calls.nse_live_chain);
  keep(next.live_chain, calls.live_chain);
  keep(next.live_cached, calls.live_cached);
  keep(next.store_day, calls.store_day);
  keep(next.last_broker_chain_call, calls.last_broker_chain_call);
  installed() = std::move(next);
  return previous;
}

}  // namespace tolvex
