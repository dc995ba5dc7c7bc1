#include <algorithm>
#include <cmath>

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

namespace {

constexpr std::size_t BLOCK = 128;  // a block splits at twice this and joins below half

// NaN sorts after every number, so the order stays total whatever the prices.
bool before(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

RankedWindow::RankedWindow(std::size_t lookback) : lookback_(std::max<std::size_t>(lookback, 1)) {
  fifo_.reserve(std::min<std::size_t>(lookback_, 1 << 16));
}

// The new value enters before the oldest leaves, as the window is defined.
void RankedWindow::push(double v) {
  insert(v);
  if (fifo_.size() < lookback_) {
    fifo_.push_back(v);
    ++count_;
    return;
  }
  erase(fifo_[head_]);
  fifo_[head_] = v;
  head_ = (head_ + 1) % lookback_;
}

// Behind any equal values: into the first block whose last value is greater.
void RankedWindow::insert(double v) {
  if (blocks_.empty()) blocks_.emplace_back().reserve(2 * BLOCK);
  std::size_t b = 0;
  while (b + 1 < blocks_.size() && !before(v, blocks_[b].back())) ++b;
  auto& block = blocks_[b];
  block.insert(std::upper_bound(block.begin(), block.end(), v, before), v);
  split_if_full(b);
}

// The first of the equal values leaves.
void RankedWindow::erase(double v) {
  std::size_t b = 0;
  while (b + 1 < blocks_.size() && before(blocks_[b].back(), v)) ++b;
  auto& block = blocks_[b];
  auto it = std::lower_bound(block.begin(), block.end(), v, before);
  if (it == block.end()) --it;  // unreachable while the order is total
  block.erase(it);
  if (block.size() >= BLOCK / 2 || blocks_.size() < 2) return;
  // A short block joins its neighbour, so the blocks stay few.
  const std::size_t keep = b + 1 < blocks_.size() ? b : b - 1;
  auto& joined = blocks_[keep];
  joined.insert(joined.end(), blocks_[keep + 1].begin(), blocks_[keep + 1].end());
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(keep) + 1);
  split_if_full(keep);
}

void RankedWindow::split_if_full(std::size_t b) {
  auto& block = blocks_[b];
  if (block.size() < 2 * BLOCK) return;
  std::vector<double> upper(block.begin() + BLOCK, block.end());
  upper.reserve(2 * BLOCK);
  block.resize(BLOCK);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
}

double RankedWindow::at(std::size_t k) const {
  for (const auto& block : blocks_) {
    if (k < block.size()) return block[k];
    k -= block.size();
  }
  return std::nan("");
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
