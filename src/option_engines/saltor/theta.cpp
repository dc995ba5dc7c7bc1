// The theta clock: the ATM straddle's time value through the day, set against the model's
// decay of the first usable snapshot's straddle with only the time left running down.
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/saltor/detail.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace saltor {

using namespace detail;

namespace {

// The first usable snapshot's straddle, which the model keeps for the whole day.
struct Reference {
  double tv0;
  std::optional<double> iv0;
  double F0, K0, intrinsic0;
  std::optional<double> m0;  // M(T0), set only when the model exists
};

// The model's time value of the reference straddle with t years left.
double model_time_value(const Reference& r, double t, double rate) {
  return dunmere::b76_price(r.F0, r.K0, t, rate, *r.iv0, dunmere::OptionType::kCall) +
         dunmere::b76_price(r.F0, r.K0, t, rate, *r.iv0, dunmere::OptionType::kPut) - r.intrinsic0;
}

Reference reference_of(const ChainSnapshot& s0, double tv0, double rate) {
  Reference r{tv0, atm_iv(s0), forward_of(s0), 0.0, 0.0, std::nullopt};
  const double spot0 = spot_of(s0);
  r.K0 = s0.strikes[dunmere::atm_index(s0.strikes, spot0)];
  r.intrinsic0 = std::fabs(spot0 - r.K0);
  if (is_set(r.iv0) && is_set(tv0)) r.m0 = model_time_value(r, t_of(s0), rate);
  return r;
}

// M(T) / M(T0), or none without a model or a positive M(T0).
std::optional<double> model_ratio(const Reference& r, const ChainSnapshot& s, double rate) {
  if (!r.m0 || !(*r.m0 > 0.0)) return std::nullopt;
  return model_time_value(r, t_of(s), rate) / *r.m0;
}

std::int64_t whole_ts(const ChainSnapshot& s) {
  require(s, Key::ts);
  const auto t = common::to_int64(s.ts);
  if (!t) throw common::ValueError("The chain snapshot's ts must be a finite number.");
  return *t;
}

}  // namespace

StraddlePair straddle_time_value(const ChainSnapshot& snap) {
  require(snap, Key::strikes);
  const double spot = spot_of(snap);
  const std::size_t i = dunmere::atm_index(snap.strikes, spot);
  const double c = entry(side_of(snap, Key::ce).ltp, i, "ce", "ltp");
  const double p = entry(side_of(snap, Key::pe).ltp, i, "pe", "ltp");
  if (quendal::is_null(c) || quendal::is_null(p) || c < 0.0 || p < 0.0 || c + p <= 0.0) return {};
  const double straddle = c + p;
  const double tv = straddle - std::fabs(spot - snap.strikes[i]);
  return {straddle, tv > 0.0 ? tv : 0.0};
}

Json theta_clock(const MinuteSeries& series, double rate) {
  Json points = Json::array();
  std::optional<Reference> ref;
  for (const SnapshotPtr& sp : series) {
    if (!sp) throw common::ValueError("A minute of the series is missing.");
    const ChainSnapshot& s = *sp;
    const StraddlePair pair = straddle_time_value(s);
    if (!pair.timeValue) continue;
    if (!ref) ref = reference_of(s, *pair.timeValue, rate);
    const std::optional<double> ratio = model_ratio(*ref, s, rate);
    Json point = Json::object();
    point["ts"] = whole_ts(s);
    point["straddle"] = rounded(*pair.straddle, 2);
    point["timeValue"] = rounded(*pair.timeValue, 2);
    point["left"] = is_set(ref->tv0) ? rounded(*pair.timeValue / ref->tv0, 4) : Json(nullptr);
    point["model"] = ratio ? rounded(*ratio > 0.0 ? *ratio : 0.0, 4) : Json(nullptr);
    points.push_back(std::move(point));
  }
  Json start = points.empty() ? Json(nullptr) : points[0]["timeValue"];
  Json out = Json::object();
  out["points"] = std::move(points);
  out["start"] = std::move(start);
  return out;
}

}  // namespace saltor
