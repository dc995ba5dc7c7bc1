// IV maps of one snapshot: the minute's own IVs and those at the previous session's close.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "option_data/quendal.hpp"
#include "option_tools/greeks/greek_tools.hpp"

namespace tolvex {

namespace {

// The member pointer lets one loop serve calls and puts, so both maps treat the two sides alike;
// group goes only into the error text, type into the contract key and the IV solver.
struct SideRow {
  const quendal::Side ChainSnapshot::*side;
  const char* group;
  dunmere::OptionType type;
};
constexpr std::array<SideRow, 2> SIDES = {
    {{&ChainSnapshot::ce, "ce", dunmere::OptionType::kCall}, {&ChainSnapshot::pe, "pe", dunmere::OptionType::kPut}}};

// Seconds of a 365-day year.
constexpr double YEAR_SECONDS = 31536000.0;

// Zero counts as missing, just like null, for IVs, prices and spots.
bool usable(double v) { return !quendal::is_null(v) && v != 0.0; }
bool usable(const std::optional<double>& v) { return v && usable(*v); }

// Must run before a column is indexed by strike position: a shorter column throws instead of being
// read past its end, while a longer one passes and its extra entries stay unread.
const quendal::Column& checked(const quendal::Column& col, std::size_t strikes, const char* group, const char* field) {
  if (col.size() < strikes) {
    throw common::ValueError(fmt::format("The {} column {} is shorter than the strikes.", group, field));
  }
  return col;
}

// A contract without a usable IV gets no entry, so the map can be smaller than two per strike and
// callers must expect absent keys.
void keep(IvMap& out, double strike, dunmere::OptionType type, std::optional<double> iv) {
  if (iv && usable(*iv)) out.emplace(dunmere::ContractKey{strike, type}, *iv);
}

}  // namespace

// A stored IV wins; the last price is inverted to an IV only where the stored one is null or zero.
IvMap _iv_map(const ChainSnapshot& s) {
  const double F = forward(s);
  const double T = expiry_years(s);
  const double r = quendal::rate();
  IvMap out;
  const std::size_t n = s.strikes.size();
  for (const SideRow& row : SIDES) {
    const quendal::Side& side = s.*row.side;
    const quendal::Column& iv = checked(side.iv, n, row.group, "iv");
    const quendal::Column& ltp = checked(side.ltp, n, row.group, "ltp");
    for (std::size_t j = 0; j < n; ++j) {
      const double K = s.strikes[j];
      if (usable(iv[j])) {
        keep(out, K, row.type, iv[j]);
      } else if (usable(ltp[j])) {
        keep(out, K, row.type, dunmere::implied_vol(ltp[j], F, K, T, r, row.type));
      }
    }
  }
  return out;
}

IvMap _iv_prev_map(const ChainSnapshot& s) {
  // Without both spots the map is empty; this also keeps a zero spot out of the division below.
  if (!usable(s.spot) || !usable(s.spotPrev)) return {};
  const double F = forward(s);
  // Carries today's forward-to-spot ratio back to the previous close: forward 24120 on spot 24000
  // is 1.005, so a previous spot of 23800 gives 23919.
  const double F0 = *s.spotPrev * (F / s.spot);
  const double close = static_cast<double>(quendal::session_start(quendal::prev_weekday(quendal::ist_day(s.ts))) +
                                           quendal::SESSION_MINUTES * 60);
  // Adds the time elapsed since that close: 63072 seconds make 0.002 years more. The max keeps a
  // timestamp before the close from shortening the expiry.
  const double T0 = expiry_years(s) + std::max(0.0, s.ts - close) / YEAR_SECONDS;
  const double r = quendal::rate();
  IvMap out;
  const std::size_t n = s.strikes.size();
  for (const SideRow& row : SIDES) {
    const quendal::Column& prev = checked((s.*row.side).prevClose, n, row.group, "prevClose");
    for (std::size_t j = 0; j < n; ++j) {
      if (!usable(prev[j])) continue;
      keep(out, s.strikes[j], row.type, dunmere::implied_vol(prev[j], F0, s.strikes[j], T0, r, row.type));
    }
  }
  return out;
}

}  // namespace tolvex
