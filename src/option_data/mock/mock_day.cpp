// The synthetic market's day model: path, strike ladder, open-interest profile, noise,
// previous prices and planted prints of one symbol, expiry and day.
#include <cmath>

#include "common/time/dates.hpp"
#include "common/numbers/rng.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/mock/mock_market.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {

namespace detail {
// Builds the part of a synthetic day that stays fixed from minute to minute and keeps it in a
// small cache. _setup looks in the cache, turns away days without a session, takes the levels of
// the previous weekday and of the day, and passes them to the helpers for path, open interest,
// noise, previous prices and prints. The helpers that draw random numbers seed generators from
// text keys, so the result depends on symbol, expiry and day and not on call order. The order of
// draws within one generator is part of the result.
std::int64_t mock_day_number(std::string_view day);
}

namespace {

// Index 0 is calls and 1 is puts throughout. These texts are also part of seed keys, so respelling
// them would change the generated numbers.
constexpr const char* kSides[2] = {"ce", "pe"};
constexpr std::size_t kSetupLimit = 24;

// Pieces are joined without a separator, so callers pass the colons themselves. The leading word,
// as in "iv:" or "day:", keeps the streams for different purposes apart.
common::Mt19937 keyed(std::initializer_list<std::string_view> pieces) {
  std::string key;
  for (auto p : pieces) key += p;
  return common::Mt19937::from_text(key);
}

// Round strikes draw more open interest: multiples of ten steps most, of two steps less.
double bonus(double K, double step) {
  double big = 10.0 * step;
  // With a step of 50, strike 25000 is 50 times 500 and gets 1.8, 24900 is 249 times 100 and gets
  // 1.25, and 24950 gets 1.0. This test comes first because multiples of ten steps are multiples
  // of two as well.
  if (std::fabs(K / big - std::nearbyint(K / big)) < 1e-9) return 1.8;
  if (std::fabs(K / (2.0 * step) - std::nearbyint(K / (2.0 * step))) < 1e-9) return 1.25;
  return 1.0;
}

// The day's path from the open to the close: a bridge over a seeded minute walk.
std::vector<double> day_path(common::Mt19937& g, double O, double C) {
  const std::int64_t n = SESSION_MINUTES - 1;
  // Variances of independent steps add up, so dividing by the root of the minute count gives the
  // whole walk a deviation of about 0.0085.
  const double sigma = 0.0085 / std::sqrt(static_cast<double>(SESSION_MINUTES));
  std::vector<double> w(SESSION_MINUTES, 0.0);
  for (std::int64_t k = 1; k < SESSION_MINUTES; ++k) w[k] = w[k - 1] + g.gauss(0.0, sigma);
  const double D = std::log(C / O);
  std::vector<double> path(SESSION_MINUTES);
  for (std::int64_t i = 0; i < SESSION_MINUTES; ++i) {
    double di = static_cast<double>(i), dn = static_cast<double>(n);
    // Subtracting the share i/n of the walk's end pins both ends: at i = 0 the exponent is 0 and
    // the path is O, at i = n the walk cancels and the path is C.
    path[i] = O * std::exp(D * di / dn + w[i] - w[n] * di / dn);
  }
  return path;
}

// Open interest is a bell curve centred three steps above P for calls and below for puts. One
// number is drawn per strike in ladder order, so changing the ladder shifts the draws.
Column oi_profile(const std::string& symbol, const std::string& expiry, const std::string& day, int side,
                  const Column& strikes, double P, double step, double scale) {
  auto g = keyed({"oi:", symbol, ":", expiry, ":", day, ":", kSides[side]});
  const double base = 90000.0 * scale;
  const double sign = side == 0 ? 1.0 : -1.0;
  const double center = P + 3.0 * sign * step;
  Column prof;
  prof.reserve(strikes.size());
  for (double K : strikes) {
    double z = (K - center) / (9.0 * step);
    double w = std::exp(-(z * z));
    // One step in the money still counts in full: with P at 25000 and a step of 50, a call at
    // 24950 keeps its weight and one at 24900 drops to 0.3.
    bool near_otm = side == 0 ? K >= P - step : K <= P + step;
    double f = near_otm ? 1.0 : 0.3;
    double u = g.random();
    prof.push_back(base * (0.07 + w) * f * bonus(K, step) * (0.75 + 0.5 * u));
  }
  return prof;
}

// The key holds no expiry, so expiries of the same day share their noise. A generator per index
// means a longer ladder leaves the earlier values unchanged.
Column noise_table(const std::string& symbol, const std::string& day, int side, std::size_t n) {
  Column out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto g = keyed({"n:", symbol, ":", day, ":", kSides[side], ":", std::to_string(i)});
    out.push_back(g.uniform(-1.0, 1.0));
  }
  return out;
}

