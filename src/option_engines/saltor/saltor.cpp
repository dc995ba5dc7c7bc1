// The expiry-day reply: the clock, the model, positioning, the gamma view and the theta clock.
#include "option_engines/saltor/saltor.hpp"

#include <cmath>
#include <string>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/saltor/detail.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace saltor {

using namespace detail;

namespace {

Json no_data() {
  Json out = Json::object();
  out["noData"] = true;
  out["message"] = NO_DATA_MESSAGE;
  return out;
}

// Every time in the reply passes through here, so a value without an integer form becomes an error
// naming `what`.
std::int64_t truncated(double x, const char* what) {
  const auto v = common::to_int64(x);
  if (!v) throw common::ValueError(std::string(what) + " must be a finite number.");
  return *v;
}

// The request's clock against the settlement, and the time left the model uses.
struct Clock {
  double now;
  std::int64_t settle;
  // Can come from the snapshot while `now` comes from the request, so a later `now` shortens
  // secondsLeft but leaves a stored T as it is.
  double T;
};

Clock clock_of(const ChainSnapshot& s, const AnalyzeOptions& opt) {
  require(s, Key::ts);
  require(s, Key::expiry);
  Clock c{opt.now.value_or(s.ts), 0, 0.0};
  c.settle = truncated(dunmere::expiry_timestamp(s.expiry), "The settlement time");
  // The snapshot's own T counts whenever it holds a value, 0 included.
  c.T = s.T && !quendal::is_null(*s.T) ? *s.T : dunmere::year_fraction(s.expiry, c.now);
  return c;
}

// Compares calendar days on the IST clock, not the time left, so it stays true after settlement
// until that day ends. The expiry must begin with its ISO day, ten characters long.
bool expiry_today(double now, const std::string& expiry) {
  const std::int64_t t = truncated(std::floor(now), "The time");
  const std::string day = common::iso_day(common::day_of(t, dunmere::IST.seconds));
  return day == expiry.substr(0, 10);
}

Json band_strikes(const ChainSnapshot& s, const std::vector<std::size_t>& keep) {
  const bool whole = whole_key(s, Key::strikes);
  Json out = Json::array();
  for (std::size_t i : keep) out.push_back(stored(s.strikes[i], whole));
  return out;
}

Json expiries_of(const ChainSnapshot& s) {
  Json out = Json::array();
  if (s.expiries && !s.expiries->empty()) {
    for (const auto& e : *s.expiries) out.push_back(e);
  } else {
    // The list is never empty: without one in the snapshot, its own expiry stands alone.
    out.push_back(s.expiry);
  }
  return out;
}

// The reply's first eleven keys.
Json head(const ChainSnapshot& s, const Clock& c, std::optional<double> iv, std::optional<double> em,
          const std::vector<std::size_t>& keep) {
  Json out = Json::object();
  out["spot"] = stored(s.spot, whole_key(s, Key::spot));
  out["ts"] = truncated(s.ts, "The snapshot time");
  out["expiry"] = s.expiry;
  out["expiries"] = expiries_of(s);
  out["settle"] = c.settle;
  const std::int64_t left = truncated(static_cast<double>(c.settle) - c.now, "The time left");
  // Past the settlement the difference is negative and is reported as 0.
  out["secondsLeft"] = left > 0 ? left : 0;
  out["expiryToday"] = expiry_today(c.now, s.expiry);
  out["atmIv"] = rounded(iv, 5);
  out["expectedMove"] = rounded(em, 2);
  out["strikes"] = band_strikes(s, keep);
  out["lot"] = s.lot;
  return out;
}

// Sum of the chances before `from`; no chances sum to the whole number 0.
Json tail(const std::vector<double>& pin, std::size_t from, std::size_t to) {
  // The range runs from `from` up to but not including `to`.
  if (from >= to) return 0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += pin[i];
  return rounded(sum, 6);
}

// The odds are worked out over the whole chain and then cut to the band. Over the band alone, its
// outer strikes would absorb the tails. With five strikes and keep {1, 2, 3}, `below` is the
// chance of index 0 and `above` that of index 4. `keep` must not be empty and T must not be
// negative; analyze checks both beforehand.
Json model_block(const ChainSnapshot& s, double S, double iv, double T, const std::vector<std::size_t>& keep) {
  const std::vector<double> pin_all = pin_probabilities(s.strikes, S, iv, T);
  Json pin = Json::array();
  for (std::size_t i : keep) pin.push_back(rounded(pin_all[i], 6));
  Json tails = Json::object();
  tails["below"] = tail(pin_all, 0, keep.front());
  tails["above"] = tail(pin_all, keep.back() + 1, pin_all.size());
  Json out = Json::object();
  out["pin"] = std::move(pin);
  out["tails"] = std::move(tails);
  // Spot 110, IV 0.2 and T 0.01 give a sigma of 2.2 points and a sigmaT of 0.02.
  out["sigma"] = rounded(S * iv * std::sqrt(T), 2);
  out["sigmaT"] = rounded(iv * std::sqrt(T), 6);
  return out;
}

Json positioning(const ChainSnapshot& s, const std::vector<std::size_t>& keep) {
  const OiPull pull = oi_pull(s.strikes, side_of(s, Key::ce).oi, side_of(s, Key::pe).oi);
  Json share = Json::array();
  // The shares are parts of the whole chain's OI, so those in the band can sum to less than 1. The
  // share list is as long as the shorter OI list, and a strike beyond it gets null.
  for (std::size_t i : keep) share.push_back(i < pull.share.size() ? rounded(pull.share[i], 6) : Json(nullptr));
  Json out = Json::object();
  out["share"] = std::move(share);
  out["maxPain"] = common::or_null(pull.maxPain);
  return out;
}

Json gamma_block(const ChainSnapshot& s, double rate, std::optional<double> em, const std::vector<std::size_t>& keep) {
  const Json view = gamma_view(s, rate, em);
  const Json& net_all = view["net"];
  Json net = Json::array();
  for (std::size_t i : keep) {
    const auto v = i < net_all.size() ? common::number_of(net_all[i]) : std::nullopt;
    net.push_back(rounded(v, 4));
  }
  Json out = Json::object();
  out["net"] = std::move(net);
  // Rounded for the reply only: `accel` and `flipDistance` were already worked out from the full
  // value.
  out["flip"] = rounded(common::number_of(view["flip"]), 1);
  for (const char* k : {"accel", "flipDistance", "callWall", "putWall"}) out[k] = common::get(view, k);
  out["unit"] = GAMMA_UNIT;
  return out;
}

}  // namespace

