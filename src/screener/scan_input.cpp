// What the scan engine reads from its arguments: the settings as typed knobs, the usable
// candles, their volumes and the times of the bars the row names.
#include <cmath>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "common/tolerant.hpp"
#include "screener/reading.hpp"
#include "screener/scan.hpp"

namespace screener::detail {

namespace {

using common::CandleKey;
using common::CandleTable;

// No default is filled in here: a missing key throws with its name, so an incomplete record stops
// the scan before any stage runs.
const Json& required(const Json& p, const char* key) {
  if (!common::has(p, key)) {
    throw common::ValueError(std::string("The scan settings lack \"") + key + "\"; build them with params.");
  }
  return common::get(p, key);
}

// A whole number of at least 1: an integer, or a float that holds one.
std::int64_t length(const Json& p, const char* key) {
  const Json& v = required(p, key);
  // Stays empty unless v holds a whole number: 14 and 14.0 both give 14, while 14.5, NaN (unequal
  // to itself), strings and booleans end in the error below.
  std::optional<std::int64_t> n;
  if (v.is_number_integer() || v.is_number_unsigned()) {
    n = common::py_int(v);
  } else if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>()) {
    n = common::to_int64(v.get<double>());
  }
  // The indicator stages rely on this bound: rma_alpha divides by the length, and gapless_smoothed
  // and momentum cast it to unsigned, where a negative length would become a huge one.
  if (!n || *n < 1) {
    throw common::ValueError(std::string("The scan setting \"") + key + "\" must be a whole number of at least 1.");
  }
  return *n;
}

double number(const Json& v, const char* key) {
  auto x = common::number_of(v);
  if (!x) throw common::ValueError(std::string("The scan setting \"") + key + "\" must be a number.");
  return *x;
}

Weights weights(const Json& p) {
  const Json& raw = required(p, "weights");
  if (!raw.is_object()) throw common::ValueError("The scan setting \"weights\" must be a record.");
  Weights w{};
  // w[k] belongs to VOTE_KEYS[k], the order the votes are stored in, so weights and votes can be
  // paired by index. Every key must be present; other keys in the record are ignored.
  for (std::size_t k = 0; k < VOTES; ++k) {
    if (!common::has(raw, VOTE_KEYS[k])) {
      throw common::ValueError(std::string("The scan weights lack \"") + VOTE_KEYS[k] + "\".");
    }
    auto x = common::number_of(common::get(raw, VOTE_KEYS[k]));
    if (!x) throw common::ValueError(std::string("The scan weight \"") + VOTE_KEYS[k] + "\" must be a number.");
    w[k] = *x;
  }
  return w;
}

// A finite price; booleans count as 1 and 0.
std::optional<double> price(const Json& v) {
  double x = 0.0;
  switch (v.type()) {
    case Json::value_t::number_float:
      x = v.get_ref<const Json::number_float_t&>();
      break;
    case Json::value_t::number_integer:
      x = static_cast<double>(v.get_ref<const Json::number_integer_t&>());
      break;
    case Json::value_t::number_unsigned:
      x = static_cast<double>(v.get_ref<const Json::number_unsigned_t&>());
      break;
    case Json::value_t::boolean:
      x = v.get_ref<const Json::boolean_t&>() ? 1.0 : 0.0;
      break;
    default:
      // Text is not parsed: a price of "101.5" gives no value, as null does, and usable_bars then
      // drops the candle.
      return std::nullopt;
  }
  // A NaN or infinity let through would stay in the running totals of gapless_sma for every later
  // bar.
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

std::string candle_name(std::size_t row) { return "the candle at index " + std::to_string(row); }

}  // namespace

// Settings are read one after another and the first bad one throws, so the order of these lines
// decides which error a record with several faults reports.
ScanSettings scan_settings(const Json& p) {
  if (!p.is_object()) throw common::ValueError("The scan settings must be a record.");
  ScanSettings s;
  s.dmi_len = length(p, "dmiLen");
  s.adx_smooth = length(p, "adxSmooth");
  s.ema_len = length(p, "emaLen");
  s.rsi_len = length(p, "rsiLen");
  s.mom_len = length(p, "momLen");
  s.adx_threshold = number(required(p, "adxThreshold"), "adxThreshold");
  s.weights = weights(p);
  s.div_lookback = length(p, "divLookback");
  s.vol_spike_mult = number(required(p, "volSpikeMult"), "volSpikeMult");
  if (common::has(p, "logic")) s.logic = common::get(p, "logic");
  // Only the exact string "pro" switches this on; any other value, of whatever type, is kept in
  // s.logic and leaves it off.
  s.pro = s.logic.is_string() && s.logic.get_ref<const std::string&>() == "pro";
  // Read only in pro mode, so an atrMult that is not a number raises no error otherwise. When it
  // is absent, atr_mult keeps the default of ScanSettings.
  if (s.pro && common::has(p, "atrMult")) s.atr_mult = number(common::get(p, "atrMult"), "atrMult");
  return s;
}

Bars usable_bars(const CandleTable& candles) {
  if (!candles.is_list()) throw common::ValueError("The candles must be a list.");
  Bars b;
  b.rows.reserve(candles.size());
  b.h.reserve(candles.size());
  b.lo.reserve(candles.size());
  b.c.reserve(candles.size());
  for (std::size_t row = 0; row < candles.size(); ++row) {
    // An entry that is not a record stops the scan, whereas a record with an unusable price is
    // merely skipped below.
    if (!candles.is_record(row)) throw common::ValueError("The candle at index " + std::to_string(row) + " is not a record.");
    auto o = price(candles.at(row, CandleKey::open));
    auto h = price(candles.at(row, CandleKey::high));
    auto l = price(candles.at(row, CandleKey::low));
    auto c = price(candles.at(row, CandleKey::close));
    // Skipping closes the gap, so bar and candle indexes can differ: if the second of three
    // candles has a null close, rows is {0, 2} and bar 1 is candle 2, with candle 0 as its
    // previous bar. The open must be a price too, though it is not stored.
    if (!o || !h || !l || !c) continue;
    b.rows.push_back(row);
    b.h.push_back(*h);
    b.lo.push_back(*l);
    b.c.push_back(*c);
  }
  return b;
}

// Gives one volume per usable bar, looked up through bars.rows; the volume of a skipped candle is
// not read and so cannot raise an error.
std::vector<double> volumes(const CandleTable& candles, const Bars& bars) {
  // Starts at 0.0 throughout, which is what the bars without a volume keep.
  std::vector<double> v(bars.rows.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Json& raw = candles.at(bars.rows[i], CandleKey::volume);
    if (raw.is_number()) {
      const double x = raw.is_number_float() ? raw.get<double>() : *common::number_of(raw);
      v[i] = x > 0 ? x : 0.0;  // negative and NaN give 0.0
      continue;
    }
    if (common::is_empty(raw)) continue;  // missing, null, false, "": no volume
    auto x = float_of(raw);
    if (!x) throw common::ValueError("The volume of " + candle_name(bars.rows[i]) + " is not a number.");
    v[i] = *x > 0 ? *x : 0.0;  // negative and NaN give 0.0
  }
  return v;
}

std::int64_t bar_time(const CandleTable& candles, std::size_t row) {
  const Json& v = candles.at(row, CandleKey::time);
  // is_number_integer also holds for unsigned values, which can exceed the signed range, such as
  // 2^63; the second test sends those on to the range check.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();  // the usual case
  const std::string what = "time of " + candle_name(row);
  const CandleTime t = candle_time(v, what.c_str());
  if (t.kind == CandleTime::Kind::not_whole) throw common::ValueError("The " + what + " is not a whole number.");
  // Compared before the cast, since a time outside the 64-bit range would not survive it.
  if (t.t > std::numeric_limits<std::int64_t>::max() || t.t < std::numeric_limits<std::int64_t>::min()) {
    throw common::ValueError("The " + what + " is out of range.");
  }
  return static_cast<std::int64_t>(t.t);
}

}  // namespace screener::detail
