// Cheap out-of-the-money options: what each needs to pay off and what the model gives it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/saltor/detail.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace saltor {

using namespace detail;

namespace {

// The inputs shared by all rows of one call. `sig` is the IV scaled to the time left, iv x
// sqrt(T). Spot S decides moneyness and the odds, while the forward F goes into the model price.
// The members are all doubles filled by position, so a changed order here must be matched in
// hero_zero.
struct Setup {
  double S, F, lot, sig, iv, T, rate, max_premium;
};

// One qualifying contract; `ev` is the rounded expected value the list is sorted on.
struct Row {
  Json record;
  double ev;
};

// Multiplying by the sign lets one test serve both sides: a call needs K above spot, a put K below
// it, and a strike at spot fails both. The last condition keeps needSigma from dividing by a zero
// `sig`.
bool qualifies(const Setup& u, double K, double p, dunmere::OptionType type) {
  if (!is_set(p) || p <= 0.0) return false;
  if (p >= u.max_premium) return false;
  if (dunmere::sign(type) * (K - u.S) <= 0.0) return false;
  return u.sig > 0.0;
}

Row row_of(const Setup& u, const char* side, Json strike, double K, Json premium, double p,
           dunmere::OptionType type) {
  const int cp = dunmere::sign(type);
  const double fair = dunmere::b76_price(u.F, K, u.T, u.rate, u.iv, type);
  // Chance of settling beyond the level where the option is worth `mult` premiums; 0 gives the
  // strike itself. A call 120 at 2 with mult 10 needs 140, a put 90 at 0.5 needs 85.
  auto reach = [&](int mult) {
    const double X = K + static_cast<double>(cp * mult) * p;
    const double above = _lognormal_above(u.S, X, u.sig);
    return cp == 1 ? above : 1.0 - above;
  };
  Json r = Json::object();
  r["side"] = side;
  r["strike"] = std::move(strike);
  r["premium"] = std::move(premium);
  r["lotCost"] = rounded(p * u.lot, 2);
  r["itm"] = rounded(reach(0), 5);
  // Call 120 at 2, spot 110, sig 0.02: (10 + 2) / 2.2 gives 5.45.
  r["needSigma"] = rounded((std::fabs(K - u.S) + p) / (u.S * u.sig), 2);
  r["breakEven"] = rounded(K + cp * p, 2);
  Json odds = Json::object();
  for (int m : HERO_MULTIPLES) odds[std::to_string(m)] = rounded(reach(m), 5);
  r["odds"] = std::move(odds);
  const double ev = common::round_to((fair - p) * u.lot, 2);
  r["ev"] = rounded(ev, 2);
  return {std::move(r), ev};
}

}  // namespace

Json hero_zero(const ChainSnapshot& snap, double iv, double T, double rate, double max_premium,
               std::optional<std::int64_t> count) {
  // A negative count must stop here, since the cast to std::size_t below would turn it into a huge
  // limit.
  if (count && *count < 0) throw common::ValueError("The number of cheap options must be 0 or more.");
  require(snap, Key::strikes);
  require(snap, Key::lot);
  const Setup u{spot_of(snap), forward_of(snap), static_cast<double>(snap.lot),
                iv * std::sqrt(std::max(T, 0.0)), iv, T, rate, max_premium};
  const bool whole_k = whole_key(snap, Key::strikes);
  std::vector<Row> rows;
  for (auto [name, key, type] : {std::tuple{"ce", Key::ce, dunmere::OptionType::kCall},
                                 std::tuple{"pe", Key::pe, dunmere::OptionType::kPut}}) {
    const quendal::Side& side = side_of(snap, key);
    const bool whole_p = whole_column(side, 0);
    const std::size_t n = std::min(snap.strikes.size(), side.ltp.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double K = snap.strikes[i], p = side.ltp[i];
      if (!qualifies(u, K, p, type)) continue;
      rows.push_back(row_of(u, name, stored(K, whole_k), K, stored(p, whole_p), p, type));
    }
  }
  // A value that is not a number (from an infinite forward) sorts last, keeping the order strict.
  auto key = [](const Row& r) { return std::isnan(r.ev) ? std::numeric_limits<double>::infinity() : -r.ev; };
  // Highest ev first; equal values keep the order of insertion, calls before puts and each side in
  // chain order.
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
  Json out = Json::array();
  const std::size_t limit = count ? static_cast<std::size_t>(*count) : rows.size();
  for (std::size_t i = 0; i < rows.size() && i < limit; ++i) out.push_back(std::move(rows[i].record));
  return out;
}

}  // namespace saltor
