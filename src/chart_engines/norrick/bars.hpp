// Candle intake, the settings reader and the engine's own ATR: the typed inputs every
// later stage of the engine reads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace norrick {

// Never more bars than this are analysed: the newest ones win.
inline constexpr std::size_t MAX_BARS = 40000;

// The kept bars, oldest first; every array has one element per bar.
struct Bars {
  std::vector<double> o, h, lo, c;
  std::vector<std::int64_t> times;
  std::vector<double> atr;
  std::size_t size() const { return c.size(); }
};

struct Settings {
  std::int64_t swing = 5;
  std::int64_t keep_blocks = 5;
  std::int64_t keep_gaps = 5;
  double min_gap = 0.25;
  common::Json min_gap_echo = 0.25;  // as read: an int bound stays an int in the echo
  bool body_ob = false;
  bool show_mitigated = false;
};

// The tolerant setting reader: `def` unchanged when `value` is unreadable or not finite,
// else the number clamped to [low, high], a bound coming back as that bound.
common::Json _clamp(const common::Json& value, const common::Json& def, const common::Json& low,
                    const common::Json& high);

// Wilder's average true range seeded with the first bar's own range, one value per bar.
std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int length = 14);

namespace detail {

// The usable candles (records whose four prices are finite numbers), at most the newest
// MAX_BARS of them in list order: their prices, and their `time` values still unread.
struct Usable {
  Bars bars;
  std::vector<const common::Json*> times;
  std::size_t size() const { return times.size(); }
};
Usable usable_candles(const common::CandleTable& candles);

// `swing`, clamped and truncated; throws when `cfg` is not a record.
std::int64_t read_swing(const common::Json& cfg);

// The kept bars with their times and ATR. Throws common::ValueError when a candle's time
// is not a whole number.
Bars build_bars(Usable kept);

// The settings after `swing`, in their documented order.
void read_rest(const common::Json& cfg, Settings& s);

}  // namespace detail
}  // namespace norrick
