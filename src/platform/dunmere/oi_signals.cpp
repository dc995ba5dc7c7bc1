// OI-change signals: the largest OI moves of a chain classed by buildup, with clusters of
// neighbouring strikes, and the writing zones (support and resistance) they point at.
#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

// One side of one strike whose OI changed. The index counts strike positions, not prices, so
// cluster gaps are measured in steps of the chain.
struct Move {
  std::size_t index;
  OptionType side;
  double oi, premium;
};

// Linear-interpolated percentile (0 to 100) of sorted values.
double percentile(std::vector<double> v, double pct) {
  // Sorts the by-value copy, so the caller's order stays. Needs at least one value, as size() - 1
  // would wrap on none; smart_oi returns before that case.
  std::sort(v.begin(), v.end());
  // For 10, 20, 30, 40, 50 and pct 80 the position is 0.8 * 4 = 3.2, giving 40 + 10 * 0.2 = 42.
  const double pos = std::clamp(pct, 0.0, 100.0) / 100.0 * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

std::vector<Move> moves_of(std::size_t n, const SideColumns& oi, const SideColumns& prem) {
  if (oi.ce.size() != n || oi.pe.size() != n || prem.ce.size() != n || prem.pe.size() != n)
    throw common::ValueError("The change lists must be as long as the strikes.");
  std::vector<Move> out;
  // Calls come first, then puts, both in strike order. A NaN premium passes through here and is
  // classed Neutral by buildup.
  for (const auto& [side, o, p] : {std::tuple{OptionType::kCall, &oi.ce, &prem.ce}, {OptionType::kPut, &oi.pe, &prem.pe}})
    for (std::size_t i = 0; i < n; ++i)
      if (std::isfinite((*o)[i]) && (*o)[i] != 0.0) out.push_back({i, side, (*o)[i], (*p)[i]});
  return out;
}

void mark_clusters(std::vector<OiSignal>& signals, const std::vector<std::size_t>& index,
                   int span, int min_count) {
  for (std::size_t a = 0; a < signals.size(); ++a) {
    int count = 0;
    for (std::size_t b = 0; b < signals.size(); ++b) {
      // Subtracts the smaller from the larger because the indexes are unsigned.
      const auto gap = index[a] > index[b] ? index[a] - index[b] : index[b] - index[a];
      if (signals[b].side == signals[a].side && signals[b].cls == signals[a].cls &&
          gap <= static_cast<std::size_t>(std::max(span, 0)))
        ++count;
    }
    // The count includes the signal itself. With span 1 and min_count 2, same-class calls at
    // positions 4, 5 and 7 mark 4 and 5 but not 7.
    signals[a].cluster = count >= min_count;
  }
}

}  // namespace

std::vector<OiSignal> smart_oi(std::span<const double> strikes, const SideColumns& oi_change,
                               const SideColumns& premium_change, double size_pct,
                               int cluster_span, int cluster_min) {
  const auto moves = moves_of(strikes.size(), oi_change, premium_change);
  if (moves.empty()) return {};
  std::vector<double> sizes;
  for (const auto& m : moves) sizes.push_back(std::fabs(m.oi));
  // Moves that will be classed Neutral still count towards this cut.
  const double cut = percentile(sizes, std::isfinite(size_pct) ? size_pct : 80.0);
  std::vector<OiSignal> out;
  std::vector<std::size_t> index;
  for (const auto& m : moves) {
    const auto cls = buildup(m.premium, m.oi);
    if (std::fabs(m.oi) < cut || cls == BUILDUP_CLASSES[4]) continue;
    out.push_back({strikes[m.index], m.side, std::string(cls), false, m.oi, m.premium});
    index.push_back(m.index);
  }
  // Must run before the sort: index matches out by position, and sorting reorders out alone.
  mark_clusters(out, index, cluster_span, cluster_min);
  // Stable, so equal sizes keep calls before puts and strike order within a side.
  std::stable_sort(out.begin(), out.end(), [](const OiSignal& a, const OiSignal& b) {
    return std::fabs(a.oi_change) > std::fabs(b.oi_change);
  });
  return out;
}

WritingZones writing_zones(std::span<const OiSignal> signals) {
  // Writers add OI while the premium falls: the Short Buildup class.
  WritingZones z{"Balanced", std::nullopt, std::nullopt, 0.0, 0.0};
  double ce_best = 0.0, pe_best = 0.0;
  for (const auto& s : signals) {
    // The sign is tested as well as the class because signals_from_json accepts any pairing of the
    // two; a NaN change fails too.
    if (s.cls != BUILDUP_CLASSES[1] || !(s.oi_change > 0.0)) continue;
    const bool call = s.side == OptionType::kCall;
    (call ? z.ce_written : z.pe_written) += s.oi_change;
    double& best = call ? ce_best : pe_best;
    // The strict comparison keeps the first strike among equal sizes.
    if (s.oi_change > best) best = s.oi_change, (call ? z.resistance : z.support) = s.strike;
  }
  // One side dominates when it wrote at least 20 % more than the other.
  if (z.ce_written > 1.2 * z.pe_written) z.dominant = "CE writing";
  else if (z.pe_written > 1.2 * z.ce_written) z.dominant = "PE writing";
  // 115 against 100 stays Balanced, since 115 is not above 120; any writing against zero
  // dominates.
  return z;
}

common::Json to_json(const OiSignal& s) {
  return {{"strike", s.strike},   {"side", std::string(side_name(s.side))}, {"class", s.cls},
          {"cluster", s.cluster}, {"oiChg", s.oi_change},                   {"premChg", s.premium_change}};
}

common::Json to_json(const WritingZones& z) {
  common::Json out = common::Json::object();
  out["dominant"] = z.dominant;
  out["support"] = common::or_null(z.support);
  out["resistance"] = common::or_null(z.resistance);
  out["ceWritten"] = z.ce_written;
  out["peWritten"] = z.pe_written;
  return out;
}

// Reads back the keys that to_json writes for a signal.
std::vector<OiSignal> signals_from_json(const common::Json& list) {
  if (!list.is_array()) throw common::ValueError("The signals must be a list.");
  std::vector<OiSignal> out;
  for (const auto& s : list) {
    const auto strike = common::number_of(common::get(s, "strike"));
    const auto& side = common::get(s, "side");
    const auto& cls = common::get(s, "class");
    if (!strike || !side.is_string() || !cls.is_string())
      throw common::ValueError("A signal needs a strike, a side and a class.");
    // An absent change becomes 0, which writing_zones then passes over.
    const auto oi = common::number_of(common::get(s, "oiChg"));
    const auto prem = common::number_of(common::get(s, "premChg"));
    // Only "CE" reads as a call here, as the zones always took it.
    const OptionType type = side.get<std::string>() == "CE" ? OptionType::kCall : OptionType::kPut;
    // The class text is not matched against BUILDUP_CLASSES; an unknown one is kept and adds to no
    // zone.
    out.push_back({*strike, type, cls.get<std::string>(),
                   common::get(s, "cluster") == true, oi.value_or(0.0), prem.value_or(0.0)});
  }
  return out;
}

}  // namespace dunmere
