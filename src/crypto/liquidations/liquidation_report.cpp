// The read side of the liquidation store: totals over 1, 4 and 24 hours, and for the asked
// window the biggest coins, the venues, the latest rows and a bucketed series.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr std::size_t kTopCoins = 20;
constexpr std::size_t kRecent = 300;
constexpr std::int64_t kFineWindow = 14400;  // windows up to this get 60 s buckets
constexpr std::int64_t kFineStep = 60;
constexpr std::int64_t kCoarseStep = 300;
constexpr std::size_t kNoSlot = SIZE_MAX;

// Half to even to a whole number. A sum past the integer range stays a whole-valued double and
// one that overflowed shows null, so a huge amount is never shown as 0.
Json whole(double x) {
  if (const std::optional<std::int64_t> n = common::round_to_int(x)) return *n;
  return std::isfinite(x) ? Json(std::nearbyint(x)) : Json(nullptr);
}

Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// Long and short sums per name, names in the order their first row is met.
class SideSums {
 public:
  explicit SideSums(std::size_t names) : slot_(names, kNoSlot) {}
  void add(std::uint32_t name, bool is_long, double usd) {
    if (slot_[name] == kNoSlot) {
      slot_[name] = sums_.size();
      sums_.push_back({name, {0.0, 0.0}});
    }
    sums_[slot_[name]].second[is_long ? 0 : 1] += usd;
  }
  const std::vector<std::pair<std::uint32_t, std::array<double, 2>>>& sums() const { return sums_; }

 private:
  std::vector<std::size_t> slot_;
  std::vector<std::pair<std::uint32_t, std::array<double, 2>>> sums_;
};

template <class Row>
Json totals(const std::vector<Row>& rows, double now) {
  Json out = Json::object();
  for (const auto& [key, seconds] : {std::pair<const char*, double>{"h1", 3600}, {"h4", 14400}, {"h24", 86400}}) {
    double longs = 0, shorts = 0;
    std::int64_t count = 0;
    for (const Row& r : rows) {
      if (!(r.ts >= now - seconds)) continue;
      (r.is_long ? longs : shorts) += r.usd;
      ++count;
    }
    out[key] = Json{{"long", whole(longs)}, {"short", whole(shorts)}, {"count", count}};
  }
  return out;
}

Json by_coin(const SideSums& coins, const std::vector<std::string>& names) {
  struct Coin {
    std::uint32_t coin;
    Json longs, shorts;
    double size;  // the two rounded sums added, in doubles so that no sum can overflow
  };
  std::vector<Coin> list;
  for (const auto& [coin, s] : coins.sums()) {
    list.push_back({coin, whole(s[0]), whole(s[1]), std::nearbyint(s[0]) + std::nearbyint(s[1])});
  }
  std::stable_sort(list.begin(), list.end(), [](const Coin& a, const Coin& b) { return a.size > b.size; });
  Json out = Json::array();
  for (std::size_t k = 0; k < list.size() && k < kTopCoins; ++k) {
    out.push_back(Json{{"coin", names[list[k].coin]}, {"long", list[k].longs}, {"short", list[k].shorts}});
  }
  return out;
}

Json by_venue(const SideSums& venues, const std::vector<std::string>& names) {
  Json out = Json::object();
  for (const auto& [venue, s] : venues.sums()) out[names[venue]] = Json{{"long", whole(s[0])}, {"short", whole(s[1])}};
  return out;
}

template <class Row>
Json recent(const std::vector<const Row*>& win, const std::vector<std::string>& names) {
  Json out = Json::array();
  const std::size_t first = win.size() > kRecent ? win.size() - kRecent : 0;
  for (std::size_t k = win.size(); k-- > first;) {
    const Row& r = *win[k];
    out.push_back(Json{{"t", common::round_to(r.ts, 1)}, {"venue", names[r.venue]}, {"coin", names[r.coin]},
                       {"side", r.is_long ? "long" : "short"}, {"usd", whole(r.usd)}, {"price", number(r.price)}});
  }
  return out;
}

// Buckets of `step` seconds from the one at or before now - window to the one holding now.
template <class Row>
Json series(const std::vector<const Row*>& win, double now, std::int64_t window) {
  const std::int64_t step = window <= kFineWindow ? kFineStep : kCoarseStep;
  const double d = static_cast<double>(step);
  const std::int64_t t0 = *common::to_int64(common::floor_div(now - static_cast<double>(window), d)) * step;
  const std::int64_t n = *common::to_int64(common::floor_div(now - static_cast<double>(t0), d)) + 1;
  std::vector<double> longs(static_cast<std::size_t>(n), 0.0), shorts(static_cast<std::size_t>(n), 0.0);
  for (const Row* r : win) {
    const double i = common::floor_div(r->ts - static_cast<double>(t0), d);
    if (!(i >= 0 && i < static_cast<double>(n))) continue;  // a clock ahead of now
    (r->is_long ? longs : shorts)[static_cast<std::size_t>(i)] += r->usd;
  }
  Json t = Json::array(), l = Json::array(), s = Json::array();
  for (std::int64_t i = 0; i < n; ++i) {
    t.push_back(t0 + i * step);
    l.push_back(whole(longs[static_cast<std::size_t>(i)]));
    s.push_back(whole(shorts[static_cast<std::size_t>(i)]));
  }
  return Json{{"t", std::move(t)}, {"long", std::move(l)}, {"short", std::move(s)}, {"step", step}};
}

}  // namespace

Json Liquidations::report(std::int64_t window) const {
  if (window < 1 || window > static_cast<std::int64_t>(LIQ_KEEP)) {
    throw common::ValueError("The window must be from 1 to 86400 seconds.");
  }
  const double now = common::now();
  const Snapshot copy = snapshot();
  std::vector<const StoredRow*> win;
  SideSums coins(copy.names.size()), venues(copy.names.size());
  for (const StoredRow& r : copy.rows) {
    if (!(r.ts >= now - static_cast<double>(window))) continue;
    win.push_back(&r);
    coins.add(r.coin, r.is_long, r.usd);
    venues.add(r.venue, r.is_long, r.usd);
  }
  Json since_json = Json::object();
  for (const auto& [venue, t] : since()) since_json[venue] = common::to_int64(t).value_or(0);
  Json state_json = Json::object();
  for (const auto& [venue, s] : state()) state_json[venue] = Json{{"connected", s.connected}, {"error", s.error}};
  return Json{{"since", std::move(since_json)},
              {"state", std::move(state_json)},
              {"totals", totals(copy.rows, now)},
              {"byCoin", by_coin(coins, copy.names)},
              {"byVenue", by_venue(venues, copy.names)},
              {"recent", recent(win, copy.names)},
              {"series", series(win, now, window)}};
}

}  // namespace zephrin
