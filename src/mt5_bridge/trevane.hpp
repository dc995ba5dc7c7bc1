// trevane: the MetaTrader 5 file bridge. It finds MT5's folders on this computer, reads the
// Ostrevane-Bridge EA's heartbeat in the bridge folder (Common Files/Ostrevane), asks the EA
// for candles, live quotes and the broker's symbols through files there, installs the EA,
// and keeps MT5 awake on a Mac. Every bridge operation starts with require().
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.hpp"
#include "common/value/json.hpp"

namespace trevane {

using common::BridgeError;

// The file name under which the EA is installed into each MQL5/Experts folder.
inline constexpr std::string_view EA_NAME = "Ostrevane-Bridge.ex5";
// The oldest heartbeat, in seconds, at which a bridge counts as live.
inline constexpr int FRESH_SECONDS = 90;
// Where the "MT5 was not found" sentence sends the user.
inline constexpr std::string_view MT5_VENDOR_URL = "https://www.metatrader5.com";
// The bundle identifier of the vendor's own MT5 app for macOS.
inline constexpr std::string_view MT5_BUNDLE_ID = "net.metaquotes.wine.MetaTrader5";

// The MT5 Common Files folders on this computer, in search order (roaming folder first, then
// each Wine root), each once.
std::vector<std::filesystem::path> common_dirs();
// The MQL5/Experts folders on this computer, in the same kind of order.
std::vector<std::filesystem::path> experts_dirs();

// {ok, server, company, login, currency, connected, folder, message} for a live bridge, else
// {ok: false, experts, common, message}. Never raises for a missing or silent bridge.
common::Json status();
// The live bridge folder; BridgeError "LOGIN" when none is live, "OFFLINE" when MT5 is not
// connected to its broker.
std::filesystem::path require();

// Turns App Nap off for every MT5 app on a Mac; the bundle identifiers written, in the order
// tried. Empty on other systems.
std::vector<std::string> keep_mt5_awake();

// A symbol as the bridge files carry it: upper-cased, only letters, digits and "._#-" kept,
// cut to 32 characters.
std::string clean_symbol(std::string_view symbol);

struct Candle {
  std::int64_t time = 0;
  double open = 0, high = 0, low = 0, close = 0;
  double volume = 0;  // tick volume
};

struct Rates {
  std::string broker_symbol;
  std::vector<Candle> candles;  // in the EA's order
  std::optional<std::int64_t> digits;
};
// {brokerSymbol, candles: [{time, open, high, low, close, volume}], digits}
common::Json to_json(const Rates& rates);

// Candles from the running MT5: `count` is clamped to 10..50000, `before` (Unix seconds, 0 for
// none) bounds the candles' times, `timeout` is how long the EA may take to answer. One call
// waits at most CALL_SECONDS (45 s) in all, its wait for an earlier call's request included.
Rates rates(std::string_view symbol, std::string_view timeframe, std::int64_t count, double before = 0,
            double timeout = 45);

// Asks the EA to stream `symbol` (the 40 newest symbols asked for are streamed).
void watch(std::string_view symbol);
// {symbol, price, bid, ask, time, volume}: the latest live price, waiting up to `wait` seconds
// (at most 45).
common::Json quote(std::string_view symbol, double wait = 3.0);

// [{symbol, name, exchange}] of the broker's symbols whose symbol or name holds `query`
// (every symbol when empty); the search stops once `limit` are found.
common::Json symbols(std::string_view query, std::int64_t limit = 40);

// Copies the EA file into every MQL5/Experts folder: {ok, installed, failed, message}.
// BridgeError when `ea_file` is no regular file.
common::Json install(const std::filesystem::path& ea_file);

}  // namespace trevane
