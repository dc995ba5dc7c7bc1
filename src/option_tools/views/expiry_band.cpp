// The next expiries' chains at the shown minute over the shown chain's band of strikes: what
// the IV grid, the IV surface and the OI city each lay out by expiry.
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

ExpiryBand _expiry_band(ToolContext& ctx, const Json& params, KnobRange expiries, KnobRange strikes) {
  const std::int64_t n = views_detail::count_knob(params, "expiries", expiries.def, expiries.lo, expiries.hi);
  const std::int64_t each = views_detail::count_knob(params, "strikes", strikes.def, strikes.lo, strikes.hi);
  ExpiryBand out;
  out.shown = views_detail::shown_chain(ctx);
  out.chains = _expiry_chains(ctx, out.shown, n);
  out.positions = band(*out.shown, each);
  for (std::size_t i : out.positions) out.axis.push_back(out.shown->strikes[i]);
  return out;
}

}  // namespace tolvex
