/*
 * Publishes the feed's functions in the host's registry under "yarvell." names; each entry picks
 * its arguments by position from a JSON value, converts them and returns JSON.
 */
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/yarvell/yarvell.hpp"

namespace yarvell {

namespace {

// Null gives empty text without reaching py_str; a number such as 5 becomes "5".
std::string text_arg(const common::Json& v) { return v.is_null() ? "" : common::py_str(v); }

}  // namespace

void register_host_entries(common::Registry& r) {
  r.add("yarvell.history", [](const Json& a) { return history(common::arg(a, 0)); });
  r.add("yarvell.quote", [](const Json& a) { return quote(common::arg(a, 0)); });
  r.add("yarvell.market_of", [](const Json& a) { return Json(market_of(common::arg(a, 0))); });
  r.add("yarvell.chart", [](const Json& a) {
    // Copies the chart out of the shared cache entry, which must never change. The fallback ttl of
    // 0 accepts no cached copy as fresh.
    return Json(*chart(text_arg(common::arg(a, 0)), text_arg(common::arg(a, 1)),
                       text_arg(common::arg(a, 2)), common::num_or(common::arg(a, 3), 0.0)));
  });
  r.add("yarvell.candles_of", [](const Json& a) {
    const Json& seconds = common::arg(a, 1);
    // Null means one-minute bars, but a value that cannot be read becomes 0, which selects daily
    // bars.
    const double s = seconds.is_null() ? 60.0 : common::num_or(seconds, 0.0);
    return candles_json(candles_of(common::arg(a, 0), common::to_int64(s).value_or(0)));
  });
}

}  // namespace yarvell
