// Zone birth from confirmed swings and the bar-by-bar life of the zones: reaction watches,
// pruning, breaks, sweeps and touches.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "chart_engines/liquidity/context.hpp"

namespace liquidity::detail {
namespace {

struct Watch {
  std::size_t zone;
  std::int64_t at;
  double ref;
  double atr;
  int kind;
};

// Runs the bar loop over one series. The followed zones' edges are mirrored in flat arrays
// beside `active`, so the per-bar pass over thousands of quiet zones stays a tight loop.
// A low zone's edges are kept negated, so one test serves both sides without a branch:
// c < bottom - m  is  -c > -bottom + m, and lo <= top is -lo >= -top, both exact
// (negating and multiplying by -1 are exact).
//
// The followed list is also cut into runs of RUN entries, each with a lower bound per side of
// its near and far edges and whether any of its zones was inside on the last bar. A bar can
// only break or reach a zone whose edge it passes, and x + m never falls as x rises, so a run
// whose bounds the bar does not pass and which holds no zone inside is skipped whole.
constexpr std::size_t RUN = 32;
constexpr double kNone = std::numeric_limits<double>::infinity();

struct RunBound {
  std::array<double, 2> near{kNone, kNone};  // [low, high], NaN edges left out
  std::array<double, 2> far{kNone, kNone};
  bool inside = false;
};
class Tracker {
 public:
  Tracker(const Series& s, const Settings& cfg) : s_(s), cfg_(cfg) {}

  Tracking run() {
    for (std::size_t i = 0; i < s_.n; ++i) {
      birth(i);
      resolve_watches(i);
      if (i % 250 == 0 && tr_.active.size() > 120) prune(i);
      check_zones(i);
    }
    return std::move(tr_);
  }

 private:
  void birth(std::size_t i) {
    auto right = static_cast<std::size_t>(cfg_.right);
    auto left = static_cast<std::size_t>(cfg_.left);
    if (i < right + left) return;
    std::size_t k = i - right;
    if (is_pivot(k, true)) add_swing(i, k, true);
    if (is_pivot(k, false)) add_swing(i, k, false);
  }

  // Ties on the right do not stop a swing; ties on the left do.
  bool is_pivot(std::size_t k, bool high) const {
    const std::vector<double>& x = high ? s_.h : s_.lo;
    double value = x[k];
    auto left = static_cast<std::size_t>(cfg_.left);
    auto right = static_cast<std::size_t>(cfg_.right);
    for (std::size_t j = k - left; j < k; ++j) {
      if (high ? !(x[j] < value) : !(x[j] > value)) return false;
    }
    for (std::size_t j = k + 1; j <= k + right; ++j) {
      if (high ? !(x[j] <= value) : !(x[j] >= value)) return false;
    }
    return true;
  }

  void add_swing(std::size_t i, std::size_t k, bool high) {
    double value = high ? s_.h[k] : s_.lo[k];
    double pad = std::max(0.12 * s_.atr[k], std::fabs(value) * 1e-6);
    double reach = cfg_.tol * s_.atr[k];
    std::uint8_t side = high ? 1 : 0;
    for (std::size_t p = 0; p < tr_.active.size(); ++p) {
      if (a_high_[p] == side && std::fabs(a_level_[p] - value) <= reach) {
        join(p, k, value, pad);
        return;
      }
    }
    Zone z;
    z.high = high;
    z.level = value;
    z.top = high ? value : value + pad;
    z.bottom = high ? value - pad : value;
    z.pivots = {static_cast<std::int64_t>(k)};
    z.prices = {value};
    z.born = static_cast<std::int64_t>(i);
    z.volume = s_.v[k];
    z.wick = wick_atr(s_, k, high);
    tr_.zones.push_back(std::move(z));
    follow(tr_.zones.size() - 1);
  }

  void join(std::size_t p, std::size_t k, double value, double pad) {
    Zone& z = tr_.zones[tr_.active[p]];
    z.pivots.push_back(static_cast<std::int64_t>(k));
    z.prices.push_back(value);
    double smallest = z.prices.front();
    double largest = z.prices.front();
    for (double x : z.prices) {
      largest = std::max(largest, x);
      smallest = std::min(smallest, x);
    }
    z.level = z.high ? largest : smallest;
    double spread = largest - smallest;
    double height = std::max(pad, spread);
    if (z.high) {
      z.top = z.level;
      z.bottom = z.level - height;
    } else {
      z.bottom = z.level;
      z.top = z.level + height;
    }
    z.volume += s_.v[k];
    z.wick += wick_atr(s_, k, z.high);
    mirror(p, z);
  }