// Builds the reply step by step, and the keys follow the order of the assignments. A missing IV or
// no time left drops only the model and heroZero; positioning, gamma and theta are still filled
// in.
Json analyze(const SnapshotPtr& snap, const MinuteSeries& series, const AnalyzeOptions& opt) {
  // Comes before clock_of, which would throw on a snapshot that lacks its time or expiry instead
  // of giving the no-data reply.
  if (!snap || !snap->has(Key::strikes) || snap->strikes.empty()) return no_data();
  const ChainSnapshot& s = *snap;
  const Clock c = clock_of(s, opt);
  const std::optional<double> iv = atm_iv(s);
  const double S = spot_of(s);
  require(s, Key::lot);
  const std::size_t centre = dunmere::atm_index(s.strikes, S);
  const std::vector<std::size_t> keep =
      dunmere::band_indices(s.strikes, static_cast<std::int64_t>(centre), opt.each_side);
  // model_block reads the first and last index of `keep`, which an empty band does not have.
  if (keep.empty()) throw common::ValueError("The strike band around the ATM strike is empty.");
  const std::optional<double> em = dunmere::expected_move(straddle_time_value(s).straddle);
  Json out = head(s, c, iv, em, keep);
  if (!iv || c.T <= 0.0) {
    out["model"] = nullptr;
    out["message"] = NO_MODEL_MESSAGE;
  } else {
    out["model"] = model_block(s, S, *iv, c.T, keep);
    out["heroZero"] = hero_zero(s, *iv, c.T, opt.rate, opt.max_premium);
  }
  out["positioning"] = positioning(s, keep);
  out["gamma"] = gamma_block(s, opt.rate, em, keep);
  // With no minutes given, the snapshot itself serves as a series of one.
  out["theta"] = series.empty() ? theta_clock(MinuteSeries{snap}, opt.rate) : theta_clock(series, opt.rate);
  return out;
}

// Each strike's part of the total OI on both sides, and the max pain strike. OI of {null, 1} and
// {0, 3} gives totals 0 and 4, so shares 0 and 1.
OiPull oi_pull(std::span<const double> strikes, std::span<const double> ce_oi, std::span<const double> pe_oi) {
  auto clean = [](double v) { return quendal::is_null(v) ? 0.0 : v; };
  const std::size_t n = std::min(ce_oi.size(), pe_oi.size());
  std::vector<double> totals;
  totals.reserve(n);
  double whole = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    totals.push_back(clean(ce_oi[i]) + clean(pe_oi[i]));
    whole += totals.back();
  }
  OiPull out;
  out.share.reserve(n);
  // A chain without OI gets shares of 0.0 instead of the NaN from 0 / 0.
  for (double t : totals) out.share.push_back(whole != 0.0 ? t / whole : 0.0);
  // The spans are read-only, so the nulls are replaced in copies. These keep their full lengths,
  // not cut to `n`.
  std::vector<double> ce(ce_oi.begin(), ce_oi.end()), pe(pe_oi.begin(), pe_oi.end());
  for (double& v : ce) v = clean(v);
  for (double& v : pe) v = clean(v);
  out.maxPain = dunmere::max_pain(strikes, ce, pe);
  return out;
}

}  // namespace saltor
