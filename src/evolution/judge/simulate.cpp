/*
 * Turns entry signals into finished trades by scanning bars forward: the signal bar fixes
 * direction, risk and cost, the next bar's open is the entry, and a position object then takes
 * bars until one of them gives an exit reason. That object carries the moving stop, the open size
 * and the result booked so far in R, so it must see its bars in order and once each. The scan
 * resumes on the exit bar, which keeps positions from overlapping.
 */
#include "evolution/judge/simulate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/gene_args.hpp"

namespace marnix {

namespace {

using common::Json;

struct ExitGenes {
  double target;
  double trail;
  std::int64_t max_bars;
};

ExitGenes exit_genes(const Json& g) {
  const Json& bars = need(g, "maxBars", "genome");
  const auto max_bars = common::py_int(bars);
  if (!max_bars) {
    throw common::ValueError(
        fmt::format("The genome's \"maxBars\" must be a whole number, not {}.", common::py_repr(bars)));
  }
  return {gene_float(g, "target", "genome"), gene_float(g, "trail", "genome"), *max_bars};
}

// One open position and how it is walked bar by bar.
struct Position {
  const BarLists& bars;
  const ExitGenes& genes;
  std::int64_t e;
  std::int64_t last;  // the stretch's last bar: everything is closed by its close
  int go;
  double entry, risk;
  double stop, t1, t2;
  double size = 1.0;
  double pnl = 0.0;
  bool half = false;

  double moved(double price) const { return size * (price - entry) * go / risk; }
  bool touches_stop(std::size_t j) const { return go == 1 ? bars.l[j] <= stop : bars.h[j] >= stop; }
  bool reaches(std::size_t j, double level) const { return go == 1 ? bars.h[j] >= level : bars.l[j] <= level; }
  // The entry bar counts as the first, so a limit of 3 closes on bar e + 2. Zero switches the
  // limit off, while a negative limit is met at once and acts like 1.
  bool limit_reached(std::int64_t j) const { return genes.max_bars != 0 && j - e + 1 >= genes.max_bars; }

  // The checks of bar j in their order; the exit reason when the trade ends on it.
  std::optional<Exit> bar(std::int64_t j) {
    const auto k = static_cast<std::size_t>(j);
    // The entry bar is left out because its open is the entry itself. Multiplying by `go` lets one
    // test serve both sides: a long with its stop at 98 that opens at 97 gives -1 and closes at
    // 97, not at the stop.
    if (j > e && (bars.o[k] - stop) * go <= 0) {
      pnl += moved(bars.o[k]);
      return Exit::kGap;
    }
    // This comes before the profit levels, so a bar that spans both the stop and 1R counts as
    // stopped.
    if (touches_stop(k)) {
      pnl += moved(stop);
      if (!half) return Exit::kStop;
      return stop == entry ? Exit::kBreakeven : Exit::kTrail;
    }
    // Half the size at 1R books 0.5. There is no return here, so the same bar may go on to the
    // target: with a target of 2 that makes 0.5 + 0.5 * 2 = 1.5R.
    if (!half && reaches(k, t1)) {
      pnl += 0.5;
      stop = entry;
      size = 0.5;
      half = true;
    }
    if (half && reaches(k, t2)) {
      pnl += size * genes.target;
      return Exit::kTarget;
    }
    // The test against `last` is what guarantees that the caller's loop ends.
    if (bars.force[k] || j >= last || limit_reached(j)) {
      pnl += moved(bars.c[k]);
      return bars.force[k] ? Exit::kSession : (limit_reached(j) ? Exit::kTime : Exit::kEnd);
    }
    // The new stop comes from this bar's close, so it first acts on the next bar, and it moves
    // only in the trade's favour.
    if (genes.trail > 0 && half) {
      const double ts = bars.c[k] - (go * genes.trail) * bars.atr[k];
      if (go == 1 ? ts > stop : ts < stop) stop = ts;
    }
    return std::nullopt;
  }
};

void check_lengths(const Data& d, const Mask& L, const Mask& S, const std::vector<double>& dist) {
  if (L.size() != d.n() || S.size() != d.n() || dist.size() != d.n()) {
    throw common::ValueError(fmt::format("The signal arrays must have one entry per bar ({}).", d.n()));
  }
}

}  // namespace

std::string_view exit_text(Exit why) {
  // Indexed by the enum's value, so the order must follow `Exit`.
  static constexpr std::string_view kTexts[] = {"gap",    "stop",    "breakeven", "trail",
                                                "target", "session", "time",      "end"};
  return kTexts[static_cast<std::size_t>(why)];
}

SimResult simulate(const Data& d, const Json& g, const Mask& L, const Mask& S, const std::vector<double>& dist,
                   std::int64_t lo, std::int64_t hi, double cost_pct, double max_cost) {
  check_lengths(d, L, S, dist);
  const ExitGenes genes = exit_genes(g);
  const auto lists = d.lists();
  SimResult out;
  // Cut to [0, n] first: a stretch ending before bar 0 holds no trade either way.
  const std::int64_t end = std::clamp<std::int64_t>(hi, 0, static_cast<std::int64_t>(d.n()));
  const std::int64_t start = std::max<std::int64_t>(lo, WARMUP);
  std::int64_t i = start;
  while (i < std::max(start, end - 1)) {
    const auto k = static_cast<std::size_t>(i);
    if (!L[k] && !S[k]) {
      ++i;
      continue;
    }
    const int go = L[k] ? 1 : -1;
    const std::int64_t e = i + 1;
    const double entry = lists->o[static_cast<std::size_t>(e)];
    const double risk = dist[k];
    // Written as a negation so that NaN is dropped too.
    if (!(risk > 0.0) || !std::isfinite(risk)) {
      ++i;
      continue;
    }
    // Entry and exit each cost the percentage: 0.05 per cent of 100, twice, is 0.1 in price, or
    // 0.05R at a risk of 2.
    const double cost_r = 2.0 * cost_pct / 100.0 * entry / risk;
    if (cost_r > max_cost) {
      ++out.skips;
      ++i;
      continue;
    }
    Position p{*lists,
               genes,
               e,
               end - 1,
               go,
               entry,
               risk,
               entry - go * risk,
               entry + go * risk,
               entry + (go * risk) * genes.target};
    std::int64_t j = e;
    std::optional<Exit> why;
    while (!(why = p.bar(j))) ++j;
    out.trades.push_back({e, j, go, p.pnl - cost_r, entry, risk, *why});
    // One position at a time: signals before the exit bar are passed over.
    i = std::max(i + 1, j);
  }
  return out;
}

Json sim_record(const SimResult& result) {
  Json trades = Json::array();
  for (const SimTrade& t : result.trades) {
    trades.push_back(Json::array({t.e, t.j, t.go, t.r, t.entry, t.risk, std::string(exit_text(t.why))}));
  }
  return Json{{"trades", std::move(trades)}, {"skips", result.skips}};
}

}  // namespace marnix
