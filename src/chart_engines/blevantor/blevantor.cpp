/*
 * Turns candles and settings into the reply record: usable candles are picked first, then turned
 * into bars, followed by the pass and written out.
 */
#include "chart_engines/blevantor/blevantor.hpp"

#include <string>

#include "chart_engines/blevantor/bars.hpp"
#include "chart_engines/blevantor/pass.hpp"
#include "chart_engines/blevantor/settings.hpp"
#include "common/errors.hpp"

namespace blevantor {

common::Json analyse(const common::Json& candles, const common::Json& cfg) {
  return analyse(common::candle_table(candles), cfg);
}

common::Json analyse(const common::CandleTable& candles, const common::Json& cfg) {
  const auto kept = detail::usable_candles(candles);
  const OrderBlockConfig s = _settings(cfg);
  // Only usable candles count towards this minimum: a swing of 5 needs 30, a swing of 30 needs 80.
  const auto need = static_cast<std::size_t>(2 * s.swing + 20);
  if (kept.size() < need) {
    throw common::ValueError("Blevantor needs at least " + std::to_string(need) + " candles.");
  }
  const Bars bars = detail::build_bars(kept);
  const PassResult pass = run_pass(bars, s);
  return build_reply(bars, s, pass);
}

}  // namespace blevantor
