// Unusual options activity: the option minutes whose traded volume stands far above that
// contract's own usual minute, their estimated side, sweeps, bursts and the day's totals.
//
// Pure functions: nothing kept between calls. Snapshots come typed and replies go out as
// common::Json. The side of a trade is an estimate; nothing here says who traded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace vimmer {

using common::Json;
using quendal::ChainSnapshot;
using quendal::MinuteSeries;

inline constexpr double Z_MIN = 4.5;              // least z-score of a flagged minute
inline constexpr std::int64_t MIN_HIST = 20;      // history minutes before any judging
inline constexpr double RATIO_MIN = 3.0;          // least multiple of the median minute
inline constexpr std::int64_t WINDOW = 60;        // latest history minutes the statistics use
inline constexpr double MIN_PREMIUM = 500000.0;   // rupees: smaller minutes are never listed
inline constexpr std::int64_t SWEEP_STRIKES = 3;  // strikes of one type and side that sweep
inline constexpr std::int64_t BURST_GAP = 120;    // seconds from a row's last flag to the next
inline constexpr std::int64_t MAX_GAP = 2;        // minutes: volume over a longer gap is not judged
inline constexpr double SIDE_DEAD = 0.2;          // half-width of the quote's middle band
inline constexpr std::array<std::pair<std::string_view, int>, 2> SIDES = {{{"ce", 1}, {"pe", -1}}};
inline constexpr double DEFAULT_BLOCK = 2500000.0;  // rupees (25 lakh)

enum class Trade { none, bought, sold };
enum class How { quote, tick, none };

std::string_view trade_name(Trade t);  // "bought", "sold"; "" for none
std::string_view how_name(How h);

struct SideRead {
  Trade side;
  double strength;  // 0 to 1
  How how;
};

// Where the price printed inside the quote, else the tick rule against the previous price.
SideRead read_side(std::optional<double> price, std::optional<double> bid, std::optional<double> ask,
                   std::optional<double> prev_price);

// (mean, population standard deviation), plain left-to-right sums.
std::pair<double, double> _stats(std::span<const double> values);

// One flagged contract-minute. `strike`, `price`, `bid` and `ask` hold the values as the
// snapshot stores them (null where missing); `strike_value` is the strike for comparisons.
struct FlagRecord {
  std::int64_t ts = 0;
  std::string side;  // "ce" or "pe"
  double strike_value = 0.0;
  Json strike, price, bid, ask;
  std::int64_t lots = 0;
  std::int64_t premium = 0;
  double z = 0.0;         // 2 places
  Trade trade = Trade::none;
  double strength = 0.0;  // 2 places
  How how = How::none;
  bool block = false;
  bool sweep = false;
};

// A burst of flags of one contract and side estimate.
struct BurstRow {
  FlagRecord flag;  // the first flag, with the summed and maximum fields updated
  std::int64_t start = 0, end = 0, minutes = 1;
};

// The unusual minutes of a day's series, in snapshot order, calls before puts, strike order.
// `lot` given and not zero replaces every snapshot's lot.
std::vector<FlagRecord> flag_minutes(const MinuteSeries& snaps, double block,
                                     std::optional<double> lot = std::nullopt);

// Flags joined into rows while each comes at most BURST_GAP seconds after its row's last.
std::vector<BurstRow> bursts(const std::vector<FlagRecord>& flags, double block);

// The reply of the unusual-activity page; {noData: true} for an empty series. `block` is the
// block size in rupees and comes back exactly as passed (a whole number stays one).
Json analyze(const MinuteSeries& snaps, const Json& block = DEFAULT_BLOCK);

// Record forms, keys in their documented order.
Json to_json(const FlagRecord& f);
Json to_json(const BurstRow& r);

// The open interest of one contract in one snapshot, or none.
std::optional<double> _oi_at(const ChainSnapshot& snap, std::string_view side, double K);

}  // namespace vimmer
