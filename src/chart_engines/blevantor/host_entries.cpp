#include "chart_engines/blevantor/blevantor.hpp"
#include "common/candles/candle_entry.hpp"
#include "common/entries/registry.hpp"

namespace blevantor {

// The scan needs the screener's callables, so it is bound where the screener is wired in.
void register_host_entries(common::Registry& r) {
  r.add(
      "blevantor.analyse",
      [](const common::Json& args) { return analyse(common::arg(args, 0), common::arg(args, 1)); },
      common::candle_reply_entry(
          [](const common::CandleTable& candles, const common::Json& cfg) { return analyse(candles, cfg); }));
}

}  // namespace blevantor
