// Zone birth from confirmed swings and the bar-by-bar life of the zones: reaction watches,
// pruning, breaks, sweeps and touches.
#include <algorithm>
#include <array>
#include <bit>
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

constexpr double kNever = std::numeric_limits<double>::infinity();

// A followed zone's edges as one test serves both sides: a low zone's are kept negated, so
// c < bottom - m  is  -c > -bottom + m, and lo <= top is -lo >= -top, both exact (negating
// and multiplying by -1 are exact). `near` is the edge a wick reaches (bottom, or -top),
// `far` the edge a close breaks (top, or -bottom).
struct Edges {
  double near = 0, far = 0;
  double key = kNever;  // the zone's place in its side's order
  std::uint8_t high = 0;
  std::uint8_t inside = 0;
  std::uint8_t followed = 0;
};

// Where a zone sits in its side's order: the lower of its two edges, NaN edges left out.
// A bar can only reach a zone whose near edge its wick passes, or break one whose far edge
// (plus a margin of at least 0) its close passes, so only zones keyed at or below the
// larger of the two need a look, beside those it was inside on the last bar.
double order_key(double near, double far) {
  const double k = std::fmin(near, far);
  return std::isnan(k) ? kNever : k;
}

struct Placed {
  double key;
  std::size_t id;
  bool operator<(const Placed& o) const { return key < o.key || (key == o.key && id < o.id); }
};

// Runs the bar loop over one series. Beside `active` (ids in birth order) each side keeps
// its followed zones ordered by key, so a bar looks only at the zones near it, then handles
// them in birth order, as a pass over the whole followed list would.
class Tracker {
 public:
  Tracker(const Series& s, const Settings& cfg) : s_(s), cfg_(cfg) {}

