/*
 * Follows an order book step by step and reports levels that keep refilling as they trade, and
 * large walls that vanish. `step` sums the trades per side and row, updates and closes the iceberg
 * trackers, registers and closes the walls, then stores the book as the previous one. The next
 * step measures refills and new walls against that stored book, so steps must come in time order.
 * Finished trackers leave `ice` and `walls`, and only those that qualify add an entry to `events`.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "order_flow/prenna/prenna.hpp"
#include "order_flow/prenna/detail.hpp"

namespace prenna {

std::string_view side_text(Side s) { return s == Side::Bid ? "bid" : "ask"; }

RowMap::RowMap(std::initializer_list<std::pair<std::int64_t, double>> rows) {
  for (const auto& [row, size] : rows) set(row, size);
}

void RowMap::set(std::int64_t row, double size) {
  for (auto& entry : rows_) {
    if (entry.first == row) {
      entry.second = size;
      return;
    }
  }
  rows_.emplace_back(row, size);
}

// A missing row reads as size 0, so a level that left the book and one of size zero look alike to
// the detector.
double RowMap::at(std::int64_t row) const {
  for (const auto& entry : rows_) {
    if (entry.first == row) return entry.second;
  }
  return 0.0;
}

double _r(double x) { return common::round_to(x, 6); }

// Integers pass through untouched and floats are rounded to 6 places; other JSON values throw.
Json _r(const Json& x) {
  if (x.is_number_integer()) return x;
  if (x.is_number_float()) return Json(_r(x.get<double>()));
  throw common::ValueError(fmt::format("Only a number can be rounded, not {}.", common::py_repr(x)));
}

double Detector::_median(const Book& book, double mid) {
  std::vector<double> near;
  return median_into(book, mid, near);
}

// Clears and reuses the caller's buffer, so `step` need not start a new one each time. Both sides
// count together, without empty rows or rows beyond NEAR_ROWS. A result of 0.0 means no median and
// switches off refills, confirmation and new walls. For sizes 1, 2, 3 and 4 the result is 3.
double Detector::median_into(const Book& book, double mid, std::vector<double>& near) {
  near.clear();
  for (const RowMap* side : {&book.bids, &book.asks}) {
    for (const auto& [row, size] : side->rows()) {
      if (size > 0 && row_distance(row, mid) <= static_cast<double>(NEAR_ROWS)) near.push_back(size);
    }
  }
  if (near.empty()) return 0.0;
  // The upper middle of the sorted sizes: no average for an even count.
  auto middle = near.begin() + static_cast<std::ptrdiff_t>(near.size() / 2);
  std::nth_element(near.begin(), middle, near.end());
  return *middle;
}

double Detector::traded(Side side, std::int64_t row) const {
  for (const auto& sum : traded_) {
    if (sum.side == side && sum.row == row) return sum.qty;
  }
  return 0.0;
}

void Detector::step(std::int64_t t, const RowMap& bids, const RowMap& asks, std::span<const Trade> trades,
                    double mid) {
  const Book book{bids, asks};
  traded_.clear();
  for (const Trade& trade : trades) {
    // Written as a negation so that a NaN quantity is dropped too.
    if (!(trade.qty > 0) || !trade.side) continue;
    auto it = std::find_if(traded_.begin(), traded_.end(),
                           [&](const Traded& s) { return s.side == *trade.side && s.row == trade.row; });
    if (it == traded_.end()) {
      traded_.push_back(Traded{*trade.side, trade.row, 0.0});
      it = traded_.end() - 1;
    }
    it->qty += trade.qty;
  }
  const double med = median_into(book, mid, near_);
  update_icebergs(t, book, med);
  pass_icebergs(t, book, med);
  // Runs before `pass_walls`, so a new wall gets this step's trades and its first life sample at
  // once.
  if (med > 0) register_walls(t, book, mid, med);
  pass_walls(t, book, mid);
  // Stored last, because `update_icebergs` and `register_walls` compare against the previous book.
  prev_bid = bids;
  prev_ask = asks;
}

// Each traded key's tracker takes this second's quantity, refill test and window entry.
void Detector::update_icebergs(std::int64_t t, const Book& book, double med) {
  const Book before_book{prev_bid, prev_ask};
  for (const Traded& sum : traded_) {
    auto it = std::find_if(ice.begin(), ice.end(),
                           [&](const IcebergTracker& tr) { return tr.side == sum.side && tr.row == sum.row; });
    if (it == ice.end()) {
      IcebergTracker fresh;
      fresh.side = sum.side;
      fresh.row = sum.row;
      fresh.start = t;
      fresh.last = t;
      fresh.lastRefill = t;
      ice.push_back(std::move(fresh));
      it = ice.end() - 1;
    }
    IcebergTracker& tr = *it;
    const double before = before_book.of(sum.side).at(sum.row);
    const double now = book.of(sum.side).at(sum.row);
    const double qty = sum.qty;
    // More traded than was on show, yet the level came back: with 10 shown before and 15 traded,
    // at least 5 were not visible in the previous book.
    const bool refill = med > 0 && before >= REAL_LEVEL * med && qty > before && now >= REFILL_BACK * before;
    if (before > tr.maxShown) tr.maxShown = before;
    if (now > tr.maxShown) tr.maxShown = now;
    tr.exec += qty;
    if (refill) tr.refills += 1;
    tr.last = t;
    if (refill) {
      tr.lastRefill = t;
      tr.execAtRefill = tr.exec;
    }
    tr.win.push_back(WindowEntry{t, qty, now > before ? now : before, refill});
  }
}

namespace {

// Judges only the window, not the tracker's totals, and confirms once. The traded sum must reach a
// multiple of the largest size shown and a multiple of the median, besides the minimum count of
// refills.
void try_confirm(IcebergTracker& tr, std::int64_t t, double med) {
  if (tr.confirmed || tr.win.empty() || !(med > 0)) return;
  double ex = 0.0;
  double shown = tr.win.front().shown;
  std::int64_t n = 0;
  for (const WindowEntry& e : tr.win) {
    ex += e.qty;
    if (e.shown > shown) shown = e.shown;
    if (e.refill) ++n;
  }
  if (n >= MIN_REFILLS && shown > 0 && ex >= EXEC_MULT * shown && ex >= BIG_MULT * med) tr.confirmed = t;
}

}  // namespace

// Window trim, confirmation, life sample and the end of every open tracker.
void Detector::pass_icebergs(std::int64_t t, const Book& book, double med) {
  // `ended_` is scratch space shared with `pass_walls`, so it is reset here. The loop only marks
  // trackers and the erase follows it, which keeps `k` and `tr` valid.
  std::vector<bool>& ended = ended_;
  ended.assign(ice.size(), false);
  for (std::size_t k = 0; k < ice.size(); ++k) {
    IcebergTracker& tr = ice[k];
    while (!tr.win.empty() && !(seconds_since(t, tr.win.front().t) < WINDOW)) tr.win.pop_front();
    try_confirm(tr, t, med);
    tr.life.push_back(LifeSample{t, _r(book.of(tr.side).at(tr.row)), _r(tr.exec)});
    if (tr.life.size() > LIFE_KEEP) tr.life.pop_front();
    // A confirmed iceberg ends when refills stop, even while trades go on. Its `last` and `exec`
    // then go back to the last refill: with 50 executed at t = 100 and 60 by now, they become 100
    // and 50.
    const bool stale = tr.confirmed && seconds_since(t, tr.lastRefill) > END_GAP;
    if (stale) {
      tr.last = tr.lastRefill;
      tr.exec = tr.execAtRefill;
    }
    if (stale || seconds_since(t, tr.last) > END_GAP) {
      if (tr.confirmed) events.push_back(_iceberg(tr, t, Report::Finished));
      ended[k] = true;
    }
  }
  erase_marked(ice, ended);
}

// New walls: a size of SPOOF_MULT x the median near the mid that was not there a second ago.
void Detector::register_walls(std::int64_t t, const Book& book, double mid, double med) {
  const double big = SPOOF_MULT * med;
  for (Side side : {Side::Bid, Side::Ask}) {
    const RowMap& prev = side == Side::Bid ? prev_bid : prev_ask;
    for (const auto& entry : book.of(side).rows()) {
      // Named copies: clang 14 cannot capture a structured binding in the lambda below.
      const auto row = entry.first;
      const auto size = entry.second;
      // The cheap tests first; all three only skip the row.
      if (size < big || row_distance(row, mid) > static_cast<double>(NEAR_ROWS)) continue;
      const bool known = std::any_of(walls.begin(), walls.end(), [&](const WallTracker& w) {
        return w.side == side && w.row == row;
      });
      if (known) continue;
      // The previous size is held against this step's threshold: at 50, a row going from 40 to 60
      // starts a wall, one going from 55 to 60 does not.
      if (!(prev.at(row) < big)) continue;
      walls.push_back(WallTracker{side, row, t, size, 0.0, {}});
    }
  }
}

// Every standing wall takes this second's size and trades, and finishes when it is gone.
void Detector::pass_walls(std::int64_t t, const Book& book, double mid) {
  std::vector<bool>& ended = ended_;
  ended.assign(walls.size(), false);
  for (std::size_t k = 0; k < walls.size(); ++k) {
    WallTracker& w = walls[k];
    const double q = book.of(w.side).at(w.row);
    if (q > w.peak) w.peak = q;
    w.filled += traded(w.side, w.row);
    const double dist = row_distance(w.row, mid);
    w.life.push_back(LifeSample{t, _r(q), _r(dist)});
    const std::int64_t secs = seconds_since(t, w.start);
    // Gone is relative to the peak, which may just have been raised above. A wall with any fill
    // ends as Filled; an untraded one is a Spoof only if it went early and near the mid, and
    // otherwise leaves without an event.
    if (q < GONE_FRAC * w.peak) {
      if (w.filled > 0) {
        events.push_back(_wall(w, WallKind::Filled, t, secs, dist));
      } else if (secs < SPOOF_SECONDS && dist <= static_cast<double>(PULL_ROWS)) {
        events.push_back(_wall(w, WallKind::Spoof, t, secs, dist));
      }
      ended[k] = true;
    } else if (secs >= SPOOF_SECONDS && w.filled == 0) {
      ended[k] = true;  // stood too long untraded to be a spoof
    }
  }
  erase_marked(walls, ended);
}

}  // namespace prenna
