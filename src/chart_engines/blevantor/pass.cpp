#include "chart_engines/blevantor/pass.hpp"

#include <algorithm>
#include <limits>
#include <queue>
#include <set>
#include <utility>

namespace blevantor {

namespace {

struct SwingPoint {
  std::size_t index;
  double price;
  bool broken;
};

// A live block waiting out of price's reach, keyed by its near edge.
struct Parked {
  double edge;
  std::uint64_t gen;
  std::size_t idx;
};
struct HigherEdgeFirst {
  bool operator()(const Parked& a, const Parked& b) const { return a.edge < b.edge; }
};
struct LowerEdgeFirst {
  bool operator()(const Parked& a, const Parked& b) const { return a.edge > b.edge; }
};

// The pass state of one analysis. Live blocks that price is nowhere near cannot change on
// a bar, so they wait in a heap keyed by their near edge and only the blocks a bar can
// reach (and those price is inside) are followed; the result is the same as following
// every live block on every bar, at a cost that does not grow with the number of blocks.
class Pass {
 public:
  Pass(const Bars& b, const OrderBlockConfig& s)
      : b_(b), s_(s), wick_(s.invalidation == "wick") {}

  PassResult run() {
    for (std::size_t i = 0; i < b_.size(); ++i) {
      follow_live(i);
      if (swing_high_ && !swing_high_->broken && b_.c[i] > swing_high_->price) {
        structure_break(i, 1, *swing_high_);
      }
      if (swing_low_ && !swing_low_->broken && b_.c[i] < swing_low_->price) {
        structure_break(i, -1, *swing_low_);
      }
      confirm_swings(i);
    }
    return finish();
  }

 private:
  // Step 1: the live blocks this bar can change, in live order.
  void follow_live(std::size_t i) {
    gather(i);
    std::sort(due_.begin(), due_.end(),
              [this](std::size_t a, std::size_t b) { return stamp_[a] < stamp_[b]; });
    for (std::size_t idx : due_) follow(idx, i);
  }

  // Inside blocks always; parked ones whose near edge this bar's low, high or close reached.
  void gather(std::size_t i) {
    due_.clear();
    for (std::size_t idx : inside_) {
      if (stamp_[idx] != 0 && blocks_[idx].inside) due_.push_back(idx);
    }
    inside_.clear();
    const double low = std::min(b_.lo[i], b_.c[i]);
    while (!support_.empty() && support_.top().edge >= low) {
      take(support_.top());
      support_.pop();
    }
    const double high = std::max(b_.h[i], b_.c[i]);
    while (!resistance_.empty() && resistance_.top().edge <= high) {
      take(resistance_.top());
      resistance_.pop();
    }
  }

  void take(const Parked& p) {
    if (stamp_[p.idx] != 0 && gen_[p.idx] == p.gen) due_.push_back(p.idx);
  }

  void follow(std::size_t idx, std::size_t i) {
    Block& b = blocks_[idx];
    const bool up = b.dir > 0;
    const bool by_wick = wick_ && !b.breaker;
    const double low = by_wick ? b_.lo[i] : b_.c[i];
    const double high = by_wick ? b_.h[i] : b_.c[i];
    if (up ? low < b.bottom : high > b.top) {
      broken(idx, i);
      return;
    }
    const bool into = up ? b_.lo[i] <= b.top : b_.h[i] >= b.bottom;
    if (into && !b.inside) {
      b.inside = true;
      b.tests += 1;
      b.lastTouch = b_.t[i];
      if (!b.breaker && b.visit == Visit::none) b.visit = Visit::open;
      event("touch", b, i);
    } else if (!into) {
      if (b.inside && b.visit == Visit::open) b.visit = Visit::held;
      b.inside = false;
    }
    park(idx);
  }

  void broken(std::size_t idx, std::size_t i) {
    Block& b = blocks_[idx];
    leave(idx);
    if (b.breaker) {
      b.breakerEnd = b_.t[i];
      event("break", b, i);
      return;
    }
    b.endTime = b_.t[i];
    if (b.visit == Visit::none || b.visit == Visit::open) b.visit = Visit::failed;
    event("break", b, i);
    if (!s_.breakers) return;
    b.breaker = true;
    b.dir = -b.dir;
    b.breakerTime = b_.t[i];
    b.inside = false;
    b.tests = 0;
    join(idx);
  }

  // Steps 2 and 3: a close beyond the held swing of one side.
  void structure_break(std::size_t i, int side, SwingPoint& swing) {
    swing.broken = true;
    const bool against = side > 0 ? trend_ < 0 : trend_ > 0;
    const char* kind = against ? "CHoCH" : "BOS";
    breaks_.push_back({kind, side, swing.price, b_.t[swing.index], b_.t[i]});
    auto blk = make_block(b_, s_, seq_, side, swing.index, i, kind);
    trend_ = side;
    if (blk) admit(std::move(*blk), i);
  }