  void mirror(std::size_t p, const Zone& z) {
    a_level_[p] = z.level;
    a_far_[p] = z.high ? z.top : -z.bottom;
    a_near_[p] = z.high ? z.bottom : -z.top;
    bound(p);
  }

  // Lowers the run's bounds to take in entry p; a bound that is only ever lowered stays safe.
  void bound(std::size_t p) {
    if (p / RUN >= runs_.size()) runs_.resize(p / RUN + 1);
    RunBound& run = runs_[p / RUN];
    const std::size_t side = a_high_[p];
    if (a_near_[p] < run.near[side]) run.near[side] = a_near_[p];
    if (a_far_[p] < run.far[side]) run.far[side] = a_far_[p];
    run.inside = run.inside || a_inside_[p] != 0;
  }

  void follow(std::size_t id) {
    const Zone& z = tr_.zones[id];
    tr_.active.push_back(id);
    a_high_.push_back(z.high ? 1 : 0);
    a_sign_.push_back(z.high ? 1.0 : -1.0);
    a_inside_.push_back(0);
    a_gone_.push_back(0);
    a_level_.push_back(0);
    a_far_.push_back(0);
    a_near_.push_back(0);
    mirror(tr_.active.size() - 1, z);
  }

  void count(const Watch& w, bool high, bool reversal) {
    Counts& side = tr_.outcomes[high ? 1 : 0];
    Counts& kind = tr_.kinds[static_cast<std::size_t>(w.kind)];
    (reversal ? side.reversals : side.failures) += 1;
    (reversal ? kind.reversals : kind.failures) += 1;
  }

  void resolve_watches(std::size_t i) {
    auto bar = static_cast<std::int64_t>(i);
    still_.clear();
    for (const Watch& w : watching_) {
      const Zone& z = tr_.zones[w.zone];
      double moved = z.high ? w.ref - s_.lo[i] : s_.h[i] - w.ref;
      bool broke = z.broken_at && *z.broken_at <= bar;
      if (moved >= cfg_.react_atr * w.atr) {
        count(w, z.high, true);
      } else if (broke || bar - w.at >= cfg_.react_bars) {
        count(w, z.high, false);
      } else {
        still_.push_back(w);
      }
    }
    watching_.swap(still_);
  }

  // Drops zones that are both far from the close and long untouched.
  void prune(std::size_t i) {
    double far = 40 * s_.atr[i];
    auto bar = static_cast<std::int64_t>(i);
    for (std::size_t p = 0; p < tr_.active.size(); ++p) {
      const Zone& z = tr_.zones[tr_.active[p]];
      std::int64_t seen = z.last_touch ? *z.last_touch : z.born;
      bool near = std::fabs(z.level - s_.c[i]) <= far;
      a_gone_[p] = (near || bar - seen < 500) ? 0 : 1;
    }
    compact();
  }

  // Run by run in list order: a branch-free pass that notes whether the bar broke or reached
  // each zone (and whether it was inside before), then the noted zones in list order.
  void check_zones(std::size_t i) {
    auto bar = static_cast<std::int64_t>(i);
    std::size_t limit = tr_.active.size();
    while (limit > 0 && tr_.zones[tr_.active[limit - 1]].born >= bar) --limit;
    const Reach reach{{-s_.lo[i], s_.h[i]}, {-s_.c[i], s_.c[i]}, cfg_.break_atr * s_.atr[i]};
    flags_.resize(RUN);
    bool any_break = false;
    for (std::size_t from = 0; from < limit; from += RUN) {
      RunBound& run = runs_[from / RUN];
      if (!run.inside && !reach.passes(run)) continue;
      const std::size_t to = std::min(from + RUN, limit);
      run.inside = note_run(from, to, reach);
      for (std::size_t p = from; p < to; ++p) {
        const std::uint8_t f = flags_[p - from];
        if ((f & 3) == 0) continue;
        if ((f & 1) != 0) {
          retire(p, bar);
          any_break = true;
        } else {
          visit(p, i, (f & 4) != 0);
        }
      }
    }
    if (any_break) compact();
  }

  // What one bar offers each side: the wick (h, or -lo), the close (c, or -c) and the margin.
  struct Reach {
    std::array<double, 2> wick, close;
    double margin;
    bool passes(const RunBound& run) const {
      return wick[1] >= run.near[1] || close[1] > run.far[1] + margin || wick[0] >= run.near[0] ||
             close[0] > run.far[0] + margin;
    }
  };

