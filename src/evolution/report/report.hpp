// The report on one finalist: its unseen and overall trades, the chance tests, the
// robustness checks with the look-ahead audit, the verdict with every check's sentence, the
// equity curve, the trade plan and the guides; and the guides on their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/value/json.hpp"
#include "common/numbers/rng.hpp"
#include "evolution/data/data.hpp"
#include "evolution/backtest/prepare.hpp"
#include "evolution/judge/simulate.hpp"
#include "evolution/judge/stats.hpp"

namespace marnix {

// Where the verdict line goes (the run's job log); empty for none.
using SayLine = std::function<void(const std::string& line)>;

// The 27-key strategy report of genome `g` on `d` split at `parts`; `sl` and `sc` are its
// learn and check statistics. Reads cfg's "rules", "seed", "cost", "segment", "tries", "lot",
// "pointValue", "tf", "market" and "marketName". ValueError for a split out of order or past
// the data, or a missing or unreadable key.
common::Json full_report(const Data& d, const common::Json& g, const common::Json& cfg, double box,
                         const Splits& parts, const TradeStats& sl, const TradeStats& sc, const SayLine& say = {});

// {"checked", "mismatches"} of the look-ahead audit.
struct LookAhead {
  std::int64_t checked = 0;
  std::int64_t mismatches = 0;
  common::Json to_json() const;
};

// The default number of cut histories the audit compares.
inline constexpr std::int64_t AUDIT_CHECKS = 12;

// Cuts the history at up to `checks` bars drawn from `rng` (one sample, none when the data
// is too short) and compares each cut bar's raw signal and stop distance with the full
// history's. ValueError for a negative `checks`.
LookAhead lookahead_audit(const Data& d, const common::Json& g, double box, common::Mt19937& rng,
                          std::int64_t checks = AUDIT_CHECKS);

// {"do", "dont", "notes"}: the steps to trade it by hand, what not to do, and one note per
// weak market phase of `regimes` ({"up", "down", "sideways"} of {"trades", "exp"}). Reads
// cfg's "tf", "segment", "marketName" and "market". `sa` is not read.
common::Json how_to(const Data& d, const common::Json& g, const common::Json& cfg, const TradeStats& sa,
                    const common::Json& regimes, double dd95);

// Why it should work, in one sentence from the trigger's nature and the filters.
std::string why_line(const common::Json& g, const common::Json& cfg);

// The HTML log escape: "&", "<" and ">", in that order.
std::string _esc(std::string_view text);

namespace detail {

// The luck of `hits` resamples at or above the unseen mean: (hits + 1) / 4001 times the
// strategies looked at, at most 1.
double luck_from_hits(std::int64_t hits);
// The resampling luck test of the unseen results; 1.0 for fewer than two or all equal.
double luck_test(const std::vector<double>& r_un, std::int64_t seed);

// The seven bar bounds of the six stretches after the warm-up.
std::array<std::int64_t, 7> stretch_edges(std::int64_t n);

// The settings varied one at a time: (gene, parameter) pairs, the target last ("").
struct Setting {
  std::string gene;
  std::string param;
};
std::vector<Setting> nearby_settings(const common::Json& g);
// A copy of `g` with one setting scaled by `f`, repaired.
common::Json scaled_setting(const common::Json& g, const Setting& s, double f);
// A copy of `g` with its stop scaled by `s` and its target by `t`, repaired.
common::Json scaled_grid(const common::Json& g, double s, double t);

// The market phase of a signal bar: "up", "down" or "sideways".
std::string_view phase_of(double slope);
// "%Y-%m" of an entry time, on the Indian clock for the Indian segments.
std::string month_key(std::int64_t t, std::string_view segment);
// max(0.25, min(0.6, 2 / max(1, months))).
double month_cap(std::size_t months);

// Number writing of the check sentences: fixed k decimals, signed, and the limit percent.
std::string fixed(double x, int k);
std::string signed_fixed(double x, int k);
std::string lim(double v);

}  // namespace detail

}  // namespace marnix