  // The same-side overlap test, then the new block joins `blocks` and `live`.
  void admit(Block blk, std::size_t i) {
    auto twin = find_twin(blk);
    if (twin) {
      if (!(score_of(blk) > score_of(blocks_[*twin]) + 10)) return;
      leave(*twin);
      blocks_[*twin].replaced = true;
    }
    const std::size_t idx = blocks_.size();
    blocks_.push_back(std::move(blk));
    stamp_.push_back(0);
    gen_.push_back(0);
    join(idx);
    obs_of(blocks_[idx].dir).insert(ob_key(idx));
    event("new", blocks_[idx], i);
  }

  // The first live "ob" of the new block's side (in live order) that it overlaps enough.
  // Only blocks whose range reaches into the new one can overlap it at all.
  std::optional<std::size_t> find_twin(const Block& blk) {
    std::optional<std::size_t> twin;
    auto consider = [&](std::size_t idx) {
      if (overlap(blocks_[idx], blk) >= s_.overlap && (!twin || stamp_[idx] < stamp_[*twin])) {
        twin = idx;
      }
    };
    if (blk.dir > 0) {
      auto it = bull_obs_.upper_bound({blk.bottom, std::numeric_limits<std::size_t>::max()});
      for (; it != bull_obs_.end(); ++it) consider(it->second);
    } else {
      for (auto it = bear_obs_.begin(); it != bear_obs_.end() && it->first < blk.top; ++it) {
        consider(it->second);
      }
    }
    return twin;
  }

  // Step 4: the bar `swing` bars back is now known to be a swing or not.
  void confirm_swings(std::size_t i) {
    const auto swing = static_cast<std::size_t>(s_.swing);
    if (i < 2 * swing) return;
    const std::size_t p = i - swing;
    const auto ip = static_cast<std::int64_t>(p);
    if (pivot(b_, s_.swing, ip, true)) swing_high_ = SwingPoint{p, b_.h[p], false};
    if (pivot(b_, s_.swing, ip, false)) swing_low_ = SwingPoint{p, b_.lo[p], false};
  }

  void event(const char* type, const Block& b, std::size_t i) {
    events_.push_back({type, b.dir, b.id, b.breaker, b_.t[i], b.top, b.bottom, b_.c[i],
                       score_of(b)});
  }

  // Bull "ob" blocks are indexed by top, bear ones by bottom: the edge facing the other.
  using ObIndex = std::set<std::pair<double, std::size_t>>;
  ObIndex& obs_of(int dir) { return dir > 0 ? bull_obs_ : bear_obs_; }
  std::pair<double, std::size_t> ob_key(std::size_t idx) const {
    const Block& b = blocks_[idx];
    return {b.dir > 0 ? b.top : b.bottom, idx};
  }

  void join(std::size_t idx) {
    stamp_[idx] = next_stamp_++;
    order_.emplace_back(stamp_[idx], idx);
    park(idx);
  }

  void leave(std::size_t idx) {
    stamp_[idx] = 0;
    if (!blocks_[idx].breaker) obs_of(blocks_[idx].dir).erase(ob_key(idx));
  }

  void park(std::size_t idx) {
    const Block& b = blocks_[idx];
    if (b.inside) {
      inside_.push_back(idx);
    } else if (b.dir > 0) {
      support_.push({b.top, ++gen_[idx], idx});
    } else {
      resistance_.push({b.bottom, ++gen_[idx], idx});
    }
  }

  PassResult finish() {
    PassResult r;
    for (const auto& [stamp, idx] : order_) {
      if (stamp_[idx] == stamp) r.live.push_back(idx);
    }
    r.blocks = std::move(blocks_);
    r.events = std::move(events_);
    r.breaks = std::move(breaks_);
    r.trend = trend_;
    return r;
  }

  const Bars& b_;
  const OrderBlockConfig& s_;
  const bool wick_;
  std::vector<Block> blocks_;
  std::vector<BlockEvent> events_;
  std::vector<StructureBreak> breaks_;
  int trend_ = 0;
  std::int64_t seq_ = 0;
  std::optional<SwingPoint> swing_high_, swing_low_;
  // Live bookkeeping per block: the stamp of its latest joining (0 when not live) and the
  // generation of its latest parking.
  std::vector<std::uint64_t> stamp_, gen_;
  std::uint64_t next_stamp_ = 1;
  std::vector<std::pair<std::uint64_t, std::size_t>> order_;
  std::vector<std::size_t> inside_, due_;
  std::priority_queue<Parked, std::vector<Parked>, HigherEdgeFirst> support_;
  std::priority_queue<Parked, std::vector<Parked>, LowerEdgeFirst> resistance_;
  ObIndex bull_obs_, bear_obs_;
};

}  // namespace

PassResult run_pass(const Bars& b, const OrderBlockConfig& s) { return Pass(b, s).run(); }

}  // namespace blevantor