  Tracking run() {
    // About what a real chart makes, so the records seldom move.
    tr_.zones.reserve(s_.n / 8);
    edges_.reserve(s_.n / 8);
    tr_.retired.reserve(s_.n / 8);
    swings_[1] = swing_marks<true>(s_.h);
    swings_[0] = swing_marks<false>(s_.lo);
    for (std::size_t i = 0; i < s_.n; ++i) {
      born_from_ = tr_.zones.size();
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
    if (swings_[1][k] != 0) add_swing(i, k, true);
    if (swings_[0][k] != 0) add_swing(i, k, false);
  }

  // A mark per bar that is a swing: above (below) every one of the `left` bars before it and
  // at or above (at or below) the `right` bars after it. Ties on the right do not stop a
  // swing; ties on the left do, as does a NaN anywhere. Worked out for every bar at once, one
  // neighbour distance at a time, which the compiler turns into wide compares and which has
  // no branch a bar's chance of a swing would mispredict.
  template <bool kHigh>
  std::vector<std::uint8_t> swing_marks(const std::vector<double>& x) const {
    const auto left = static_cast<std::size_t>(cfg_.left);
    const auto right = static_cast<std::size_t>(cfg_.right);
    std::vector<std::uint8_t> marks(s_.n, 0);
    if (s_.n <= left + right) return marks;
    const std::size_t end = s_.n - right;
    const double* v = x.data();
    const auto beats = [](double a, double b) { return kHigh ? a < b : a > b; };     // left
    const auto holds = [](double a, double b) { return kHigh ? a <= b : a >= b; };  // right
    for (std::size_t k = left; k < end; ++k) {
      const double value = v[k];
      // The nearest three neighbours (left is at least 2, right at least 1) first, which
      // most bars fail; then all of them.
      // Bitwise on purpose: all three compares, no branch between them.
      bool ok = (int{beats(v[k - 1], value)} & int{beats(v[k - 2], value)} & int{holds(v[k + 1], value)}) != 0;
      if (!ok) continue;
      for (std::size_t d = 3; d <= left; ++d) ok &= beats(v[k - d], value);
      for (std::size_t d = 2; d <= right; ++d) ok &= holds(v[k + d], value);
      marks[k] = ok ? 1 : 0;
    }
    return marks;
  }

  void add_swing(std::size_t i, std::size_t k, bool high) {
    double value = high ? s_.h[k] : s_.lo[k];
    double pad = std::max(0.12 * s_.atr[k], std::fabs(value) * 1e-6);
    double reach = cfg_.tol * s_.atr[k];
    // The first followed zone of the side, in birth order, whose level is within reach.
    const std::size_t side = high ? 1 : 0;
    std::vector<double>& levels = levels_[side];
    for (std::size_t j = 0; j < levels.size(); ++j) {
      if (std::fabs(levels[j] - value) <= reach) {
        const std::size_t id = level_ids_[side][j];
        join(id, k, value, pad);
        levels[j] = tr_.zones[id].level;
        return;
      }
    }
    Zone z;
    z.high = high;
    z.level = value;
    z.top = high ? value : value + pad;
    z.bottom = high ? value - pad : value;
    z.pivots = {static_cast<std::int64_t>(k)};
    z.lowest = value;
    z.highest = value;
    z.born = static_cast<std::int64_t>(i);
    z.volume = s_.v[k];
    z.wick = wick_atr(s_, k, high);
    tr_.zones.push_back(std::move(z));
    follow(tr_.zones.size() - 1);
  }

  void join(std::size_t id, std::size_t k, double value, double pad) {
    Zone& z = tr_.zones[id];
    z.pivots.push_back(static_cast<std::int64_t>(k));
    // The same folds, in the same order, as over every price of the zone in turn.
    z.highest = std::max(z.highest, value);
    z.lowest = std::min(z.lowest, value);
    const double largest = z.highest;
    const double smallest = z.lowest;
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
    std::vector<Placed>& order = order_[edges_[id].high];
    order.erase(std::lower_bound(order.begin(), order.end(), Placed{edges_[id].key, id}));
    place(id);
  }

  // Sets the zone's edges from its record and puts it in its side's order.
  void place(std::size_t id) {
    const Zone& z = tr_.zones[id];
    Edges& e = edges_[id];
    e.far = z.high ? z.top : -z.bottom;
    e.near = z.high ? z.bottom : -z.top;
    e.key = order_key(e.near, e.far);
    std::vector<Placed>& order = order_[e.high];
    const Placed at{e.key, id};
    order.insert(std::upper_bound(order.begin(), order.end(), at), at);
  }

  void follow(std::size_t id) {
    tr_.active.push_back(id);
    if (edges_.size() <= id) edges_.resize(id + 1);
    edges_[id].high = tr_.zones[id].high ? 1 : 0;
    edges_[id].followed = 1;
    levels_[edges_[id].high].push_back(tr_.zones[id].level);
    level_ids_[edges_[id].high].push_back(id);
    place(id);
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
    bool any = false;
    for (std::size_t id : tr_.active) {
      const Zone& z = tr_.zones[id];
      std::int64_t seen = z.last_touch ? *z.last_touch : z.born;
      bool near = std::fabs(z.level - s_.c[i]) <= far;
      if (near || bar - seen < 500) continue;
      edges_[id].followed = 0;
      any = true;
    }
    if (any) unfollow();
  }

  // The zones bar i has to look at, in birth order: those keyed within its reach on either
  // side and those it was inside on the last bar, none born on bar i itself. They are marked
  // in a bit per zone id and read off in id order, which is birth order.
  void gather(std::size_t i, double margin) {
    looked_.clear();
    marks_.resize((tr_.zones.size() + 63) / 64, 0);
    std::size_t first = marks_.size(), last = 0;  // the words marked, if any
    const auto take = [&](std::size_t id) {
      if (id >= born_from_) return;
      marks_[id / 64] |= std::uint64_t{1} << (id % 64);
      first = std::min(first, id / 64);
      last = std::max(last, id / 64);
    };
    const std::array<double, 2> wick{-s_.lo[i], s_.h[i]};
    const std::array<double, 2> close{-s_.c[i], s_.c[i]};
    for (std::size_t side = 0; side < 2; ++side) {
      // A negative margin (an ATR below 0 from inverted bars) lets a close break a zone
      // beyond its reach: then every zone of the side is looked at.
      const double reach = margin >= 0 || std::isnan(margin) ? std::max(wick[side], close[side]) : kNever;
      for (const Placed& p : order_[side]) {
        if (!(p.key <= reach)) break;
        take(p.id);
      }
    }
    for (std::size_t id : inside_) take(id);
    for (std::size_t w = first; w <= last && w < marks_.size(); ++w) {
      for (std::uint64_t bits = marks_[w]; bits != 0; bits &= bits - 1) {
        looked_.push_back(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      }
      marks_[w] = 0;
    }
  }

  // Breaks, sweeps and touches of bar i, zone by zone in birth order.
  void check_zones(std::size_t i) {
    auto bar = static_cast<std::int64_t>(i);
    const double margin = cfg_.break_atr * s_.atr[i];
    gather(i, margin);
    const double c = s_.c[i], h = s_.h[i], neg_lo = -s_.lo[i];
    inside_.clear();
    broken_.clear();
    for (std::size_t id : looked_) {
      Edges& e = edges_[id];
      const double sign = e.high != 0 ? 1.0 : -1.0;
      const double wick = sign > 0 ? h : neg_lo;
      if (sign * c > e.far + margin) {
        tr_.zones[id].broken_at = bar;
        tr_.retired.push_back(id);
        e.followed = 0;
        broken_.push_back(id);
        continue;
      }
      const bool reached = wick >= e.near;
      const bool was_inside = e.inside != 0;
      e.inside = reached ? 1 : 0;
      if (reached) {
        inside_.push_back(id);
        visit(id, i, was_inside);
      }
    }
    for (std::size_t id : broken_) drop(id);
  }

  // A bar whose wick reached the zone: sweep, and a touch when it was not inside before.
  // The sweep reads the mirrored edge (the top, or the negated bottom), so a zone the price
  // stays inside costs no visit to its record.
  void visit(std::size_t id, std::size_t i, bool was_inside) {
    double a = s_.atr[i];
    double edge = edges_[id].far;
    bool swept = edges_[id].high != 0 ? s_.h[i] > edge + 0.05 * a && s_.c[i] < edge
                                      : s_.lo[i] < -edge - 0.05 * a && s_.c[i] > -edge;
    if (!swept && was_inside) return;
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

  // Takes one zone broken on this bar out of the followed list and its side's lists (it is
  // in no list of zones inside, which the bar wrote afresh).
  void drop(std::size_t id) {
    const Edges& e = edges_[id];
    std::vector<Placed>& order = order_[e.high];
    order.erase(std::lower_bound(order.begin(), order.end(), Placed{e.key, id}));
    std::vector<std::size_t>& ids = level_ids_[e.high];
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    levels_[e.high].erase(levels_[e.high].begin() + (at - ids.begin()));
    ids.erase(at);
    tr_.active.erase(std::lower_bound(tr_.active.begin(), tr_.active.end(), id));
  }

  // Takes the zones no longer followed out of the followed list, the orders and the zones
  // inside, keeping the order of each.
  void unfollow() {
    const auto gone = [this](std::size_t id) { return edges_[id].followed == 0; };
    std::erase_if(tr_.active, gone);
    std::erase_if(inside_, gone);
    for (auto& order : order_) std::erase_if(order, [&](const Placed& p) { return gone(p.id); });
    for (std::size_t side = 0; side < 2; ++side) {
      std::vector<double>& levels = levels_[side];
      std::vector<std::size_t>& ids = level_ids_[side];
      std::size_t kept = 0;
      for (std::size_t j = 0; j < ids.size(); ++j) {
        if (gone(ids[j])) continue;
        ids[kept] = ids[j];
        levels[kept] = levels[j];
        ++kept;
      }
      ids.resize(kept);
      levels.resize(kept);
    }
  }

  const Series& s_;
  const Settings& cfg_;
  Tracking tr_;
  std::vector<Edges> edges_;                 // by zone id
  std::array<std::vector<Placed>, 2> order_;  // [low, high]
  // Each side's followed zones in birth order, with their levels side by side for the
  // search a new swing makes.
  std::array<std::vector<double>, 2> levels_;
  std::array<std::vector<std::size_t>, 2> level_ids_;
  std::array<std::vector<std::uint8_t>, 2> swings_;  // [low, high]: a mark per swing bar
  std::vector<std::size_t> inside_;          // zones the last bar was inside, in birth order
  std::vector<std::size_t> looked_;
  std::vector<std::size_t> broken_;  // zones the current bar broke, in birth order
  std::vector<std::uint64_t> marks_;  // a bit per zone id, set while a bar gathers
  std::size_t born_from_ = 0;  // the first zone born on the current bar
  std::vector<Watch> watching_, still_;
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
