// The renko direction, session VWAP and opening-range series of the candle data set.
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "evolution/data/data.hpp"

namespace marnix {

namespace {

// Starting value for a session's low; its negative starts the high, so the first bar's numbers
// replace both.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whole boxes between the level and the close; a box too small for the prices would make
// the count infinite.
double boxes(double distance, double box) {
  const double q = distance / box;
  if (!std::isfinite(q)) {
    throw common::ValueError(fmt::format("The renko box {} is too small for these prices.", common::float_repr(box)));
  }
  return std::floor(q);
}

// Follows the edge of the last brick, not the last close. With box 10, closes 100, 111, 131 move
// the edge to 110, then 130; 118 changes nothing, and 109 turns the walk down with the edge at
// 110. The first close is read at once, so the list must not be empty.
std::vector<std::int8_t> renko_walk(const std::vector<double>& cl, double box) {
  std::vector<std::int8_t> dir(cl.size(), 0);
  double last = cl[0];
  std::int8_t cur = 0;
  for (std::size_t i = 1; i < cl.size(); ++i) {
    const double x = cl[i];
    // Before the first brick one box either way is enough; after it, going on takes one box and
    // turning takes two.
    if (cur >= 0 && x >= last + box) {
      last = last + boxes(x - last, box) * box;
      cur = 1;
    } else if (cur <= 0 && x <= last - box) {
      last = last - boxes(last - x, box) * box;
      cur = -1;
    } else if (cur == 1 && x <= last - 2.0 * box) {
      last = last - boxes(last - x, box) * box;
      cur = -1;
    } else if (cur == -1 && x >= last + 2.0 * box) {
      last = last + boxes(x - last, box) * box;
      cur = 1;
    }
    dir[i] = cur;
  }
  return dir;
}

}  // namespace

Directions Data::renko(double box) const {
  if (!(std::isfinite(box) && box > 0.0)) {
    throw common::ValueError(
        fmt::format("The renko box must be a finite number above 0, not {}.", common::float_repr(box)));
  }
  // Boxes that agree to six significant digits share one entry, walked with whichever box came
  // first.
  return get<std::vector<std::int8_t>>(fmt::format("rk{:.6g}", box), [&] {
    if (c_.empty()) throw common::ValueError("The renko series needs at least one bar.");
    return renko_walk(c_, box);
  });
}

Series Data::vwap() const {
  return get<std::vector<double>>("vwap", [this] {
    std::vector<double> out(c_.size());
    double pv = 0.0;
    double vol = 0.0;
    for (std::size_t i = 0; i < c_.size(); ++i) {
      if (i == 0 || session_[i] != session_[i - 1]) {
        pv = 0.0;
        vol = 0.0;
      }
      const double tp = (h_[i] + l_[i] + c_[i]) / 3.0;
      pv = pv + tp * v_[i];
      vol = vol + v_[i];
      // Until a session has volume the typical price stands in, which avoids 0 / 0.
      out[i] = vol > 0.0 ? pv / vol : tp;
    }
    return out;
  });
}

std::shared_ptr<const SeriesPair> Data::opening_range(SeriesArg k) const {
  return get<SeriesPair>(series_key("or", {k}), [&] {
    k.period("opening range length");
    // The count is compared with k as given, so a fractional k opens on the bar after it.
    const double bars = k.value();
    SeriesPair out{std::vector<double>(c_.size(), kNaN), std::vector<double>(c_.size(), kNaN)};
    std::int64_t cnt = 0;
    double mh = -kInf;
    double ml = kInf;
    for (std::size_t i = 0; i < c_.size(); ++i) {
      if (i == 0 || session_[i] != session_[i - 1]) {
        cnt = 0;
        mh = -kInf;
        ml = kInf;
      }
      cnt = cnt + 1;
      if (static_cast<double>(cnt) <= bars) {
        if (h_[i] > mh) mh = h_[i];
        if (l_[i] < ml) ml = l_[i];
      }
      // For a whole k this overlaps the test above at cnt == k, so the bar completing the range
      // already shows it. A session shorter than k stays NaN.
      if (static_cast<double>(cnt) >= bars) {
        out.first[i] = mh;
        out.second[i] = ml;
      }
    }
    return out;
  });
}

}  // namespace marnix
