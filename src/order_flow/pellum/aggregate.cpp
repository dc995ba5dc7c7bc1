// Prints: consecutive same-side trades close in time merged into one.
#include <algorithm>
#include <string>

#include "common/errors.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

// A trade starts a new print on a change of side or a gap over the window (in 128 bits,
// so no pair of times can overflow it).
bool starts_print(const Column<std::int64_t>& t, const Column<std::int8_t>& s, std::size_t i, std::int64_t window_ms) {
  // Needs i of at least 1. The gap runs from the trade just before, not from the start of the
  // print, so trades at 0, 80, 160 and 240 stay one print under a window of 100.
  return s[i] != s[i - 1] || static_cast<__int128>(t[i]) - static_cast<__int128>(t[i - 1]) > window_ms;
}

// The seven outputs of `prints` prints, filled in one pass over the trades.
Prints merged_prints(const Column<std::int64_t>& t, const Column<double>& p, const Column<double>& q,
                     const Column<std::int8_t>& s, std::int64_t window_ms, std::size_t prints) {
  ColumnBuilder<std::int64_t> first(prints), fills(prints);
  ColumnBuilder<double> vwap(prints), size(prints), low(prints), high(prints);
  ColumnBuilder<std::int8_t> side(prints);
  auto ft = first.values(), fn = fills.values();
  auto fv = vwap.values(), fq = size.values(), fl = low.values(), fh = high.values();
  auto fs = side.values();
  const std::size_t n = t.size();
  std::size_t k = 0;
  std::size_t begin = 0;
  // Reads the first trade unconditionally, so the columns must not be empty; aggregate returns
  // before this for no trades.
  double total = q[0], notional = p[0] * q[0], lo = p[0], hi = p[0];
  // Writes the print made of trades begin up to but not including `end`, then moves to the next
  // output slot.
  auto close = [&](std::size_t end) {
    ft[k] = t[begin];
    fs[k] = s[begin];
    fq[k] = total;
    // A print of total size 0 is divided by 1, which gives a vwap of 0 instead of NaN.
    fv[k] = notional / (total > 0 ? total : 1.0);
    fl[k] = lo;
    fh[k] = hi;
    fn[k] = static_cast<std::int64_t>(end - begin);
    ++k;
  };
  for (std::size_t i = 1; i < n; ++i) {
    if (starts_print(t, s, i, window_ms)) {
      // Must come before the running values are reset to trade i, as it still reads those of the
      // finished print.
      close(i);
      begin = i;
      total = q[i];
      notional = p[i] * q[i];
      lo = hi = p[i];
      continue;
    }
    total += q[i];
    notional += p[i] * q[i];
    lo = std::min(lo, p[i]);
    hi = std::max(hi, p[i]);
  }
  // No later trade closes the last print, so it is closed here.
  close(n);
  return {std::move(first).finish(), std::move(vwap).finish(), std::move(size).finish(), std::move(side).finish(),
          std::move(low).finish(),   std::move(high).finish(), std::move(fills).finish()};
}

}  // namespace

Prints aggregate(const Column<std::int64_t>& t, const Column<double>& p, const Column<double>& q,
                 const Column<std::int8_t>& s, std::int64_t window_ms) {
  const std::size_t n = t.size();
  if (p.size() != n || q.size() != n || s.size() != n) {
    throw common::ValueError("aggregate needs t, p, q and s of one length; got " + std::to_string(n) + ", " +
                             std::to_string(p.size()) + ", " + std::to_string(q.size()) + " and " +
                             std::to_string(s.size()) + ".");
  }
  if (n == 0) return {};
  // Without a window each trade is its own print: its price serves as vwap, low and high, and the
  // fill count is 1. A trade of size 0 therefore keeps its price as vwap here, while a merged
  // print of size 0 gets 0.
  if (window_ms <= 0) {
    Column<std::int64_t> ones = Column<std::int64_t>::build(n, [](std::span<std::int64_t> out) {
      std::fill(out.begin(), out.end(), 1);
    });
    return {t, p, q, s, p, p, std::move(ones)};
  }
  // Counted with the same test that merged_prints splits on, so the output columns have exactly
  // one slot for each print it closes.
  std::size_t prints = 1;
  for (std::size_t i = 1; i < n; ++i) prints += starts_print(t, s, i, window_ms);
  return merged_prints(t, p, q, s, window_ms, prints);
}

}  // namespace pellum
