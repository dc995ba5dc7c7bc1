// The swing extremes, MACD, Bollinger band-width rank and supertrend series of the candle
// data set.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "evolution/data/data.hpp"

namespace marnix {

namespace {

// Bars compared with each bar's band width.
constexpr std::size_t kRankBars = 100;

// How many of the kRankBars widths before each bar are strictly smaller; 50 before that.
std::vector<double> width_rank(const std::vector<double>& width) {
  // Bars with fewer than kRankBars widths before them keep this middle value; a shorter series
  // never enters the loop.
  std::vector<double> rank(width.size(), 50.0);
  for (std::size_t i = kRankBars; i < width.size(); ++i) {
    const double w = width[i];
    const double* before = width.data() + (i - kRankBars);
    int count = 0;
    // The window ends one bar before i, and equal widths do not count: on constant prices every
    // width is 0 and the rank is 0, not 50.
    for (std::size_t j = 0; j < kRankBars; ++j) count += before[j] < w ? 1 : 0;
    rank[i] = 100.0 * static_cast<double>(count) / 100.0;
  }
  return rank;
}

}  // namespace

// The period is checked only when the series is computed, and the window takes in bar i itself.
Series Data::lowest(SeriesArg n) const {
  return get<std::vector<double>>(series_key("lw", {n}),
                                  [&] { return window_through(l_, n.period("swing length"), Reduce::kMin); });
}

Series Data::highest(SeriesArg n) const {
  return get<std::vector<double>>(series_key("hw", {n}),
                                  [&] { return window_through(h_, n.period("swing length"), Reduce::kMax); });
}

// The two averages come from ema and so are cached under their own keys too. The signal period is
// cut to a whole number, yet the key keeps the argument as given, so 9 and 9.7 are two entries
// with equal values.
std::shared_ptr<const SeriesPair> Data::macd(SeriesArg f, SeriesArg s, SeriesArg g) const {
  return get<SeriesPair>(series_key("macd", {f, s, g}), [&] {
    const auto signal_period = static_cast<double>(g.period("MACD signal period"));
    const Series fast = ema(f);
    const Series slow = ema(s);
    std::vector<double> line(fast->size());
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = (*fast)[i] - (*slow)[i];
    std::vector<double> signal = _ema(line, signal_period);
    return SeriesPair{std::move(line), std::move(signal)};
  });
}

std::shared_ptr<const BandsRank> Data::bbwidth_rank(SeriesArg n) const {
  return get<BandsRank>(series_key("bb", {n}), [&] {
    const auto period = n.period("band length");
    std::vector<double> squares(c_.size());
    for (std::size_t i = 0; i < c_.size(); ++i) squares[i] = c_[i] * c_[i];
    const std::vector<double> mean = _sma(c_, period);
    const std::vector<double> sq = _sma(squares, period);
    BandsRank out{std::vector<double>(c_.size()), std::vector<double>(c_.size()), {}};
    std::vector<double> width(c_.size());
    for (std::size_t i = 0; i < c_.size(); ++i) {
      // The variance is the mean of squares minus the squared mean. On flat prices rounding can
      // push it just below 0, and the root would then be NaN, hence the floor.
      const double sd = std::sqrt(std::max(sq[i] - mean[i] * mean[i], 0.0));
      // Band distance relative to the mean: mean 100 and deviation 1 give bands at 102 and 98 and
      // a width of 0.04. A mean of 0 or less gives width 0 instead of a division.
      width[i] = mean[i] > 0.0 ? 4.0 * sd / mean[i] : 0.0;
      out.upper[i] = mean[i] + 2.0 * sd;
      out.lower[i] = mean[i] - 2.0 * sd;
    }
    out.rank = width_rank(width);
    return out;
  });
}

Directions Data::supertrend(SeriesArg p, SeriesArg m) const {
  return get<std::vector<std::int8_t>>(series_key("st", {p, m}), [&] {
    const double k = m.value();
    // Written as a negation so that NaN is refused too; 0 is allowed and puts both bands on the
    // bar's midpoint.
    if (!(std::isfinite(k) && k >= 0.0)) {
      throw common::ValueError(
          fmt::format("The supertrend multiplier must be a finite number of at least 0, not {}.", m.text()));
    }
    const Series atr_p = atr(p.period("supertrend ATR period"));
    const std::size_t n = c_.size();
    std::vector<double> fu(n), fd(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double hl2 = (h_[i] + l_[i]) / 2.0;
      // Here fu is the band below the price and fd the one above.
      fu[i] = hl2 - k * (*atr_p)[i];
      fd[i] = hl2 + k * (*atr_p)[i];
    }
    std::vector<std::int8_t> dir(n, 1);
    for (std::size_t i = 1; i < n; ++i) {
      // While the close before holds above the lower band, that band may only rise; the upper one
      // may only fall in the mirrored case. Index i - 1 already holds its carried value, so the
      // loop must run forward.
      if (c_[i - 1] > fu[i - 1]) fu[i] = std::max(fu[i], fu[i - 1]);
      if (c_[i - 1] < fd[i - 1]) fd[i] = std::min(fd[i], fd[i - 1]);
      // The close is tested against the bands of the bar before. Strict comparisons mean that a
      // close exactly on a band, or between the two, keeps the direction. The first bar has no
      // predecessor and counts as up.
      if (c_[i] > fd[i - 1]) {
        dir[i] = 1;
      } else if (c_[i] < fu[i - 1]) {
        dir[i] = -1;
      } else {
        dir[i] = dir[i - 1];
      }
    }
    return dir;
  });
}

}  // namespace marnix
