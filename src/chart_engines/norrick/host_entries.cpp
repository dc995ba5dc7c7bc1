/*
 * Registers one analysis with the host twice over: as a call on positional JSON arguments, and as
 * an entry whose candles arrive as a table.
 */
#include "chart_engines/norrick/norrick.hpp"
#include "common/candles/candle_entry.hpp"
#include "common/entries/registry.hpp"

namespace norrick {

void register_host_entries(common::Registry& r) {
  r.add(
      "norrick.analyse",
      [](const common::Json& args) { return analyse(common::arg(args, 0), common::arg(args, 1)); },
      common::candle_reply_entry(
          [](const common::CandleTable& candles, const common::Json& cfg) { return analyse(candles, cfg); }));
}

}  // namespace norrick
