#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "chart_engines/loskin/loskin.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "screener/reading.hpp"
#include "screener/screener.hpp"

namespace loskin {

namespace {

using screener::Series;
using Opt = std::optional<double>;
using Flag = std::optional<bool>;

constexpr std::size_t MIN_CANDLES = 30;
constexpr std::size_t CCI_LEN = 14;
// Beyond this the sums and differences of prices inside the averages could overflow to
// infinity; no market quotes anywhere near it.
constexpr double PRICE_LIMIT = 1e300;

// The kept candles' high, low and close, and the newest kept candle itself.
struct Kept {
  Series h, lo, c;
  const Json* newest = nullptr;
};

// A price field: a finite number, a boolean counting as 1 or 0; nothing else.
Opt price_field(const Json& candle, const char* key) {
  return common::finite_number(common::get(candle, key));
}

// Only records with all four prices usable are kept, in their order.
Kept kept_candles(const Json& candles) {
  if (!candles.is_array()) throw common::ValueError("The candles must be a list of candle records.");
  Kept k;
  for (const Json& candle : candles) {
    if (!candle.is_object()) continue;
    const Opt o = price_field(candle, "open"), h = price_field(candle, "high");
    const Opt lo = price_field(candle, "low"), c = price_field(candle, "close");
    if (!o || !h || !lo || !c) continue;
    k.h.push_back(h);
    k.lo.push_back(lo);
    k.c.push_back(c);
    k.newest = &candle;
  }
  return k;
}

// A kept high, low or close so large that the averages would overflow is refused.
void check_price_range(const Kept& k) {
  for (const Series* s : {&k.h, &k.lo, &k.c})
    for (const Opt& x : *s)
      if (std::fabs(*x) > PRICE_LIMIT) throw common::ValueError("A candle price is too large to read out.");
}

// The newest candle's time as a whole number: 0 when empty, truncated when fractional.
std::int64_t newest_time(const Json& candle) {
  using screener::detail::CandleTime;
  const CandleTime t = screener::detail::candle_time(common::get(candle, "time"), "newest candle's time");
  if (t.kind == CandleTime::Kind::not_whole) throw common::ValueError("The newest candle's time must be a whole number.");
  if (t.t > std::numeric_limits<std::int64_t>::max() || t.t < std::numeric_limits<std::int64_t>::min())
    throw common::ValueError("The newest candle's time is out of range.");
  return static_cast<std::int64_t>(t.t);
}

// CCI over the last 14 typical prices; compensated sums so that a flat window gives a
// deviation of exactly 0.
double cci14(const Kept& k, std::size_t last) {
  std::array<double, CCI_LEN> tp{};
  common::NeumaierSum total;
  for (std::size_t j = 0; j < CCI_LEN; ++j) {
    const std::size_t i = last + 1 - CCI_LEN + j;
    tp[j] = (*k.h[i] + *k.lo[i] + *k.c[i]) / 3;
    total.add(tp[j]);
  }
  const double mean = total.value() / 14;
  common::NeumaierSum spread;
  for (double v : tp) spread.add(std::fabs(v - mean));
  const double dev = spread.value() / 14;
  if (dev == 0) return 0.0;
  return (tp[CCI_LEN - 1] - mean) / (0.015 * dev);
}

struct Directional {
  Opt di_p, di_m, adx;
};

// True range, directional movement, their Wilder averages and the ADX at the newest candle.
Directional directional(const Kept& k, std::size_t last) {
  const std::size_t n = last + 1;
  Series tr(n), plus(n), minus(n);
  for (std::size_t i = 1; i < n; ++i) {
    const double h = *k.h[i], lo = *k.lo[i], prev_c = *k.c[i - 1];
    tr[i] = std::max({h - lo, std::fabs(h - prev_c), std::fabs(lo - prev_c)});
    const double up_move = h - *k.h[i - 1];
    const double down_move = *k.lo[i - 1] - lo;
    plus[i] = up_move > down_move && up_move > 0 ? up_move : 0.0;
    minus[i] = down_move > up_move && down_move > 0 ? down_move : 0.0;
  }
  const Series atr = screener::rma(tr, 14), pdm = screener::rma(plus, 14), mdm = screener::rma(minus, 14);
  Series dx(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!atr[i] || *atr[i] == 0 || !pdm[i] || !mdm[i]) continue;
    const double sum = *pdm[i] + *mdm[i];
    dx[i] = std::fabs(*pdm[i] - *mdm[i]) / (sum == 0 ? 1.0 : sum) * 100;
  }
  Directional d;
  if (atr[last] && *atr[last] != 0) {
    d.di_p = 100 * *pdm[last] / *atr[last];
    d.di_m = 100 * *mdm[last] / *atr[last];
  }
  d.adx = screener::rma(dx, 14)[last];
  return d;
}

// Wilder RSI over 14 moves; 100 whenever the average loss is 0.
double rsi14(const Kept& k, std::size_t last) {
  const std::size_t n = last + 1;
  Series gains(n), losses(n);
  for (std::size_t i = 1; i < n; ++i) {
    gains[i] = std::max(*k.c[i] - *k.c[i - 1], 0.0);
    losses[i] = std::max(*k.c[i - 1] - *k.c[i], 0.0);
  }
  const Opt avg_gain = screener::rma(gains, 14)[last];
  const Opt avg_loss = screener::rma(losses, 14)[last];
  if (!avg_loss || !avg_gain || *avg_loss == 0) return 100.0;
  return 100 - 100 / (1 + *avg_gain / *avg_loss);
}

// a > b, or no value when either is missing.
Flag greater(Opt a, Opt b) {
  if (!a || !b) return std::nullopt;
  return *a > *b;
}

struct Readout {
  std::array<Flag, 8> rows;
  Directional dir;
  Opt ema50;
  double rsi = 0.0;
};

// The eight info rows in display order (every test strict), and the trend inputs.
Readout read_rows(const Kept& k, std::size_t last) {
  Readout r;
  const Opt price = k.c[last];
  const auto above = [&](const Series& s) { return greater(price, s[last]); };
  const Series e12 = screener::ema(k.c, 12), e26 = screener::ema(k.c, 26);
  Series macd(last + 1);
  for (std::size_t i = 0; i <= last; ++i)
    if (e12[i] && e26[i]) macd[i] = *e12[i] - *e26[i];
  const Series signal = screener::ema(macd, 9);
  r.dir = directional(k, last);
  const Opt e13 = screener::ema(k.c, 13)[last];
  const Opt bulls = e13 ? Opt(*k.h[last] - *e13) : std::nullopt;
  const Opt bears = e13 ? Opt(*k.lo[last] - *e13) : std::nullopt;
  r.rows = {above(screener::sma(k.c, 20)),      above(screener::sma(k.c, 50)),
            above(screener::sma(k.c, 100)),     Flag(cci14(k, last) > 0),
            greater(macd[last], signal[last]),  greater(r.dir.di_p, r.dir.di_m),
            greater(bulls, 0.0),                greater(bears, 0.0)};
  r.ema50 = screener::ema(k.c, 50)[last];
  r.rsi = rsi14(k, last);
  return r;
}

const char* label_of(int trend) { return trend == 1 ? "BULLISH" : trend == -1 ? "BEARISH" : "SIDEWAYS"; }

std::int64_t whole(double x) {
  const auto v = common::round_to_int(x);
  if (!v) throw common::ValueError("The read-out could not be computed from these candles.");
  return *v;
}

// Score, trend and strength from the rows, then the ten reply keys in order.
Json reply(const Readout& r, double price, double mom, std::int64_t time) {
  int votes = 0, ups = 0;
  for (const Flag& f : r.rows) {
    if (!f) continue;
    ++votes;
    ups += *f ? 1 : 0;
  }
  const double score = static_cast<double>(ups) / votes * 100;
  const Opt& adx = r.dir.adx;
  const bool strong_bull = adx && *adx >= 20 && greater(r.dir.di_p, r.dir.di_m).value_or(false) &&
                           greater(price, r.ema50).value_or(false) && mom > 0;
  const bool strong_bear = adx && *adx >= 20 && greater(r.dir.di_m, r.dir.di_p).value_or(false) &&
                           greater(r.ema50, price).value_or(false) && mom < 0;
  const int trend = strong_bull || score >= 75 ? 1 : strong_bear || score <= 25 ? -1 : 0;
  const double strength =
      std::min(100.0, std::fabs(score - 50) * 2 * 0.6 + std::min(adx.value_or(0.0), 50.0) / 50 * 40);
  Json rows = Json::object();
  for (std::size_t i = 0; i < ROWS.size(); ++i) rows[std::string(ROWS[i])] = detail::_up(r.rows[i]);
  Json out = Json::object();
  out["trend"] = trend;
  out["label"] = label_of(trend);
  out["strong"] = strong_bull || strong_bear;
  out["score"] = whole(score);
  out["strength"] = whole(strength);
  out["rows"] = std::move(rows);
  out["rsi"] = common::round_to(r.rsi, 1);
  out["adx"] = adx ? Json(common::round_to(*adx, 1)) : Json(nullptr);
  out["price"] = price;
  out["time"] = time;
  return out;
}

}  // namespace

namespace detail {
std::string_view _up(std::optional<bool> value) {
  if (!value) return "\u2014";
  return *value ? "UP" : "DOWN";
}
}  // namespace detail

Json analyse(const Json& candles) {
  const Kept k = kept_candles(candles);
  if (k.c.size() < MIN_CANDLES) throw common::ValueError("Not enough history");
  check_price_range(k);
  const std::size_t last = k.c.size() - 1;
  const double price = *k.c[last];
  const std::int64_t time = newest_time(*k.newest);
  const double mom = price - *k.c[last - 10];
  return reply(read_rows(k, last), price, mom, time);
}

}  // namespace loskin
