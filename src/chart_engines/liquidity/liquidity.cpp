#include "chart_engines/liquidity/liquidity.hpp"

#include <utility>

#include "chart_engines/liquidity/context.hpp"

namespace liquidity {

common::Json analyse(const common::Json& candles, const common::Json& cfg) {
  return analyse(common::candle_table(candles), cfg);
}

common::Json analyse(const common::CandleTable& candles, const common::Json& cfg) {
  detail::Screened kept = detail::screen(candles);
  detail::Settings settings = detail::read_settings(cfg);
  detail::Series series = detail::build_series(std::move(kept));
  detail::Tracking tracking = detail::track(series, settings);
  return detail::build_reply(series, settings, tracking);
}

}  // namespace liquidity
