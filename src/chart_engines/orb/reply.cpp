// Candle prices that keep their number type, and the session records of the reply.
#include <cmath>

#include "chart_engines/orb/stages.hpp"
#include "common/numbers/numbers.hpp"

namespace orb::detail {

// Two integers give an integer, so whole-number prices stay whole in the reply. If the sum does
// not fit in 64 bits, the builtin reports it, r is ignored and the sum is made in floating point.
// sub and mul follow the same rule.
Num add(Num a, Num b) {
  std::int64_t r = 0;
  if (a.is_int && b.is_int && !__builtin_add_overflow(a.i, b.i, &r)) return Num::of_int(r);
  return Num::of_float(a.value() + b.value());
}

Num sub(Num a, Num b) {
  std::int64_t r = 0;
  if (a.is_int && b.is_int && !__builtin_sub_overflow(a.i, b.i, &r)) return Num::of_int(r);
  return Num::of_float(a.value() - b.value());
}

Num mul(Num a, Num b) {
  std::int64_t r = 0;
  if (a.is_int && b.is_int && !__builtin_mul_overflow(a.i, b.i, &r)) return Num::of_int(r);
  return Num::of_float(a.value() * b.value());
}

// Integers pass through untouched, since rounding them through a double could change large values
// and would lose their type.
Num round_num(Num n, int digits) { return n.is_int ? n : Num::of_float(common::round_to(n.d, digits)); }

// Keeps 20 and 20.0 apart in the reply.
common::Json num_json(Num n) { return n.is_int ? common::Json(n.i) : real_json(n.d); }

// JSON has no NaN or infinity, so a division by zero earlier on ends here as null.
common::Json real_json(double x) { return std::isfinite(x) ? common::Json(x) : common::Json(nullptr); }

namespace {

common::Json breakout_json(const Breakout& b) {
  common::Json hit = common::Json::array();
  for (bool h : b.hit) hit.push_back(h);
  common::Json out = common::Json::object();
  out["time"] = b.time;
  // dir is 1 for a long; any other value is reported as a short.
  out["side"] = b.dir == 1 ? "long" : "short";
  out["dir"] = b.dir;
  out["price"] = real_json(b.price);
  out["level"] = num_json(b.level);
  out["bars"] = b.bars;
  out["mfeR"] = real_json(b.mfeR);
  out["maeR"] = real_json(b.maeR);
  out["hit"] = std::move(hit);
  out["failedTime"] = common::or_null(b.failedTime);
  out["retestTime"] = common::or_null(b.retestTime);
  out["closeR"] = real_json(b.closeR);
  return out;
}

// Keeps the order of the multiples, so position j here matches position j in a breakout's hit
// list.
common::Json num_list(const std::array<Num, 3>& xs) {
  common::Json out = common::Json::array();
  for (const Num& x : xs) out.push_back(num_json(x));
  return out;
}

}  // namespace

// Used for both the session listing and the status. The breakout key is present even without a
// breakout, with null as its value.
common::Json session_json(const Session& s) {
  common::Json out = common::Json::object();
  out["day"] = s.day;
  out["label"] = s.label;
  out["high"] = num_json(s.high);
  out["low"] = num_json(s.low);
  out["mid"] = real_json(s.mid);
  out["width"] = num_json(s.width);
  out["widthPct"] = real_json(s.widthPct);
  out["fromTime"] = s.fromTime;
  out["toTime"] = s.toTime;
  out["endTime"] = s.endTime;
  out["formed"] = s.formed;
  out["bars"] = s.bars;
  out["breakout"] = s.breakout ? breakout_json(*s.breakout) : common::Json(nullptr);
  out["targets"] = common::Json::object({{"up", num_list(s.up)}, {"down", num_list(s.down)}});
  return out;
}

}  // namespace orb::detail
