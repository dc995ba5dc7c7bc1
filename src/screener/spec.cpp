/*
 * Builds one symbol record from a provider, a symbol, a sector and an exchange, and writes such
 * records as JSON. The key and the display label are derived here, while the alternative broker
 * names are looked up in MT5_ALTS, so that table must exist before a record is built.
 */
#include <string>

#include "common/text/text.hpp"
#include "screener/screener.hpp"
#include "screener/tables.hpp"

namespace screener {

namespace {

bool all_letters(const std::string& s) {
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool split_sector(const std::string& sector) {
  for (const char* s : {"MAJOR", "CROSS", "EXOTIC", "PRECIOUS", "COPPER", "FUTURES"}) {
    if (sector == s) return true;
  }
  return false;
}

std::string label_of(const std::string& provider, const std::string& symbol, const std::string& sector) {
  if (provider == "binance" && symbol.ends_with("USDT")) return symbol.substr(0, symbol.size() - 4) + "/USDT";
  // The sector decides along with the shape: EURUSD under MAJOR becomes EUR/USD, but under WATCH
  // or INDEX it stays EURUSD.
  if (provider == "mt5" && symbol.size() == 6 && all_letters(symbol) && split_sector(sector)) {
    return symbol.substr(0, 3) + "/" + symbol.substr(3);
  }
  return symbol;
}

}  // namespace

Json spec_json(const SymbolSpec& spec) {
  Json out = Json::object();
  out["key"] = spec.key;
  out["provider"] = spec.provider;
  out["symbol"] = spec.symbol;
  out["exchange"] = spec.exchange;
  out["sector"] = spec.sector;
  out["label"] = spec.label;
  out["alts"] = spec.alts;
  // The member is absent, not null, when the record carries no sector list.
  if (spec.sectors) out["sectors"] = *spec.sectors;
  return out;
}

namespace detail {

SymbolSpec _spec(const std::string& provider, const std::string& symbol, const std::string& sector,
                 const std::string& exchange) {
  SymbolSpec s;
  s.label = label_of(provider, symbol, sector);
  // Without an exchange the provider stands in: binance with BTCUSDT gives BINANCE:BTCUSDT, while
  // NSE with TCS gives NSE:TCS.
  s.key = (exchange.empty() ? common::ascii_upper(provider) : exchange) + ":" + symbol;
  for (const auto& [name, alts] : MT5_ALTS) {
    if (name == symbol) s.alts = alts;
  }
  s.provider = provider;
  s.symbol = symbol;
  s.exchange = exchange;
  s.sector = sector;
  return s;
}

}  // namespace detail

}  // namespace screener
