// A chart and its samples built row by row for the ladder's tests.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "common/value/json.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace testing_support {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Long after every bar of the tests, so no bar is still forming.
inline constexpr double kLater = 1e9;

struct LadderChart {
  common::Json rows = common::Json::array();
  common::Json t = common::Json::array(), p = common::Json::array(), v = common::Json::array(),
               s = common::Json::array(), n = common::Json::array();
  common::Json cfg = common::Json::object();
  std::int64_t interval = 60;
  std::int64_t offset = 0;
  std::optional<double> now = kLater;

  LadderChart& row(common::Json time, double o, double h, double lo, double c) {
    rows.push_back({{"time", std::move(time)}, {"open", o}, {"high", h}, {"low", lo}, {"close", c}});
    return *this;
  }
  LadderChart& row(common::Json record) {
    rows.push_back(std::move(record));
    return *this;
  }
  // `count` bars spanning 100 to 110 every `interval` seconds from `start`.
  LadderChart& flat(int count, std::int64_t start = 0) {
    for (int i = 0; i < count; ++i) row(start + i * interval, 105, 110, 100, 105);
    return *this;
  }
  LadderChart& volume(std::size_t bar, common::Json vol) {
    rows[bar]["volume"] = std::move(vol);
    return *this;
  }
  LadderChart& sample(std::int64_t time, double price, double vol, int side, double count = 1.0) {
    t.push_back(time);
    p.push_back(price);
    v.push_back(vol);
    s.push_back(side);
    n.push_back(count);
    return *this;
  }
  common::Json samples() const { return {{"t", t}, {"p", p}, {"v", v}, {"s", s}, {"n", n}}; }
  common::Json run() const { return quorrelin::analyse(samples(), rows, interval, cfg, "test feed", offset, now); }
};

}  // namespace testing_support