  // The flags of entries [from, to) into flags_; true when any of them is now inside.
  bool note_run(std::size_t from, std::size_t to, const Reach& r) {
    const double c = r.close[1], h = r.wick[1], neg_lo = r.wick[0], margin = r.margin;
    const double* sign = a_sign_.data();
    const double* far = a_far_.data();
    const double* near = a_near_.data();
    std::uint8_t* inside = a_inside_.data();
    std::uint8_t* flags = flags_.data() - from;
    std::uint8_t any_inside = 0;
    for (std::size_t p = from; p < to; ++p) {
      double wick = sign[p] > 0 ? h : neg_lo;
      auto breaks = static_cast<std::uint8_t>(sign[p] * c > far[p] + margin);
      auto reached = static_cast<std::uint8_t>(wick >= near[p]);
      flags[p] = static_cast<std::uint8_t>(breaks | (reached << 1) | (inside[p] << 2));
      inside[p] = reached;
      any_inside |= reached;
    }
    return any_inside != 0;
  }

  void retire(std::size_t p, std::int64_t bar) {
    tr_.zones[tr_.active[p]].broken_at = bar;
    tr_.retired.push_back(tr_.active[p]);
    a_gone_[p] = 1;
  }

  // A bar whose wick reached the zone: sweep, and a touch when it was not inside before.
  // The sweep reads the mirrored edge (the top, or the negated bottom), so a zone the price
  // stays inside costs no visit to its record.
  void visit(std::size_t p, std::size_t i, bool was_inside) {
    double a = s_.atr[i];
    double edge = a_far_[p];
    bool swept = a_high_[p] != 0 ? s_.h[i] > edge + 0.05 * a && s_.c[i] < edge
                                 : s_.lo[i] < -edge - 0.05 * a && s_.c[i] > -edge;
    if (!swept && was_inside) return;
    std::size_t id = tr_.active[p];
    Zone& z = tr_.zones[id];
    if (swept) z.swept_at = static_cast<std::int64_t>(i);
    if (!was_inside) {
      z.touches += 1;
      z.touch_volume += s_.v[i];
      z.wick += wick_atr(s_, i, z.high);
      z.last_touch = static_cast<std::int64_t>(i);
      int kind = kind_index(z.high, z.pivots.size() > 1, z.touches == 1);
      watching_.push_back(
          Watch{id, static_cast<std::int64_t>(i), z.high ? z.bottom : z.top, a, kind});
    }
  }

  // Removes the marked entries from the followed set, keeping its order.
  void compact() {
    std::size_t out = 0;
    for (std::size_t p = 0; p < tr_.active.size(); ++p) {
      if (a_gone_[p] != 0) continue;
      tr_.active[out] = tr_.active[p];
      a_high_[out] = a_high_[p];
      a_sign_[out] = a_sign_[p];
      a_inside_[out] = a_inside_[p];
      a_level_[out] = a_level_[p];
      a_far_[out] = a_far_[p];
      a_near_[out] = a_near_[p];
      a_gone_[out] = 0;
      ++out;
    }
    tr_.active.resize(out);
    a_high_.resize(out);
    a_sign_.resize(out);
    a_inside_.resize(out);
    a_gone_.resize(out);
    a_level_.resize(out);
    a_far_.resize(out);
    a_near_.resize(out);
    runs_.assign((out + RUN - 1) / RUN, RunBound{});
    for (std::size_t p = 0; p < out; ++p) bound(p);
  }

  const Series& s_;
  const Settings& cfg_;
  Tracking tr_;
  std::vector<std::uint8_t> a_high_, a_inside_, a_gone_;
  std::vector<double> a_level_, a_far_, a_near_;
  std::vector<Watch> watching_, still_;
  std::vector<double> a_sign_;  // +1 for a high zone, -1 for a low one
  std::vector<std::uint8_t> flags_;
  std::vector<RunBound> runs_;
};

}  // namespace

double wick_atr(const Series& s, std::size_t i, bool high) {
  double body_top = std::max(s.o[i], s.c[i]);
  double body_bottom = std::min(s.o[i], s.c[i]);
  double wick = high ? s.h[i] - body_top : body_bottom - s.lo[i];
  return wick / std::max(s.atr[i], 1e-12);
}

double prominence(const Series& s, std::size_t i, bool high) {
  std::size_t end = std::min(i + 21, s.n);
  if (i + 1 >= end) return 0.0;
  double move;
  if (high) {
    double lowest = s.lo[i + 1];
    for (std::size_t j = i + 2; j < end; ++j) lowest = std::min(lowest, s.lo[j]);
    move = s.h[i] - lowest;
  } else {
    double highest = s.h[i + 1];
    for (std::size_t j = i + 2; j < end; ++j) highest = std::max(highest, s.h[j]);
    move = highest - s.lo[i];
  }
  return std::max(0.0, move) / std::max(s.atr[i], 1e-12);
}

Tracking track(const Series& s, const Settings& cfg) { return Tracker(s, cfg).run(); }

}  // namespace liquidity::detail
