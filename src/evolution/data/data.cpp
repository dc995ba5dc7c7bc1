/*
 * Turns a list of candle records into aligned arrays and derives the clock, session ids and trade
 * masks from them. Control runs through the constructor: bars are filtered, sorted and reduced to
 * one per second, then minutes and days are set, then sessions, then the masks. Each step reads
 * members the step before has filled, so the order is fixed. Unusable bars are dropped silently,
 * while a kept bar with an unreadable volume or a time out of range stops the build with a
 * ValueError.
 */
#include "evolution/data/data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"

namespace marnix {

namespace {

using common::Json;

// A bar's prices and time as the validity test reads them.
struct BarValues {
  double o, h, l, c, time;
};

// Open and close are not held against the high and low: an open of 120 with a high of 101 is still
// valid.
std::optional<BarValues> bar_values(const Json& b) {
  if (!b.is_object()) return std::nullopt;
  std::array<double, 4> p{};
  static constexpr std::array<const char*, 4> kPrices = {"open", "high", "low", "close"};
  for (std::size_t k = 0; k < kPrices.size(); ++k) {
    const auto x = common::py_float(common::get(b, kPrices[k]));
    if (!x) return std::nullopt;
    p[k] = *x;
  }
  if (!finite_prices(p[0], p[1], p[2], p[3]) || !(p[1] >= p[2]) || !(p[2] > 0.0)) return std::nullopt;
  const auto time = common::py_float(common::get(b, "time"));
  // Written as a negated comparison so that NaN fails too. Infinity passes here and is refused
  // later by time_key.
  if (!time || !(*time > 0.0)) return std::nullopt;
  return BarValues{p[0], p[1], p[2], p[3], *time};
}

// A valid bar: its whole-second key, its place in the input and its prices.
struct Kept {
  std::int64_t key;
  std::size_t index;
  double o, h, l, c;
};

// The key of a valid bar; the market clock adds at most IST, which must still fit.
std::int64_t time_key(double time) {
  // The fraction is cut, so 100.2 and 100.9 share the key 100, and 0.5 becomes 0.
  const auto key = common::to_int64(time);
  if (!key || *key > std::numeric_limits<std::int64_t>::max() - IST) {
    throw common::ValueError(
        fmt::format("The candle time {} is out of range for a time in seconds.", common::float_repr(time)));
  }
  return *key;
}

// The valid bars, one per key (the last of a key in input order), sorted by key.
std::vector<Kept> kept_bars(const Json& bars) {
  std::vector<Kept> kept;
  kept.reserve(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto b = bar_values(bars[i]);
    if (b) kept.push_back({time_key(b->time), i, b->o, b->h, b->l, b->c});
  }
  // Ties go by input position, which puts the latest bar of a key at the end of its run even
  // though std::sort is not stable.
  const auto before = [](const Kept& a, const Kept& b) {
    return a.key < b.key || (a.key == b.key && a.index < b.index);
  };
  // Candles that already come oldest first skip the sort.
  if (!std::is_sorted(kept.begin(), kept.end(), before)) std::sort(kept.begin(), kept.end(), before);
  std::vector<Kept> out;
  out.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    // Only the last bar of a run of equal keys gets through. Times 300, 100, 300, 200 give 100,
    // 200 and the second 300.
    if (k + 1 < kept.size() && kept[k + 1].key == kept[k].key) continue;
    out.push_back(kept[k]);
  }
  return out;
}

// A bar's volume: empty values count as 0, anything else must read as a number, and only
// a volume above 0 stays.
double volume_of(const Json& bar, std::int64_t key) {
  const Json& v = common::get(bar, "volume");
  if (common::is_empty(v)) return 0.0;
  const auto x = common::py_float(v);
  if (!x) {
    throw common::ValueError(
        fmt::format("The candle at time {} has a volume that is not a number: {}.", key, common::py_repr(v)));
  }
  // NaN fails the comparison and so counts as 0, like a negative volume.
  return *x > 0.0 ? *x : 0.0;
}

// A fraction is cut, so 899.9 becomes 899.
std::int64_t bar_length(const Json& tf) {
  const auto seconds = common::py_int(tf);
  if (!seconds) {
    throw common::ValueError(
        fmt::format("The bar length tf must be a whole number of seconds, not {}.", common::py_repr(tf)));
  }
  return *seconds;
}

}  // namespace

bool _bar_ok(const Json& b) { return bar_values(b).has_value(); }

Data::Data(const Json& bars, std::string segment, const Json& tf) : segment_(std::move(segment)) {
  if (!bars.is_array()) throw common::ValueError("The candles must be a list of candle records.");
  tf_ = bar_length(tf);
  read_bars(bars);
  intraday_ = tf_ < 86400;
  const auto with_volume = std::count_if(v_.begin(), v_.end(), [](double x) { return x != 0.0; });
  // Strictly more than 80% of the bars need volume: 9 of 10 is enough, 8 of 10 is not.
  has_volume_ = !v_.empty() && static_cast<double>(with_volume) > static_cast<double>(v_.size()) * 0.8;
  // From here the order matters: _sessions reads the days set by set_clock, and _session_rules
  // reads both minutes and sessions.
  set_clock();
  session_ = _sessions();
  _session_rules();
}

