/*
 * Sums a snapshot's open interest and volume over the whole chain, and cuts a chain down to the
 * strikes around spot. aggregate writes its totals back into the snapshot it is given, while trim
 * builds a new snapshot and leaves its input alone. Because trim copies agg as it stands,
 * aggregate has to run before trim if the cut is to carry whole-chain totals.
 */
#include "option_data/snapshot/aggregate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {

namespace {

double total(const Column& c) {
  double sum = 0.0;
  for (double v : c) sum += is_null(v) ? 0.0 : v;
  return sum;
}

// Only strikes with a value in both columns count, so a missing previous figure adds nothing
// instead of the full current OI: 100, null, 50 against 80, 20, null gives 20.
double oi_change(const Side& side) {
  const std::size_t n = std::min(side.oi.size(), side.prevOi.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_null(side.oi[i]) || is_null(side.prevOi[i])) continue;
    sum += side.oi[i] - side.prevOi[i];
  }
  return sum;
}

Column zero_for_null(const Column& c) {
  Column out(c);
  for (double& v : out) {
    if (is_null(v)) v = 0.0;
  }
  return out;
}

Column cut(const Column& c, const std::vector<std::size_t>& band) {
  Column out;
  out.reserve(band.size());
  for (std::size_t i : band) {
    // Failing here stops a short column from being stored out of step with its strikes.
    if (i >= c.size()) throw common::ValueError("The chain snapshot's columns do not line up with its strikes.");
    out.push_back(c[i]);
  }
  return out;
}

Side cut_side(const Side& side, const std::vector<std::size_t>& band) {
  Side out;
  for (std::size_t i = 0; i < 8; ++i) *out.column(i) = cut(*side.column(i), band);
  if (side.bdelta) out.bdelta = cut(*side.bdelta, band);
  if (side.bvega) out.bvega = cut(*side.bvega, band);
  out.whole_columns = side.whole_columns;
  for (std::size_t i = 0; i < side.whole_entries.size(); ++i) {
    const std::vector<bool>& whole = side.whole_entries[i];
    if (whole.empty()) continue;
    // Flags are re-indexed to the band; a position past the end of the flags counts as not whole.
    for (std::size_t j : band) out.whole_entries[i].push_back(j < whole.size() && whole[j]);
  }
  return out;
}

// Every key but the per-strike ones keeps its place; strikes and the two sides follow.
// The memo keys describe the whole chain's indices and are not carried.
ChainSnapshot band_copy(const ChainSnapshot& in, const std::vector<std::size_t>& band) {
  ChainSnapshot out;
  out.symbol = in.symbol;
  out.exchange = in.exchange;
  out.expiry = in.expiry;
  out.ts = in.ts;
  out.spot = in.spot;
  out.lot = in.lot;
  out.lotSource = in.lotSource;
  out.source = in.source;
  out.band = in.band;
  out.mock = in.mock;
  out.expiries = in.expiries;
  out.oiFeedUnit = in.oiFeedUnit;
  out.fwd = in.fwd;
  out.T = in.T;
  out.spotPrev = in.spotPrev;
  out.ivSolved = in.ivSolved;
  out.agg = in.agg;
  out.fallback = in.fallback;
  out.extra = in.extra;
  out.whole_keys = in.whole_keys;
  out.adopt_order(in);
  // Unmarking before marking again moves strikes, ce and pe behind the other keys; ceSid and peSid
  // stay unmarked and so drop out of the record.
  for (Key k : {Key::strikes, Key::ce, Key::pe, Key::ceSid, Key::peSid}) out.unmark(k);
  out.strikes = cut(in.strikes, band);
  out.ce = cut_side(in.ce, band);
  out.pe = cut_side(in.pe, band);
  for (Key k : {Key::strikes, Key::ce, Key::pe}) out.mark(k);
  return out;
}

}  // namespace

Agg aggregate(ChainSnapshot& snap) {
  for (Key k : {Key::strikes, Key::ce, Key::pe}) require(snap, k);
  Agg a;
  a.ceOi = total(snap.ce.oi);
  a.peOi = total(snap.pe.oi);
  a.ceChg = oi_change(snap.ce);
  a.peChg = oi_change(snap.pe);
  a.ceVol = total(snap.ce.volume);
  a.peVol = total(snap.pe.volume);
  // An undefined ratio is stored as NULL_VALUE, so the field is present but null.
  a.pcr = dunmere::pcr(*a.peOi, *a.ceOi).value_or(NULL_VALUE);
  a.maxPain = dunmere::max_pain(snap.strikes, zero_for_null(snap.ce.oi), zero_for_null(snap.pe.oi)).value_or(NULL_VALUE);
  a.strikes = static_cast<double>(snap.strikes.size());
  snap.set<Key::agg>(a);
  return a;
}

SnapshotPtr trim(const SnapshotPtr& snap, std::int64_t each_side) {
  if (!snap) throw common::ValueError("There is no chain snapshot to cut.");
  // Checked before the required keys, so an empty chain comes back as the same pointer even
  // without spot or sides.
  if (snap->strikes.empty()) return snap;
  for (Key k : {Key::spot, Key::ce, Key::pe}) require(*snap, k);
  const std::size_t atm = dunmere::atm_index(snap->strikes, snap->spot);
  const auto band = dunmere::band_indices(snap->strikes, static_cast<std::int64_t>(atm), each_side);
  return std::make_shared<const ChainSnapshot>(band_copy(*snap, band));
}

}  // namespace quendal
