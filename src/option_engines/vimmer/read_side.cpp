// The side estimate of a flagged minute: where the last price printed inside the quote, or
// the tick rule when there is no usable quote.
#include <algorithm>
#include <cmath>

#include "option_engines/vimmer/vimmer.hpp"

namespace vimmer {

namespace {

bool present(const std::optional<double>& v) { return v && !std::isnan(*v); }

}  // namespace

std::string_view trade_name(Trade t) {
  switch (t) {
    case Trade::bought: return "bought";
    case Trade::sold: return "sold";
    case Trade::none: break;
  }
  return "";
}

std::string_view how_name(How h) {
  switch (h) {
    case How::quote: return "quote";
    case How::tick: return "tick";
    case How::none: break;
  }
  return "none";
}

SideRead read_side(std::optional<double> price, std::optional<double> bid, std::optional<double> ask,
                   std::optional<double> prev_price) {
  if (!present(price)) return {Trade::none, 0.0, How::none};
  const double p = *price;
  if (present(bid) && present(ask) && *bid != 0.0 && *ask != 0.0 && *ask > *bid) {
    const double mid = (*bid + *ask) / 2.0, half = (*ask - *bid) / 2.0;
    const double at = std::max(-1.0, std::min(1.0, (p - mid) / half));
    if (at > SIDE_DEAD) return {Trade::bought, std::fabs(at), How::quote};
    if (at < -SIDE_DEAD) return {Trade::sold, std::fabs(at), How::quote};
    return {Trade::none, std::fabs(at), How::quote};
  }
  if (present(prev_price) && p != *prev_price) return {p > *prev_price ? Trade::bought : Trade::sold, 0.5, How::tick};
  return {Trade::none, 0.0, How::none};
}

}  // namespace vimmer
