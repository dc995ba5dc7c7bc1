// The crypto derivatives workbench: cached public REST reads of Binance USDT-M futures,
// Bybit v5 and OKX v5, and the market tables built on them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/value/json.hpp"

namespace zephrin {

using common::Json;
using Shared = std::shared_ptr<const Json>;

// A reason a tool cannot be shown, worded for the user.
class DataError : public common::ValueError {
 public:
  explicit DataError(const std::string& message) : ValueError(message) {}
  const char* kind() const noexcept override { return "DataError"; }
};

// ---- constants ----

inline constexpr std::array<std::string_view, 9> PERIODS = {"5m", "15m", "30m", "1h", "2h",
                                                            "4h", "6h",  "12h", "1d"};
using PeriodTexts = std::map<std::string, std::string, std::less<>>;
extern const std::map<std::string, std::int64_t, std::less<>> PERIOD_SECONDS;
extern const PeriodTexts BYBIT_KLINE;
extern const PeriodTexts BYBIT_OI;
extern const PeriodTexts BYBIT_RATIO;
inline constexpr int TOP_COINS = 40;
inline constexpr int MOVER_COINS = 24;
extern const std::set<std::string, std::less<>> STABLES;
inline constexpr double BINANCE_RETRY = 600.0;

// ---- value functions ----

// A finite number, or NaN; never throws.
double _num(const Json& value);
// A number rounded to `digits` places (an int stays an int, a bool gives 1 or 0), or null.
Json _r(const Json& value, int digits = 4);
// The upper-case base coin of a USDT perpetual symbol, or null.
Json coin_of(const Json& symbol);
// The same for a symbol's text; nullopt where coin_of gives null.
std::optional<std::string> coin_of_text(std::string_view symbol);
// One of PERIODS, or `fallback`.
std::string _period(const Json& value, std::string_view fallback = "1h");
// A non-empty upper-case text of at most 12 ASCII letters and digits ("BTC" by default).
std::string _coin(const Json& value);
// A funding rate per interval as a simple yearly rate, or NaN.
double _ann(double rate, double hours);

// ---- REST access ----

// The venues' base addresses: scheme and host, no trailing slash. First read from
// OSTREVANE_BINANCE_FUTURES_URL, OSTREVANE_BYBIT_URL and OSTREVANE_OKX_URL when set.
struct Venues {
  std::string binance = "https://fapi.binance.com";
  std::string bybit = "https://api.bybit.com";
  std::string okx = "https://www.okx.com";
};
Venues venues();
void set_venues(Venues v);

// Query parameters in the caller's order, values already as text.
using Params = std::vector<std::pair<std::string, std::string>>;

// One cached JSON GET; ttl 0 neither reads nor writes the cache.
Shared _get(const std::string& url, double ttl = 0, double timeout = 12);
Shared _bn(const std::string& path, double ttl = 0);
bool binance_down();
Json _bybit(const std::string& path, double ttl, const Params& params);
// _bybit's list without a copy: it points into the cached answer.
Shared bybit_rows(const std::string& path, double ttl, const Params& params);
Json _okx(const std::string& path, double ttl, const Params& params);

// ---- tickers, mark / index / funding, top coins ----

struct TickerRow {
  double price, chg, vol, high, low;
};
// Keyed by coin in the venue's order; a coin met twice keeps its first place.
using TickerTable = std::vector<std::pair<std::string, TickerRow>>;

Json _bybit_tickers();
TickerTable tickers();
Shared premium_index();
std::pair<Shared, std::string> mark_index();
// Full Binance symbol to the hours between its fundings, in the answer's order.
std::vector<std::pair<std::string, double>> binance_intervals();
std::vector<std::string> top_coins(std::int64_t n = TOP_COINS);
// Largest 24-hour turnover first, a turnover that is no finite number counting as 0; ties
// keep their order.
void sort_by_turnover(TickerTable& table);

// ---- klines and build-up ----

using Bar = std::array<double, 5>;  // open, high, low, close, turnover (USDT)
// Open time in whole epoch seconds to its bar, in the venue's row order.
using KlineMap = std::vector<std::pair<std::int64_t, Bar>>;

KlineMap klines(const std::string& coin, const std::string& period, std::int64_t limit);
std::string_view buildup(double price_change, double oi_change);
extern const std::map<std::pair<int, int>, std::string_view> BUILDUP;

// ---- funding table, funding history, long / short ----

// The current funding of the top coins on the three venues side by side: {rows, errors}.
Json funding_table();
// One coin's last 200 funding events, oldest first: {t, rate, source}.
Json funding_history(const std::string& coin);
// One coin's long / short series of `period`: {global, topAccount, topPosition, taker, source}.
Json longshort(const std::string& coin, const std::string& period);

// ---- open interest and basis ----

// One open-interest history row in the shape of Binance's openInterestHist: epoch
// milliseconds (empty when unreadable), open interest in coins and in US dollars (NaN when
// unreadable).
struct OiRow {
  std::optional<std::int64_t> timestamp;
  double coins;
  double usd;
};

// {venues, total, errors}: each venue under its own guard, failures named in errors.
Json oi_now(const std::string& coin);
// Bybit's history, oldest first, valued at the matching bar's close.
std::vector<OiRow> _bybit_oi(const std::string& coin, const std::string& period, std::int64_t limit);
// {t, oiUsd, oiCoin, price, buildup, source}, from Binance or else from Bybit.
Json oi_history(const std::string& coin, const std::string& period, std::int64_t limit = 200);
// The 24-hour open-interest change of the MOVER_COINS most traded coins, largest first.
Json oi_movers();

// The settlement time (08:00 UTC) that a dated symbol such as "BTCUSDT_261225" names.
std::optional<double> _expiry_of(std::string_view symbol);
// {perps, dated, source}: perpetual premiums of the top coins and every live dated basis.
Json basis_table();
// {CURRENT_QUARTER, NEXT_QUARTER}, each {t, ann, basis}; a failed read gives empty lists.
Json basis_history(const std::string& coin, const std::string& period);

// ---- the workbench ----

// The market at a glance: heat map of the most traded perpetuals, BTC and ETH cards,
// breadth and the liquidation totals. Starts the liquidation streams once it has prices.
Json overview();
// The workbench's one entry: normalises tool, coin and period, runs the tool and stamps the
// reply with "meta".
Json run(const Json& body);
// The "window" of a liquidations request in seconds, clamped to 600 .. LIQ_KEEP.
std::int64_t _window(const Json& value);

namespace detail {
// Binance's openInterestHist answer as rows; null or empty is none, another non-list a
// ValueError naming the coin.
std::vector<OiRow> oi_rows(const Json& answer, const std::string& coin);
}  // namespace detail

namespace detail {

// A venue's down state: each field alone is atomic, as many threads read and write them.
struct DownState {
  std::atomic<double> down_until{0.0};
  std::atomic<double> ok_at{0.0};
};
DownState& binance_state();
DownState& okx_state();
// 12 s while the last success is under BINANCE_RETRY old, else 3 s.
double timeout_for(const DownState& state, double now);
// The network location of a URL: host, with its port when named.
std::string netloc(std::string_view url);

// The URL cache: at most 600 entries; the store that makes 601 drops the 200 oldest.
class UrlCache {
 public:
  struct Entry {
    double stored;
    Shared value;
  };
  std::optional<Entry> find(const std::string& url) const;
  void store(const std::string& url, double now, Shared value);
  std::size_t size() const;
  void clear();
  // Forgets one answer, released after the lock.
  void erase(const std::string& url);

 private:
  struct Slot {
    double stored;
    std::uint64_t order;  // first insertion; a replaced entry keeps it
    Shared value;
  };
  void evict(std::vector<Shared>& released);
  mutable std::mutex lock_;
  std::map<std::string, Slot, std::less<>> slots_;
  std::uint64_t next_ = 0;
};
UrlCache& url_cache();

// Empties the cache and puts both venues back to their start state, for tests.
void reset_state();

}  // namespace detail

}  // namespace zephrin
#include "crypto/options/option_book.hpp"  // the option book and the liquidation parsers
#include "crypto/liquidations/liquidations.hpp"  // the liquidation store and its streams
