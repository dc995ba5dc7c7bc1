#include <algorithm>

#include "chart_engines/rivolten/stages.hpp"

namespace rivolten::detail {

const char* mode_name(ZoneMode mode) {
  switch (mode) {
    case ZoneMode::classic:
      return "classic";
    case ZoneMode::percentile:
      return "percentile";
    default:
      return "adaptive";
  }
}

RankedWindow::RankedWindow(std::size_t lookback) : lookback_(std::max<std::size_t>(lookback, 1)) {
  fifo_.reserve(lookback_);
  ranked_.reserve(lookback_ + 1);
}

// Inserting behind equal values and dropping the first equal of the leaving value is done
// as one shift of the values between the two places, so a bar moves at most `lookback`.
void RankedWindow::push(double v) {
  auto ins = std::upper_bound(ranked_.begin(), ranked_.end(), v);
  if (fifo_.size() < lookback_) {
    fifo_.push_back(v);
    ranked_.insert(ins, v);
    return;
  }
  double old = fifo_[head_];
  fifo_[head_] = v;
  head_ = (head_ + 1) % lookback_;
  auto rem = std::lower_bound(ranked_.begin(), ranked_.end(), old);
  if (rem == ranked_.end()) --rem;  // only an unordered NaN can miss its own value
  if (ins <= rem) {
    std::move_backward(ins, rem, rem + 1);
    *ins = v;
  } else {
    std::move(rem + 1, ins, rem);
    *(ins - 1) = v;
  }
}

namespace {

// 1 when the close is above a rising EMA, -1 below a falling one, 0 otherwise.
int trend_at(const Series& s, std::size_t i) {
  const auto& e = s.trend_ema[i];
  if (i < 5 || !e || !s.trend_ema[i - 5]) return 0;
  double prev = *s.trend_ema[i - 5];
  if (s.c[i] > *e && *e > prev) return 1;
  if (s.c[i] < *e && *e < prev) return -1;
  return 0;
}

struct Lines {
  double ob, os;
};

Lines adaptive_lines(int trend) {
  if (trend == 1) return {80.0, 40.0};
  if (trend == -1) return {60.0, 20.0};
  return {70.0, 30.0};
}

// The window's top and bottom tenth, with a floor under the top and a cap over the bottom.
Lines percentile_lines(const RankedWindow& w) {
  const std::size_t k = w.size();
  if (k < 20) return {70.0, 30.0};
  const double kd = static_cast<double>(k);
  const auto upper = std::min(k - 1, static_cast<std::size_t>(kd * 0.9));
  const auto lower = static_cast<std::size_t>(kd * 0.1);
  const double top = w.at(upper);
  const double bottom = w.at(lower);
  return {top > 55.0 ? top : 55.0, bottom < 45.0 ? bottom : 45.0};
}

}  // namespace

Zones zone_lines(const Series& s, ZoneMode mode, int lookback) {
  const std::size_t n = s.size();
  Zones z;
  z.trend.reserve(n);
  z.ob_line.reserve(n);
  z.os_line.reserve(n);
  RankedWindow window(static_cast<std::size_t>(std::max(lookback, 1)));
  for (std::size_t i = 0; i < n; ++i) {
    const int trend = trend_at(s, i);
    z.trend.push_back(trend);
    const auto& r = s.rsi[i];
    if (!r) {
      z.ob_line.emplace_back();
      z.os_line.emplace_back();
      continue;
    }
    if (mode == ZoneMode::percentile) window.push(*r);
    Lines lines{70.0, 30.0};
    if (mode == ZoneMode::percentile) lines = percentile_lines(window);
    if (mode == ZoneMode::adaptive) lines = adaptive_lines(trend);
    z.ob_line.emplace_back(lines.ob);
    z.os_line.emplace_back(lines.os);
  }
  return z;
}

}  // namespace rivolten::detail
