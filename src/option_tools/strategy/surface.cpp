// The payoff surface: the builder's position repriced over 49 prices around spot at 7 or
// 13 times from the shown minute to the nearest leg expiry, with the breakevens of today
// and of that expiry.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/store/settings.hpp"
#include "option_tools/strategy/strategy_tools.hpp"

namespace tolvex {

namespace {

// An odd count puts a point on spot itself: index 24 of 0 to 48 is the middle.
constexpr int kAxisPoints = 49;
constexpr double kTwoDays = 172800.0;
// Breakevens are sought on this finer grid, apart from the 49 points sent as the axis.
constexpr int kFineGrid = 400;

// Half the axis span: the automatic span around the strikes and the expected move, or a
// percentage of spot (5 by default, 1 to 30).
double half_width(const Json& params, const Json& em, double spot, std::span<const double> strikes) {
  const Json& range = common::get(params, "range");
  const std::string mode = common::truthy(range) ? common::py_str(range) : "auto";
  // Any range other than "auto" is taken as a percentage: 10 at a spot of 24000 gives 2400 to each
  // side.
  if (mode != "auto") return spot * common::number_of(_param(params, "range", 5, 1, 30)).value_or(5.0) / 100.0;
  const double move = common::number_of(em).value_or(0.0);
  // The strikes must not be empty, as both iterators are read below; tool_payoff3d returns early
  // when there are no legs.
  const auto [kmin, kmax] = std::minmax_element(strikes.begin(), strikes.end());
  // With spot 24010, a move of 200 and one strike, the candidates are 720.3, 260 and 0, so the 3%
  // floor decides.
  double hw = std::max({0.03 * spot, 1.3 * move, 0.6 * (*kmax - *kmin)});
  // Keeps every strike within 80% of the way to the edge: one 1990 from spot widens the half span
  // to 2487.5.
  for (double k : strikes) hw = std::max(hw, 1.25 * std::abs(k - spot));
  return hw;
}

// For spot 24000 and a half width of 720 the step is 1440 / 48 = 30, from 23280 to 24720.
std::vector<double> price_axis(double spot, double hw) {
  std::vector<double> xs;
  xs.reserve(kAxisPoints);
  for (int i = 0; i < kAxisPoints; ++i) {
    xs.push_back(common::round_to((spot - hw) + (2.0 * hw * i) / (kAxisPoints - 1), 2));
  }
  return xs;
}

// The valuation times, earliest first: the shown minute to the nearest expiry in 12 steps
// (6 within two days), or the shown minute alone once that expiry is reached.
Json valuation_times(const ChainSnapshot& snap, double expiry_ts) {
  const double ts = snap.ts;
  if (!(expiry_ts > ts)) return Json::array({quendal::value_json(snap, quendal::Key::ts)});
  // Three days left gives 13 times six hours apart; one day gives 7 times four hours apart.
  // Exactly two days still takes the 6 steps.
  const int steps = expiry_ts - ts > kTwoDays ? 12 : 6;
  Json out = Json::array();
  for (int j = 0; j <= steps; ++j) out.push_back(ts + (expiry_ts - ts) * j / steps);
  return out;
}

Json rounded(std::span<const double> values) {
  Json out = Json::array();
  for (double v : values) out.push_back(_r(v, 2));
  return out;
}

Json rows_json(const Json& times, std::span<const double> xs, std::span<const dunmere::Leg> legs, double lot,
               double rate, double iv_shift, double expiry_ts) {
  Json rows = Json::array();
  for (const Json& t : times) {
    const double at = t.get<double>();
    Json row = Json::object();
    row["t"] = t;
    // Days left to the nearest expiry, held at 0 when the shown minute is already past it.
    row["days"] = _r(std::max(0.0, (expiry_ts - at) / 86400.0), 2);
    row["pnl"] = rounded(dunmere::payoff_at(xs, legs, lot, at, rate, iv_shift));
    rows.push_back(std::move(row));
  }
  return rows;
}

const Json& passed_on(const Json& reply, std::string_view key) { return common::get(reply, key); }

}  // namespace

// The builder runs first and fills the position; its legs are then repriced here, while the
// summary figures are copied from its reply.
ToolReply tool_payoff3d(ToolContext& ctx, const Json& params) {
  Position pos;
  ToolReply built = _strategy_run(ctx, params, pos);
  const Json& b = built.reply;
  const ChainSnapshot& snap = *built.snap;
  Json reply = Json::object();
  reply["legs"] = passed_on(b, "legs");
  reply["dropped"] = common::has(b, "dropped") ? b["dropped"] : Json(0);
  reply["lot"] = snap.lot;
  // Without legs there is no strike or expiry to build an axis from, so the reply ends with legs,
  // dropped and lot.
  if (pos.legs.empty()) return ToolReply{std::move(reply), built.snap, std::nullopt};
  const double rate = quendal::rate();
  const double iv_shift = iv_shift_of(params);
  const double spot = snap.spot, ts = snap.ts, lot = static_cast<double>(snap.lot);
  const std::vector<dunmere::Leg> legs = math_legs(pos.legs);
  // Starts at infinity so that the first leg's expiry replaces it; legs expiring on the 9th and
  // the 16th give the 9th.
  double expiry_ts = std::numeric_limits<double>::infinity();
  std::vector<double> strikes;
  for (const dunmere::Leg& l : legs) {
    expiry_ts = std::min(expiry_ts, dunmere::expiry_timestamp(l.expiry));
    strikes.push_back(l.strike);
  }
  const std::vector<double> xs = price_axis(spot, half_width(params, passed_on(b, "em"), spot, strikes));
  Json rows = rows_json(valuation_times(snap, expiry_ts), xs, legs, lot, rate, iv_shift, expiry_ts);
  const std::vector<double> fine = dunmere::price_grid(spot, strikes, kFineGrid);
  const auto be_at = [&](double t) { return rounded(dunmere::breakevens(fine, dunmere::payoff_at(fine, legs, lot, t, rate, iv_shift))); };
  Json be_today = be_at(ts);
  // After the expiry this is the shown minute again, so both breakeven lists come out the same.
  Json be_expiry = be_at(std::max(ts, expiry_ts));
  reply["xs"] = xs;
  reply["rows"] = std::move(rows);
  reply["spot"] = quendal::value_json(snap, quendal::Key::spot);
  reply["em"] = passed_on(b, "em");
  reply["beToday"] = std::move(be_today);
  reply["beExpiry"] = std::move(be_expiry);
  // These are the builder's own results, not read off the 49-point rows.
  for (const char* key : {"maxProfit", "maxLoss", "pop", "net", "pnlNow"}) reply[key] = passed_on(b, key);
  // Back from the fraction used in pricing to percent: 0.05 is sent as 5.0.
  reply["ivShift"] = _r(iv_shift * 100.0, 1);
  return ToolReply{std::move(reply), built.snap, std::nullopt};
}

}  // namespace tolvex
