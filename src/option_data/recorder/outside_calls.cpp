/*
 * Holds the one installed set of outside calls behind a mutex. The set starts as
 * default_outside(), and set_outside fills the empty functions of a new set before swapping it in,
 * so each function in the copy from outside() has a target. Callers use that copy without holding
 * the lock, and a later swap does not change it. without_token stands apart: it asks the broker
 * session directly for the texts to mask.
 */
#include "option_data/recorder/outside_calls.hpp"

#include <mutex>
#include <vector>

#include "common/errors.hpp"
#include "common/threads/threads.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/sources/broker_live.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/sources/closes.hpp"
#include "option_data/sources/nse_live.hpp"

namespace quendal {

namespace {

[[noreturn]] void unavailable(const std::string& what) {
  throw common::DataError(what + " is not available in this build.");
}

struct Installed {
  std::mutex lock;
  OutsideCalls calls;
};

Installed& installed() {
  static Installed i{{}, default_outside()};
  return i;
}

template <class F>
void keep_default(F& slot, const F& fallback) {
  // Calling an empty std::function throws std::bad_function_call, so no slot may stay empty.
  if (!slot) slot = fallback;
}

// Texts that must never be shown: the saved access token and the one the adapter sends.
std::vector<std::string> secrets() {
  std::vector<std::string> out;
  auto add = [&](const common::Json& v) {
    // Very short values are left out, since masking them would also blank ordinary pieces of the
    // message.
    if (v.is_string() && v.get<std::string>().size() >= 4) out.push_back(v.get<std::string>());
  };
  // The two lookups fail separately: if one throws, the other can still supply its text, and the
  // caller's message is not replaced by a new error.
  try {
    add(common::get(common::get(brokers::session_info("Dhan"), "saved"), "accessToken"));
  } catch (...) {
  }
  try {
    add(common::get(brokers::adapter_for("Dhan")->headers(), "access-token"));
  } catch (...) {
  }
  return out;
}

}  // namespace

OutsideCalls default_outside() {
  OutsideCalls c;
  c.dhan_connected = [] { return dhan_connected(); };
  c.instrument_master = [] { return instrument_master(); };
  c.underlying_instrument = [](const std::string& symbol) { return underlying_instrument(symbol); };
  c.live_chain = [](const std::string& symbol, const std::string& expiry, std::int64_t slot,
                    const std::string& exchange, Freshness freshness) {
    return live_chain(symbol, expiry, slot, exchange, freshness);
  };
  c.nse_live_chain = [](const std::string& symbol, const std::string& expiry, std::int64_t slot) {
    return nse_live_chain(symbol, expiry, slot);
  };
  c.previous_close = [](const std::string& symbol) { return previous_close(symbol); };
  c.daily_closes = [](const std::string& symbol, std::int64_t days) {
    Candles rows = daily_closes(symbol, days);
    // A null result becomes an empty array, so callers can iterate without a check.
    return rows ? *rows : common::Json::array();
  };
  // These two have no default implementation here: unless replaced, they throw a DataError.
  c.record_market = [](double) { unavailable("The NSE market recorder"); };
  c.record_oicross = [](double) { unavailable("The OI Crossover recorder"); };
  c.start_thread = common::start_thread;
  return c;
}

OutsideCalls outside() {
  Installed& i = installed();
  std::lock_guard guard(i.lock);
  return i.calls;
}

OutsideCalls detail::set_outside(OutsideCalls calls) {
  // Built before the lock is taken. `store` is not filled in, because target_store() reads null as
  // STORE().
  const OutsideCalls d = default_outside();
  keep_default(calls.dhan_connected, d.dhan_connected);
  keep_default(calls.instrument_master, d.instrument_master);
  keep_default(calls.underlying_instrument, d.underlying_instrument);
  keep_default(calls.live_chain, d.live_chain);
  keep_default(calls.nse_live_chain, d.nse_live_chain);
  keep_default(calls.previous_close, d.previous_close);
  keep_default(calls.daily_closes, d.daily_closes);
  keep_default(calls.record_market, d.record_market);
  keep_default(calls.record_oicross, d.record_oicross);
  keep_default(calls.start_thread, d.start_thread);
  Installed& i = installed();
  std::lock_guard guard(i.lock);
  // `calls` now holds the previous set, which the caller can pass back to restore it.
  std::swap(i.calls, calls);
  return calls;
}

Store& target_store() {
  Store* s = outside().store;
  return s ? *s : STORE();
}

std::string without_token(std::string text) {
  if (text.empty()) return text;
  for (const std::string& secret : secrets()) {
    // The search resumes after the three-character mask, so replaced text is not scanned again and
    // the loop ends.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace quendal
