/*
 * Averages series whose items may be empty, and converts such series from and to JSON. The public
 * averages check the length first, since the detail functions divide by it without a check of
 * their own. rma and ema share one smoothing and differ only in the weight they pass. An average
 * has as many items as its input, so positions keep matching the candles.
 */
#include <cstddef>
#include <string>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "screener/screener.hpp"

namespace screener {

namespace {

void check_length(std::int64_t n) {
  if (n < 1) throw common::ValueError("The length of an average must be at least 1.");
}

}  // namespace

Series sma(const Series& xs, std::int64_t n) {
  check_length(n);
  Series out;
  detail::_sma_into(xs, n, out);
  return out;
}

namespace detail {

void _sma_into(const Series& xs, std::int64_t n, Series& out) {
  // Clears out before xs is read, which is why the two must not be the same series.
  out.assign(xs.size(), std::nullopt);
  double total = 0.0;
  std::int64_t count = 0;
  const auto w = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (xs[i]) {
      total += *xs[i];
      ++count;
    }
    // The item that has just left the window.
    if (i >= w && xs[i - w]) {
      // A NaN or infinity cannot be subtracted away again: Inf - Inf leaves NaN in the total for
      // the rest of the series.
      total -= *xs[i - w];
      --count;
    }
    // A gap keeps count below n, so {1, empty, 3, 4} with n = 2 gets its first average, 3.5, at
    // the last item.
    if (i + 1 >= w && count == n) out[i] = total / static_cast<double>(n);
  }
}

}  // namespace detail

Series rma(const Series& xs, std::int64_t n) {
  check_length(n);
  return detail::_smoothed(xs, n, 1.0 / static_cast<double>(n));
}

Series ema(const Series& xs, std::int64_t n) {
  check_length(n);
  // n + 1 in floating point: the same value for every real length, and no overflow at the top.
  return detail::_smoothed(xs, n, 2.0 / (static_cast<double>(n) + 1.0));
}

Series series_of(const Json& list, const char* what) {
  if (!list.is_array()) throw common::ValueError(std::string("The ") + what + " must be a list of numbers.");
  Series out;
  out.reserve(list.size());
  for (const Json& item : list) {
    if (item.is_null()) {
      out.emplace_back();
      continue;
    }
    auto v = common::number_of(item);
    if (!v) throw common::ValueError(std::string("Every item of the ") + what + " must be a number or null.");
    out.emplace_back(*v);
  }
  return out;
}

Json series_json(const Series& xs) {
  Json out = Json::array();
  for (const auto& x : xs) out.push_back(common::or_null(x));
  return out;
}

namespace detail {

Series _smoothed(const Series& xs, std::int64_t n, double alpha) {
  Series out;
  _smoothed_into(xs, n, alpha, out);
  return out;
}

// Gaps before the seed stay empty and do not count towards n; later gaps repeat the last average.
// With n = 2 and alpha 0.5, {2, empty, 4, 6} seeds 3 at the third item, then gives 0.5 * 6 + 0.5 *
// 3 = 4.5.
void _smoothed_into(const Series& xs, std::int64_t n, double alpha, Series& out) {
  out.assign(xs.size(), std::nullopt);
  const double keep = 1.0 - alpha;
  double prev = 0.0;
  bool seeding = true;
  common::NeumaierSum seed;
  std::int64_t seeded = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto& x = xs[i];
    if (!x) {
      if (!seeding) out[i] = prev;
    } else if (seeding) {
      seed.add(*x);
      if (++seeded == n) {
        prev = seed.value() / static_cast<double>(n);
        seeding = false;
        out[i] = prev;
      }
    } else {
      // The two products, then their sum, in this order.
      const double a = alpha * *x;
      const double b = keep * prev;
      prev = a + b;
      out[i] = prev;
    }
  }
}

std::optional<double> _at(const Series& xs, std::int64_t i) {
  const auto len = static_cast<std::int64_t>(xs.size());
  // Checked before the cast to an unsigned index. With 5 items, -5 reads the first one and -6 is
  // out of range.
  if (i < -len || i >= len) return std::nullopt;
  return xs[static_cast<std::size_t>(i < 0 ? i + len : i)];
}

}  // namespace detail

}  // namespace screener
