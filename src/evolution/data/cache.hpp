// What the candle data set's series cache holds: series arguments that keep how the caller
// wrote them (20 and 20.0 are two keys), and the shared, read-only stored values.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/value/json.hpp"

namespace marnix {

// A series argument: a whole number or a float, as the caller passed it.
class SeriesArg {
 public:
  template <std::integral T>
  SeriesArg(T v) : whole_(true), i_(static_cast<std::int64_t>(v)), d_(static_cast<double>(v)) {}
  template <std::floating_point T>
  SeriesArg(T v) : whole_(false), i_(0), d_(static_cast<double>(v)) {}
  // A JSON number (bools are not numbers); ValueError naming `what` otherwise.
  static SeriesArg from_json(const common::Json& v, std::string_view what);

  double value() const { return d_; }
  // Digits for a whole number, the shortest round-trip text for a float ("20.0").
  std::string text() const;
  void append_text(std::string& out) const;
  // The value cut toward zero to a whole number from 1 up; ValueError naming `what`
  // otherwise (below 1, not finite, or past the int range).
  std::int64_t period(std::string_view what) const;

 private:
  bool whole_;
  std::int64_t i_;
  double d_;
};

// A cache key: the prefix, then each argument's text, joined by "_" ("macd12_26_9").
std::string series_key(std::string_view prefix, std::initializer_list<SeriesArg> args);

using Series = std::shared_ptr<const std::vector<double>>;
// A direction per bar: +1, -1 or 0.
using Directions = std::shared_ptr<const std::vector<std::int8_t>>;

// Two series of one computation (MACD line and signal, opening range high and low).
struct SeriesPair {
  std::vector<double> first;
  std::vector<double> second;
};
// The Bollinger bands and the width percentile.
struct BandsRank {
  std::vector<double> upper;
  std::vector<double> lower;
  std::vector<double> rank;
};
// The per-bar lists the trade loop walks.
struct BarLists {
  std::vector<double> o, h, l, c, atr;
  std::vector<std::uint8_t> force;
};

using CacheValue = std::variant<Series, Directions, std::shared_ptr<const SeriesPair>, std::shared_ptr<const BandsRank>,
                                std::shared_ptr<const BarLists>>;

}  // namespace marnix
