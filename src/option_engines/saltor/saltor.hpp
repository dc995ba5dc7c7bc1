// Expiry day engine: the expiry-day view of one chain snapshot and the day's minutes, with
// the model's settlement odds, positioning, the gamma view, the theta clock and cheap options.
//
// Pure functions: nothing kept between calls, no thread, file or network. Snapshots come
// typed and replies go out as common::Json. Missing snapshot keys raise common::ValueError.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace saltor {

using common::Json;
using quendal::ChainSnapshot;
using quendal::MinuteSeries;
using quendal::SnapshotPtr;

// Spot closer to the gamma flip than this many expected moves is acceleration risk.
inline constexpr double ACCEL = 0.3;
// The payoff multiples of a cheap option's premium whose odds are shown.
inline constexpr std::array<int, 3> HERO_MULTIPLES = {3, 5, 10};

inline constexpr const char* NO_DATA_MESSAGE = "No option chain for this expiry.";
inline constexpr const char* NO_MODEL_MESSAGE = "Expired, or no ATM IV yet - the model needs both.";
inline constexpr const char* GAMMA_UNIT = "Rs crore per 1% move";

struct AnalyzeOptions {
  double rate = 0.065;
  double max_premium = 5.0;  // cheap options sell strictly below this premium
  std::int64_t each_side = 12;
  std::optional<double> now;  // epoch seconds; none means the snapshot's `ts`
};

// The expiry-day reply; a null snapshot or one without strikes gives the no-data record.
Json analyze(const SnapshotPtr& snap, const MinuteSeries& series, const AnalyzeOptions& opt = {});

// Positioning: each strike's share of all open interest, and max pain.
struct OiPull {
  std::vector<double> share;
  std::optional<double> maxPain;
};
// OI lists may hold NaN (null); the pairing stops at the shorter list.
OiPull oi_pull(std::span<const double> strikes, std::span<const double> ce_oi,
               std::span<const double> pe_oi);

// The mean of the call and put IV set at the spot's ATM strike; none when neither is set.
std::optional<double> atm_iv(const ChainSnapshot& snap);

// Chance that a driftless lognormal price from S ends above X with total volatility
// sigma_t. A non-positive S with a positive sigma_t and X is outside the model: ValueError.
double _lognormal_above(double S, double X, double sigma_t);

// The chance of settling in each strike's bucket, in strike order.
std::vector<double> pin_probabilities(std::span<const double> strikes, double S, double iv, double T);

// The option-math gamma exposure record with `accel` and `flipDistance` added. `em` is the
// expected move in index points (none or 0: no acceleration test).
Json gamma_view(const ChainSnapshot& snap, double rate, std::optional<double> em);

// (straddle, time value) of the spot's ATM strike, unrounded; none when not usable.
struct StraddlePair {
  std::optional<double> straddle;
  std::optional<double> timeValue;
};
StraddlePair straddle_time_value(const ChainSnapshot& snap);

// {points, start}: the ATM straddle's time value through the day against the model's.
Json theta_clock(const MinuteSeries& series, double rate);

// Cheap out-of-the-money options, least bad expected value first; `count` none: no limit.
Json hero_zero(const ChainSnapshot& snap, double iv, double T, double rate, double max_premium,
               std::optional<std::int64_t> count = 8);

}  // namespace saltor
