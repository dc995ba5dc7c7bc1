// The look-ahead audit: a genome's signal on a cut bar, worked out again on the history up to
// that bar alone, must equal the full history's.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/report/report.hpp"
#include "evolution/judge/signals.hpp"

namespace marnix {

namespace {

using common::Json;

// The first cut point: the warm-up and 50 bars.
constexpr std::int64_t FIRST_CUT = WARMUP + 50;

// The time of a cut candle: its bar's whole second. A bar kept at second 0 came from a time
// in (0, 1); 0 itself fails the bar check, so it goes back as 0.5, which keeps it at second 0
// and keeps bar k of the cut history at place k.
Json cut_time(std::int64_t t) { return t == 0 ? Json(0.5) : Json(t); }

// Bars 0..k as candle records, times as whole seconds and prices unchanged.
Json head_candles(const Data& d, std::size_t k) {
  Json bars = Json::array();
  bars.get_ref<Json::array_t&>().reserve(k + 1);
  for (std::size_t i = 0; i <= k; ++i) {
    Json bar = Json::object();
    bar["time"] = cut_time(d.t()[i]);
    bar["open"] = d.o()[i];
    bar["high"] = d.h()[i];
    bar["low"] = d.l()[i];
    bar["close"] = d.c()[i];
    bar["volume"] = d.v()[i];
    bars.push_back(std::move(bar));
  }
  return bars;
}

// Equal, or within a relative 1e-9 with an absolute floor of 1e-12; NaN equals nothing.
bool same_distance(double a, double b) {
  if (a == b) return true;
  if (std::isinf(a) || std::isinf(b)) return false;
  return std::fabs(a - b) <= std::max(1e-9 * std::max(std::fabs(a), std::fabs(b)), 1e-12);
}

}  // namespace

Json LookAhead::to_json() const { return {{"checked", checked}, {"mismatches", mismatches}}; }

LookAhead lookahead_audit(const Data& d, const Json& g, double box, common::Mt19937& rng, std::int64_t checks) {
  if (checks < 0) throw common::ValueError(fmt::format("The audit's checks must be 0 or more, not {}.", checks));
  const EntrySignals full = signals(d, g, box, EntryRules::kRaw);
  const auto n = static_cast<std::int64_t>(d.n());
  const std::int64_t span = std::max<std::int64_t>(0, n - WARMUP - 51);
  LookAhead out;
  if (span == 0) return out;
  const auto m = static_cast<std::size_t>(std::min(checks, span));
  std::vector<std::size_t> cuts = rng.sample_indices(static_cast<std::size_t>(span), m);
  for (std::size_t& k : cuts) k += static_cast<std::size_t>(FIRST_CUT);
  std::sort(cuts.begin(), cuts.end());
  for (std::size_t k : cuts) {
    const Data part(head_candles(d, k), d.segment(), Json(d.tf()));
    const EntrySignals cut = signals(part, g, box, EntryRules::kRaw);
    const bool differs = (cut.L.at(k) != 0) != (full.L[k] != 0) || (cut.S.at(k) != 0) != (full.S[k] != 0) ||
                         !same_distance(cut.dist.at(k), full.dist[k]);
    if (differs) ++out.mismatches;
  }
  out.checked = static_cast<std::int64_t>(cuts.size());
  return out;
}

}  // namespace marnix
