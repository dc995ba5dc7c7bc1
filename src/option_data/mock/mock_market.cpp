// The synthetic market object: symbol descriptions, daily levels and expiry calendar.
#include <cmath>

#include <fmt/format.h>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"
#include "option_data/mock/mock_market.hpp"
#include "platform/brokers/brokers.hpp"

namespace quendal {

// Answers what a symbol looks like, what its level is on a day and which expiries it lists. spec
// takes a listed symbol from this table and draws the description of any other from a generator
// seeded with its name. level multiplies the base from spec by the exponential of a cached walk,
// and expiries reads the cycle from spec. The walks are the only state these methods share,
// guarded by walks_mutex_.
const std::array<MockMarket::SpecRow, 6> MockMarket::SPECS = {{
    {"NIFTY", 24800.0, 50.0, 65, "weekly-tue", 1.0, 0.115},
    {"BANKNIFTY", 54500.0, 100.0, 30, "monthly", 0.55, 0.13},
    {"FINNIFTY", 26100.0, 50.0, 60, "monthly", 0.25, 0.125},
    {"MIDCPNIFTY", 12900.0, 25.0, 120, "monthly", 0.3, 0.16},
    {"SENSEX", 81200.0, 100.0, 20, "weekly-thu", 0.6, 0.12},
    {"BANKEX", 62000.0, 100.0, 30, "monthly", 0.15, 0.14},
}};

namespace detail {

// The day number of an ISO date text; the parser's sentence for anything else.
std::int64_t mock_day_number(std::string_view day) {
  auto n = common::parse_iso_day(day);
  if (!n) throw common::ValueError(fmt::format("Invalid isoformat string: '{}'", day));
  return *n;
}

}  // namespace detail

common::Json to_json(const MockSpec& s) {
  return common::Json{{"base", s.base}, {"step", s.step},   {"lot", s.lot},   {"cycle", s.cycle},
                      {"scale", s.scale}, {"iv", s.iv}, {"each", s.each}, {"exchange", s.exchange}};
}

namespace {

// The pointer leads into the static table and needs no release; null sends spec to its drawn
// description.
const MockMarket::SpecRow* spec_row(std::string_view symbol) {
  for (const auto& row : MockMarket::SPECS) {
    if (row.symbol == symbol) return &row;
  }
  return nullptr;
}

}  // namespace

namespace detail {

// Of the candidate steps, the one nearest base / 70; a tie keeps the earlier, smaller one.
double mock_drawn_step(double base) {
  constexpr double kSteps[] = {2.5, 5.0, 10.0, 20.0, 50.0, 100.0};
  double target = base / 70.0;
  double best = kSteps[0];
  for (double c : kSteps) {
    // The strict comparison settles ties: base 2450 gives a target of 35, equally far from 20 and
    // 50, and 20 stays.
    if (std::fabs(c - target) < std::fabs(best - target)) best = c;
  }
  return best;
}

std::int64_t mock_drawn_lot(double base) {
  // The multiple of 25 nearest to 700000 / base: base 1000 gives 700, or 28 times 25. The lower
  // bound keeps a very high base from yielding zero.
  return std::max<std::int64_t>(25, 25 * static_cast<std::int64_t>(std::nearbyint(700000.0 / base / 25.0)));
}

}  // namespace detail

namespace {

bool is_bse_index(std::string_view symbol) {
  for (auto s : brokers::BSE_INDICES) {
    if (s == symbol) return true;
  }
  return false;
}

// Last date of month m of year y falling on `weekday` (Monday 0).
std::int64_t last_weekday(int y, int m, int weekday) {
  int ny = m == 12 ? y + 1 : y;
  int nm = m == 12 ? 1 : m + 1;
  // Starting from the first of the next month avoids month lengths: for January 2025 the day
  // before is Friday the 31st, and stepping back to Tuesday gives the 28th. December 9999 has no
  // next month and throws.
  auto first_next = common::day_number(ny, nm, 1);
  if (!first_next) throw common::ValueError("The date lies outside the years 1 to 9999.");
  std::int64_t d = *first_next - 1;
  while (common::weekday(d) != weekday) --d;
  return d;
}

}  // namespace

MockSpec MockMarket::spec(std::string_view symbol) const {
  MockSpec s;
  if (const SpecRow* row = spec_row(symbol)) {
    s.base = row->base;
    s.step = row->step;
    s.lot = row->lot;
    s.cycle = std::string(row->cycle);
    s.scale = row->scale;
    s.iv = row->iv;
    s.each = 30;
  } else {
    // The draws for base and volatility come from one generator, so swapping them would change
    // every unlisted symbol.
    auto g = common::Mt19937::from_text("spec:" + std::string(symbol));
    double first = g.uniform(250.0, 4000.0);
    double u = g.random();
    s.base = std::nearbyint(first);
    s.step = detail::mock_drawn_step(s.base);
    s.lot = detail::mock_drawn_lot(s.base);
    s.cycle = "monthly";
    s.scale = 0.03;
    s.iv = 0.22 + 0.12 * u;
    s.each = 16;
  }
  s.exchange = is_bse_index(symbol) ? "BSE" : "NSE";
  return s;
}

MockMarket::Walk MockMarket::_walk(std::string_view symbol) {
  std::string key(symbol);
  {
    std::lock_guard g(walks_mutex_);
    auto it = _walks.find(key);
    if (it != _walks.end()) return it->second;
  }
  // Built outside the lock: two threads that miss build the same values.
  auto g = common::Mt19937::from_text("walk:" + key);
  auto walk = std::make_shared<std::vector<double>>();
  walk->reserve(2401);
  double x = 0.0;
  walk->push_back(0.0);
  for (int k = 0; k < 2400; ++k) {
    // Each step keeps 97 percent of the last value, so the walk is pulled back to zero and its
    // deviation levels off near 0.008 / sqrt(1 - 0.97²), about 0.033.
    x = 0.97 * x + g.gauss(0.0, 0.008);
    walk->push_back(x);
  }
  std::lock_guard lk(walks_mutex_);
  // emplace keeps a walk that another thread stored first, so later callers share that one.
  return _walks.emplace(key, std::move(walk)).first->second;
}

double MockMarket::level(std::string_view symbol, std::string_view day) {
  static const std::int64_t anchor = *common::parse_iso_day(ANCHOR);
  // Counts calendar days from ANCHOR, so 2025-01-07 reads entry 6. Earlier days get the base
  // level, and days past 2400 stay at the last entry.
  std::int64_t k = std::clamp<std::int64_t>(detail::mock_day_number(day) - anchor, 0, 2400);
  return spec(symbol).base * std::exp((*_walk(symbol))[static_cast<std::size_t>(k)]);
}

std::vector<std::string> MockMarket::expiries(std::string_view symbol, std::string_view day) const {
  const std::string cycle = spec(symbol).cycle;
  const std::int64_t d = detail::mock_day_number(day);
  std::vector<std::int64_t> dates;
  common::CivilDate c = common::civil_date(d);
  int y = c.year, m = c.month;
  while (dates.size() < 3) {
    // Monthly expiries fall on the last Tuesday for every cycle, weekly-thu included; a month
    // whose date has passed is skipped.
    std::int64_t e = last_weekday(y, m, 1);
    if (e >= d) dates.push_back(e);
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  if (cycle.starts_with("weekly")) {
    int wd = cycle.ends_with("tue") ? 1 : 3;
    std::int64_t e = d;
    while (common::weekday(e) != wd) ++e;
    for (int k = 0; k < 4; ++k) {
      std::int64_t w = e + 7 * k;
      // Drops a weekly date that is also a monthly one. For NIFTY on 2025-01-07 the weeks give 7,
      // 14, 21 and 28 January, the 28th is already present, and six dates remain.
      if (std::find(dates.begin(), dates.end(), w) == dates.end()) dates.push_back(w);
    }
  }
  std::sort(dates.begin(), dates.end());
  std::vector<std::string> out;
  for (auto x : dates) out.push_back(common::iso_day(x));
  return out;
}

MockMarket& MOCK() {
  // A function-local static is constructed once, on the first call, even when several threads
  // arrive together.
  static MockMarket market;
  return market;
}

}  // namespace quendal
