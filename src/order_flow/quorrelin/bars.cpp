// Bars of any interval from samples: one bar per run of samples in one bucket.
#include <cmath>

#include "order_flow/quorrelin/buckets.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

// Extremes that keep a NaN price once one is met, as the bar would show it.
inline double higher(double best, double p) { return p > best || std::isnan(p) ? p : best; }
inline double lower(double best, double p) { return p < best || std::isnan(p) ? p : best; }

// The bar of samples [from, to), all of one bucket; the volume summed in sample order.
Bar bar_of(const Samples& s, std::size_t from, std::size_t to, std::int64_t time) {
  Bar bar{time, s.p[from], s.p[from], s.p[from], s.p[to - 1], 0.0};
  for (std::size_t i = from; i < to; ++i) {
    bar.high = higher(bar.high, s.p[i]);
    bar.low = lower(bar.low, s.p[i]);
    bar.volume += s.v[i];
  }
  return bar;
}

}  // namespace

std::vector<Bar> bars_from_samples(const Samples& samples, std::int64_t interval, std::int64_t offset) {
  detail::check_interval(interval);
  const std::size_t m = samples.t.size();
  detail::check_price_volume_lengths(samples);
  std::vector<Bar> bars;
  std::size_t from = 0;
  std::int64_t key = 0;
  detail::BucketCursor buckets(offset, interval);
  for (std::size_t i = 0; i < m; ++i) {
    const std::int64_t k = buckets.bucket(samples.t[i]);
    if (i > 0 && k != key) {
      bars.push_back(bar_of(samples, from, i, detail::bucket_start(key, offset, interval)));
      from = i;
    }
    key = k;
  }
  if (m > 0) bars.push_back(bar_of(samples, from, m, detail::bucket_start(key, offset, interval)));
  return bars;
}

common::Json to_json(const std::vector<Bar>& bars) {
  common::Json out = common::Json::array();
  for (const Bar& b : bars) {
    out.push_back({{"time", b.time},
                   {"open", b.open},
                   {"high", b.high},
                   {"low", b.low},
                   {"close", b.close},
                   {"volume", b.volume}});
  }
  return out;
}

}  // namespace quorrelin
