// Stand-in for the gamma-prime module behind the chart's Corvane indicator: a day's
// minutes laid out on one strike axis, their gamma exposure, zero gamma, walls, flows,
// delta flow, volumes and expected move, and the strikes worth showing.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace corvane {

// The minutes on one strike axis (the union of their strikes, ascending).
struct Frame {
  std::vector<double> strikes;
  double step = 0.0;
  std::int64_t lot = 1;
  std::vector<double> ts;    // one per minute
  std::vector<double> spot;  // one per minute
  quendal::MinuteSeries minutes;
};

struct Settings {
  double minPremium = 2500000.0;  // rupees
  double flowPct = 99.8;          // percentile of contract-minute premiums
  double ivMove = 0.25;           // volatility points that count as an IV move
};

// NaN stands for null in every per-minute list.
struct Result {
  std::vector<std::vector<double>> gex;  // minute x strike, Rs crore per 1% move
  std::vector<double> net, zero, delta, prem, cvol, pvol, gap;
  common::Json levels;  // {callWall, putWall, major, minor} of the last minute
  common::Json em;      // the last minute's expected move
  common::Json flows;   // big option flows, oldest first
  std::int64_t flowCount = 0;
  double flowThr = 0.0;
  common::Json settings;
};

// At least one minute, oldest first; ValueError for none.
Frame frame(const quendal::MinuteSeries& minutes);
Result analyse(const Frame& frame, const Settings& settings, double rate);
// Positions on the frame's axis around the last minute's at-the-money strike.
std::vector<std::size_t> band(const Frame& frame, const Result& result);

// How many times each operation ran, so callers' caches can be checked.
struct CallCounts {
  std::atomic<int> frame{0}, analyse{0}, band{0};
};
CallCounts& calls();

}  // namespace corvane
