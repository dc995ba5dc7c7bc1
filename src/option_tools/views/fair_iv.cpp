// A contract's IV as the 3D pages draw it: a stale print with a tight quote is solved from
// the bid / ask middle instead of its last price.
#include <algorithm>

#include "option_tools/views/view_tools.hpp"

namespace tolvex {

namespace {

double entry(const quendal::Column& c, std::size_t i) { return i < c.size() ? c[i] : quendal::NULL_VALUE; }
bool present(double v) { return !quendal::is_null(v); }

std::optional<double> own(const quendal::Side& side, std::size_t i) {
  const double v = entry(side.iv, i);
  return present(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

FairIv _fair_iv(const ChainSnapshot& c, dunmere::OptionType side, std::optional<std::size_t> i, double rate) {
  if (!i) return {};
  const quendal::Side& s = side == dunmere::OptionType::kCall ? c.ce : c.pe;
  const double ltp = entry(s.ltp, *i), bid = entry(s.bid, *i), ask = entry(s.ask, *i);
  const bool quoted = present(bid) && present(ask) && bid != 0.0 && ask != 0.0 && 0.0 < bid && bid <= ask;
  const bool stale = present(ltp) && (ltp < bid || ltp > ask);
  const bool timed = c.T && present(*c.T) && *c.T != 0.0;
  if (quoted && stale && timed) {
    const double mid = (bid + ask) / 2.0;
    if (ask - bid <= std::max(0.25 * mid, 2.0)) {
      const std::optional<double> iv = dunmere::implied_vol(mid, forward(c), c.strikes.at(*i), *c.T, rate, side);
      if (iv && *iv != 0.0) return {iv, true};
    }
  }
  return {own(s, *i), false};
}

}  // namespace tolvex
