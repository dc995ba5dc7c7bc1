// The synthetic wide market: a fixed universe whose every price is a function of the symbol
// and the day, so any day can be drawn on its own and the same day always comes out alike.
#include <cmath>
#include <numbers>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/value/json_build.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace ellswin {

namespace {

constexpr std::size_t kSymbols = 400;
// Day numbers are taken from here, so the drift stays small over the years drawn.
constexpr std::int64_t kEpochDay = 20000;

struct DayDraw {
  double z;
  std::int64_t volume;
};

// One draw per symbol in universe order, from the day's own generator.
std::vector<DayDraw> day_draws(std::int64_t day_no, std::size_t n) {
  common::Mt19937 g = common::Mt19937::from_text("MOCKWIDE|" + common::iso_day(day_no));
  std::vector<DayDraw> out(n);
  for (auto& d : out) {
    d.z = g.gauss(0.0, 1.0);
    d.volume = g.randint(1000, 2000000);
  }
  return out;
}

std::int64_t weekday_before(std::int64_t day_no) {
  do {
    --day_no;
  } while (common::weekday(day_no) >= 5);
  return day_no;
}


}  // namespace

MockWide::MockWide() {
  symbols_.reserve(kSymbols);
  shapes_.reserve(kSymbols);
  for (std::size_t i = 0; i < kSymbols; ++i) {
    std::string symbol = "WIDE" + std::string(i < 9 ? "00" : i < 99 ? "0" : "") + std::to_string(i + 1);
    common::Mt19937 g = common::Mt19937::from_text("MOCKWIDE|" + symbol);
    Shape s{};
    s.base = g.uniform(40.0, 4000.0);
    s.drift = g.uniform(-0.0008, 0.0012);
    s.swing = g.uniform(0.04, 0.3);
    s.period = g.uniform(30.0, 260.0);
    s.phase = g.uniform(0.0, 2.0 * std::numbers::pi);
    s.noise = g.uniform(0.004, 0.025);
    symbols_.push_back(std::move(symbol));
    shapes_.push_back(s);
  }
}

double MockWide::price(std::size_t i, std::int64_t day_no, double z) const {
  const Shape& s = shapes_[i];
  const double t = static_cast<double>(day_no - kEpochDay);
  const double level = s.drift * t + s.swing * std::sin(2.0 * std::numbers::pi * t / s.period + s.phase) + s.noise * z;
  return common::round_to(s.base * std::exp(level), 2);
}

MockWide::Day MockWide::day(const std::string& day) const {
  const auto day_no = common::parse_iso_day(day);
  if (!day_no) throw common::ValueError("'" + day + "' is not a day (YYYY-MM-DD).");
  const std::int64_t before = weekday_before(*day_no);
  const std::vector<DayDraw> today = day_draws(*day_no, symbols_.size());
  const std::vector<DayDraw> yesterday = day_draws(before, symbols_.size());
  Day out;
  out.rows.reserve(symbols_.size());
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    const double p = price(i, *day_no, today[i].z);
    const double prev = price(i, before, yesterday[i].z);
    out.adv += p > prev;
    out.dec += p < prev;
    out.unch += p == prev;
    out.rows.push_back({p, prev, common::round_to(p * static_cast<double>(today[i].volume), 2), today[i].volume});
  }
  return out;
}

Json MockWide::stocks(const std::string& day) const {
  const Day d = this->day(day);
  Json rows = Json::object();
  rows.get_ref<Json::object_t&>().reserve(symbols_.size());
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    const Row& r = d.rows[i];
    common::append_new(rows, symbols_[i], {{"price", r.price}, {"prev", r.prev}, {"value", r.value}, {"volume", r.volume}});
  }
  return {{"stocks", std::move(rows)}, {"adv", d.adv}, {"dec", d.dec}, {"unch", d.unch}};
}

const MockWide& MOCKWIDE() {
  static const MockWide market;
  return market;
}

}  // namespace ellswin
