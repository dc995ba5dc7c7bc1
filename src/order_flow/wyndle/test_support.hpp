// Test helpers of the trade-tape indicators: a tape held in the trade store's arrays, as
// the host hands it over, and built from plain lists.
#pragma once

#include <cstdint>
#include <vector>

#include "order_flow/pellum/trade_arrays.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle_test {

// The five lists of a tape; tape() views them through the store's own TradeArrays.
struct Trades {
  std::vector<std::int64_t> a, t;
  std::vector<double> p, q;
  std::vector<std::int8_t> s;

  // One more trade with the next id.
  Trades& add(std::int64_t time, double price, double qty, std::int8_t side) {
    a.push_back(a.empty() ? 1 : a.back() + 1);
    t.push_back(time);
    p.push_back(price);
    q.push_back(qty);
    s.push_back(side);
    return *this;
  }
};

// A tape over the arrays of a store; the arrays must outlive it.
inline wyndle::Tape tape_of(const pellum::TradeArrays& x) {
  return wyndle::Tape{x.id.span(), x.t.span(), x.p.span(), x.q.span(), x.side.span()};
}

// The trades as the store's arrays (the lengths must agree).
inline pellum::TradeArrays arrays_of(const Trades& x) { return pellum::make_trade_arrays(x.a, x.t, x.p, x.q, x.s); }

// A tape over the lists themselves, whatever their lengths.
inline wyndle::Tape raw_tape(const Trades& x) { return wyndle::Tape{x.a, x.t, x.p, x.q, x.s}; }

}  // namespace wyndle_test
