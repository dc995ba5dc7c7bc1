// The per-call series and the stages of one analysis, in the order analyse runs them:
// zone lines, zone exits, swings, divergences and the status read-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chart_engines/rivolten/primitives.hpp"
#include "common/json.hpp"

namespace rivolten::detail {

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

// The last `lookback` RSI values kept in ascending order, so each bar reads its percentiles
// directly. The order lives in short sorted blocks: a new value or a leaving one shifts
// one block, never the whole window.
class RankedWindow {
 public:
  explicit RankedWindow(std::size_t lookback);
  void push(double v);
  std::size_t size() const { return count_; }
  double at(std::size_t k) const;  // k-th smallest, from 0

 private:
  void insert(double v);
  void erase(double v);
  void split_if_full(std::size_t b);
  std::size_t lookback_;
  std::vector<double> fifo_;  // the window in bar order (a ring once full)
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::vector<std::vector<double>> blocks_;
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

}  // namespace rivolten::detail
