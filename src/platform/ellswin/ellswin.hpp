// The exchange's (NSE) public data: JSON paths of its public site with a freshness time,
// the previous-close and live stock tables, the F&O bhavcopy of a session day, the NSE and
// BSE equity bhavcopies, a synthetic wide market and the cache folder in the data directory.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/value/json.hpp"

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

// The archives' address, in front of "/content/fo/" and "/content/cm/";
// OSTREVANE_NSE_ARCHIVE_URL when set.
inline constexpr std::string_view DEFAULT_ARCHIVE_BASE = "https://nsearchives.nseindia.com";
void set_archive_base(std::string base);
std::string archive_base();

// BSE's address, in front of "/download/BhavCopy/Equity/"; OSTREVANE_BSE_ARCHIVE_URL when set.
inline constexpr std::string_view DEFAULT_BSE_ARCHIVE_BASE = "https://www.bseindia.com";
void set_bse_archive_base(std::string base);
std::string bse_archive_base();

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

// An equity bhavcopy of one ISO session day (a BhavDay):
//   {"stocks": {symbol: [close, prevClose, value, volume]}, "adv", "dec", "unch"}
// with the traded value in rupees, the counts over every stock whose previous close is
// above 0; null when the exchange has none for that day. A day read once is kept parsed in
// the cache folder. Safe to call from several threads at once.
Json cm_bhav(const std::string& day);   // NSE, the EQ series
Json bse_bhav(const std::string& day);  // BSE, every equity

using BhavReader = std::function<Json(const std::string& day)>;

// The reader's BhavDay for `day`, or null when the day has none or it could not be read:
// never an error for a day's download or contents.
Json _safe(const BhavReader& fetch, const std::string& day);

// A deterministic synthetic wide market that needs no network: a fixed universe of a few
// hundred symbols whose prices are functions of the symbol and the day.
class MockWide {
 public:
  struct Row {
    double price, prev, value;
    std::int64_t volume;
  };
  struct Day {
    std::vector<Row> rows;  // by symbols()
    std::int64_t adv = 0, dec = 0, unch = 0;
  };

  MockWide();
  // {"stocks": {symbol: {"price", "prev", "value", "volume"}}, "adv", "dec", "unch"} for an
  // ISO day, "prev" being the price of the weekday before; ValueError for another text.
  Json stocks(const std::string& day) const;
  // The same day as typed rows, for readers of many days.
  Day day(const std::string& day) const;
  const std::vector<std::string>& symbols() const { return symbols_; }

 private:
  struct Shape {
    double base, drift, swing, period, phase, noise;
  };
  double price(std::size_t i, std::int64_t day_no, double z) const;

  std::vector<std::string> symbols_;
  std::vector<Shape> shapes_;
};
const MockWide& MOCKWIDE();

// <local data directory>/cache/<name>, the folder made when missing; ValueError when it
// cannot be made.
std::filesystem::path _cache_path(const std::string& name);

namespace detail {

// The equity bhavcopy's BhavDay from its CSV text; rows of another instrument, or of a
// series other than `series` (all series when empty), are left out.
Json equity_rows(std::string_view csv, std::string_view series);

// The bhavcopy's rows from its CSV text.
Json bhav_rows(std::string_view csv);

// Empties the caches between tests.
void clear_caches();

}  // namespace detail

}  // namespace ellswin
