// A day's minutes for the unusual-activity tests: every contract's cumulative volume, price,
// quote and OI kept here, one snapshot appended per call of `push`.
#pragma once

#include <memory>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace vimmer::fixtures {

using common::Json;

inline constexpr double kOpen = 1738208700.0;  // 2025-01-30 09:15 IST

struct Leg {
  Json volume = 0.0, ltp = 250.0, bid = nullptr, ask = nullptr, oi = 1000.0;
};

class Tape {
 public:
  explicit Tape(std::vector<double> strikes, std::int64_t lot = 50)
      : strikes_(std::move(strikes)), lot_(lot), ce_(strikes_.size()), pe_(strikes_.size()) {}

  Leg& ce(std::size_t i) { return ce_[i]; }
  Leg& pe(std::size_t i) { return pe_[i]; }

  // Appends the current state as a snapshot `dt` seconds after the previous one.
  Tape& push(double dt = 60.0) {
    t_ += snaps_.empty() ? 0.0 : dt;
    records_.push_back(record());
    snaps_.push_back(std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(records_.back())));
    return *this;
  }

  // `minutes` snapshots a minute apart in which every contract trades `each` contracts.
  Tape& quiet(int minutes, double each = 10.0) {
    for (int m = 0; m < minutes; ++m) {
      for (auto* legs : {&ce_, &pe_})
        for (Leg& l : *legs) l.volume = l.volume.get<double>() + each;
      push();
    }
    return *this;
  }

  Tape& trade(Leg& leg, double contracts) {
    leg.volume = leg.volume.get<double>() + contracts;
    return *this;
  }

  double now() const { return t_; }
  const quendal::MinuteSeries& snaps() const { return snaps_; }
  const std::vector<Json>& records() const { return records_; }

 private:
  Json side_json(const std::vector<Leg>& legs) const {
    Json s = {{"ltp", Json::array()}, {"oi", Json::array()}, {"volume", Json::array()},
              {"bid", Json::array()}, {"ask", Json::array()}};
    for (const Leg& l : legs) {
      s["ltp"].push_back(l.ltp);
      s["oi"].push_back(l.oi);
      s["volume"].push_back(l.volume);
      s["bid"].push_back(l.bid);
      s["ask"].push_back(l.ask);
    }
    return s;
  }
  Json record() const {
    return {{"expiry", "2025-01-30"}, {"ts", t_},   {"spot", 100.0 + static_cast<double>(snaps_.size())},
            {"lot", lot_},            {"strikes", strikes_}, {"ce", side_json(ce_)}, {"pe", side_json(pe_)}};
  }

  std::vector<double> strikes_;
  std::int64_t lot_;
  std::vector<Leg> ce_, pe_;
  double t_ = kOpen;
  quendal::MinuteSeries snaps_;
  std::vector<Json> records_;
};

}  // namespace vimmer::fixtures
