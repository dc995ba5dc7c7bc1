// Which days a build asks for and how: weekdays back from the base day, read through the
// exchange data module in small batches on a few workers until enough sessions are in, or
// drawn from the synthetic wide market.
#include <algorithm>
#include <utility>

#include "breadth/fendrel.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/value/json_build.hpp"
#include "common/threads/threads.hpp"

namespace fendrel {

namespace {

// Room for a year of exchange holidays among the weekdays asked for.
constexpr std::int64_t kCandidates = NEED * 5 / 4 + 40;
constexpr unsigned kWorkers = 4;
constexpr std::size_t kBatch = 8;
constexpr int kMockProgressEvery = 20;

std::int64_t day_number_of(const std::string& day) {
  auto n = common::parse_iso_day(day);
  if (!n) throw common::ValueError("'" + day + "' is not a day (YYYY-MM-DD).");
  return *n;
}

}  // namespace

std::vector<std::string> _weekdays_back(const std::string& until, std::int64_t count) {
  std::int64_t d = day_number_of(until);
  std::vector<std::string> out;
  while (static_cast<std::int64_t>(out.size()) < count) {
    if (common::weekday(d) < 5) out.push_back(common::iso_day(d));
    --d;
  }
  return out;
}

Sessions _load_real(const std::string& base_day, const Progress& progress, ellswin::BhavReader fetch,
                    std::stop_token stop) {
  if (!fetch) fetch = ellswin::cm_bhav;
  const std::vector<std::string> candidates = _weekdays_back(base_day, kCandidates);
  Sessions found;
  {
    common::OrderedPool pool("fendrel-read", kWorkers, stop);
    for (std::size_t at = 0; at < candidates.size() && !stop.stop_requested(); at += kBatch) {
      const std::size_t n = std::min(kBatch, candidates.size() - at);
      std::vector<Json> days = pool.map<Json>(n, [&](std::size_t i) { return ellswin::_safe(fetch, candidates[at + i]); });
      for (std::size_t i = 0; i < n; ++i) {
        if (!common::is_empty(days[i])) found.push_back({candidates[at + i], std::move(days[i])});
      }
      progress(static_cast<int>(std::min<std::size_t>(found.size(), NEED)), NEED);
      if (found.size() >= static_cast<std::size_t>(NEED)) break;
    }
  }
  std::sort(found.begin(), found.end(), [](const Session& a, const Session& b) { return a.day < b.day; });
  if (found.size() > static_cast<std::size_t>(NEED)) found.erase(found.begin(), found.end() - NEED);
  return found;
}

Sessions _load_mock(const std::string& base_day, const Progress& progress, std::stop_token stop) {
  std::vector<std::string> dates = _weekdays_back(base_day, NEED);
  std::reverse(dates.begin(), dates.end());
  const ellswin::MockWide& market = ellswin::MOCKWIDE();
  const std::vector<std::string>& symbols = market.symbols();
  Sessions out;
  out.reserve(dates.size());
  for (std::size_t i = 0; i < dates.size() && !stop.stop_requested(); ++i) {
    // The typed form of MOCKWIDE.stocks(day): the same numbers without a record per stock.
    const ellswin::MockWide::Day day = market.day(dates[i]);
    Json stocks = Json::object();
    stocks.get_ref<Json::object_t&>().reserve(symbols.size());
    for (std::size_t k = 0; k < symbols.size(); ++k) {
      const auto& r = day.rows[k];
      common::append_new(stocks, symbols[k], Json::array({r.price, r.prev, r.value, r.volume}));
    }
    out.push_back({dates[i], {{"stocks", std::move(stocks)}, {"adv", day.adv}, {"dec", day.dec}, {"unch", day.unch}}});
    if (static_cast<int>(i) % kMockProgressEvery == 0) progress(static_cast<int>(i), NEED);
  }
  return out;
}

}  // namespace fendrel
