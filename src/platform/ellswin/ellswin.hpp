// The exchange's (NSE) public data: JSON paths of its public site with a freshness time,
// the previous-close and live stock tables, and the F&O bhavcopy of a session day.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors.hpp"
#include "common/json.hpp"

namespace ellswin {

using common::Json;

// A failure to get the exchange's data; its text is a sentence for the user.
class NseError : public common::ValueError {
 public:
  explicit NseError(const std::string& message) : ValueError(message) {}
  const char* kind() const noexcept override { return "NseError"; }
};

// The public site's address, in front of "/api/"; a setting so tests can point it at a
// loopback server.
inline constexpr std::string_view DEFAULT_NSE_BASE = "https://www.nseindia.com";
void set_nse_base(std::string base);
std::string nse_base();

// The archives' address, in front of "/content/fo/".
inline constexpr std::string_view DEFAULT_ARCHIVE_BASE = "https://nsearchives.nseindia.com";
void set_archive_base(std::string base);
std::string archive_base();

// A parsed reply, shared by the cache and every caller, never changed.
using Reply = std::shared_ptr<const Json>;

// The parsed reply of `path` (already percent-encoded, after "/api/"): a copy younger
// than `ttl` seconds is served without a request. NseError when it cannot be had.
Reply nse_json(const std::string& path, double ttl);

// Index underlying -> its index name in the previous-close table.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> INDEX_UNDERLYINGS = {{
    {"NIFTY", "NIFTY 50"},
    {"BANKNIFTY", "NIFTY BANK"},
    {"FINNIFTY", "NIFTY FINANCIAL SERVICES"},
    {"MIDCPNIFTY", "NIFTY MIDCAP SELECT"},
}};
// The index name of an underlying, or "".
std::string index_name(std::string_view symbol);

// Index name -> {prev, last, pct}, with an "INDIA VIX" row.
Json _index_prev_close();

// {"stocks": {symbol: {prev, last}}} of the F&O stocks.
Json stocks_live();

// The F&O bhavcopy of an ISO session day: {symbol: {"near": {expiry, lot, close}}} from
// each underlying's nearest future, or null when the exchange has none for that day.
Json fo_bhav(const std::string& day);

namespace detail {

// The bhavcopy's rows from its CSV text.
Json bhav_rows(std::string_view csv);

// Empties the caches between tests.
void clear_caches();

}  // namespace detail

}  // namespace ellswin
