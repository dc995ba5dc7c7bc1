/*
 * Turns candles and settings into the reply record. The JSON form reads a table and hands it on.
 * Swings and breaks come first; the range table then dates the mitigated blocks and filled gaps,
 * which the reply counts and trims.
 */
#include "chart_engines/norrick/norrick.hpp"

#include <string>

#include "chart_engines/norrick/bars.hpp"
#include "chart_engines/norrick/gaps.hpp"
#include "chart_engines/norrick/range_table.hpp"
#include "chart_engines/norrick/reply.hpp"
#include "chart_engines/norrick/structure.hpp"
#include "common/errors.hpp"

namespace norrick {

using common::Json;

Json analyse(const Json& candles, const Json& cfg) { return analyse(common::candle_table(candles), cfg); }

Json analyse(const common::CandleTable& candles, const Json& cfg) {
  auto kept = detail::usable_candles(candles);
  Settings s;
  s.swing = detail::read_swing(cfg);
  // Only the swing length is read before this check, since it sets the minimum: swing 2 needs 3 *
  // 2 + 5 = 11 usable candles.
  const std::int64_t need = 3 * s.swing + 5;
  if (static_cast<std::int64_t>(kept.size()) < need) {
    throw common::ValueError("Norrick needs at least " + std::to_string(need) + " candles.");
  }
  const Bars bars = detail::build_bars(std::move(kept));
  detail::read_rest(cfg, s);

  detail::Structure st = detail::StructurePass(bars, s).run();
  const detail::RangeTable table(bars.h, bars.lo);
  detail::mitigate(st.blocks, bars, table);
  auto gaps = detail::find_gaps(bars, s.min_gap);
  detail::fill_gaps(gaps, bars, table);
  return detail::reply(bars, s, st, gaps);
}

}  // namespace norrick
