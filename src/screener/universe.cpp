/*
 * Maps a market name to the symbols to scan and the benchmark that goes with them. Fixed markets
 * turn a constant table into records, INDIA SECTORS merges the member lists of its indices, and
 * any other name falls through to the user's watchlist. Records come from _spec, which gives them
 * their keys and labels.
 */
#include <unordered_map>

#include "common/errors.hpp"
#include "screener/screener.hpp"
#include "screener/tables.hpp"

namespace screener {

namespace {

using detail::_spec;

std::vector<SymbolSpec> specs_of(const Table& table, const std::string& provider, const std::string& exchange) {
  std::vector<SymbolSpec> out;
  out.reserve(table.size());
  for (const auto& p : table) out.push_back(_spec(provider, p.symbol, p.sector, exchange));
  return out;
}

}  // namespace

namespace detail {

Universe india_universe(const Members& members) {
  // The pointers here and the views in the map refer to strings inside members, which must stay
  // unchanged until the records are built.
  std::vector<std::pair<const std::string*, std::vector<std::string>>> seen;
  std::unordered_map<std::string_view, std::size_t> at;
  for (const auto& index : INDIA_SECTORS) {
    for (const auto& [name, symbols] : members) {
      if (name != index) continue;
      for (const auto& symbol : symbols) {
        auto [it, fresh] = at.emplace(symbol, seen.size());
        if (fresh) seen.emplace_back(&symbol, std::vector<std::string>{});
        // Runs for repeats too, so a symbol listed twice in one index carries that index twice.
        seen[it->second].second.push_back(index);
      }
      // Only the first list bearing an index's name counts.
      break;
    }
  }
  Universe u{{}, _spec("indian", "NIFTY", "INDEX", "NSE")};
  u.specs.reserve(seen.size());
  for (auto& [symbol, sectors] : seen) {
    // The main sector is read before the next line moves the list away. The list is never empty,
    // since each entry receives an index as soon as it is added.
    SymbolSpec s = _spec("indian", *symbol, sectors.front(), "NSE");
    s.sectors = std::move(sectors);
    u.specs.push_back(std::move(s));
  }
  return u;
}

}  // namespace detail

namespace {

Universe watchlist_universe(std::string_view watchlist) {
  auto specs = parse_watchlist(watchlist);
  if (specs.empty()) {
    throw common::ValueError(
        "The watchlist is empty. Add symbols in Settings, e.g. NSE:RELIANCE, BINANCE:BTCUSDT, MT5:EURUSD");
  }
  // This reference points into specs, so the benchmark has to be chosen before specs is moved into
  // the result.
  const std::string& provider = specs.front().provider;
  SymbolSpec benchmark = provider == "indian"    ? _spec("indian", "NIFTY", "INDEX", "NSE")
                         : provider == "binance" ? _spec("binance", "BTCUSDT", "INDEX")
                                                 : _spec("mt5", "US500", "INDEX");
  return {std::move(specs), std::move(benchmark)};
}

}  // namespace

Universe universe(std::string_view market, std::string_view watchlist) {
  if (market == "INDIA SECTORS") return detail::india_universe(*sector_members().members);
  if (market == "NIFTY 50") return {specs_of(NIFTY, "indian", "NSE"), _spec("indian", "NIFTY", "INDEX", "NSE")};
  if (market == "BANKNIFTY") {
    return {specs_of(BANK, "indian", "NSE"), _spec("indian", "BANKNIFTY", "INDEX", "NSE")};
  }
  if (market == "SENSEX") return {specs_of(SENSEX, "indian", "BSE"), _spec("indian", "SENSEX", "INDEX", "BSE")};
  if (market == "CRYPTO") return {specs_of(CRYPTO, "binance", ""), _spec("binance", "BTCUSDT", "INDEX")};
  if (market == "FOREX") return {specs_of(FOREX, "mt5", ""), _spec("mt5", "DXY", "INDEX")};
  // Under INDEX the benchmark's label stays XAUUSD, while the table row for the same symbol reads
  // XAU/USD.
  if (market == "METALS") return {specs_of(METALS, "mt5", ""), _spec("mt5", "XAUUSD", "INDEX")};
  if (market == "ENERGY") return {specs_of(ENERGY, "mt5", ""), _spec("mt5", "USOIL", "INDEX")};
  if (market == "GLOBAL") return {specs_of(GLOBAL, "mt5", ""), _spec("mt5", "US500", "INDEX")};
  // Names are compared exactly, so "nifty 50" ends up here as well.
  return watchlist_universe(watchlist);
}

}  // namespace screener
