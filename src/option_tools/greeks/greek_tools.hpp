// The vega family and the IV page: IV maps of a snapshot, the band's vega at one minute,
// the delta-range strike sets and their vega totals, and the two handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "option_tools/tolvex.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

// IV by (strike as stored, "CE" | "PE"); a contract without an IV has no key.
using IvMap = dunmere::IvMap;

// The IVs of the snapshot's own minute: the stored IV, else solved from the last price.
IvMap _iv_map(const ChainSnapshot& s);
// The IVs at the previous weekday's 15:30 IST, solved from the previous closes.
IvMap _iv_prev_map(const ChainSnapshot& s);

// The band's figures at one minute and the centre strike used (as stored, or as given).
struct VegaPoint {
  double calls = 0.0;
  double puts = 0.0;
  Json centre;
};
// `centre` none (or 0) takes the at-the-money strike.
VegaPoint _vega_point(const ChainSnapshot& s, std::int64_t n, std::string_view mode, std::optional<double> centre);
// The band's vega change against `start_iv`, always priced in the mode "otm" with the lot.
std::pair<double, double> _vega_change_point(const ChainSnapshot& s, std::int64_t n, std::string_view mode,
                                             std::optional<double> centre, const IvMap& start_iv);

// Where per-strike delta and vega come from.
enum class GreekSource { own, broker };
enum class GreekName { delta, vega };

// The delta range knob `delta`: (lo, hi) with 0.01 <= lo <= 0.9, 0.05 <= hi <= 0.99, lo < hi.
struct DeltaRange {
  double lo = 0.05;
  double hi = 0.6;
};
DeltaRange _delta_range(const Json& params);

// A greek list aligned with the strikes: the memoised own list, or the broker's values
// merged over it.
class GreekList {
 public:
  // A view of the snapshot's own list, which outlives this value.
  static GreekList own(const std::vector<double>& list) { return GreekList(std::span<const double>(list)); }
  static GreekList merged(std::vector<double> list) { return GreekList(std::move(list)); }
  GreekList(const GreekList&) = delete;
  GreekList& operator=(const GreekList&) = delete;
  std::span<const double> values() const { return view_; }

 private:
  explicit GreekList(std::span<const double> view) : view_(view) {}
  explicit GreekList(std::vector<double> merged) : merged_(std::move(merged)), view_(merged_) {}
  std::vector<double> merged_;
  std::span<const double> view_;
};
GreekList _greek(const ChainSnapshot& s, dunmere::OptionType side, GreekName name, GreekSource source);

// The call set and the put set, ascending.
struct StrikeSets {
  std::vector<double> calls;
  std::vector<double> puts;
};
StrikeSets _vega_band(const ChainSnapshot& s, double lo, double hi, GreekSource source = GreekSource::own);
std::pair<double, double> _vega_totals(const ChainSnapshot& s, std::span<const double> calls,
                                       std::span<const double> puts, GreekSource source = GreekSource::own);

// The gamma exposure of one snapshot from its OI, lot, spot and own Black-76 gammas.
dunmere::GexResult _gex_of(const ChainSnapshot& s);
// The 25-delta skew of one snapshot from its whole delta and IV columns.
std::optional<double> skew_of(const ChainSnapshot& s);

ToolReply tool_gex(ToolContext& ctx, const Json& params);
ToolReply tool_skew(ToolContext& ctx, const Json& params);
ToolReply tool_corvane(ToolContext& ctx, const Json& params);
ToolReply tool_vega(ToolContext& ctx, const Json& params);
ToolReply tool_iv(ToolContext& ctx, const Json& params);

}  // namespace tolvex
