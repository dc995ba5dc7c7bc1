// The option tools' request core: the one entry `run(body)` behind POST /api/oa, the
// request context, snapshot and series loading, the reply header and the shared helpers.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/quendal.hpp"

namespace tolvex {

using common::Json;
using quendal::ChainSnapshot;
using quendal::SnapshotPtr;
// A day's minutes of one chain, oldest first; the snapshots are shared, never copied.
using Series = quendal::MinuteSeries;

// ---------------------------------------------------------------------------------------
// Tables.

// The tool names the module publishes, in order.
inline constexpr std::array<std::string_view, 30> TOOLS = {
    "chain",  "score",     "oi",        "multioi",    "pcr",        "maxpain",  "straddle", "multistraddle",
    "multichart", "decay", "pecediff",  "vega",       "gex",        "smartoi",  "iv",       "skew",
    "ivgrid", "ivsurface", "oicity",    "oitimeline", "gexterrain", "smileday", "payoff3d", "strategy",
    "simulator", "corvane", "traps",    "expiry",     "vimmer",     "status"};

// Chart intervals in minutes.
inline constexpr std::array<int, 9> INTERVALS = {1, 3, 5, 10, 15, 30, 60, 120, 180};

// The most contracts the multi-contract premium chart draws.
inline constexpr std::int64_t MULTICHART_MAX = 12;

// The unusual-activity tool's default block size in rupees per underlying.
inline constexpr std::array<std::pair<std::string_view, double>, 6> VIMMER_BLOCK = {{
    {"NIFTY", 2500000.0},
    {"BANKNIFTY", 2500000.0},
    {"SENSEX", 2500000.0},
    {"FINNIFTY", 1000000.0},
    {"MIDCPNIFTY", 1000000.0},
    {"BANKEX", 1000000.0},
}};
// The block of an underlying outside VIMMER_BLOCK.
inline constexpr double VIMMER_BLOCK_OTHER = 1000000.0;
double vimmer_block(std::string_view symbol);

// The gamma-prime results of the corvane tool, in the order stored: at most `kLimit`, the
// first stored dropped first. Each lookup, and each store with its eviction, is one step
// that no other thread sees half done; the computation itself runs outside.
class GammaCache {
 public:
  static constexpr std::size_t kLimit = 6;
  std::optional<Json> lookup(const std::string& key) const;
  // A key already held keeps its place; the later value wins.
  void store(const std::string& key, Json value);
  std::vector<std::string> keys() const;

