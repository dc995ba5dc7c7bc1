// The screener's constant tables, built once in a fixed order: market tables, benchmarks'
// other broker names, sector display orders, the market list and the India sector indices.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace screener {

// (symbol, sector) in scan order.
struct Pair {
  std::string symbol;
  std::string sector;
};
using Table = std::vector<Pair>;

// Pairs the words of two blank-separated texts; std::logic_error "universe and sector
// lists differ" when the counts differ.
Table _zip(const std::string& symbols, const std::string& sectors);

// Words of a text split at runs of white space.
std::vector<std::string> split_words(const std::string& text);

extern const Table NIFTY;
extern const Table BANK;
extern const std::vector<std::string> SENSEX_NAMES;
extern const std::vector<std::pair<std::string, std::string>> INDIAN_SECTOR;
extern const Table SENSEX;
extern const Table CRYPTO;
extern const Table FOREX;
extern const Table METALS;
extern const Table ENERGY;
extern const Table GLOBAL;
extern const std::vector<std::pair<std::string, std::vector<std::string>>> MT5_ALTS;

// The built-in member text of each India sector index, in INDIA_SECTORS order.
extern const std::vector<std::pair<std::string, std::string>> INDIA_SECTOR_FALLBACK;

}  // namespace screener
