#include "chart_engines/rivolten/stages.hpp"
#include "common/numbers/numbers.hpp"

namespace rivolten::detail {

// The previous bar's RSI is read against the current bar's lines: a turn is marked when the
// RSI leaves a zone, never when it enters one.
std::vector<Signal> zone_exits(const Series& s, const Zones& z) {
  std::vector<Signal> out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto &a = s.rsi[i - 1], &b = s.rsi[i];
    const auto &top = z.ob_line[i], &bottom = z.os_line[i];
    if (!a || !b || !top || !bottom) continue;
    bool sell = *a >= *top && *b < *top;
    bool buy = !sell && *a <= *bottom && *b > *bottom;
    if (!sell && !buy) continue;
    out.push_back(Signal{i, s.t[i], sell, common::round_to(*b, 2), sell ? *top : *bottom, s.c[i]});
  }
  return out;
}

common::Json to_json(const Signal& sig) {
  return record({{"i", sig.i},
                      {"time", sig.time},
                      {"side", sig.sell ? "sell" : "buy"},
                      {"kind", sig.sell ? "ob-exit" : "os-exit"},
                      {"rsi", sig.rsi},
                      {"level", sig.level},
                      {"price", sig.price}});
}

}  // namespace rivolten::detail