std::array<Column, 2> previous_prices(const std::string& expiry, const std::string& prev, const Column& strikes,
                                      double P, double iv_prev) {
  const double r = RATE;
  // The close of the previous session, so these prices carry one more night of time value than the
  // day's open.
  const double t = static_cast<double>(session_start(prev) + SESSION_MINUTES * 60);
  const double T = dunmere::year_fraction(expiry, t);
  const double F = P * std::exp(r * T);
  std::array<Column, 2> out;
  for (int side = 0; side < 2; ++side) {
    const dunmere::OptionType type = side == 0 ? dunmere::OptionType::kCall : dunmere::OptionType::kPut;
    out[side].reserve(strikes.size());
    for (double K : strikes) {
      double v = MockMarket::_smile(iv_prev, K, F, T);
      double price = dunmere::b76_price(F, K, std::max(T, 1e-6), r, v, type);
      // Rounds to ticks of 0.05 and never below one tick: 12.37 becomes 12.35, and 0.01 becomes
      // 0.05 instead of zero.
      out[side].push_back(std::max(std::nearbyint(price / 0.05) * 0.05, 0.05));
    }
  }
  return out;
}

// Five separate prints near the centre, then three on neighbouring strikes sharing side, minute
// and direction. The smallest ladder has 33 strikes with mid 16, so the offsets stay inside it.
std::vector<MockPrint> planted_prints(const std::string& symbol, const std::string& expiry, const std::string& day,
                                      std::int64_t mid) {
  auto g = keyed({"vimmer:", symbol, ":", expiry, ":", day});
  auto side_of = [&] { return static_cast<int>(g.randbelow(2)); };
  auto dir_of = [&] { return g.randbelow(2) == 0 ? 1 : -1; };
  std::vector<MockPrint> prints;
  for (int k = 0; k < 5; ++k) {
    MockPrint p;
    p.side = side_of();
    p.index = mid + g.randint(-4, 4);
    p.minute = g.randint(40, SESSION_MINUTES - 10);
    p.size = g.uniform(6.0, 14.0);
    p.direction = dir_of();
    prints.push_back(p);
  }
  std::int64_t minute0 = g.randint(120, SESSION_MINUTES - 30);
  int side0 = side_of();
  int dir0 = dir_of();
  for (int k = 1; k <= 3; ++k) prints.push_back({side0, mid + k, minute0, g.uniform(6.0, 10.0), dir0});
  return prints;
}

}  // namespace

// Scales the base volatility by a factor from 0.82 to 1.18, for NIFTY about 0.094 to 0.136.
double MockMarket::_atm_iv(std::string_view symbol, std::string_view day) const {
  auto g = keyed({"iv:", symbol, ":", day});
  double u = g.random();
  return spec(symbol).iv * (0.82 + 0.36 * u);
}

double MockMarket::_smile(double atm_iv, double K, double F, double T) {
  // Distance from the forward in standard deviations. The floors keep the divisor above zero when
  // time or volatility vanishes.
  double x = std::log(K / F) / std::max(atm_iv * std::sqrt(std::max(T, 1e-5)), 1e-6);
  double s = atm_iv * (1 - 0.06 * x + 0.035 * x * x);
  return std::min(std::max(s, 0.4 * atm_iv), 3 * atm_iv);
}

