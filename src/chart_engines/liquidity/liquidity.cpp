/*
 * Runs both candle forms through one chain of stages; screening comes before the settings are
 * read, so bad candles are reported ahead of bad settings.
 */
#include "chart_engines/liquidity/liquidity.hpp"

#include <utility>

#include "chart_engines/liquidity/context.hpp"

namespace liquidity {

namespace {

common::Json analyse_screened(detail::Screened&& kept, const common::Json& cfg) {
  detail::Settings settings = detail::read_settings(cfg);
  // Moves the price lists out of `kept`, which must not be read afterwards.
  detail::Series series = detail::build_series(std::move(kept));
  detail::Tracking tracking = detail::track(series, settings);
  return detail::build_reply(series, settings, tracking);
}

}  // namespace

common::Json analyse(const common::Json& candles, const common::Json& cfg) {
  return analyse_screened(detail::screen(candles), cfg);
}

common::Json analyse(const common::CandleTable& candles, const common::Json& cfg) {
  return analyse_screened(detail::screen(candles), cfg);
}

}  // namespace liquidity