 private:
  mutable std::mutex lock_;
  Json entries_ = Json::object();
};

// The module's one cache, empty at load and never cleared.
GammaCache& GAMMA();

// ---------------------------------------------------------------------------------------
// Request context.

// One request resolved: which underlying, source, mode, day, expiry and minute.
struct ToolContext {
  std::string symbol = "NIFTY";
  std::string source;      // "dhan", "nse" or "mock"
  bool automatic = true;   // the record's `auto`: a failing Dhan read may fall back to NSE
  std::string mode = "live";  // "live", "hist" or "prev"
  std::string day;
  std::string expiry;
  std::vector<std::string> expiries;
  std::optional<double> ts;  // the minute to replay to; none in live mode
  std::vector<std::string> days;  // recorded days, newest first
  double now = 0.0;               // the request time, read once
  // Written by load in live mode.
  std::optional<Json> fill;
  std::optional<std::int64_t> historyFrom;
  std::optional<Json> morning;
};

// The record form, keys in their documented order; the later keys only when set.
Json to_json(const ToolContext& ctx);

ToolContext context(const Json& body);

// ---------------------------------------------------------------------------------------
// Tool handlers and the entry.

// What a handler hands back: its own reply keys plus the snapshot (`_snap`) and the
// series (`_series`, none for null) it answered from.
struct ToolReply {
  Json reply = Json::object();
  SnapshotPtr snap;
  std::optional<Series> series;
};

using Handler = std::function<ToolReply(ToolContext& ctx, const Json& params)>;

struct HandlerEntry {
  std::string_view tool;
  Handler handler;
};

// The dispatch table: the handlers built so far, in table order.
std::span<const HandlerEntry> HANDLERS();

// The tool families that make up HANDLERS, one file each.
std::vector<HandlerEntry> chain_handlers();     // chain, score, best, oi, multioi, pcr, maxpain, smartoi
std::vector<HandlerEntry> engine_handlers();    // traps, expiry, vimmer
std::vector<HandlerEntry> premium_handlers();   // straddle, multistraddle, multichart, decay, pecediff, histchart
std::vector<HandlerEntry> greek_handlers();     // vega, gex, iv, skew, corvane
std::vector<HandlerEntry> view_handlers();      // ivgrid, ivsurface, oicity, oitimeline, gexterrain, smileday
std::vector<HandlerEntry> strategy_handlers();  // strategy, simulator, payoff3d

// Where run sends a request: the handler table and the market-tools module.
struct Routes {
  std::span<const HandlerEntry> handlers;
  std::function<bool(std::string_view tool)> market_has;
  std::function<Json(const Json& body)> market_run;
};
Routes default_routes();

// The single entry: service calls, market tools, then the tool handlers with `meta`.
Json run(const Json& body);
Json run(const Json& body, const Routes& routes);

// ---------------------------------------------------------------------------------------
// Loading and the reply header.

// The snapshot of the context's minute and, with `need_series`, the day's series up to it.
std::pair<SnapshotPtr, Series> load(ToolContext& ctx, bool need_series, bool morning = false);

// Strikes each side of ATM for the morning rebuild: 6 to 30, 12 when the estimate lacks data.
std::int64_t _wing_strikes(const ChainSnapshot& s);

// The 30-key ToolMeta; `series` null gives `times` null.
Json meta(const ToolContext& ctx, const ChainSnapshot& snap, const Series* series = nullptr);

// MCX session hours: Monday to Friday, 09:00 to 23:55 IST.
bool _mcx_open(double now);

// ---------------------------------------------------------------------------------------
// Number, parameter and Greeks helpers.

// The data layer's tolerant number reader.
std::optional<double> _f(const Json& value);

// Exact half-even rounding for replies: null for null and non-finite, an int stays an int.
// A value that is neither a number nor null raises ValueError.
Json _r(const Json& value, int digits = 2);
Json _r(double value, int digits = 2);
Json _r(std::optional<double> value, int digits = 2);
template <std::integral I>
Json _r(I value, int = 2) {
  return static_cast<std::int64_t>(value);
}

// The knob `key` of `params` read with _f, `def` when unreadable, then kept strictly inside
// (low, high); a bound or the default comes back as the very argument (int stays int).
Json _param(const Json& params, std::string_view key, const Json& def, const Json& low, const Json& high);

// A whole-minute knob such as `interval`: a blank value (absent, null, false, 0, "") gives
// `dflt`, a number is truncated toward zero, a text must spell a whole number; anything
// else raises ValueError. Not clamped; a whole number past the int64 range is held at its
// nearer end.
std::int64_t _whole_param(const Json& params, std::string_view key, std::int64_t dflt);

// The snapshot's forward: `fwd` when present and neither null nor 0, else `spot`.
double forward(const ChainSnapshot& snap);
// The forward as stored (`fwd`, else `spot`), an integer where the record held one.
Json forward_json(const ChainSnapshot& snap);
// The snapshot's time to expiry in years: `T` when present and neither null nor 0, else 0.
double expiry_years(const ChainSnapshot& snap);

// A strike as the snapshot stores it: an integer when the strikes came as integers.
Json strike_json(const ChainSnapshot& snap, double strike);

// The ATM index by the spot, memoised in the snapshot.
std::int64_t atm_i(const ChainSnapshot& snap);

// Black-76 Greeks of every contract, memoised in the snapshot (the memo itself).
const quendal::Greeks& greeks(const ChainSnapshot& snap);

// The stored value of one contract's column; none when the strike is not in the chain or
// the value is null. An unknown side or column, or a short column, raises ValueError.
std::optional<double> value_at(const ChainSnapshot& snap, double strike, std::string_view side,
                               std::string_view field = "ltp");

// Indices of the band around the spot ATM strike; none gives the whole chain.
std::vector<std::size_t> band(const ChainSnapshot& snap, std::optional<std::int64_t> each_side);

// ---------------------------------------------------------------------------------------
// Series sampling.

// One snapshot per clock minute, the newest reading of the minute.
Series per_minute(const Series& snaps);
// The last snapshot of each `interval`-minute bucket counted from 09:15 IST.
Series resample(const Series& snaps, double interval);
// The first minute of each bucket on the clock marks, plus the newest minute.
Series resample_marks(const Series& snaps, double interval);
// Every snapshot with ts <= ts + 30; all of them when `ts` is none or 0.
Series up_to(const Series& snaps, std::optional<double> ts);
// The last snapshot at or before ts + 30, scanning oldest first; null when none.
SnapshotPtr at_or_before(const Series& snaps, double ts);

// ---------------------------------------------------------------------------------------
// Service calls.

Json status();
Json calendar(const std::string& symbol);
Json symbols();
// Prices of up to 40 leg keys "OPT:<symbol>:<expiry>:<strike>:<CE|PE>".
Json contract_quotes(const Json& keys);

// ---------------------------------------------------------------------------------------
// The data layer as the request core calls it: one replaceable set, so tests script the
// live sources and the jobs. An empty function keeps the data layer's own call.

// The morning job's record, read once: its state, message and rebuilt minutes.
struct MorningRecord {
  Json state;
  Json message;
  Series snaps;
};

struct DataLayer {
  std::function<std::string(const std::string& source, const std::string& symbol)> resolve_source;
  std::function<SnapshotPtr(const std::string& symbol, const std::string& expiry, const std::string& source,
                            const std::string& mode, const std::string& day, std::optional<double> ts,
                            bool fallback)>
      chain_at;
  std::function<Series(const std::string& symbol, const std::string& expiry, const std::string& source,
                       const std::string& day)>
      day_series;
  std::function<std::vector<std::string>(const std::string& symbol, const std::string& source,
                                         const std::string& day)>
      expiries_for;
  // A copy of the fill (or queued) record at this moment, or none.
  std::function<std::optional<Json>(const std::string& symbol, const std::string& expiry, const std::string& day,
                                    const std::vector<double>& stamps)>
      fill_day;
  std::function<std::optional<MorningRecord>(const std::string& symbol, const std::string& expiry,
                                             const std::string& day, double first_ts, std::int64_t each_side)>
      morning;
  std::function<Json(const std::string& symbol, const std::string& expiry, const std::string& day,
                     std::int64_t each_side)>
      start_backfill;
  // Copies of the last `n` backfill job records, oldest first.
  std::function<Json(std::size_t n)> last_jobs;
  std::function<Json()> master_if_ready;
  std::function<bool()> dhan_connected;
  std::function<Json(const std::string& symbol)> nse_context;
  std::function<Json(const std::string& symbol)> market_context;
  // The store's daily summary rows of a symbol, oldest first (at most 400).
  std::function<Json(const std::string& symbol)> daily_rows;
  // The underlying's daily candles, oldest first; DataError or BrokerError when unavailable.
  std::function<Json(const std::string& symbol, std::int64_t days)> daily_closes;
  // Chains of further expiries: MOCK at a minute, the exchange's and the broker's current
  // chains, whether the broker cache holds one, a stored day, and when the process last
  // asked the broker for a chain.
  std::function<SnapshotPtr(const std::string& symbol, const std::string& expiry, double ts)> mock_chain;
  std::function<SnapshotPtr(const std::string& symbol, const std::string& expiry)> nse_live_chain;
  std::function<SnapshotPtr(const std::string& symbol, const std::string& expiry)> live_chain;
  std::function<bool(const std::string& symbol, const std::string& expiry)> live_cached;
  std::function<Series(const std::string& symbol, const std::string& expiry, const std::string& day)> store_day;
  std::function<double()> last_broker_chain_call;
};

// The installed set.
const DataLayer& data();
// Installs `calls` (empty functions keep the defaults) and returns the previous set.
// Not for use while requests run.
DataLayer set_data_layer(DataLayer calls);

}  // namespace tolvex