void Data::read_bars(const Json& bars) {
  const std::vector<Kept> rows = kept_bars(bars);
  t_.resize(rows.size());
  o_.resize(rows.size());
  h_.resize(rows.size());
  l_.resize(rows.size());
  c_.resize(rows.size());
  v_.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Kept& r = rows[i];
    t_[i] = r.key;
    o_[i] = r.o;
    h_[i] = r.h;
    l_[i] = r.l;
    c_[i] = r.c;
    // Volume is read only now, through the bar's place in the input, so a bad volume on a dropped
    // or replaced bar raises nothing.
    v_[i] = volume_of(bars[r.index], r.key);
  }
}

void Data::set_clock() {
  const std::int64_t offset = is_indian(segment_) ? IST : 0;
  minute_.resize(t_.size());
  day_.resize(t_.size());
  for (std::size_t i = 0; i < t_.size(); ++i) {
    // 03:45 UTC is second 13500 of its day; with IST added it is 33300, which is minute 555 or
    // 09:15.
    const std::int64_t clock = t_[i] + offset;
    minute_[i] = common::floor_mod(common::floor_div(clock, 60), 1440);
    day_[i] = common::floor_div(clock, 86400);
  }
}

std::vector<std::int64_t> Data::_sessions() const {
  if (t_.empty()) return {};
  // Here the day number serves as the session id. Further down ids count from 0, which is fine
  // because _session_rules only compares neighbours.
  if (is_indian(segment_) || !is_session_market(segment_) || !intraday_) return day_;
  // "world" intraday bars: a gap of more than 2.5 bar lengths starts the next session.
  const double gap = 2.5 * static_cast<double>(tf_);
  std::vector<std::int64_t> out(t_.size());
  out[0] = 0;
  for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
    const bool starts = static_cast<double>(t_[i + 1] - t_[i]) > gap;
    out[i + 1] = out[i] + (starts ? 1 : 0);
  }
  return out;
}

void Data::_session_rules() {
  const std::size_t n = t_.size();
  entry_ok_.assign(n, 1);
  force_exit_.assign(n, 0);
  if (n == 0) return;
  // The last bar has no next bar to enter on, whatever the segment.
  entry_ok_[n - 1] = 0;
  if (!intraday_ || !is_session_market(segment_)) return;
  for (std::size_t i = 0; i < n; ++i) {
    // The end-of-data test comes first and keeps session_[i + 1] inside the array.
    const bool last = i + 1 == n || session_[i + 1] != session_[i];
    if (last) entry_ok_[i] = 0;
    if (last) force_exit_[i] = 1;
  }
  if (!is_indian(segment_)) return;
  // Entries only at bars that start by 15:00; a bar ending at 15:15 or later closes out.
  const std::int64_t tfm = common::floor_div(tf_, 60);
  // This pass only clears entries and sets exits, so it never undoes the session ends marked
  // above. A day's last bar sees the next morning's minute, which passes the 15:00 test; its entry
  // is already cleared.
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t next = i + 1 < n ? minute_[i + 1] : 0;
    if (!(next <= 900)) entry_ok_[i] = 0;
    // With 15-minute bars the 15:00 bar is the first forced one (900 + 15 = 915); with hourly bars
    // it is the 14:15 bar (855 + 60).
    if (minute_[i] + tfm >= 915) force_exit_[i] = 1;
  }
}

Data data_from_record(const Json& record) {
  if (!record.is_object()) {
    throw common::ValueError("A candle data argument must be a record with \"bars\", \"segment\" and \"tf\".");
  }
  // Any text is accepted: an unknown segment gets the UTC clock and no session rules. The bars and
  // tf are checked by the constructor.
  const Json& segment = common::get(record, "segment");
  if (!segment.is_string()) throw common::ValueError("The candle data's \"segment\" must be a text.");
  return Data(common::get(record, "bars"), segment.get<std::string>(), common::get(record, "tf"));
}

Json mask_json(const Mask& m) {
  Json out = Json::array();
  for (std::uint8_t x : m) out.push_back(x != 0);
  return out;
}

Json data_record(const Data& d) {
  return Json{{"t", d.t()},
              {"o", d.o()},
              {"h", d.h()},
              {"l", d.l()},
              {"c", d.c()},
              {"v", d.v()},
              {"n", d.n()},
              {"segment", d.segment()},
              {"tf", d.tf()},
              {"intraday", d.intraday()},
              {"has_volume", d.has_volume()},
              {"minute", d.minute()},
              {"day", d.day()},
              {"session", d.session()},
              {"entry_ok", mask_json(d.entry_ok())},
              {"force_exit", mask_json(d.force_exit())}};
}

}  // namespace marnix
