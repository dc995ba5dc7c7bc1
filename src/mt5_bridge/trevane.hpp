// trevane: the MetaTrader 5 file bridge. It finds MT5's folders on this computer, reads the
// Ostrevane-Bridge EA's heartbeat in the bridge folder (Common Files/Ostrevane), and keeps
// MT5 awake on a Mac. Every bridge operation starts with require().
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.hpp"
#include "common/json.hpp"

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

}  // namespace trevane
