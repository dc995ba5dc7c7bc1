// The calls the recorder and the history jobs make outside this subsystem: the live chain
// sources, the broker session, the exchange-data jobs and the target store. Each is a
// replaceable function, so tests script them and the live sources plug in where built.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"
#include "option_data/sources/broker_live.hpp"
#include "option_data/store/store.hpp"
#include "platform/brokers/session.hpp"

namespace quendal {

struct OutsideCalls {
  // True when the Dhan session is connected; never raises.
  std::function<bool()> dhan_connected;
  // The broker's F&O instrument master: symbol -> {lot, exchange, segment, instrument, expiries, futures}.
  std::function<common::Json()> instrument_master;
  // (segment, security id, kind) of the underlying itself.
  std::function<brokers::Instrument(const std::string& symbol)> underlying_instrument;
  // The current broker chain, enriched and totalled.
  std::function<SnapshotPtr(const std::string& symbol, const std::string& expiry, std::int64_t slot,
                            const std::string& exchange, Freshness freshness)>
      live_chain;
  // The exchange's public chain, enriched and totalled.
  std::function<SnapshotPtr(const std::string& symbol, const std::string& expiry, std::int64_t slot)>
      nse_live_chain;
  // The underlying's last daily close before today, or none.
  std::function<std::optional<double>(const std::string& symbol)> previous_close;
  // Daily candles {time, close, ...}, oldest first.
  std::function<common::Json(const std::string& symbol, std::int64_t days)> daily_closes;
  // The two market-wide jobs of the exchange-data module.
  std::function<void(double at)> record_market;
  std::function<void(double at)> record_oicross;
  // Starts a named background thread (common::start_thread).
  std::function<std::jthread(const std::string& name, std::function<void(std::stop_token)> body)> start_thread;
  // The store the recorder and the jobs write to; null means STORE().
  Store* store = nullptr;
};

// A copy of the installed calls (the defaults until something is installed).
OutsideCalls outside();
// The installed set with every call filled in.
OutsideCalls default_outside();

namespace detail {
// Test seam: installs `calls`, returning the previous set. An empty function keeps its default.
OutsideCalls set_outside(OutsideCalls calls);
}  // namespace detail

// The store the recorder and the jobs write to.
Store& target_store();

// `text` with the broker session's access token masked, for error texts that reach a reply.
std::string without_token(std::string text);

}  // namespace quendal
