// Candle intake: the usable candles of a request and the per-bar arrays the pass reads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/errors.hpp"
#include "common/value/json.hpp"

namespace blevantor {

// Never more bars than this are analysed: the newest ones win.
inline constexpr std::size_t MAX_BARS = 40000;

// A candle time that cannot be read as a whole number. A ValueError, so the host shows its
// sentence; the scan tells it apart from a series that is merely too short.
class CandleTimeError : public common::ValueError {
 public:
  using common::ValueError::ValueError;
};

// The kept bars, oldest first; every array has one element per bar.
struct Bars {
  std::vector<double> o, h, lo, c, v;
  std::vector<std::int64_t> t;
  std::vector<double> atr;
  std::vector<double> vol_avg;
  bool has_volume = false;
  std::size_t size() const { return c.size(); }
};

namespace detail {

// A usable candle with its four prices as read, and its time and volume still unread.
struct Kept {
  const common::Json* time;
  const common::Json* volume;
  double o, h, lo, c;
};

// The candles whose four prices are finite numbers (bools count as 1 and 0), in list order,
// at most the newest MAX_BARS of them.
std::vector<Kept> usable_candles(const common::CandleTable& candles);

// int() of a candle time: numbers truncate toward zero, text must spell a whole number.
// Throws CandleTimeError for anything else (NaN, infinities, lists, "12.5").
std::int64_t whole_time(const common::Json& v);

// The typed arrays of the kept candles, ATR, volume baseline and volume flag included.
Bars build_bars(const std::vector<Kept>& kept);

}  // namespace detail
}  // namespace blevantor
