/*
 * Registers "rivolten.analyse" with two handlers: one takes JSON arguments and returns a JSON
 * reply, the other goes from a candle table straight to reply text.
 */
#include "chart_engines/rivolten/rivolten.hpp"
#include "common/candles/candle_entry.hpp"
#include "common/entries/registry.hpp"

namespace rivolten {

void register_host_entries(common::Registry& r) {
  r.add(
      "rivolten.analyse",
      [](const common::Json& args) { return analyse(common::arg(args, 0), common::arg(args, 1)); },
      common::candle_text_entry([](const common::CandleTable& candles, const common::Json& cfg,
                                   const common::WriteOptions& out) { return analyse_text(candles, cfg, out); }));
}

}  // namespace rivolten