// Returns null when the day has no session or the expiry is already over; that outcome is not
// cached. A malformed day throws ValueError.
SetupPtr MockMarket::_setup(const std::string& symbol, const std::string& expiry, const std::string& day) {
  const DayKey key{symbol, expiry, day};
  {
    std::lock_guard g(lock);
    auto it = _setups.find(key);
    if (it != _setups.end()) return it->second;
  }
  if (common::weekday(detail::mock_day_number(day)) >= 5) return nullptr;
  if (dunmere::expiry_timestamp(expiry) < static_cast<double>(session_start(day))) return nullptr;

  auto s = std::make_shared<MockDaySetup>();
  s->symbol = symbol;
  s->expiry = expiry;
  s->day = day;
  s->sp = spec(symbol);
  const double step = s->sp.step;
  const std::string prev = prev_weekday(day);
  const double P = level(symbol, prev);
  const double C = level(symbol, day);

  auto gday = keyed({"day:", symbol, ":", day});
  const double O = P * (1 + gday.gauss(0.0, 0.0025));
  s->path = day_path(gday, O, C);
  s->open = O;
  s->prevClose = P;

  // The ladder is centred on the strike nearest the open: an open of 25030 with step 50 gives
  // 25050, and 30 strikes each side run from 23550 to 26550.
  const double A = std::nearbyint(O / step) * step;
  for (std::int64_t j = 0; j <= 2 * s->sp.each; ++j) s->strikes.push_back(A + static_cast<double>(j - s->sp.each) * step);
  const double iv_prev = _atm_iv(symbol, prev);
  for (int side = 0; side < 2; ++side) {
    s->prof[side] = oi_profile(symbol, expiry, day, side, s->strikes, P, step, s->sp.scale);
  }
  for (int side = 0; side < 2; ++side) s->noise[side] = noise_table(symbol, day, side, s->strikes.size());
  s->prevPx = previous_prices(expiry, prev, s->strikes, P, iv_prev);
  s->prints = planted_prints(symbol, expiry, day, static_cast<std::int64_t>(s->strikes.size() / 2));
  s->ivDay = _atm_iv(symbol, day);
  s->expiries = expiries(symbol, day);
  s->minutes = session_minutes(day);

  // The lock is not held while building, so two threads may build the same setup; their values are
  // equal and the later one replaces the earlier.
  std::lock_guard g(lock);
  auto [it, inserted] = _setups.insert_or_assign(key, s);
  // Queued only on a first insert, so a key stands in the order list once and matches one map
  // entry.
  if (inserted) setups_order_.push_back(key);
  // Drops the oldest insert, whether or not it was read lately. The new key is at the back, so its
  // iterator stays valid for the return.
  while (_setups.size() > kSetupLimit) {
    _setups.erase(setups_order_.front());
    setups_order_.pop_front();
  }
  return it->second;
}

common::Json to_json(const MockDaySetup& s) {
  auto sides = [](const std::array<Column, 2>& c) { return common::Json{{"ce", c[0]}, {"pe", c[1]}}; };
  common::Json prints = common::Json::array();
  for (const auto& p : s.prints) {
    prints.push_back(common::Json::array({kSides[p.side], p.index, p.minute, p.size, p.direction}));
  }
  common::Json out = common::Json::object();
  out["symbol"] = s.symbol;
  out["expiry"] = s.expiry;
  out["day"] = s.day;
  out["sp"] = to_json(s.sp);
  out["path"] = s.path;
  out["open"] = s.open;
  out["prevClose"] = s.prevClose;
  // The key is left out altogether, not written as an empty list, when the setup is marked as
  // having no prints.
  if (s.has_prints) out["prints"] = prints;
  out["strikes"] = s.strikes;
  out["prof"] = sides(s.prof);
  out["noise"] = sides(s.noise);
  out["prevPx"] = sides(s.prevPx);
  out["ivDay"] = s.ivDay;
  out["expiries"] = s.expiries;
  out["minutes"] = s.minutes;
  return out;
}

}  // namespace quendal
