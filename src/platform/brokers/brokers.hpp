// The broker layer as the data layer sees it: the shape of a live option chain and the
// canonical form of an underlying's name. The live broker session extends this module.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/value/json.hpp"

namespace brokers {

// One option chain of the broker Dhan, as a JSON-like record:
//   symbol, exchange ("NSE", "BSE", "MCX"), expiry (ISO day), expiries (ISO days),
//   spot, lot, lotSource, source, and strikes: a list of rows
//   {strike, ce: leg, pe: leg}, where a leg may carry ltp, oi, prevOi, volume, iv, bid,
//   ask, prevClose, delta, vega and securityId. Any field may be missing.
using BrokerChain = common::Json;

// The BSE index underlyings; every other index trades on the NSE.
inline constexpr std::array<std::string_view, 2> BSE_INDICES = {"SENSEX", "BANKEX"};

// The canonical name of an underlying ("nifty " -> "NIFTY"), or "" when `value` names no
// symbol (not a text, blank, or holding characters no symbol uses).
std::string _clean_symbol(const common::Json& value);

}  // namespace brokers
