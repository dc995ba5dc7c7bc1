// The per-call series and the stages of one analysis, in the order analyse runs them:
// zone lines, zone exits, swings, divergences and the status read-out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart_engines/rivolten/primitives.hpp"
#include "common/value/json.hpp"
#include "common/json/json_stream.hpp"
#include "common/json/json_text.hpp"

namespace rivolten::detail {

// A record of distinct keys in the given order, built at its full size: no growth copies and
// no search for an earlier equal key.
inline common::Json record(std::initializer_list<std::pair<const char*, common::Json>> items) {
  common::Json out = common::Json::object();
  auto& fields = out.get_ref<common::Json::object_t&>();
  fields.reserve(items.size());
  for (const auto& [key, value] : items) fields.emplace_back(key, value);
  return out;
}

enum class ZoneMode { adaptive, classic, percentile };

struct Settings {
  int length = 14;
  int signal_len = 9;
  ZoneMode mode = ZoneMode::adaptive;
  int trend_len = 100;
  int lookback = 200;
  int left = 5;
  int right = 3;
  int min_bars = 5;
  int max_bars = 60;
  double min_diff = 2.0;
  bool want_hidden = true;
  bool want_regular = true;
};

const char* mode_name(ZoneMode mode);

// The input series of one call; entry i of every list belongs to bar i.
struct Series {
  std::vector<double> h, lo, c;
  std::vector<std::int64_t> t;
  OptSeries rsi, sig;
  std::vector<double> atr;
  OptSeries trend_ema;
  std::size_t size() const { return c.size(); }
};

struct Zones {
  std::vector<int> trend;
  OptSeries ob_line, os_line;
};

// The last `lookback` values of a series kept in ascending order, so each bar reads its
// percentiles directly. The whole series is ranked once up front (equal values by arrival, NaN
// after every number); the window is then the set of its members' ranks, one bit per rank.
// A read starts from where an earlier read ended, since each bar's percentiles sit next to the
// previous bar's.
class RankedWindow {
 public:
  RankedWindow(std::vector<double> values, std::size_t lookback);
  void push();  // the next value of the series enters; the oldest leaves once full
  std::size_t size() const { return count_; }
  double at(std::size_t k);  // k-th smallest, from 0

 private:
  struct Cursor {
    std::size_t rank = 0;
    std::size_t below = 0;  // members ranked before `rank`
  };
  void flip(std::size_t rank, bool on);
  std::size_t next_member(std::size_t rank) const;  // the first at or after `rank`
  std::size_t prev_member(std::size_t rank) const;  // the last before `rank`
  std::size_t lookback_;
  std::vector<std::uint32_t> rank_;  // rank of each value of the series
  std::vector<double> sorted_;       // the series in rank order
  std::vector<std::uint64_t> bits_;  // members by rank
  std::array<Cursor, 2> cursors_{};
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

Zones zone_lines(const Series& s, ZoneMode mode, int lookback);

struct Signal {
  std::size_t i = 0;
  std::int64_t time = 0;
  bool sell = false;
  double rsi = 0.0;  // rounded to 2 decimals
  double level = 0.0;
  double price = 0.0;
};

std::vector<Signal> zone_exits(const Series& s, const Zones& z);
common::Json to_json(const Signal& sig);

struct PricePoint {
  double price = 0.0;
  std::ptrdiff_t bar = 0;
};

// Confirmed RSI swings, their price points and the line-of-sight test between two swings.
class Swings {
 public:
  Swings(const Series& s, int left, int right) : s_(s), left_(left), right_(right) {}
  bool swing(std::ptrdiff_t i, bool high) const;
  PricePoint price_at(std::ptrdiff_t i, bool high) const;
  bool clear_sight(std::ptrdiff_t i1, std::ptrdiff_t i2, bool high) const;

 private:
  std::ptrdiff_t n() const { return static_cast<std::ptrdiff_t>(s_.size()); }
  const Series& s_;
  std::ptrdiff_t left_, right_;
};

enum class Kind { bull, hbull, bear, hbear };

struct Divergence {
  Kind kind = Kind::bull;
  std::ptrdiff_t i1 = 0, i2 = 0, confirm_index = 0;
  std::int64_t from_time = 0, to_time = 0, time = 0;
  double rsi1 = 0.0, rsi2 = 0.0;  // rounded to 2 decimals
  double price1 = 0.0, price2 = 0.0;
  std::int64_t price_time1 = 0, price_time2 = 0;
  std::int64_t score = 0;
  char grade = 'C';
};

// Everything the score of one pair reads.
struct PairFacts {
  Kind kind = Kind::bull;
  double r1 = 0.0, r2 = 0.0;
  double price1 = 0.0, price2 = 0.0;
  double atr = 1.0;
  std::ptrdiff_t gap = 0;
  std::optional<double> ob, os;
};

std::int64_t divergence_score(const PairFacts& f);
char grade_of(std::int64_t score);
std::vector<Divergence> find_divergences(const Series& s, const Zones& z, const Settings& cfg);
common::Json to_json(const Divergence& d);

common::Json status_record(const Series& s, const Zones& z, const std::vector<Signal>& signals,
                           const std::vector<Divergence>& divergences);

// The five series lists of a reply text ("rsi", "signal", "ob", "os", "trend"): on a long
// chart written apart on threads beforehand, then put in the open record of a stream in order.
struct SeriesText {
  std::optional<common::ListsWritten> apart;  // none when they are written in place
  std::size_t room = 0;                       // about the text they take
};
SeriesText series_text(const Series& s, const Zones& z, const common::WriteOptions& out);
void write_series(common::JsonStream& w, const Series& s, const Zones& z, const SeriesText& text);

}  // namespace rivolten::detail
