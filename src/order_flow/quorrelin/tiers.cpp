// Percentile tiers of the volume bubbles: each bar against the levels of its own recent
// history over three horizons, by a two-of-three vote, and the merge of volume and delta.
#include <array>
#include <cfloat>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

// An infinite level compares as the largest finite double of its sign.
inline double finite_level(double level) {
  if (level == INFINITY) return DBL_MAX;
  if (level == -INFINITY) return -DBL_MAX;
  return level;
}

// x >= level where the level exists; a NaN value never passes.
Flags passes(std::span<const double> x, const Series& level) {
  Flags out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = !std::isnan(level[i]) && x[i] >= finite_level(level[i]);
  return out;
}

// over() for several percents at once: one sliding window per distinct horizon serves
// every percent. Result k belongs to pcts[k].
std::vector<Flags> over_each(std::span<const double> x, std::span<const double> pcts, const BubbleSettings& set) {
  const std::array<std::int64_t, 3> lengths = {set.short_len, set.mid_len, set.long_len};
  std::map<std::int64_t, std::vector<Series>> levels;
  for (std::int64_t n : lengths) {
    if (!levels.count(n)) levels.emplace(n, _percentiles(x, n, pcts));
  }
  std::vector<Flags> out;
  for (std::size_t k = 0; k < pcts.size(); ++k) {
    Flags hits[3];
    for (std::size_t h = 0; h < 3; ++h) hits[h] = passes(x, levels.at(lengths[h])[k]);
    out.push_back(_majority(hits[0], hits[1], hits[2]));
  }
  return out;
}

}  // namespace

Flags over(std::span<const double> x, double pct, const BubbleSettings& set) {
  return std::move(over_each(x, std::span<const double>(&pct, 1), set).front());
}

Tiers tiers(std::span<const double> x, const Flags& ok, const BubbleSettings& set) {
  if (ok.size() != x.size()) {
    throw common::ValueError(fmt::format("The tier flags hold {} bars for a series of {}.", ok.size(), x.size()));
  }
  const double pcts[] = {set.big_pct, set.med_pct, set.small_pct};
  const std::vector<Flags> hit = over_each(x, pcts, set);
  const std::size_t nb = x.size();
  Tiers t{Flags(nb), Flags(nb), Flags(nb)};
  for (std::size_t i = 0; i < nb; ++i) {
    t.large[i] = hit[0][i] && ok[i];
    t.medium[i] = !t.large[i] && hit[1][i] && ok[i];
    t.small[i] = !t.large[i] && !t.medium[i] && hit[2][i] && ok[i];
  }
  return t;
}

Flags detect_fn(const Flags& vh, const Flags& dh, Detect detect) {
  if (vh.size() != dh.size()) {
    throw common::ValueError(
        fmt::format("The volume and delta flags differ in length: {} and {}.", vh.size(), dh.size()));
  }
  switch (detect) {
    case Detect::kVolumeOnly: return vh;
    case Detect::kDeltaOnly: return dh;
    case Detect::kBoth:
    case Detect::kEither: break;
  }
  Flags out(vh.size());
  for (std::size_t i = 0; i < vh.size(); ++i) {
    out[i] = detect == Detect::kBoth ? vh[i] && dh[i] : vh[i] || dh[i];
  }
  return out;
}

}  // namespace quorrelin
