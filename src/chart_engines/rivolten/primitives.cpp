/*
 * Computes the RSI, EMA and ATR series and reads clamped numbers from settings. Each series has
 * one entry per input bar, so results can be matched by index; RSI and EMA leave the bars before
 * their seed null. The EMA accepts nulls, which lets it run directly over RSI output.
 */
#include "chart_engines/rivolten/primitives.hpp"

#include <algorithm>
#include <cmath>

#include "common/numbers/tolerant.hpp"

namespace rivolten::detail {

double _num(const common::Json& value, double def, double low, double high) {
  return common::clamp_or(value, def, low, high);
}

namespace {

// The loss test comes first, so a bar with neither gains nor losses reads 100.
double rsi_value(double gain, double loss) {
  if (loss == 0.0) return 100.0;
  if (gain == 0.0) return 0.0;
  return 100 - 100 / (1 + gain / loss);
}

}  // namespace

OptSeries _rsi(const std::vector<double>& c, int length) {
  OptSeries out(c.size());
  const auto len = static_cast<std::size_t>(length);
  // `length` changes need one close more than `length`; with fewer, every entry stays null.
  if (length < 1 || c.size() <= len) return out;
  double gain = 0.0;
  double loss = 0.0;
  for (std::size_t i = 1; i <= len; ++i) {
    double ch = c[i] - c[i - 1];
    gain += std::max(ch, 0.0);
    loss += std::max(-ch, 0.0);
  }
  gain /= length;
  loss /= length;
  out[len] = loss == 0.0 ? 100.0 : 100 - 100 / (1 + gain / loss);
  for (std::size_t i = len + 1; i < c.size(); ++i) {
    double ch = c[i] - c[i - 1];
    // Each step keeps (length - 1) / length of the old average and adds the new change's share.
    gain = (gain * (length - 1) + std::max(ch, 0.0)) / length;
    loss = (loss * (length - 1) + std::max(-ch, 0.0)) / length;
    out[i] = rsi_value(gain, loss);
  }
  return out;
}

OptSeries _ema(const OptSeries& xs, int length) {
  OptSeries out(xs.size());
  if (length < 1) return out;
  const double alpha = 2.0 / (length + 1);
  std::optional<double> prev;
  double seed_sum = 0.0;
  int seeded = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // A null bar stays null and leaves the running value as it was.
    if (!xs[i]) continue;
    double x = *xs[i];
    if (!prev) {
      seed_sum += x;
      if (++seeded == length) {
        prev = seed_sum / length;
        out[i] = prev;
      }
      continue;
    }
    prev = alpha * x + (1 - alpha) * *prev;
    out[i] = prev;
  }
  return out;
}

OptSeries _ema(const std::vector<double>& xs, int length) {
  return _ema(OptSeries(xs.begin(), xs.end()), length);
}

std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int length) {
  std::vector<double> out;
  // The shortest list sets the length, so no index runs past an end.
  const std::size_t n = std::min({h.size(), lo.size(), c.size()});
  out.reserve(n);
  double run = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0) {
      run = h[0] - lo[0];
    } else {
      double tr = std::max({h[i] - lo[i], std::fabs(h[i] - c[i - 1]), std::fabs(lo[i] - c[i - 1])});
      // length is a divisor and is not checked here, so callers must pass at least 1.
      run = run + (tr - run) / length;
    }
    out.push_back(run);
  }
  return out;
}

}  // namespace rivolten::detail
