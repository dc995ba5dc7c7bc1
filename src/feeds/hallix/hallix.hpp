// The world-stocks feed: stocks, ETFs, indices and index futures of any exchange from the
// public search and chart service, on each exchange's own session grid, with the
// provider-logo cache.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/value/json.hpp"
#include "feeds/yarvell/yarvell.hpp"

namespace hallix {

using common::Json;
using yarvell::Table;

// The index feed's interval table itself.
inline constexpr const auto& NATIVE = yarvell::NATIVE;

// Chart interval -> bar length in seconds; 0 is daily bars.
inline constexpr std::array<Table<std::int64_t>, 7> SECONDS{{
    {"1m", 60}, {"2m", 120}, {"5m", 300}, {"15m", 900}, {"30m", 1800}, {"1h", 3600}, {"1d", 0}}};

// Service quote type -> instrument kind.
inline constexpr std::array<Table<std::string_view>, 5> KINDS{{
    {"EQUITY", "stock"}, {"ETF", "etf"}, {"INDEX", "index"}, {"FUTURE", "futures"},
    {"MUTUALFUND", "fund"}}};

// Service exchange code -> display name.
inline constexpr std::array<Table<std::string_view>, 23> EXCHANGES{{
    {"NSI", "NSE"},       {"BSE", "BSE"},          {"NMS", "NASDAQ"},    {"NGM", "NASDAQ"},
    {"NCM", "NASDAQ"},    {"NIM", "NASDAQ"},       {"NYQ", "NYSE"},      {"ASE", "AMEX"},
    {"PCX", "NYSE ARCA"}, {"BTS", "CBOE"},         {"CME", "CME"},       {"CBT", "CBOT"},
    {"NYM", "NYMEX"},     {"CMX", "COMEX"},        {"SNP", "S&P"},       {"DJI", "DOW JONES"},
    {"LSE", "LSE"},       {"TOR", "TSX"},          {"GER", "XETRA"},     {"FRA", "FRANKFURT"},
    {"PAR", "PARIS"},     {"JPX", "TOKYO"},        {"HKG", "HONG KONG"},
}};

// Exchange code -> the source's fixed delay in seconds.
inline constexpr std::array<Table<std::int64_t>, 1> KNOWN_DELAY{{{"BSE", 900}}};

// Settings with the public defaults, so tests can point them at loopback servers.
inline constexpr std::string_view DEFAULT_SEARCH_BASE = "https://query2.finance.yahoo.com";
inline constexpr std::string_view DEFAULT_LOGO_HOST = "s.yimg.com";
void set_search_base(std::string base);
std::string search_base();
// The search endpoint: the base followed by "/v1/finance/search".
std::string SEARCH_URL();
// The one image host whose logo addresses are remembered and fetched (lower case).
void set_logo_host(std::string host);
std::string logo_host();

// True for 1 to 24 ASCII letters, digits or ^ . - = &.
bool matches_symbol(std::string_view text);

// The body's "symbol", trimmed and upper-cased, or ValueError.
std::string symbol_of(const Json& body);
std::string exchange_name(const Json& code, const Json& display = Json(""));
std::string label_of(const std::string& symbol);

Json search(const Json& body);

struct Image {
  std::string bytes;
  std::string type;
};
Image logo(const Json& body);
std::string image_type(std::string_view blob);

struct ExchangeSession {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string tz;
  std::int64_t gmtoffset = 0;
};
// Missing parts read as 0 or ""; a "meta", "currentTradingPeriod" or "regular" that is no
// record, or a time or offset that int() cannot read, is a ValueError naming it.
ExchangeSession _session(const Json& meta);
Json session_json(const ExchangeSession& s);

struct GridPair {
  std::int64_t gmtoffset = 0;
  std::int64_t opening = 0;  // second of the UTC day at which the regular session opens
};
GridPair _remember(const std::string& symbol, const Json& meta);

// The shift `s` that puts a bar of length L holding t at t - ((t + s) mod L), read afresh
// from the symbol's grid at every call.
using Offset = std::function<std::int64_t(std::int64_t seconds)>;
Offset offset_for(const Json& body);

// The known delay of the exchange, else the lag measured in the open session. The meta
// is read as `_session` reads it, and so is its "regularMarketTime".
std::int64_t delay_of(const Json& meta, std::optional<double> now = std::nullopt);

double _round(double value);
// Candles on the exchange's own grid. Short or ragged lists end the walk; a part of the
// wrong shape, or a value that cannot be read, is a ValueError naming the key and value.
yarvell::CandleSeries candles_of(const Json& result, std::int64_t seconds);
yarvell::ChartResult _chart(const std::string& symbol, const std::string& source,
                            const std::string& span, double ttl);

Json history(const Json& body);
Json quote(const Json& body);

namespace detail {

// Empties the grid, search cache and logo maps between tests.
void clear_state();

}  // namespace detail

}  // namespace hallix
