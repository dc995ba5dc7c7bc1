// The 3D pages: chains of the next expiries at one minute (IV grid, IV surface, OI city)
// and one expiry's chain on the session's clock marks (OI timeline, GEX terrain, smile).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "option_tools/greeks/greek_tools.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

// Strike price to its first position in one chain: strikes are matched by price, since
// expiries and minutes list different strikes.
class StrikeIndex {
 public:
  explicit StrikeIndex(const std::vector<double>& strikes);
  std::optional<std::size_t> find(double strike) const;

 private:
  const std::vector<double>& strikes_;
  bool ascending_;
  std::unordered_map<double, std::size_t> first_;  // only for a list out of order
};

// The shown chain and the next expiries' chains at its minute, `count` in all (none keeps
// every one; list slicing for 0 and negatives). An expiry that cannot be read is left out.
Series _expiry_chains(ToolContext& ctx, const SnapshotPtr& first, std::optional<std::int64_t> count);
// One further expiry's chain at the shown chain's minute, from where the shown chain came:
// MOCK, the public chain, the broker (spaced) or the stored day (none when nothing is
// stored). The sources' DataError and BrokerError pass on.
SnapshotPtr _expiry_chain(const ToolContext& ctx, const ChainSnapshot& first, const std::string& e);

// A contract's IV: from the bid / ask middle for a stale print with a tight quote (flag
// true), else the chain's own IV as stored (flag false); none for a strike not listed.
struct FairIv {
  std::optional<double> iv;
  bool from_middle = false;
};
FairIv _fair_iv(const ChainSnapshot& c, dunmere::OptionType side, std::optional<std::size_t> i, double rate);

// The shown snapshot, the day's snapshots on the clock marks and the band's strikes.
struct DayRows {
  SnapshotPtr shown;
  Series rows;
  std::vector<double> strikes;
};
DayRows _day_rows(ToolContext& ctx, const Json& params, std::int64_t strikes_default);

// A knob's default and the range it is clamped to.
struct KnobRange {
  std::int64_t def, lo, hi;
};
// The shown chain, the next expiries' chains at its minute (knob "expiries") and the shown
// chain's band of strikes (knob "strikes") as positions in it and as prices.
struct ExpiryBand {
  SnapshotPtr shown;
  Series chains;
  std::vector<std::size_t> positions;
  std::vector<double> axis;
};
ExpiryBand _expiry_band(ToolContext& ctx, const Json& params, KnobRange expiries, KnobRange strikes);

ToolReply tool_ivgrid(ToolContext& ctx, const Json& params);
ToolReply tool_ivsurface(ToolContext& ctx, const Json& params);
ToolReply tool_oicity(ToolContext& ctx, const Json& params);
ToolReply tool_oitimeline(ToolContext& ctx, const Json& params);
ToolReply tool_gexterrain(ToolContext& ctx, const Json& params);
ToolReply tool_smileday(ToolContext& ctx, const Json& params);

namespace views_detail {
// The knob through _param, clamped, then truncated toward zero.
std::int64_t count_knob(const Json& params, std::string_view key, std::int64_t def, std::int64_t lo, std::int64_t hi);
// The shown snapshot of a page that reads no series (chain_at with the context as it is).
SnapshotPtr shown_chain(const ToolContext& ctx);
// Days to expiry, `T` x 365 to 1 decimal; the integer 0 without a usable `T`.
Json dte_of(const ChainSnapshot& c);
// `atm_iv` in percent, 2 decimals; null when none, 0 or rounding to 0.
Json atm_iv_percent(const ChainSnapshot& c);
// An IV fraction in percent, 2 decimals; null for none, 0 or not finite.
Json iv_percent(std::optional<double> iv);
// The ATM strike by the spot as stored; null for a chain without strikes.
Json atm_strike(const ChainSnapshot& c);
// The strike prices at `positions`, as the snapshot stores them.
Json strikes_at(const ChainSnapshot& s, const std::vector<std::size_t>& positions);
Json strikes_json(const ChainSnapshot& s, const std::vector<double>& strikes);
// Which column of a side: the indices of quendal::COLUMN_NAMES.
enum class Field : std::size_t { ltp = 0, oi = 1, prevOi = 2 };
// A side's column entry as stored (an integer where the column came as integers, null
// for null); ValueError naming the column when it is shorter than the strikes.
Json stored_entry(const ChainSnapshot& c, dunmere::OptionType side, Field field, std::size_t i);
}  // namespace views_detail

}  // namespace tolvex
