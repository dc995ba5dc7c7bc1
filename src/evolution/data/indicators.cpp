// The basic cached series of the candle data set: the trade loop's lists, EMA, volume
// mean, ATR, RSI and the channel extremes before each bar.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/errors.hpp"
#include "evolution/data/data.hpp"

namespace marnix {

namespace {

template <class T>
std::size_t bytes_of(const std::vector<T>& v) {
  return v.size() * sizeof(T);
}

// Visitor with one overload for each kind of value the cache holds; std::visit does not compile if
// a new kind lacks one. It counts stored elements, not spare vector capacity.
struct CacheBytes {
  std::size_t operator()(const Series& s) const { return bytes_of(*s); }
  std::size_t operator()(const Directions& s) const { return bytes_of(*s); }
  std::size_t operator()(const std::shared_ptr<const SeriesPair>& s) const {
    return bytes_of(s->first) + bytes_of(s->second);
  }
  std::size_t operator()(const std::shared_ptr<const BandsRank>& s) const {
    return bytes_of(s->upper) + bytes_of(s->lower) + bytes_of(s->rank);
  }
  std::size_t operator()(const std::shared_ptr<const BarLists>& s) const {
    return bytes_of(s->o) + bytes_of(s->h) + bytes_of(s->l) + bytes_of(s->c) + bytes_of(s->atr) + bytes_of(s->force);
  }
};

// Called inside the cached computations, so the exception leaves before there is a result to
// store.
void need_bars(const Data& d, const char* what) {
  if (d.n() == 0) throw common::ValueError(std::string("The ") + what + " needs at least one bar.");
}

}  // namespace

std::size_t Data::cache_bytes() const {
  std::size_t total = 0;
  for (const auto& [key, value] : cache_) total += key.size() + std::visit(CacheBytes{}, value);
  return total;
}

std::shared_ptr<const BarLists> Data::lists() const {
  // Calling atr(14) here makes a second cache entry while this one is being computed, so get has
  // to allow nested calls. The ATR is copied into the lists, and an empty data set fails with the
  // ATR's message.
  return get<BarLists>("lists", [this] { return BarLists{o_, h_, l_, c_, *atr(14), force_exit_}; });
}

Series Data::ema(SeriesArg n) const {
  return get<std::vector<double>>(series_key("ema", {n}),
                                  [&] { return _ema(c_, static_cast<double>(n.period("EMA period"))); });
}

Series Data::sma_v(SeriesArg n) const {
  return get<std::vector<double>>(series_key("smav", {n}), [&] { return _sma(v_, n.period("volume mean period")); });
}

// ATR and RSI make one pass over the bars: the true ranges, or the gains and losses, go
// straight into Wilder's averages, and only the result is written.
Series Data::atr(SeriesArg n) const {
  return get<std::vector<double>>(series_key("atr", {n}), [&] {
    // The period is checked before the bar count, so a bad period on an empty data set reports the
    // period.
    const auto period = n.period("ATR period");
    need_bars(*this, "ATR");
    const double* h = h_.data();
    const double* l = l_.data();
    const double* c = c_.data();
    const auto true_range = [h, l, c](std::size_t i) {
      // Bar 0 has no earlier close and uses its own, which widens its range only when that close
      // lies outside the bar.
      const double pc = i == 0 ? c[0] : c[i - 1];
      return std::max(std::max(h[i] - l[i], std::fabs(h[i] - pc)), std::fabs(l[i] - pc));
    };
    std::vector<double> out(c_.size());
    double* o = out.data();
    wilder_each(c_.size(), static_cast<double>(period), true_range, [o](std::size_t i, double p) { o[i] = p; });
    return out;
  });
}

Series Data::rsi(SeriesArg n) const {
  return get<std::vector<double>>(series_key("rsi", {n}), [&] {
    const auto period = static_cast<double>(n.period("RSI period"));
    need_bars(*this, "RSI");
    const double* c = c_.data();
    const auto gain_loss = [c](std::size_t i) {
      // Bar 0 counts as no change but still takes a place in the means: closes 50, 51 with period
      // 3 give gains 0, 1 and an average gain of 0.5 at bar 1.
      const double d = i == 0 ? 0.0 : c[i] - c[i - 1];
      return std::pair<double, double>(std::max(d, 0.0), std::max(-d, 0.0));
    };
    std::vector<double> out(c_.size());
    double* o = out.data();
    wilder_pair_each(c_.size(), period, gain_loss, [o](std::size_t i, double up, double dn) {
      // Without losses the ratio is infinite and the RSI 100, also for flat closes, where 0 / 0
      // would give NaN. With up 1 and dn 3, rs is 1/3 and the RSI 25.
      const double rs = dn > 0.0 ? up / dn : std::numeric_limits<double>::infinity();
      o[i] = 100.0 - 100.0 / (1.0 + rs);
    });
    return out;
  });
}

Series Data::hh(SeriesArg n) const {
  // The window stops at the bar before, so a bar's own high is left out and the first n bars are
  // NaN.
  return get<std::vector<double>>(series_key("hh", {n}),
                                  [&] { return _rolling(h_, n.period("channel length"), Reduce::kMax); });
}

Series Data::ll(SeriesArg n) const {
  return get<std::vector<double>>(series_key("ll", {n}),
                                  [&] { return _rolling(l_, n.period("channel length"), Reduce::kMin); });
}

}  // namespace marnix
