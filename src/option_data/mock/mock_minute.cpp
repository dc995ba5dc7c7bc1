// The synthetic market's minute model: one session minute of a day setup as a ChainSnapshot.
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/mock/mock_market.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {

namespace {

// What both sides need for one minute, worked out once by _minute: the minute index, spot, share
// of the session elapsed (0 to 1), return since the open, years to expiry, forward, at-the-money
// volatility and strike spacing.
struct MinuteState {
  std::int64_t m;
  double S, frac, ret, T, F, atm_iv, step;
};

// Every column of one side at minute m.
Side minute_side(const MockDaySetup& s, const MinuteState& q, int side) {
  const double n = static_cast<double>(SESSION_MINUTES - 1);
  const double r = RATE;
  const dunmere::OptionType type = side == 0 ? dunmere::OptionType::kCall : dunmere::OptionType::kPut;
  // Open interest builds against the move. With spot up 1 %, calls get 1 - 0.45 = 0.55 and puts
  // 1.45. A large move turns the factor negative, so positions shrink, down to the floor of -1.2.
  const double lean = side == 0 ? std::max(-1.2, 1 - 45 * q.ret) : std::max(-1.2, 1 + 45 * q.ret);
  const double h = side == 0 ? 0.0 : 1.0;
  const double md = static_cast<double>(q.m);
  Side out;
  const std::size_t count = s.strikes.size();
  for (std::size_t c = 0; c < 8; ++c) out.column(c)->reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double K = s.strikes[i], P = s.prof[side][i], z = s.noise[side][i];
    const double di = static_cast<double>(i);
    // 1 at the spot, falling to about 0.37 at six strike steps away.
    const double near = std::exp(-std::fabs(K - q.S) / (6 * q.step));
    const double growth = q.frac * (0.1 + 0.35 * near) * lean + 0.04 * q.frac * z;
    // Open interest keeps at least 35 % of the starting profile, however far the growth term
    // falls.
    const double oi = std::max(0.35 * P, P * (1 + growth));

    const double iv = MockMarket::_smile(q.atm_iv, K, q.F, q.T);
    // The time is floored so that pricing never gets zero years; the wobble moves the price by 0.4
    // % of z at most.
    const double price =
        dunmere::b76_price(q.F, K, std::max(q.T, 1e-6), r, iv, type) * (1 + 0.004 * z * std::sin(md / 7 + di));
    // Rounded to the 0.05 tick, at least one tick: 12.37 becomes 247 ticks, 12.35.
    const double ltp = std::max(0.05, std::nearbyint(price / 0.05) * 0.05);
    // The half-spread is 1 tick at the spot and 3 far away; near = 0.37 gives 2.
    const double ticks = 1 + std::trunc(3 * (1 - near));

    // Measured from the open, not the current spot, so the day's volume target Q stays fixed while
    // spot moves.
    const double near0 = std::exp(-std::fabs(K - s.open) / (6 * q.step));
    const double Q = P * (0.5 + 4 * near0);
    double vol = Q * std::pow(q.frac, 0.85) * (1 + 0.15 * z);
    // The curve's growth per minute at minute 1, used as the unit for the ripple and the prints.
    const double pace = Q * 0.85 / std::pow(n, 0.85);
    vol = vol + pace * 0.1 * std::sin(2.3 * md + 1.7 * di + h);
    int lean_q = 0;
    if (s.has_prints) {
      for (const auto& p : s.prints) {
        // Later prints are skipped and earlier ones keep counting, so volume stays raised after a
        // print, while the quote leans only in the print's own minute.
        if (p.side != side || p.index != static_cast<std::int64_t>(i) || p.minute > q.m) continue;
        vol = vol + pace * 0.35 * p.size;
        if (p.minute == q.m) lean_q = p.direction;
      }
    }
    double bid, ask;
    if (lean_q > 0) {
      // With ltp 10 and 2 ticks, the bid is 9.65 and the ask 10.01.
      bid = std::max(0.05, ltp - 0.05 * (3 * ticks + 1));
      ask = ltp + 0.01;
    } else if (lean_q < 0) {
      bid = std::max(0.01, ltp - 0.01);
      ask = ltp + 0.05 * (3 * ticks + 1);
    } else {
      bid = std::max(0.05, ltp - 0.05 * ticks);
      ask = ltp + 0.05 * ticks;
    }
    out.ltp.push_back(common::round_to(ltp, 2));
    out.oi.push_back(std::trunc(oi));
    out.prevOi.push_back(std::trunc(P));
    // The early-minute ripple can dip below zero; a cumulative volume never does.
    out.volume.push_back(std::max(0.0, std::trunc(vol)));
    out.iv.push_back(q.T > 0 ? common::round_to(iv, 5) : NULL_VALUE);
    out.bid.push_back(common::round_to(bid, 2));
    out.ask.push_back(common::round_to(ask, 2));
    out.prevClose.push_back(s.prevPx[side][i]);
  }
  return out;
}

}  // namespace

// Reads just the setup and m and touches no cache, so callers need no lock. An m outside the
// session makes at() throw.
SnapshotPtr MockMarket::_minute(const MockDaySetup& s, std::int64_t m) const {
  const double n = static_cast<double>(SESSION_MINUTES - 1);
  MinuteState q;
  q.m = m;
  q.step = s.sp.step;
  const std::int64_t ts = s.minutes.at(static_cast<std::size_t>(m));
  q.S = s.path.at(static_cast<std::size_t>(m));
  q.frac = static_cast<double>(m) / n;
  q.ret = q.S / s.open - 1;
  q.T = dunmere::year_fraction(s.expiry, static_cast<double>(ts));
  q.F = q.S * std::exp(RATE * q.T);
  // Volatility drifts down 5 % over the session and rises when spot falls: a 1 % drop multiplies
  // it by 1.025.
  q.atm_iv = s.ivDay * (1 - 0.05 * q.frac) * (1 - 2.5 * q.ret);

  auto snap = std::make_shared<ChainSnapshot>();
  ChainSnapshot& c = *snap;
  c.set<Key::symbol>(s.symbol);
  c.set<Key::exchange>(s.sp.exchange);
  c.set<Key::expiry>(s.expiry);
  c.set<Key::expiries>(s.expiries);
  c.set<Key::ts>(static_cast<double>(ts));
  c.set<Key::spot>(common::round_to(q.S, 2));
  c.set<Key::spotPrev>(common::round_to(s.prevClose, 2));
  c.set<Key::lot>(s.sp.lot);
  c.set<Key::lotSource>("MOCK");
  c.set<Key::source>("MOCK");
  c.set<Key::band>(0);
  c.set<Key::mock>(true);
  c.set<Key::strikes>(s.strikes);
  c.set<Key::fwd>(q.F);
  c.set<Key::T>(q.T);
  c.set<Key::ivSolved>(true);
  c.set<Key::ce>(minute_side(s, q, 0));
  c.set<Key::pe>(minute_side(s, q, 1));
  // Comes last, once the strikes and both sides are filled in; no line above sets the totals.
  aggregate(c);
  return snap;
}

}  // namespace quendal
